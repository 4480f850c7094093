// Connection.ExecuteBatch: statements run in order with their own results,
// checks before anything runs, failures, and plain reads that go to
// PostgreSQL together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::testing::RaisedNumber;
using testing::Value;

// Cases here run against the engine given as the test parameter. The connection under test comes
// from Open(), while db() prepares rows and checks results from a session of its own, so a write
// shows up there only once it is committed.
class ConnectionBatchTest : public testing::DataEngineTest {
 protected:
  std::shared_ptr<Connection> Open() {
    auto c = Connection::Create();
    c->Open(dsn());
    return c;
  }
  std::string Count() { return db().QueryText("SELECT count(*) FROM Customers"); }
};

TEST_P(ConnectionBatchTest, GivesEachStatementItsOwnRecordsetInOrder) {
  db().Exec("INSERT INTO Customers (CustomerID, Email) VALUES (1, 'a@x'), (2, 'b@x')");
  auto c = Open();
  // The order matters: the third statement reads row 1 before the fourth changes it, so it must
  // still give a@x although the table holds c@x afterwards.
  const std::u16string batch[] = {u"SELECT Email FROM Customers WHERE CustomerID=2",
                                  u"SELECT CustomerID, Email FROM Customers WHERE CustomerID=9",
                                  u"SELECT * FROM Customers WHERE CustomerID=1",
                                  u"UPDATE Customers SET Email='c@x' WHERE CustomerID=1"};
  // Created after Open, so that the exact comparison below covers the batch alone.
  StatementRecorder trace;
  std::vector<std::shared_ptr<Recordset>> rs = c->ExecuteBatch(batch);
  EXPECT_EQ(trace.statements(), std::vector<std::u16string>(std::begin(batch), std::end(batch)));
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_EQ(automation::ToString(Value(*rs[0], u"Email")), u"b@x");
  // A SELECT that matches no row still gives an open recordset that knows its two columns, unlike
  // the UPDATE, whose recordset is closed.
  EXPECT_TRUE(rs[1]->Bof() && rs[1]->Eof());
  EXPECT_EQ(rs[1]->Fields()->Count(), 2);
  EXPECT_EQ(automation::ToLong(Value(*rs[2], u"CustomerID")), 1);
  EXPECT_EQ(automation::ToString(Value(*rs[2], u"Email")), u"a@x");
  EXPECT_EQ(rs[3]->State(), 0);  // no rows: closed
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=1"), "c@x");
}

TEST_P(ConnectionBatchTest, RefusesBeforeAnythingRunsAndStopsAtTheFirstFailure) {
  auto c = Open();
  // The valid INSERT comes first on purpose: a count of 0 afterwards shows that the unbound ? in
  // the second statement was found before the first one ran.
  const std::u16string unbound[] = {u"INSERT INTO Customers (CustomerID) VALUES (1)",
                                    u"SELECT * FROM Customers WHERE CustomerID=?"};
  EXPECT_EQ(RaisedNumber([&] { c->ExecuteBatch(unbound); }), kBadArgument);
  EXPECT_EQ(Count(), "0");
  const std::u16string failing[] = {u"SELECT * FROM Customers", u"SELECT * FROM NoSuchTable",
                                    u"SELECT * FROM Customers"};
  EXPECT_EQ(RaisedNumber([&] { c->ExecuteBatch(failing); }), kStatementFailed);
  // The count tells the outcomes apart: 0 would mean the first INSERT was undone, 2 that the batch
  // went on past the failure. Only 1 fits stopping there with the earlier write kept.
  const std::u16string writes[] = {u"INSERT INTO Customers (CustomerID) VALUES (1)",
                                   u"SELECT * FROM NoSuchTable",
                                   u"INSERT INTO Customers (CustomerID) VALUES (2)"};
  EXPECT_EQ(RaisedNumber([&] { c->ExecuteBatch(writes); }), kStatementFailed);
  EXPECT_EQ(Count(), "1");
  // The connection carries on, inside a transaction too.
  c->BeginTrans();
  const std::u16string reads[] = {u"SELECT count(*) FROM Customers", u"SELECT 2"};
  auto rs = c->ExecuteBatch(reads);
  // The 1 is the row left by the failed batch above.
  EXPECT_EQ(automation::ToLong(rs[0]->Fields()->Item(automation::Variant(int32_t{0}))->Value()), 1);
  c->RollbackTrans();
  // The same statements just succeeded, so the closed connection is the only reason left to refuse
  // them.
  EXPECT_EQ(RaisedNumber([&] { Connection::Create()->ExecuteBatch(reads); }), kObjectClosed);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionBatchTest, testing::BothEngines(),
                         testing::EngineParamName);

// Sent together, PostgreSQL runs plain reads in one transaction: they see
// one transaction start, where reads sent one by one each see their own.
using ConnectionBatchPostgresTest = testing::PostgresTest;

TEST_F(ConnectionBatchPostgresTest, PlainReadsGoTogether) {
  db().Exec("CREATE TABLE Customers (CustomerID integer PRIMARY KEY, Retired integer)");
  auto c = Connection::Create();
  c->Open(dsn());
  // In PostgreSQL CURRENT_TIMESTAMP stays fixed for a whole transaction, so equal texts mean a
  // shared transaction.
  const std::u16string now = u"SELECT CURRENT_TIMESTAMP::text";
  auto started = [&](const std::vector<std::shared_ptr<Recordset>>& rs) {
    std::vector<std::u16string> texts;
    for (const auto& r : rs) {
      // Closed recordsets have no field to read and are skipped, so the mixed batch of three
      // statements yields two texts.
      if (r->State() != 0) texts.push_back(automation::ToString(Value(*r, u"current_timestamp")));
    }
    return texts;
  };
  const std::u16string reads[] = {now, now, now};
  std::vector<std::u16string> together = started(c->ExecuteBatch(reads));
  // Stops the test here on a wrong size, since the lines below index into the vector.
  ASSERT_EQ(together.size(), 3u);
  EXPECT_EQ(together[0], together[1]);
  EXPECT_EQ(together[1], together[2]);
  // A statement that is not a plain read sends the batch one by one.
  const std::u16string mixed[] = {now, u"UPDATE Customers SET Retired=1 WHERE CustomerID=0", now};
  // The table is empty, so the UPDATE changes no row; its presence alone separates the two reads.
  std::vector<std::u16string> apart = started(c->ExecuteBatch(mixed));
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_NE(apart[0], apart[1]);
}

}  // namespace
}  // namespace data
