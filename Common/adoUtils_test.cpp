/*
 * Runs the six adoUtils calls against a live test database of three customers and three orders,
 * with the suite instantiated per engine parameter. SetUp builds the tables, empties the
 * connection pool and sets the thread's data source name. Tests then get recordsets from Fetch,
 * and go through Shape or CallByName where omitted or by-reference arguments matter. The pool is
 * one shared instance, so its idle count shows whether a call gave its connection back. The data
 * source name is shared by the whole thread, so a test that changes it has to set it again before
 * it needs the database.
 */
#include "Common/adoUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/testing/TestCalls.h"
#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/ConnectionPool.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace kestrum {
namespace {

using automation::ObjectRef;
using automation::Variant;
using automation::testing::RaisedNumber;
using data::testing::Assign;
using data::testing::Value;
using kestrum::testing::CallByName;

// The exact command expected when every optional argument is omitted. Both column lists become *,
// and a space stays before each closing brace because no sort text follows the table name.
constexpr char16_t kCommand[] =
    u"SHAPE {SELECT * FROM Customers }\r\n"
    u"APPEND ({SELECT * FROM Orders } RELATE CustomerID TO CustomerID) AS ChildItems";

// Gives null for Nothing or for an object of another class. Callers here dereference the result
// unchecked, so pass only references known to hold a recordset.
std::shared_ptr<data::Recordset> AsRecordset(const ObjectRef& ref) {
  return std::dynamic_pointer_cast<data::Recordset>(ref);
}

std::u16string Text(const Variant& v) { return automation::ToString(v); }

// Every row's value of one field, from the current position to EOF.
std::vector<std::u16string> Column(data::Recordset& rs, const char16_t* field) {
  // The caller's own cursor is moved and ends at EOF, so reading the same recordset again needs a
  // MoveFirst. One already at EOF gives an empty list.
  std::vector<std::u16string> values;
  for (; !rs.Eof(); rs.MoveNext()) values.push_back(Text(Value(rs, Variant(field))));
  return values;
}

// The expected results depend on the seed rows: customers 1 and 3 are in the UK, customer 1 has
// two orders, customer 3 has one and customer 2 has none.
class AdoUtilsTest : public data::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // FLOAT is a double on both engines.
    db().Exec(
        "CREATE TABLE Customers (CustomerID INTEGER PRIMARY KEY, Name VARCHAR(50) NOT NULL, "
        "Country VARCHAR(20));"
        "CREATE TABLE Orders (OrderID INTEGER PRIMARY KEY, CustomerID INTEGER NOT NULL, "
        "Amount FLOAT NOT NULL);"
        "INSERT INTO Customers VALUES (1, 'Ann', 'UK'), (2, 'Bob', 'DE'), (3, 'Cyd', 'UK');"
        "INSERT INTO Orders VALUES (10, 1, 5.5), (11, 1, 7), (12, 3, 1.25)");
    // The pool outlives a single test. Emptying it makes a later idle count of 1 mean that a
    // connection opened by this test came back.
    data::ConnectionPool::Instance().Clear();
    ado_.ConnectDSN(dsn());
  }
  void TearDown() override {
    // The name belongs to the thread, not to ado_, so it would otherwise carry over into the next
    // test run on this thread.
    ado_.ConnectDSN(u"");
    EngineTest::TearDown();
  }

  // A disconnected recordset filled by GetRS.
  ObjectRef Fetch(const std::u16string& sql, int32_t lock_type) {
    // Works only after ConnectDSN has set a usable name. A failed fill is reported together with
    // its SQL, but the recordset is still returned and the test goes on.
    ObjectRef rs = data::Recordset::Create();
    EXPECT_TRUE(ado_.GetRS(rs, sql, lock_type)) << automation::ToUtf8(sql);
    return rs;
  }

  // Datashape through late binding, the way a script passes its variables.
  struct ShapeArgs {
    // Missing stands for an argument the script left out, which is not the same as an empty text:
    // an omitted column list becomes *, while an empty one leaves SELECT with no columns.
    Variant ordParent = Variant::Missing(), ordChild = Variant::Missing();
    Variant WhereParent = Variant::Missing(), WhereChild = Variant::Missing();
    Variant ParentFields = Variant::Missing(), ChildFields = Variant::Missing();
  };
  // The optional texts go in by reference, so what Datashape writes back can be read from the
  // ShapeArgs afterwards. The recordset goes in through a local variant while tests go on using
  // rs, so they rely on Datashape filling the object it was given, not putting another in its
  // place.
  bool Shape(ObjectRef& rs, ShapeArgs& a, const char16_t* parent = u"Customers",
             const char16_t* child = u"Orders") {
    Variant target(rs);
    Variant result =
        CallByName(ado_, u"Datashape",
                   {Variant::Ref(target), Variant(parent), Variant(child), Variant(u"CustomerID"),
                    Variant(u"CustomerID"), Variant::Ref(a.ordParent), Variant::Ref(a.ordChild),
                    Variant::Ref(a.WhereParent), Variant::Ref(a.WhereChild),
                    Variant::Ref(a.ParentFields), Variant::Ref(a.ChildFields)});
    return automation::ToBoolean(result);
  }

  adoUtils ado_;
};

