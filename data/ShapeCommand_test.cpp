/*
 * Tests the SHAPE command at two levels. The plain tests give texts to the parser alone and need
 * no database. The ShapeTest cases run on each engine against a few orders and payments, opening
 * recordsets through a shape connection and walking the child recordsets row by row. Where it
 * matters what reached the engine, a StatementRecorder lists the statements sent, which shows that
 * children are not queried per parent and that refused commands send nothing.
 */
#include "data/ShapeCommand.h"

#include <gtest/gtest.h>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::ObjectRef;
using automation::Variant;
using automation::testing::RaisedNumber;
using testing::Value;

// Covers the lenient side of the grammar: braces inside a quoted literal, a line break between the
// parts, a bracketed name with a space, and the space before a closing brace, which is trimmed
// from the child select.
TEST(ShapeCommandTest, ReadsTheGrammar) {
  ShapeCommand c = ParseShapeCommand(
      u"SHAPE {SELECT CustomerID, Name FROM Customers WHERE Note='{x}' ORDER By Name}\r\n"
      u"APPEND ({SELECT * FROM Orders } RELATE CustomerID TO [Customer ID]) AS ChildItems");
  EXPECT_EQ(c.parent_sql, u"SELECT CustomerID, Name FROM Customers WHERE Note='{x}' ORDER By Name");
  EXPECT_EQ(c.child_sql, u"SELECT * FROM Orders");
  EXPECT_EQ(c.parent_column, u"CustomerID");
  EXPECT_EQ(c.child_column, u"Customer ID");
  EXPECT_EQ(c.name, u"ChildItems");
  // Leading spaces and lower case are accepted, but the keyword must end where the word ends.
  EXPECT_TRUE(IsShapeCommand(u"  shape {x}"));
  EXPECT_FALSE(IsShapeCommand(u"SHAPEX {x}"));
  EXPECT_FALSE(IsShapeCommand(u"SELECT 1"));
}

TEST(ShapeCommandTest, RefusesAnythingOutsideTheGrammar) {
  // Each text breaks the grammar in one place: a missing brace, parenthesis, TO or AS, text after
  // the name, an empty or nested select. In "SHAPE {SELECT '}' FROM a" the only closing brace is
  // quoted, so the select never ends. The last one fails at APPENDX, before its parts are checked
  // for being a SELECT.
  for (const char16_t* text : {
           u"SHAPE SELECT * FROM a APPEND ({SELECT * FROM b} RELATE x TO y) AS c",
           u"SHAPE {SELECT * FROM a} APPEND {SELECT * FROM b} RELATE x TO y AS c",
           u"SHAPE {SELECT * FROM a} APPEND ({SELECT * FROM b} RELATE x y) AS c",
           u"SHAPE {SELECT * FROM a} APPEND ({SELECT * FROM b} RELATE x TO y)",
           u"SHAPE {SELECT * FROM a} APPEND ({SELECT * FROM b} RELATE x TO y) AS c extra",
           u"SHAPE {SELECT * FROM a APPEND ({SELECT * FROM b} RELATE x TO y) AS c",
           u"SHAPE {SELECT '}' FROM a",
           u"SHAPE {} APPEND ({SELECT * FROM b} RELATE x TO y) AS c",
           u"SHAPE {SELECT {1}} APPEND ({SELECT * FROM b} RELATE x TO y) AS c",
           u"SHAPE {a} APPENDX ({b} RELATE x TO y) AS c",
       }) {
    SCOPED_TRACE(automation::ToUtf8(text));
    try {
      ParseShapeCommand(text);
      // Without this, a text that parses would pass the test silently, since the checks sit in the
      // handler.
      ADD_FAILURE() << "accepted";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), kBadShapeCommand);
      EXPECT_NE(e.description().find(u"SHAPE"), std::u16string::npos);
    }
  }
}

