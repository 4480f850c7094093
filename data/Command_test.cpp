/*
 * Checks the placeholder scan by itself, then drives Command and Connection against a real
 * database, once per engine. Each engine test opens its own connection, hands values over as
 * arrays or appended parameters, and judges the outcome by the rows read back or the error number
 * raised. The row counts expected hold only if Customers starts empty for each test. Within a test
 * the order of steps matters, since later counts build on the rows, parameters and command text
 * left by earlier steps.
 */
#include "data/Command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/internal/Provider.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::SafeArray;
using automation::Variant;
using automation::testing::RaisedNumber;
using automation::testing::RaisedText;
using testing::Value;

// Wraps the values as the one-dimensional array a script would pass. Nesting calls gives the array
// of arrays that ExecuteMany takes.
Variant Values(std::vector<Variant> values) { return SafeArray::FromVector(std::move(values)); }

// In the second case the marks inside '?', 'it''s ?', "col?" and `q?` are all skipped and only a=?
// counts, giving 1; the doubled quote must not end the text early. An unterminated quote swallows
// the rest, so its count is 0.
TEST(PlaceholderTest, CountsOnlyPlaceholdersOutsideTextAndComments) {
  struct Case {
    const char* sql;
    size_t count;
  } cases[] = {
      {"SELECT * FROM t WHERE a=? AND b=?", 2},
      {"SELECT '?', 'it''s ?', \"col?\", `q?` FROM t WHERE a=?", 1},
      {"SELECT 1 -- why?\n, ? /* and ? here */", 1},
      {"SELECT $$ ? $$, $tag$ it's ? $tag$, ?", 1},
      {"SELECT E'\\' ?', ?", 1},  // a backslash escapes the quote in E''
      {"SELECT ?1, ?2", 0},       // SQLite's numbered form is left to SQLite
      {"SELECT a$1 FROM t WHERE b=?", 1},
      {"SELECT 'unterminated ?", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(internal::PlaceholderPositions(c.sql).size(), c.count);
  }
}

class CommandTest : public testing::DataEngineTest {
 protected:
  std::shared_ptr<Connection> Open() {
    auto c = Connection::Create();
    c->Open(dsn());
    return c;
  }
  // PostgreSQL gives COUNT(*) as a 64-bit integer, so ToLong brings the value to one type for both
  // engines.
  int32_t Count(Connection& c) {
    return automation::ToLong(Value(*c.Execute(u"SELECT COUNT(*) AS n FROM Customers"), 0));
  }
};

TEST_P(CommandTest, BindsParametersByPositionAndFromTheCollection) {
  auto c = Open();
  auto cmd = Command::Create();
  cmd->SetActiveConnection(Variant(automation::ObjectRef(c)));
  cmd->SetCommandText(u"INSERT INTO Customers (CustomerID, Email) VALUES (?, ?)");
  // The text "7" becomes the integer 7 because the parameter's type is adInteger.
  cmd->Parameters()->Append(cmd->CreateParameter(u"id", adInteger, 1, 0, Variant(u"7")));
  // The quote and the ? inside this value would break the statement or add a placeholder if values
  // were spliced into the text.
  cmd->Parameters()->Append(
      cmd->CreateParameter(u"email", adVarWChar, 1, 100, Variant(u"it's ?@example.com")));
  Variant affected;
  cmd->Execute(affected, Variant::Missing(), -1);
  EXPECT_EQ(automation::ToLong(affected), 1);
  // By position, for one run; the appended types still convert.
  cmd->Execute(affected, Values({Variant(8.0), Variant(u"b")}), -1);

  cmd->SetCommandText(
      u"SELECT Email FROM Customers WHERE CustomerID >= ? AND Email <> '?' "
      u"ORDER BY CustomerID");
  // The new text has one placeholder, as the quoted '?' does not count, so one of the two
  // parameters has to go or the counts would differ. The name matches although its case differs.
  cmd->Parameters()->Delete(Variant(u"EMAIL"));
  // With 7 bound, >= 7 finds rows 7 and 8, and the ordering puts the row with the awkward text
  // first.
  cmd->Parameters()->Item(Variant(int32_t{0}))->SetValue(Variant(int32_t{7}));
  auto rs = Recordset::Create();
  rs->Open(Variant(automation::ObjectRef(cmd)));
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(automation::ToString(Value(*rs, 0)), u"it's ?@example.com");
  // The array replaces the collection's 7 for this run, so >= 8 finds only the row inserted by
  // position.
  auto one = cmd->Execute(affected, Values({Variant(int32_t{8})}), -1);
  EXPECT_EQ(one->RecordCount(), 1);
  EXPECT_EQ(automation::ToString(Value(*one, 0)), u"b");
  // Null binds as Null: no row has a Null key.
  EXPECT_EQ(cmd->Execute(affected, Values({Variant(automation::NullValue{})}), -1)->RecordCount(),
            0);
}

// Texts of every length bind as given, many to a statement and run after
// run (SQLite binds them from buffers of the connection's own).
TEST_P(CommandTest, ManyTextParametersBindIntactRunAfterRun) {
  auto c = Open();
  std::u16string sql = u"SELECT ?";
  for (int i = 1; i < 40; ++i) sql += u", ?";
  for (std::u16string_view stem : {u"short", u"a text longer than any short-string buffer"}) {
    SCOPED_TRACE(automation::ToUtf8(stem));
    std::vector<Variant> params;
    for (int i = 0; i < 40; ++i) {
      std::u16string text;
      // Even positions stay empty and odd ones carry their index, such as "short3", so a value
      // bound one place off or cut short shows up in the comparison.
      if (i % 2) text.append(stem).append(automation::ToString(Variant(int32_t{i})));
      params.emplace_back(std::move(text));
    }
    auto rs = c->Execute(sql, nullptr, adCmdText, params);
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(automation::ToString(Value(*rs, Variant(int32_t{i}))),
                automation::ToString(params[i]))
          << i;
  }
}

// Wide integers bind as 64-bit integers and come back exactly, from text too;
// one beyond 64 bits is refused before anything runs.
TEST_P(CommandTest, BigIntParametersBindExactly) {
  auto c = Open();
  auto cmd = Command::Create();
  cmd->SetActiveConnection(Variant(automation::ObjectRef(c)));
  cmd->SetCommandText(u"SELECT CAST(? AS BIGINT) AS v");
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour through
  // double would give back ...992.
  cmd->Parameters()->Append(
      cmd->CreateParameter(u"v", adBigInt, 1, 0, Variant(u"9007199254740993")));
  Variant affected;
  const Variant v = Value(*cmd->Execute(affected, Variant::Missing(), -1), 0);
  ASSERT_EQ(v.type(), automation::VarType::LongLong);
  EXPECT_EQ(automation::ToLongLong(v), int64_t{9007199254740993});
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
  EXPECT_EQ(
      RaisedNumber([&] { cmd->Execute(affected, Values({Variant(u"9223372036854775808")}), -1); }),
      automation::kOverflow);
}

// A statement whose placeholders and values disagree never runs: an unbound
// `?` would otherwise match nothing (SQLite binds Null) or fail obscurely.
TEST_P(CommandTest, RefusesAWrongCountOfValuesBeforeAnythingRuns) {
  auto c = Open();
  const std::u16string insert = u"INSERT INTO Customers (CustomerID, Email) VALUES (?, ?)";
  EXPECT_EQ(RaisedText([&] { c->Execute(insert); }),
            "-12 - The command text holds 2 parameter placeholders (?) but 0 values were given; "
            "it was not run");
  auto cmd = Command::Create();
  cmd->SetActiveConnection(Variant(automation::ObjectRef(c)));
  cmd->SetCommandText(insert);
  Variant affected;
  // One value is too few and three are too many for the two placeholders.
  for (const Variant& values :
       {Values({Variant(int32_t{1})}), Values({Variant(int32_t{1}), Variant(u"a"), Variant(u"b")})})
    EXPECT_EQ(RaisedNumber([&] { cmd->Execute(affected, values, -1); }), kBadArgument);
  // Without an array the values come from the Parameters collection, which is empty here, so the
  // count is 0 against 2.
  EXPECT_EQ(RaisedNumber([&] { cmd->Execute(affected, Variant::Missing(), -1); }), kBadArgument);
  // SQLite reads :id as a named parameter of its own, which is not among the ? placeholders but
  // must still not run unbound.
  if (GetParam() == testing::TestEngine::SQLite) {
    EXPECT_EQ(RaisedNumber([&] { c->Execute(u"DELETE FROM Customers WHERE CustomerID=:id"); }),
              kBadArgument);
  }
  EXPECT_EQ(Count(*c), 0);
}

TEST_P(CommandTest, RefusesAValuesArrayWhereTheCountGoesAndOtherMisuse) {
  auto c = Open();
  Variant misplaced = Values({Variant(int32_t{1})});
  EXPECT_EQ(RaisedNumber([&] { c->ExecuteForScript(u"SELECT 1", misplaced, -1); }),
            automation::kTypeMismatch);
  // This check needs the command before it is given a connection, so it must stay ahead of
  // SetActiveConnection.
  auto cmd = Command::Create();
  cmd->SetCommandText(u"SELECT ?");
  Variant affected;
  EXPECT_EQ(RaisedNumber([&] { cmd->Execute(affected, Values({Variant(1.0)}), -1); }),
            kObjectClosed);
  cmd->SetActiveConnection(Variant(automation::ObjectRef(c)));
  EXPECT_EQ(RaisedNumber([&] { cmd->Execute(misplaced, Values({Variant(1.0)}), -1); }),
            automation::kTypeMismatch);
  EXPECT_EQ(RaisedNumber([&] { cmd->Execute(affected, Variant(int32_t{1}), -1); }),
            automation::kTypeMismatch);
  EXPECT_EQ(RaisedNumber([&] { cmd->CreateParameter(u"x", adInteger, 2, 0, Variant()); }),
            kBadArgument);
  EXPECT_EQ(RaisedNumber(
                [&] { cmd->Execute(affected, Values({Variant(automation::ObjectRef(c))}), -1); }),
            automation::kTypeMismatch);
  // Creating the parameter with text that is no number succeeds; the conversion happens, and
  // fails, when the command runs.
  auto p = cmd->CreateParameter(u"n", adInteger, 1, 0, Variant(u"many"));
  cmd->Parameters()->Append(p);
  EXPECT_EQ(RaisedNumber([&] { cmd->Execute(affected, Variant::Missing(), -1); }),
            automation::kTypeMismatch);
  // Positions start at zero, so with one parameter appended index 1 is already out of range.
  EXPECT_EQ(RaisedNumber([&] { cmd->Parameters()->Item(Variant(int32_t{1})); }),
            automation::kSubscriptOutOfRange);
}

TEST_P(CommandTest, ExecuteManyRunsEachRowAndStopsAtABadOne) {
  auto c = Open();
  auto cmd = Command::Create();
  cmd->SetActiveConnection(Variant(automation::ObjectRef(c)));
  cmd->SetCommandText(u"INSERT INTO Customers (CustomerID, Email) VALUES (?, ?)");
  // The appended parameter's type converts every row's first value.
  cmd->Parameters()->Append(cmd->CreateParameter(u"id", adInteger, 1, 0, Variant()));
  Variant affected;
  cmd->ExecuteMany(affected, Values({Values({Variant(u"1"), Variant(u"a")}),
                                     Values({Variant(2.0), Variant(u"b")})}));
  EXPECT_EQ(automation::ToLong(affected), 2);
  // No rows means nothing runs, and the count is set to 0 instead of keeping the previous 2.
  cmd->ExecuteMany(affected, Values({}));
  EXPECT_EQ(automation::ToLong(affected), 0);
  // Fields by rows, as GetRows lays them out.
  SafeArray grid({{0, 2}, {0, 2}});
  // The elements run through the fields of one row before the next: 8 and "h" are the first row, 9
  // and "i" the second.
  grid.elements() = {Variant(int32_t{8}), Variant(u"h"), Variant(int32_t{9}), Variant(u"i")};
  cmd->ExecuteMany(affected, Variant(std::move(grid)));
  EXPECT_EQ(automation::ToLong(affected), 2);
  EXPECT_EQ(Count(*c), 4);
  // One row of values deletes records 8 and 9, so the total counts records affected, not runs.
  // Records 1 and 2 remain.
  cmd->SetCommandText(u"DELETE FROM Customers WHERE CustomerID >= ?");
  cmd->Parameters()->Delete(Variant(int32_t{0}));
  cmd->ExecuteMany(affected, Values({Values({Variant(int32_t{8})})}));
  EXPECT_EQ(automation::ToLong(affected), 2);
  cmd->SetCommandText(u"INSERT INTO Customers (CustomerID, Email) VALUES (?, ?)");

  // The first case inserts 3 before its short row is refused, and the second inserts 5 before the
  // element that is no array. The third has no rows at all, and the last repeats key 1, which the
  // engine itself rejects. Together with 1 and 2 that leaves four records.
  struct Case {
    Variant rows;
    int32_t number;
  } cases[] = {
      {Values({Values({Variant(int32_t{3}), Variant(u"c")}), Values({Variant(int32_t{4})})}),
       kBadArgument},
      {Values({Values({Variant(int32_t{5}), Variant(u"e")}), Variant(int32_t{6})}), kBadArgument},
      {Variant(int32_t{7}), kBadArgument},
      {Values({Values({Variant(int32_t{1}), Variant(u"dup")})}), kStatementFailed},
  };
  for (const Case& k : cases)
    EXPECT_EQ(RaisedNumber([&] { cmd->ExecuteMany(affected, k.rows); }), k.number);
  // Rows before a bad one have run.
  EXPECT_EQ(Count(*c), 4);

  cmd->SetCommandText(u"SELECT ?");
  EXPECT_EQ(RaisedNumber([&] { cmd->ExecuteMany(affected, Values({Values({Variant(1.0)})})); }),
            kBadArgument);
}

INSTANTIATE_TEST_SUITE_P(Engines, CommandTest, testing::BothEngines(), testing::EngineParamName);

}  // namespace
}  // namespace data