TEST_P(AdoUtilsTest, GetRSFillsADisconnectedReadOnlyRecordset) {
  // A second object on the thread uses the name the first one set.
  adoUtils other;
  Variant rs_var(ObjectRef(data::Recordset::Create()));
  // LockType is left out, so the adLockReadOnly expected below is its default.
  EXPECT_TRUE(automation::ToBoolean(
      CallByName(other, u"GetRS",
                 {Variant::Ref(rs_var), Variant(u"SELECT * FROM Customers ORDER BY CustomerID")})));
  auto rs = AsRecordset(*rs_var.object());
  EXPECT_EQ(rs->State(), data::adStateOpen);
  EXPECT_TRUE(rs->ActiveConnection().IsNothing());
  EXPECT_EQ(rs->CursorLocation(), data::adUseClient);
  EXPECT_EQ(rs->CursorType(), data::adOpenStatic);
  EXPECT_EQ(rs->LockType(), data::adLockReadOnly);
  // The rows are read while the recordset has no active connection, so they must come from the
  // client-side cursor.
  EXPECT_EQ(Column(*rs, u"Name"), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cyd"}));
  // Nothing stays checked out of the pool.
  EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), 1u);

  // LockType is passed by reference and only read.
  Variant lock_var(int32_t{3});
  Variant again(ObjectRef(data::Recordset::Create()));
  EXPECT_TRUE(automation::ToBoolean(
      CallByName(ado_, u"GetRS",
                 {Variant::Ref(again), Variant(u"SELECT * FROM Orders"), Variant::Ref(lock_var)})));
  EXPECT_EQ(AsRecordset(*again.object())->LockType(), data::adLockOptimistic);
  EXPECT_EQ(automation::ToLong(lock_var), 3);
}