// Order 1 (Clock) has two payments, order 3 (Bell) has one and order 2 (Anvil) has none, while one
// payment names order 9, which does not exist. Together they cover many, one and no children, and
// a child without a parent.
class ShapeTest : public testing::DataEngineTest {
 protected:
  void SetUp() override {
    DataEngineTest::SetUp();
    // The base class may have skipped the test or failed to set up; the inserts must not run then.
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec(
        "INSERT INTO Orders (OrderID, CustomerID, Name, Price, Placed) "
        "VALUES (1, 1, 'Clock', 10, '2026-12-22 08:00');"
        "INSERT INTO Orders (OrderID, CustomerID, Name, Price, Placed) "
        "VALUES (2, 1, 'Anvil', 10, '2026-12-22 08:00');"
        "INSERT INTO Orders (OrderID, CustomerID, Name, Price, Placed) "
        "VALUES (3, 2, 'Bell', 10, '2026-12-22 08:00');"
        "INSERT INTO Payments (OrderID, CustomerID, TimeStamp, Amount) "
        "VALUES (1, 5, '2026-12-22 10:00:00', 10);"
        "INSERT INTO Payments (OrderID, CustomerID, TimeStamp, Amount) "
        "VALUES (1, 6, '2026-12-22 10:01:00', 12);"
        "INSERT INTO Payments (OrderID, CustomerID, TimeStamp, Amount) "
        "VALUES (3, 5, '2026-12-22 10:02:00', 30);"
        "INSERT INTO Payments (OrderID, CustomerID, TimeStamp, Amount) "
        "VALUES (9, 5, '2026-12-22 10:03:00', 90)");
  }

  // A shape connection set up and opened as the shape query builder does.
  std::shared_ptr<Connection> ShapeConnection() {
    auto c = Connection::Create();
    c->SetCursorLocation(adUseServer);
    // The provider is named before Open; it is what makes the connection treat SHAPE as a command
    // of its own rather than as text for the engine.
    c->SetProvider(u"MSDataShape");
    c->Open(dsn(), u"", u"", -1);
    return c;
  }
};

TEST_P(ShapeTest, ParentRowsCarryTheirChildRows) {
  auto c = ShapeConnection();
  EXPECT_EQ(c->Provider(), u"MSDataShape");
  StatementRecorder trace;
  auto rs = Recordset::Create();
  rs->Open(Variant(u"SHAPE {SELECT * FROM Orders ORDER By Name}\r\n"
                   u"APPEND ({SELECT * FROM Payments ORDER By Amount} RELATE OrderID TO OrderID) "
                   u"AS ChildItems"),
           Variant(ObjectRef(c)), adOpenStatic, adLockReadOnly, -1);
  // The recordset is detached and the connection closed before a row is read, so parents and
  // children must both be complete in memory by now.
  rs->SetActiveConnection(Variant::Nothing());
  c->Close();
  // One query for the parents, one for all children.
  EXPECT_EQ(trace.statements(),
            (std::vector<std::u16string>{u"SELECT * FROM Orders ORDER By Name",
                                         u"SELECT * FROM Payments ORDER By Amount"}));
  // Fetched once and read again after each MoveNext below: the field gives the value of the
  // current row.
  auto chapter = rs->Fields()->Item(u"ChildItems");
  EXPECT_EQ(chapter->Type(), adChapter);
  struct Expected {
    const char16_t* name;
    // In the parents' order by Name, not by OrderID, with the amounts in the order of the child
    // select. Clock is order 1, whose payments are 10 and 12. The 90 paid for order 9 must appear
    // nowhere.
    std::vector<double> amounts;
  } expected[] = {{u"Anvil", {}}, {u"Bell", {30}}, {u"Clock", {10, 12}}};
  ASSERT_EQ(rs->RecordCount(), 3);
  for (const Expected& e : expected) {
    SCOPED_TRACE(automation::ToUtf8(e.name));
    EXPECT_EQ(automation::ToString(Value(*rs, u"Name")), e.name);
    auto children = std::dynamic_pointer_cast<Recordset>(*chapter->Value().object());
    ASSERT_TRUE(children);
    EXPECT_EQ(children->State(), adStateOpen);
    std::vector<double> amounts;
    for (; !children->Eof(); children->MoveNext())
      amounts.push_back(automation::ToDouble(Value(*children, u"Amount")));
    EXPECT_EQ(amounts, e.amounts);
    if (e.amounts.empty()) {
      // Bof together with Eof, at which the loop above stopped, marks a recordset without rows.
      EXPECT_TRUE(children->Bof());
    }
    rs->MoveNext();
  }
}

