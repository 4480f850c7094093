// The bad-input matrix (automation/testing/BadInputMatrix.h) on every member
// of the data-access objects, closed and open on a SQLite file: each raises
// the data layer's own errors (negative numbers) or the conversion errors of
// values it converts itself, and never crashes, hangs or fails inside.
#include <gtest/gtest.h>

#include <iostream>

#include "automation/testing/BadInputMatrix.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::ObjectRef;
using automation::Variant;
using automation::testing::ClassPlan;

// Gives each test its own SQLite database with two rows in Notes, so whatever the matrix does to
// the data in one test cannot reach another.
class DataBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<testing::TestDatabase>(testing::TestEngine::SQLite);
    db_->Exec(
        "CREATE TABLE Notes (NoteID INTEGER PRIMARY KEY, Body TEXT, Amount DOUBLE);"
        "INSERT INTO Notes (Body, Amount) VALUES ('a', 1.5);"
        "INSERT INTO Notes (Body, Amount) VALUES ('b', 2.5)");
  }
  void TearDown() override { db_.reset(); }

  std::shared_ptr<Connection> OpenConnection() const {
    auto connection = Connection::Create();
    connection->Open(db_->DataSourceText());
    return connection;
  }
  // An updatable recordset on Notes, on its first row.
  std::shared_ptr<Recordset> OpenRecordset() const {
    // Cursor and lock type are set before Open, which is given only the query and the data source.
    auto rs = Recordset::Create();
    rs->SetCursorType(adOpenKeyset);
    rs->SetLockType(adLockOptimistic);
    rs->Open(Variant(u"SELECT * FROM Notes"), Variant(db_->DataSourceText()));
    return rs;
  }

  // Runs the matrix on one class and turns each finding into a non-fatal failure, so a single run
  // reports them all. The make function supplies the objects to call; state only labels the
  // output.
  void ExpectClean(const automation::ClassInfo& cls, std::function<ObjectRef()> make,
                   const char* state) {
    ClassPlan plan;
    plan.cls = &cls;
    plan.make = std::move(make);
    plan.rule = {{5, 6, 9, 13, 94, 424}, true};
    // An unopened Connection serves as the foreign object in every plan, including the one for
    // Connection itself.
    plan.foreign = [] { return ObjectRef(Connection::Create()); };
    int calls = 0;
    const std::vector<std::string> findings = automation::testing::RunBadInputMatrix(plan, &calls);
    std::cout << automation::ToUtf8(cls.name) << " " << state << ": " << calls << " calls\n";
    // A run that made no calls would have no findings either and would pass unnoticed; this check
    // makes it fail.
    EXPECT_GT(calls, 0);
    for (const std::string& f : findings) ADD_FAILURE() << state << ": " << f;
  }

  std::unique_ptr<testing::TestDatabase> db_;
};

TEST_F(DataBadInputTest, Connection) {
  ExpectClean(
      Connection::Class(), [] { return ObjectRef(Connection::Create()); }, "closed");
  // Capturing this is sound because the plan lives only within ExpectClean, while the fixture and
  // its database still exist.
  ExpectClean(
      Connection::Class(), [this] { return ObjectRef(OpenConnection()); }, "open");
}

TEST_F(DataBadInputTest, Recordset) {
  ExpectClean(
      Recordset::Class(), [] { return ObjectRef(Recordset::Create()); }, "closed");
  ExpectClean(
      Recordset::Class(), [this] { return ObjectRef(OpenRecordset()); }, "open");
}

TEST_F(DataBadInputTest, FieldsAndField) {
  // The test keeps no reference to the recordset; only the Fields object, or the Field below, is
  // handed to the matrix.
  ExpectClean(
      Fields::Class(), [this] { return ObjectRef(OpenRecordset()->Fields()); }, "open");
  ExpectClean(
      Field::Class(),
      [this] { return ObjectRef(OpenRecordset()->Fields()->Item(Variant(u"Body"))); }, "open");
}

}  // namespace
}  // namespace data