TEST_P(AdoUtilsTest, GetRSAnswersFalseAndClosesItsConnection) {
  // The directory does not exist, so opening fails. The provider is named in the text itself, so
  // the case is the same whichever engine the suite runs on.
  const std::u16string missing_file = u"Provider=SQLite;Data Source=/nonexistent/dir/x.db";
  // The idle count tells at which stage a call failed: 0 means no connection was opened, 1 means
  // one was opened and handed back. The Nothing recordset expects 1, so the connection is opened
  // before the recordset is looked at.
  struct Case {
    const char* what;
    std::u16string dsn;
    bool recordset;
    const char16_t* sql;
    int32_t lock_type;
    size_t idle_after;  // a connection that got open went back to the pool
  } cases[] = {
      {"no data source name", u"", true, u"SELECT * FROM Customers", 1, 0},
      {"unreachable database", missing_file, true, u"SELECT * FROM Customers", 1, 0},
      {"bad SQL", dsn(), true, u"SELEC * FROM Customers", 1, 1},
      {"missing table", dsn(), true, u"SELECT * FROM NoSuchTable", 1, 1},
      {"recordset is Nothing", dsn(), false, u"SELECT * FROM Customers", 1, 1},
      {"refused lock type", dsn(), true, u"SELECT * FROM Customers", 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a connection returned in an earlier case would be counted in the next one.
    data::ConnectionPool::Instance().Clear();
    ado_.ConnectDSN(c.dsn);
    ObjectRef rs = c.recordset ? ObjectRef(data::Recordset::Create()) : ObjectRef();
    EXPECT_FALSE(ado_.GetRS(rs, c.sql, c.lock_type));
    // Where Open failed on the recordset, it still holds the connection:
    // only an explicit Close can have returned it to the pool.
    EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), c.idle_after);
    if (rs) {
      EXPECT_EQ(AsRecordset(rs)->State(), data::adStateClosed);
    }
  }

  // An open recordset is left open as it was.
  ado_.ConnectDSN(dsn());
  ObjectRef open = Fetch(u"SELECT * FROM Orders ORDER BY OrderID", 1);
  // The second call asks for another table and another lock type, so the checks below would show a
  // change to either the rows or the settings.
  EXPECT_FALSE(ado_.GetRS(open, u"SELECT * FROM Customers", 3));
  auto rs = AsRecordset(open);
  EXPECT_EQ(rs->State(), data::adStateOpen);
  EXPECT_EQ(rs->LockType(), data::adLockReadOnly);
  EXPECT_EQ(Column(*rs, u"OrderID"), (std::vector<std::u16string>{u"10", u"11", u"12"}));
}

TEST_P(AdoUtilsTest, PutRSWritesTheCurrentRecordBack) {
  // The row is read and disconnected first, then edited in memory. The database sees the new name
  // only when PutRS connects and writes it.
  ObjectRef rs = Fetch(u"SELECT * FROM Customers WHERE CustomerID = 2", data::adLockOptimistic);
  Assign(*AsRecordset(rs), Variant(u"Name"), Variant(u"Bobby"));
  EXPECT_EQ(ado_.PutRS(rs), u"Record Updated");
  EXPECT_EQ(db().QueryText("SELECT Name FROM Customers WHERE CustomerID = 2"), "Bobby");
  EXPECT_EQ(db().QueryText("SELECT Name FROM Customers WHERE CustomerID = 1"), "Ann");
  EXPECT_TRUE(AsRecordset(rs)->ActiveConnection().IsNothing());
  EXPECT_EQ(AsRecordset(rs)->State(), data::adStateOpen);
  EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), 1u);

  // Written once: a second call finds nothing pending and changes nothing.
  db().Exec("UPDATE Customers SET Country = 'FR' WHERE CustomerID = 2");
  // The recordset was filled while Country was still DE, so writing the old row again would
  // replace FR and fail the next check.
  EXPECT_EQ(ado_.PutRS(rs), u"Record Updated");
  EXPECT_EQ(db().QueryText("SELECT Country FROM Customers WHERE CustomerID = 2"), "FR");
}

TEST_P(AdoUtilsTest, PutRSAnswersItsFixedTexts) {
  ObjectRef closed = data::Recordset::Create();
  ObjectRef nothing;
  // This recordset is updatable but has no rows, while the read-only one below has rows. Neither
  // can get the other's answer, whichever condition is tested first.
  ObjectRef empty = Fetch(u"SELECT * FROM Customers WHERE CustomerID = 99", 3);
  ObjectRef read_only = Fetch(u"SELECT * FROM Customers", 1);
  struct Case {
    ObjectRef* rs;
    const char16_t* answer;
  } cases[] = {{&nothing, u"RecordSet is not an object"},
               {&closed, u"RecordSet is closed"},
               {&empty, u"RecordSet is empty"},
               {&read_only, u"RecordSet is Read Only"}};
  for (const Case& c : cases) EXPECT_EQ(ado_.PutRS(*c.rs), c.answer);
}