// Keys a Double cannot tell apart still relate each child to its own parent,
// and a whole key matches across integer, numeric and floating columns.
TEST_P(ShapeTest, WideKeysRelateExactly) {
  // 9007199254740992 is 2 to the 53rd; the next integer has no Double of its own and would round
  // to it, so keys compared as Doubles would give 'even' and 'odd' each other's children. F is 0
  // on the two wide rows, which no parent has, and 7 on the third.
  db().Exec(
      "CREATE TABLE P (K bigint, Name varchar(10));"
      "CREATE TABLE C (K numeric, F float, Note varchar(10));"
      "INSERT INTO P VALUES (9007199254740992, 'even'), (9007199254740993, 'odd'), (7, 'seven');"
      "INSERT INTO C VALUES (9007199254740993, 0, 'odd'), (9007199254740992, 0, 'even'), "
      "(7, 7, 'seven')");
  // By K every parent finds the child whose Note equals its Name. By F only 'seven' does, where a
  // bigint 7 has to meet a floating 7.
  for (const char16_t* child_key : {u"K", u"F"}) {
    auto c = ShapeConnection();
    auto rs = Recordset::Create();
    rs->Open(Variant(u"SHAPE {SELECT * FROM P ORDER BY K} APPEND ({SELECT * FROM C} RELATE K TO " +
                     std::u16string(child_key) + u") AS Kids"),
             Variant(ObjectRef(c)), adOpenStatic, adLockReadOnly, -1);
    for (; !rs->Eof(); rs->MoveNext()) {
      const std::u16string name = automation::ToString(Value(*rs, u"Name"));
      SCOPED_TRACE(automation::ToUtf8(name) + " by " + automation::ToUtf8(child_key));
      auto kids =
          std::dynamic_pointer_cast<Recordset>(*rs->Fields()->Item(u"Kids")->Value().object());
      ASSERT_TRUE(kids);
      std::vector<std::u16string> notes;
      for (; !kids->Eof(); kids->MoveNext())
        notes.push_back(automation::ToString(Value(*kids, u"Note")));
      // One note exactly, not merely the right one among others: a second note would mean that two
      // keys had been merged.
      EXPECT_EQ(notes, std::u16string(child_key) == u"K" || name == u"seven"
                           ? std::vector<std::u16string>{name}
                           : std::vector<std::u16string>{});
    }
    c->Close();
  }
}

TEST_P(ShapeTest, TheBuilderCommandTextRunsAsWritten) {
  // The exact text of the hierarchical query helper: CR LF between the
  // parts, a space before each closing brace when there is no sort.
  auto rs = Recordset::Create();
  // Each select ends in a space before its brace, and the result must still open with one row per
  // order.
  rs->Open(Variant(u"SHAPE {SELECT * FROM Orders }\r\nAPPEND ({SELECT * FROM Payments } "
                   u"RELATE OrderID TO OrderID) AS ChildItems"),
           Variant(ObjectRef(ShapeConnection())), adOpenStatic, adLockReadOnly, -1);
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_EQ(rs->Fields()->Count(), 9);  // the order columns and ChildItems
}

// The failures come from different stages, and the error number tells them apart: the parser and
// the RELATE look-up raise kBadShapeCommand, the engine kStatementFailed.
TEST_P(ShapeTest, ShapeConnectionsPassOtherCommandsThroughAndRefuseBadShapes) {
  auto c = ShapeConnection();
  EXPECT_EQ(c->Execute(u"SELECT * FROM Orders")->RecordCount(), 3);
  // The NoSuch columns are found missing only after both selects have run. FORM and the doubled
  // WHERE get past the parser, which looks at the first word of a select only, and are refused by
  // the engine. The last text lacks its AS name.
  struct Case {
    const char16_t* text;
    int32_t number;
  } cases[] = {
      {u"SHAPE {SELECT * FROM Orders} APPEND ({SELECT * FROM Payments} RELATE NoSuch TO "
       u"OrderID) AS C",
       kBadShapeCommand},
      {u"SHAPE {SELECT * FROM Orders} APPEND ({SELECT * FROM Payments} RELATE OrderID TO "
       u"NoSuch) AS C",
       kBadShapeCommand},
      {u"SHAPE {SELECT * FORM Orders} APPEND ({SELECT * FROM Payments} RELATE OrderID TO "
       u"OrderID) AS C",
       kStatementFailed},
      {u"SHAPE {SELECT * FROM Orders WHERE  WHERE 1=1} APPEND ({SELECT * FROM Payments} "
       u"RELATE OrderID TO OrderID) AS C",
       kStatementFailed},
      {u"SHAPE {SELECT * FROM Orders} APPEND ({SELECT * FROM Payments} RELATE OrderID TO "
       u"OrderID)",
       kBadShapeCommand},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(automation::ToUtf8(k.text));
    auto rs = Recordset::Create();
    try {
      rs->Open(Variant(k.text), Variant(ObjectRef(c)), adOpenStatic, adLockReadOnly, -1);
      ADD_FAILURE() << "opened";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), k.number) << e.what();
    }
    // A failed Open must leave the recordset closed, whatever stage it failed in.
    EXPECT_EQ(rs->State(), adStateClosed);
  }
  // Without the shape provider, SHAPE is just text the engine refuses.
  auto plain = Connection::Create();
  plain->Open(dsn());
  try {
    plain->Execute(
        u"SHAPE {SELECT * FROM Orders} APPEND ({SELECT * FROM Payments} RELATE OrderID TO "
        u"OrderID) AS C");
    ADD_FAILURE() << "ran";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), kStatementFailed);
  }
}

// A part that is not a query is refused before either part runs: nothing is
// deleted, and nothing is sent at all.
TEST_P(ShapeTest, PartsThatAreNotQueriesAreRefusedBeforeAnythingRuns) {
  auto c = ShapeConnection();
  // The forbidden statement stands once in the parent part and twice in the child part. The space
  // before UPDATE checks that leading blanks do not hide the first word.
  const char16_t* commands[] = {
      u"SHAPE {SELECT * FROM Orders} APPEND ({DELETE FROM Payments} RELATE OrderID TO "
      u"OrderID) AS C",
      u"SHAPE {DELETE FROM Orders} APPEND ({SELECT * FROM Payments} RELATE OrderID TO "
      u"OrderID) AS C",
      u"SHAPE {SELECT * FROM Orders} APPEND ({ UPDATE Payments SET Amount = 0} RELATE "
      u"OrderID TO OrderID) AS C",
  };
  for (const char16_t* command : commands) {
    SCOPED_TRACE(automation::ToUtf8(command));
    // A new recorder for each command, so that a statement sent is reported under the command that
    // sent it.
    StatementRecorder trace;
    auto rs = Recordset::Create();
    EXPECT_EQ(RaisedNumber([&] {
                rs->Open(Variant(command), Variant(ObjectRef(c)), adOpenStatic, adLockReadOnly, -1);
              }),
              kBadShapeCommand);
    EXPECT_TRUE(trace.statements().empty());
  }
  // The counts are those SetUp inserted, four payments and three orders. No payment was inserted
  // with an amount of 0, so a single one would show that the UPDATE ran.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Payments"), "4");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Orders"), "3");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Payments WHERE Amount = 0"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, ShapeTest, testing::BothEngines(), testing::EngineParamName);

}  // namespace
}  // namespace data