TEST_P(AdoUtilsTest, PutRSRefusesToOverwriteARowChangedSinceItWasRead) {
  // Three values are in play: the recordset read Ann, the database then gets Anna, and the pending
  // edit is Annie. The write must be refused because the stored name is no longer the one that was
  // read.
  ObjectRef rs = Fetch(u"SELECT * FROM Customers WHERE CustomerID = 1", data::adLockOptimistic);
  db().Exec("UPDATE Customers SET Name = 'Anna' WHERE CustomerID = 1");
  Assign(*AsRecordset(rs), Variant(u"Name"), Variant(u"Annie"));
  const std::u16string answer = ado_.PutRS(rs);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // text is the error number, a dash and the description, which makes the number -8.
  EXPECT_EQ(answer.rfind(u"-8-", 0), 0u) << automation::ToUtf8(answer);
  EXPECT_NE(answer.find(u"changed"), std::u16string::npos) << automation::ToUtf8(answer);
  EXPECT_EQ(db().QueryText("SELECT Name FROM Customers WHERE CustomerID = 1"), "Anna");
  // Handed back disconnected, our connection closed.
  EXPECT_TRUE(AsRecordset(rs)->ActiveConnection().IsNothing());
  EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), 1u);
}

TEST_P(AdoUtilsTest, PutRSReportsAnUnreachableDatabaseAndKeepsTheChange) {
  ObjectRef rs = Fetch(u"SELECT * FROM Customers WHERE CustomerID = 3", data::adLockOptimistic);
  Assign(*AsRecordset(rs), Variant(u"Country"), Variant(u"IE"));
  ado_.ConnectDSN(u"Provider=SQLite;Data Source=/nonexistent/dir/x.db");
  std::u16string answer;
  try {
    // Opening the same name directly raises the error PutRS is expected to meet, so the expected
    // text need not repeat a description that comes from the data layer.
    data::Connection::Create()->Open(adoUtils::DataSourceName());
  } catch (const automation::Error& e) {
    answer = automation::FromUtf8(std::to_string(e.number())) + u"-" + e.description();
  }
  // Stops the test if Open raised nothing, since answer would then be empty and the comparisons
  // below would have no valid expected text.
  ASSERT_EQ(answer.rfind(u"-2-", 0), 0u) << automation::ToUtf8(answer);
  EXPECT_EQ(ado_.PutRS(rs), answer);
  EXPECT_EQ(ado_.PutRS(rs), answer);  // nothing raised, nothing changed

  ado_.ConnectDSN(dsn());
  // The edit made before the two failed calls is still pending and is written now, without being
  // assigned again.
  EXPECT_EQ(ado_.PutRS(rs), u"Record Updated");
  EXPECT_EQ(db().QueryText("SELECT Country FROM Customers WHERE CustomerID = 3"), "IE");
}

TEST_P(AdoUtilsTest, EmptyRSTellsWhetherThereIsAnythingToRead) {
  ObjectRef nothing;
  ObjectRef closed = data::Recordset::Create();
  ObjectRef no_rows = Fetch(u"SELECT * FROM Customers WHERE 1 = 0", 1);
  ObjectRef rows = Fetch(u"SELECT * FROM Customers", 1);
  ObjectRef at_end = Fetch(u"SELECT * FROM Customers WHERE CustomerID = 1", 1);
  // Moving past the only row makes Eof true while Bof stays false. The expected answer is False,
  // so Eof alone must not count as empty.
  AsRecordset(at_end)->MoveNext();
  // Utils is an object but not a recordset. EmptyRS has to answer True for it without raising,
  // whereas Clone raises a type mismatch for the same kind of object.
  ObjectRef not_a_recordset = std::make_shared<Utils>();
  struct Case {
    const char* what;
    ObjectRef* rs;
    bool empty;
  } cases[] = {{"Nothing", &nothing, true},       {"closed", &closed, true},
               {"no rows", &no_rows, true},       {"on a row", &rows, false},
               {"past the last", &at_end, false}, {"not a recordset", &not_a_recordset, true}};
  for (const Case& c : cases) EXPECT_EQ(ado_.EmptyRS(*c.rs), c.empty) << c.what;
}

TEST_P(AdoUtilsTest, CloneCopiesFieldsAndRowsLeavingTheLastAdditionPending) {
  ObjectRef source = Fetch(u"SELECT * FROM Orders ORDER BY OrderID", 1);
  // The source starts on its last row, yet all three rows are expected in the copy, so Clone has
  // to go back to the first row itself.
  AsRecordset(source)->MoveLast();
  Variant source_var(source);
  // LockType is omitted, so the adLockBatchOptimistic checked below is its default.
  ObjectRef copy_ref = *CallByName(ado_, u"Clone", {Variant::Ref(source_var)}).object();
  auto copy = AsRecordset(copy_ref);
  auto src = AsRecordset(source);
  // Clone walks the caller's own recordset and leaves it at the end. A caller that wants to go on
  // reading the source must reposition it.
  EXPECT_TRUE(src->Eof());
  EXPECT_EQ(copy->State(), data::adStateOpen);
  EXPECT_TRUE(copy->ActiveConnection().IsNothing());
  EXPECT_EQ(copy->CursorLocation(), data::adUseClient);
  EXPECT_EQ(copy->LockType(), data::adLockBatchOptimistic);
  ASSERT_EQ(copy->Fields()->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    auto a = src->Fields()->Item(Variant(i)), b = copy->Fields()->Item(Variant(i));
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->Type(), a->Type());
    EXPECT_EQ(b->DefinedSize(), a->DefinedSize());
    EXPECT_EQ(b->Attributes(), a->Attributes());
  }
  // The copy stands on its last row, whose addition is still pending.
  EXPECT_EQ(Text(Value(*copy, Variant(u"OrderID"))), u"12");
  // The pending addition is already counted. Moving off it with MoveFirst keeps it, as the three
  // order numbers read next show.
  EXPECT_EQ(copy->RecordCount(), 3);
  copy->MoveFirst();
  EXPECT_EQ(Column(*copy, u"OrderID"), (std::vector<std::u16string>{u"10", u"11", u"12"}));
  copy->MoveFirst();
  EXPECT_DOUBLE_EQ(automation::ToDouble(Value(*copy, Variant(u"Amount"))), 5.5);

  // The source is at Eof from the first Clone, so this copy too depends on the rewind.
  // CancelUpdate drops only the addition still pending, order 12, which takes the count from 3 to
  // 2.
  ObjectRef pending = ado_.Clone(source, data::adLockOptimistic);
  AsRecordset(pending)->CancelUpdate();
  EXPECT_EQ(AsRecordset(pending)->RecordCount(), 2);
  EXPECT_EQ(AsRecordset(pending)->LockType(), data::adLockOptimistic);
}

TEST_P(AdoUtilsTest, CloneOfAnEmptySourceKeepsTheFieldsOnly) {
  // With no rows to walk, no addition is started. The copy therefore has no pending record, and
  // Bof and Eof are both true on the copy and on the source.
  ObjectRef source = Fetch(u"SELECT CustomerID, Name FROM Customers WHERE 1 = 0", 1);
  auto copy = AsRecordset(ado_.Clone(source, data::adLockBatchOptimistic));
  EXPECT_EQ(copy->State(), data::adStateOpen);
  EXPECT_TRUE(copy->Bof() && copy->Eof());
  ASSERT_EQ(copy->Fields()->Count(), 2);
  EXPECT_EQ(copy->Fields()->Item(Variant(1))->Name(),
            AsRecordset(source)->Fields()->Item(Variant(1))->Name());
  EXPECT_TRUE(AsRecordset(source)->Bof() && AsRecordset(source)->Eof());
}

TEST_P(AdoUtilsTest, CloneRaisesThePlatformErrors) {
  ObjectRef nothing;
  ObjectRef closed = data::Recordset::Create();
  // The last case needs a source with rows: a copy opened with lock type 1 cannot take additions,
  // and that is what raises kNotUpdatable.
  ObjectRef rows = Fetch(u"SELECT * FROM Customers", 1);
  ObjectRef not_a_recordset = std::make_shared<Utils>();
  struct Case {
    const char* what;
    ObjectRef* rs;
    int32_t lock_type;
    int32_t number;
  } cases[] = {
      {"Nothing", &nothing, 4, automation::kObjectVariableNotSet},
      {"not a recordset", &not_a_recordset, 4, automation::kTypeMismatch},
      {"closed", &closed, 4, data::kObjectClosed},
      {"refused lock type", &rows, 9, data::kBadArgument},
      {"read-only copy of rows", &rows, 1, data::kNotUpdatable},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RaisedNumber([&] { ado_.Clone(*c.rs, c.lock_type); }), c.number) << c.what;
}

TEST_P(AdoUtilsTest, DatashapeGivesParentRowsWithTheirChildRows) {
  ObjectRef rs = data::Recordset::Create();
  ShapeArgs args;
  ASSERT_TRUE(Shape(rs, args));
  auto parent = AsRecordset(rs);
  EXPECT_EQ(parent->Source(), kCommand);
  EXPECT_TRUE(parent->ActiveConnection().IsNothing());
  EXPECT_EQ(parent->LockType(), data::adLockReadOnly);
  EXPECT_EQ(parent->CursorType(), data::adOpenStatic);
  EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), 1u);
  // The omitted arguments had their defaults; the caller passed nothing to keep.
  EXPECT_TRUE(args.WhereParent.IsMissing());

  std::vector<std::u16string> seen;
  for (; !parent->Eof(); parent->MoveNext()) {
    std::u16string line = Text(Value(*parent, Variant(u"Name"))) + u":";
    // The child rows are the object value of the ChildItems field and belong to the current parent
    // row, so they are fetched again after each MoveNext.
    auto children = AsRecordset(*Value(*parent, Variant(u"ChildItems")).object());
    for (const std::u16string& id : Column(*children, u"OrderID")) line += u" " + id;
    seen.push_back(line);
  }
  // Bob has no orders but keeps his row with an empty child recordset. An inner join would have
  // dropped him.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Ann: 10 11", u"Bob:", u"Cyd: 12"}));
}

TEST_P(AdoUtilsTest, DatashapeRewritesTheCallersVariables) {
  ObjectRef rs = data::Recordset::Create();
  ShapeArgs args;
  // Bars separate the columns, and Datashape turns each into a comma and a space. CustomerID is
  // listed for both parent and child because RELATE matches the rows on it.
  args.ParentFields = Variant(u"CustomerID|Name");
  args.WhereParent = Variant(u"Country='UK'");
  args.ordParent = Variant(u"Name");
  args.ChildFields = Variant(u"OrderID|CustomerID|Amount");
  args.ordChild = Variant(u"OrderID DESC");
  ASSERT_TRUE(Shape(rs, args));
  auto parent = AsRecordset(rs);
  EXPECT_EQ(parent->Source(),
            u"SHAPE {SELECT CustomerID, Name FROM Customers WHERE Country='UK' ORDER By Name}\r\n"
            u"APPEND ({SELECT OrderID, CustomerID, Amount FROM Orders ORDER By OrderID DESC} "
            u"RELATE CustomerID TO CustomerID) AS ChildItems");
  EXPECT_EQ(Text(args.ParentFields), u"CustomerID, Name");
  EXPECT_EQ(Text(args.WhereParent), u" WHERE Country='UK'");
  EXPECT_EQ(Text(args.ordParent), u" ORDER By Name");
  EXPECT_EQ(Text(args.ChildFields), u"OrderID, CustomerID, Amount");
  EXPECT_EQ(Text(args.ordChild), u" ORDER By OrderID DESC");
  EXPECT_TRUE(args.WhereChild.IsMissing());
  // The two selected columns plus the appended ChildItems field make three.
  ASSERT_EQ(parent->Fields()->Count(), 3);
  EXPECT_EQ(Column(*parent, u"Name"), (std::vector<std::u16string>{u"Ann", u"Cyd"}));
  // Column left the cursor at EOF. Going back to Ann gives her orders 11 and 10, in the descending
  // order asked for.
  parent->MoveFirst();
  auto children = AsRecordset(*Value(*parent, Variant(u"ChildItems")).object());
  EXPECT_EQ(Column(*children, u"OrderID"), (std::vector<std::u16string>{u"11", u"10"}));

  // The same variables again: prefixed twice, and the command fails.
  ObjectRef second = data::Recordset::Create();
  // The filter and sort texts already carry their keywords from the first call and get them again.
  // The column list comes through unchanged because it has no bars left. Scripts must therefore
  // set these variables afresh before every call.
  EXPECT_FALSE(Shape(second, args));
  // The double space stays in the caller's variable. Runs of spaces are reduced only in the
  // command text, where the same filter would read WHERE WHERE.
  EXPECT_EQ(Text(args.WhereParent), u" WHERE  WHERE Country='UK'");
  EXPECT_EQ(Text(args.ordParent), u" ORDER By  ORDER By Name");
  EXPECT_EQ(Text(args.ParentFields), u"CustomerID, Name");
  EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), 1u);
}

TEST_P(AdoUtilsTest, DatashapeCommandTexts) {
  // The two placeholder cases fix the order of substitution. The column list goes in before the
  // table name, so [@PARENT] inside it becomes Customers, while [@PARENTFIELDS] inside it stays as
  // typed because that step is already done. The quoted-spaces case shows that literals are not
  // spared: 'A  b' reaches the database as 'A b' and so compares against another value.
  struct Case {
    const char* what;
    // A null pointer leaves the argument missing, while an empty string is passed on as real text.
    const char16_t *where_parent, *order_parent, *parent_fields;
    const char16_t* first_line;
    bool opens;
  } cases[] = {
      {"sort without filter", nullptr, u"Name", nullptr,
       u"SHAPE {SELECT * FROM Customers ORDER By Name}", true},
      {"filter without sort keeps the space before the brace", u"Country='UK'", nullptr, nullptr,
       u"SHAPE {SELECT * FROM Customers WHERE Country='UK' }", true},
      {"a filter with its own keyword", u"WHERE Country='UK'", nullptr, nullptr,
       u"SHAPE {SELECT * FROM Customers WHERE WHERE Country='UK' }", false},
      {"runs of spaces go, quoted ones too", u"Name  =   'A  b'", nullptr, u"  *  ",
       u"SHAPE {SELECT * FROM Customers WHERE Name = 'A b' }", true},
      {"an empty column list", nullptr, nullptr, u"", u"SHAPE {SELECT FROM Customers }", false},
      {"a value holding a later placeholder", nullptr, nullptr, u"[@PARENT].CustomerID|Name",
       u"SHAPE {SELECT Customers.CustomerID, Name FROM Customers }", true},
      {"a value holding an earlier placeholder", nullptr, nullptr,
       u"'[@PARENTFIELDS]' AS x|CustomerID",
       u"SHAPE {SELECT '[@PARENTFIELDS]' AS x, CustomerID FROM Customers }", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShapeArgs args;
    if (c.where_parent) args.WhereParent = Variant(c.where_parent);
    if (c.order_parent) args.ordParent = Variant(c.order_parent);
    if (c.parent_fields) args.ParentFields = Variant(c.parent_fields);
    ObjectRef rs = data::Recordset::Create();
    EXPECT_EQ(Shape(rs, args), c.opens);
    // The recordset keeps the command text even when opening it failed, so the cases that do not
    // open can be checked as well.
    const std::u16string source = AsRecordset(rs)->Source();
    // Only the SHAPE line is compared, because these cases vary the parent arguments alone.
    EXPECT_EQ(source.substr(0, source.find(u"\r\n")), c.first_line);
    EXPECT_EQ(AsRecordset(rs)->State(), c.opens ? data::adStateOpen : data::adStateClosed);
  }
}

TEST_P(AdoUtilsTest, DatashapeAnswersFalseOnEveryFailure) {
  // Before any data source name: False, and the variables rewritten all the same.
  ado_.ConnectDSN(u"");
  ShapeArgs args;
  args.WhereChild = Variant(u"Amount > 1");
  args.ChildFields = Variant(u"OrderID|CustomerID");
  ObjectRef rs = data::Recordset::Create();
  EXPECT_FALSE(Shape(rs, args));
  EXPECT_EQ(Text(args.WhereChild), u" WHERE Amount > 1");
  EXPECT_EQ(Text(args.ChildFields), u"OrderID, CustomerID");

  // A part longer than TrimSpaces takes: False, nothing opened.
  ado_.ConnectDSN(dsn());
  data::ConnectionPool::Instance().Clear();
  ShapeArgs long_filter;
  long_filter.WhereParent = Variant(u"Name <> '" + std::u16string(33000, u'x') + u"'");
  // The same rs is used again, which works because the failed call above left it closed.
  EXPECT_FALSE(Shape(rs, long_filter));
  // The keyword is put in front before the length is refused, so the caller's variable is
  // rewritten here too. The 17 characters compared run up to the first x of the filter.
  EXPECT_EQ(Text(long_filter.WhereParent).substr(0, 17), u" WHERE Name <> 'x");
  // The pool was emptied just before, so 0 shows that the parts are trimmed before any connection
  // is opened.
  EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), 0u);

  struct Case {
    const char* what;
    ObjectRef rs;
    const char16_t *parent, *child;
  } cases[] = {
      {"recordset is Nothing", ObjectRef(), u"Customers", u"Orders"},
      {"recordset already open", Fetch(u"SELECT * FROM Orders", 1), u"Customers", u"Orders"},
      {"missing child table", data::Recordset::Create(), u"Customers", u"NoSuchTable"},
      {"a brace in a table name", data::Recordset::Create(), u"Customers}", u"Orders"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This also discards the connection that Fetch returned while the table of cases was being
    // built. The 1 expected below is then the one Datashape opened, even where the recordset is
    // Nothing or already open.
    data::ConnectionPool::Instance().Clear();
    ShapeArgs none;
    EXPECT_FALSE(Shape(c.rs, none, c.parent, c.child));
    EXPECT_EQ(data::ConnectionPool::Instance().IdleCount(), 1u);
  }
  EXPECT_EQ(AsRecordset(cases[1].rs)->RecordCount(), 3);  // left as it was
}

TEST_P(AdoUtilsTest, CloneCopiesAShapeResult) {
  ObjectRef rs = data::Recordset::Create();
  ShapeArgs args;
  ASSERT_TRUE(Shape(rs, args));
  auto copy = AsRecordset(ado_.Clone(rs, data::adLockBatchOptimistic));
  // Clone leaves the copy on its last row, Cyd. The first row is Ann, whose orders 10 and 11 give
  // the count of 2, so the copied ChildItems value still leads to the child rows.
  copy->MoveFirst();
  auto children = AsRecordset(*Value(*copy, Variant(u"ChildItems")).object());
  EXPECT_EQ(children->RecordCount(), 2);
}

TEST_P(AdoUtilsTest, TheDataSourceNameBelongsToTheThread) {
  // Both flags start as the opposite of what is expected, so the checks below fail if the thread
  // does not set them.
  bool filled_elsewhere = true, filled_after_own = false;
  // The new thread starts with an empty name, so its first GetRS fails although this thread has
  // one set. Joining at once means the captured flags are written before they are read.
  std::thread([&] {
    adoUtils there;
    ObjectRef rs = data::Recordset::Create();
    filled_elsewhere = there.GetRS(rs, u"SELECT * FROM Customers", 1);
    there.ConnectDSN(u"Provider=SQLite;Data Source=/nonexistent/dir/x.db");
    // The later call replaces the unreachable name set just before, so the GetRS that follows
    // succeeds.
    there.ConnectDSN(dsn());
    rs = data::Recordset::Create();
    filled_after_own = there.GetRS(rs, u"SELECT * FROM Customers", 1);
    // Leaves the two threads with different names, so the check after the join can tell that this
    // thread's own name was not touched.
    there.ConnectDSN(u"elsewhere");
  }).join();
  EXPECT_FALSE(filled_elsewhere);
  EXPECT_TRUE(filled_after_own);
  EXPECT_EQ(adoUtils::DataSourceName(), dsn());
  ObjectRef rs = data::Recordset::Create();
  EXPECT_TRUE(ado_.GetRS(rs, u"SELECT * FROM Customers", 1));
}

// The TEST_P bodies run only through this instantiation, once for each value BothEngines supplies.
// A new test needs no registration of its own but has to hold on every engine.
INSTANTIATE_TEST_SUITE_P(Engines, AdoUtilsTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace kestrum
