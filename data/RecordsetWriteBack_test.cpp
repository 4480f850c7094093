// Writing rows back: the current row of a disconnected client-side
// recordset, the way the recordset helpers fill one, let a caller edit it,
// and send it back; and rows added or changed through a connected recordset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Date.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::Date;
using automation::DateParts;
using automation::ObjectRef;
using automation::Variant;
using automation::VarType;
using automation::testing::RaisedNumber;
using testing::Assign;
using testing::Value;

class WriteBackTest : public testing::DataEngineTest {
 protected:
  void SetUp() override {
    DataEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec(
        "INSERT INTO Customers (CustomerID, Email, Retired) VALUES (1, 'ann@example.com', 0);"
        "INSERT INTO Customers (CustomerID, Email, Retired) VALUES (2, 'bob@example.com', 0);"
        "INSERT INTO Customers (CustomerID, Email, Retired) VALUES (3, 'cy@example.com', 0);"
        "INSERT INTO Orders (OrderID, CustomerID, Name, Price, Placed, Shipped) "
        "VALUES (5, 1, 'Clock', 19.99, '2026-12-22 08:15:30', '2026-12-29T08:15')");
  }

  // Open, fill client-side, detach, close the connection.
  std::shared_ptr<Recordset> Fill(const std::u16string& sql) {
    auto c = Connection::Create();
    c->Open(dsn(), u"", u"", -1);
    auto rs = Recordset::Create();
    rs->SetCursorLocation(adUseClient);
    rs->SetCursorType(adOpenStatic);
    rs->SetLockType(adLockOptimistic);
    rs->Open(Variant(sql), Variant(ObjectRef(c)), -1, -1, -1);
    rs->SetActiveConnection(Variant::Nothing());
    c->Close();
    return rs;
  }

  // Re-attach to a new connection, Update, detach.
  void PutBack(Recordset& rs) {
    auto c = Connection::Create();
    c->Open(dsn(), u"", u"", -1);
    rs.SetActiveConnection(Variant(ObjectRef(c)));
    try {
      rs.Update();
    } catch (...) {
      rs.SetActiveConnection(Variant::Nothing());
      throw;
    }
    rs.SetActiveConnection(Variant::Nothing());
    c->Close();
  }

  int32_t PutBackError(Recordset& rs) {
    return RaisedNumber([&] { PutBack(rs); });
  }

  bool pg() const { return GetParam() == testing::TestEngine::PostgreSQL; }

  // An updatable recordset on `source` (a table name: server-side, rows
  // fetched when navigated) through `connection`.
  static std::shared_ptr<Recordset> Updatable(const std::shared_ptr<Connection>& connection,
                                              const std::u16string& source) {
    auto rs = Recordset::Create();
    rs->SetCursorType(adOpenKeyset);
    rs->SetLockType(adLockOptimistic);
    rs->Open(Variant(source), Variant(ObjectRef(connection)), -1, -1, -1);
    return rs;
  }

  std::shared_ptr<Connection> Open() {
    auto c = Connection::Create();
    c->Open(dsn());
    return c;
  }
};

TEST_P(WriteBackTest, WritesThePendingChangesOfTheCurrentRowByKey) {
  auto rs = Fill(u"SELECT * FROM Customers ORDER BY CustomerID");
  rs->MoveNext();
  Assign(*rs, u"Email", u"robert@example.com");
  Assign(*rs, u"Retired", true);
  PutBack(*rs);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=2"), "robert@example.com");
  EXPECT_EQ(db().QueryText("SELECT Retired FROM Customers WHERE CustomerID=2"), "1");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers WHERE Email LIKE '%robert%'"), "1");
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(automation::ToString(Value(*rs, u"Email")), u"robert@example.com");

  StatementRecorder trace;
  PutBack(*rs);  // nothing pending: nothing sent
  EXPECT_TRUE(trace.statements().empty());
}

TEST_P(WriteBackTest, ChangesConfirmedWhileDisconnectedAreWrittenOnReattach) {
  auto rs = Fill(u"SELECT * FROM Customers WHERE CustomerID=3");
  Assign(*rs, u"Email", u"cyrus@example.com");
  rs->Update();  // no connection: kept pending
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=3"), "cy@example.com");
  PutBack(*rs);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=3"), "cyrus@example.com");
}

TEST_P(WriteBackTest, DatesAndDoublesAsReadDoNotCountAsChanges) {
  for (const char16_t* source : {u"SELECT * FROM Orders", u"SELECT * FROM OrderList"}) {
    SCOPED_TRACE(automation::ToUtf8(source));
    auto rs = Fill(source);
    Assign(*rs, u"Name", automation::ToString(Value(*rs, u"Name")) + u"!");
    PutBack(*rs);
  }
  EXPECT_EQ(db().QueryText("SELECT Name FROM Orders WHERE OrderID=5"), "Clock!!");
}

// Values the engine holds more finely than a recordset reads them (a time
// stamp with microseconds, a numeric beyond a Double's digits, a bigint above
// 2^53) compare as read, so that a row holding them can still be written back.
TEST_P(WriteBackTest, ValuesHeldMoreFinelyThanReadDoNotCountAsChanges) {
  const bool pg = GetParam() == testing::TestEngine::PostgreSQL;
  db().Exec(pg ? "ALTER TABLE Orders ADD COLUMN Exact numeric(30, 20);"
                 "ALTER TABLE Orders ADD COLUMN Big bigint"
               : "ALTER TABLE Orders ADD COLUMN Exact NUMERIC;"
                 "ALTER TABLE Orders ADD COLUMN Big BIGINT");
  db().Exec(
      "UPDATE Orders SET Placed='2026-12-22 08:15:30.123456', "
      "Exact=0.12345678901234567890, Big=9007199254740993 WHERE OrderID=5");
  auto rs = Fill(u"SELECT * FROM Orders WHERE OrderID=5");
  Assign(*rs, u"Name", u"Carriage clock");
  EXPECT_EQ(PutBackError(*rs), 0);
  EXPECT_EQ(db().QueryText("SELECT Name FROM Orders WHERE OrderID=5"), "Carriage clock");
  // A real change in such a column still counts.
  auto stale = Fill(u"SELECT * FROM Orders WHERE OrderID=5");
  db().Exec("UPDATE Orders SET Placed='2026-12-22 08:15:30.5' WHERE OrderID=5");
  Assign(*stale, u"Name", u"Stale");
  EXPECT_EQ(PutBackError(*stale), kRowChanged);
}

// Every column of the row takes part in the concurrency check, whatever its
// type.
TEST_P(WriteBackTest, RowsWithColumnsOfEveryTypeWriteBack) {
  const bool pg = GetParam() == testing::TestEngine::PostgreSQL;
  db().Exec(pg ? "CREATE TABLE Kinds (ID integer PRIMARY KEY, D date, T time, TZ timestamptz, "
                 "R real, B boolean, Bytes bytea, N numeric(10, 2), Note text, J json, U uuid, "
                 "C char(5));"
                 "INSERT INTO Kinds VALUES (1, '2026-12-22', '10:15:30', '2026-12-22 10:15:30+00', "
                 "0.1, true, '\\x00ff', 12.34, 'a', '{\"k\":  [1, 2]}', "
                 "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11', 'ab')"
               : "CREATE TABLE Kinds (ID INTEGER PRIMARY KEY, D DATE, T TIME, R REAL, B BOOLEAN, "
                 "Bytes BLOB, N NUMERIC(10, 2), Note TEXT);"
                 "INSERT INTO Kinds VALUES (1, '2026-12-22', '10:15:30', 0.1, 1, x'00ff', 12.34, "
                 "'a')");
  auto rs = Fill(u"SELECT * FROM Kinds");
  Assign(*rs, u"Note", u"b");
  EXPECT_EQ(PutBackError(*rs), 0);
  EXPECT_EQ(db().QueryText("SELECT Note FROM Kinds"), "b");
}

// Table and column names are quoted in the statements built for a row: names
// holding quotes, spaces and letters beyond ASCII insert and write back.
TEST_P(WriteBackTest, NamesThatNeedQuotingInsertAndWriteBack) {
  const bool pg = GetParam() == testing::TestEngine::PostgreSQL;
  db().Exec(pg ? "CREATE TABLE \"Odd \"\"Lots\"\"\" (ID integer PRIMARY KEY, "
                 "\"Stra\u00dfe \"\"x\"\"\" text)"
               : "CREATE TABLE \"Odd \"\"Lots\"\"\" (ID INTEGER PRIMARY KEY, "
                 "\"Stra\u00dfe \"\"x\"\"\" TEXT)");
  const std::u16string column = u"Stra\u00dfe \"x\"";
  auto rs = Fill(u"SELECT * FROM \"Odd \"\"Lots\"\"\"");
  rs->AddNew();
  Assign(*rs, u"ID", int32_t{7});
  Assign(*rs, column, u"first");
  EXPECT_EQ(PutBackError(*rs), 0);
  Assign(*rs, column, u"second");
  EXPECT_EQ(PutBackError(*rs), 0);
  EXPECT_EQ(db().QueryText("SELECT \"Stra\u00dfe \"\"x\"\"\" FROM \"Odd \"\"Lots\"\"\" WHERE ID=7"),
            "second");
}

TEST_P(WriteBackTest, ARowChangedOrDeletedSinceReadIsRefusedAndNothingWritten) {
  auto changed = Fill(u"SELECT * FROM Customers WHERE CustomerID=2");
  auto deleted = Fill(u"SELECT * FROM Customers WHERE CustomerID=3");
  db().Exec(
      "UPDATE Customers SET Email='other@example.com' WHERE CustomerID=2; DELETE FROM Customers "
      "WHERE "
      "CustomerID=3");
  Assign(*changed, u"Retired", true);
  Assign(*deleted, u"Retired", true);
  EXPECT_EQ(PutBackError(*changed), kRowChanged);
  EXPECT_EQ(PutBackError(*deleted), kRowChanged);
  EXPECT_EQ(db().QueryText("SELECT Retired FROM Customers WHERE CustomerID=2"), "0");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=2"), "other@example.com");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "2");
}

TEST_P(WriteBackTest, RowsWithoutTheirKeyOrFromExpressionsCannotBeWritten) {
  auto no_key = Fill(u"SELECT Email FROM Customers WHERE CustomerID=1");
  Assign(*no_key, u"Email", u"x@example.com");
  EXPECT_EQ(PutBackError(*no_key), kNotUpdatable);
  auto expression =
      Fill(u"SELECT CustomerID, Email || '' AS Mail FROM Customers WHERE CustomerID=1");
  Assign(*expression, u"Mail", u"y@example.com");
  EXPECT_EQ(PutBackError(*expression), kNotUpdatable);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=1"), "ann@example.com");
}

// A value stored more finely than a recordset reads it, or in a form it reads
// differently, still matches what was read, so the row writes back; a real
// change of it is still seen.
TEST_P(WriteBackTest, UnchangedValuesInAnyStoredFormWriteBack) {
  struct Case {
    const char* type;
    const char* stored;
    const char* changed;  // reads differently from `stored`
  };
  const std::vector<Case> cases =
      pg() ? std::vector<Case>{
                 {"time", "'14:05:09.123456'", "'14:05:09.124'"},
                 {"timestamp", "'2026-12-31 23:59:59.999999'", "'2026-12-31 23:59:59.998'"},
                 {"timestamp", "'2026-12-31 23:59:59.5'", "'2026-12-31 23:59:59.501'"},
                 {"numeric", "0.12345678901234567890123", "0.5"},
                 {"numeric", "0.12345678901234567890123", "0.12345678901234567890124"},
                 {"numeric", "123456789012345678901234567890.5", "123456789012345678901234567890.4"},
                 {"bigint", "9007199254740993", "9007199254740995"},
                 {"bigint", "9007199254740993", "9007199254740992"},
             }
           : std::vector<Case>{
                 {"MONEY", "1.23456", "1.5"},
                 {"BIT", "2", "0"},
                 {"DATETIME", "'2026-12-31 23:59:59.999'", "'2026-12-31 23:59:59.998'"},
                 {"DATETIME", "'2026-12-31 23:59:59.5'", "'2026-12-31 23:59:59.501'"},
                 {"DATETIME", "'2026-12-29T08:15'", "'2026-12-29T08:16'"},
                 {"DATETIME", "46000.5", "46000.75"},  // a day count
                 {"DATETIME", "1e7", "2e7"},           // a day count beyond the calendar
                 {"NUMERIC", "9007199254740993", "9007199254740995"},
                 {"NUMERIC", "9007199254740993", "9007199254740992"},
                 {"INTEGER", "9007199254740993", "9007199254740995"},
                 {"INTEGER", "9007199254740993", "9007199254740992"},
                 {"BIGINT", "-9223372036854775808", "-9223372036854775807"},
                 {"TEXT", "CAST(x'61ff62' AS TEXT)", "'ab'"},
             };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.stored);
    db().Exec(std::string("CREATE TABLE Held (ID integer PRIMARY KEY, V ") + c.type +
              ", Note varchar(10))");
    db().Exec(std::string("INSERT INTO Held VALUES (1, ") + c.stored + ", 'a')");
    const std::string stored = db().QueryText("SELECT V FROM Held");
    auto rs = Fill(u"SELECT * FROM Held");
    Assign(*rs, u"Note", u"b");
    EXPECT_EQ(PutBackError(*rs), 0);
    EXPECT_EQ(db().QueryText("SELECT Note FROM Held"), "b");
    EXPECT_EQ(db().QueryText("SELECT V FROM Held"), stored);  // left as it was
    auto stale = Fill(u"SELECT * FROM Held");
    db().Exec(std::string("UPDATE Held SET V = ") + c.changed);
    Assign(*stale, u"Note", u"c");
    EXPECT_EQ(PutBackError(*stale), kRowChanged);
    db().Exec("DROP TABLE Held");
  }
}

// A time is stored to the millisecond, never a second late (which could roll
// the day and the year over), by AddNew and by a change alike.
TEST_P(WriteBackTest, DateTimesAreStoredToTheMillisecond) {
  db().Exec(pg() ? "CREATE TABLE Stamps (ID integer PRIMARY KEY, At timestamp)"
                 : "CREATE TABLE Stamps (ID INTEGER PRIMARY KEY, At DATETIME)");
  const std::string text = pg() ? "to_char(At, 'YYYY-MM-DD HH24:MI:SS.MS')" : "At";
  const struct {
    DateParts parts;
    const char* stored;
  } cases[] = {
      {{2026, 12, 31, 23, 59, 59, 700}, "2026-12-31 23:59:59.700"},
      {{2026, 12, 31, 23, 59, 59, 500}, "2026-12-31 23:59:59.500"},
      {{2026, 12, 31, 23, 59, 59, 999}, "2026-12-31 23:59:59.999"},
      {{2026, 6, 1, 12, 0, 0, 1}, "2026-06-01 12:00:00.001"},
      {{1899, 12, 29, 23, 59, 59, 600}, "1899-12-29 23:59:59.600"},
  };
  auto c = Open();
  auto rs = Updatable(c, u"Stamps");
  int32_t id = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stored);
    const Date at = automation::MakeDate(k.parts).value();
    rs->AddNew();
    Assign(*rs, u"ID", ++id);
    Assign(*rs, u"At", at);
    rs->Update();
    EXPECT_EQ(db().QueryText("SELECT " + text + " FROM Stamps WHERE ID=" + std::to_string(id)),
              k.stored);
    EXPECT_EQ(Value(*rs, u"At").get_if<Date>()->days, at.days);
  }
  Assign(*rs, u"At", automation::MakeDate({2030, 12, 31, 23, 59, 59, 800}).value());
  rs->Update();
  EXPECT_EQ(db().QueryText("SELECT " + text + " FROM Stamps WHERE ID=" + std::to_string(id)),
            "2030-12-31 23:59:59.800");
}

// A Date beyond the calendar could not be read back as one: it is refused
// before anything is stored, on AddNew and on a change alike.
TEST_P(WriteBackTest, DatesBeyondTheCalendarAreRefusedAndNothingStored) {
  db().Exec(pg() ? "CREATE TABLE Stamps (ID integer PRIMARY KEY, At timestamp)"
                 : "CREATE TABLE Stamps (ID INTEGER PRIMARY KEY, At DATETIME)");
  const Date last = automation::MakeDate({9999, 12, 31, 23, 59, 59}).value();
  auto c = Open();
  auto rs = Updatable(c, u"Stamps");
  for (const Date beyond : {Date{last.days + 7}, Date{-1e9}, Date{std::nan("")}}) {
    SCOPED_TRACE(beyond.days);
    rs->AddNew();
    Assign(*rs, u"ID", 1);
    Assign(*rs, u"At", beyond);
    EXPECT_EQ(RaisedNumber([&] { rs->Update(); }), automation::kOverflow);
    rs->CancelUpdate();
    EXPECT_EQ(db().QueryText("SELECT count(*) FROM Stamps"), "0");
  }
  rs->AddNew();
  Assign(*rs, u"ID", 1);
  Assign(*rs, u"At", last);
  rs->Update();
  Assign(*rs, u"At", Date{last.days + 1});
  EXPECT_EQ(RaisedNumber([&] { rs->Update(); }), automation::kOverflow);
  rs->CancelUpdate();
  EXPECT_EQ(db().QueryText(pg() ? "SELECT to_char(At, 'YYYY-MM-DD HH24:MI:SS') FROM Stamps"
                                : "SELECT At FROM Stamps"),
            "9999-12-31 23:59:59");
}

// Rows read from a table of another schema (PostgreSQL) or another database
// (SQLite: ATTACHed, or main under a same-named TEMP table) are written to
// that table, never to the same-named one the search finds first.
TEST_P(WriteBackTest, WritesGoToTheTableTheRowsCameFrom) {
  auto c = Open();
  std::string other;
  std::function<void()> drop_other;
  if (pg()) {
    other = db().QueryText("SELECT current_schema()") + "_other";
    db().Exec("CREATE SCHEMA " + other);
    drop_other = [&] { db().Exec("DROP SCHEMA " + other + " CASCADE"); };
  } else {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("writeback_other_" + std::to_string(getpid()) + ".db"))
                           .string();
    std::ofstream{path, std::ios::trunc};  // an empty file is an empty database
    c->Execute(automation::FromUtf8("ATTACH DATABASE '" + path + "' AS other"));
    other = "other";
    drop_other = [path] { std::filesystem::remove(path); };
  }
  struct Cleanup {
    std::function<void()>& f;
    ~Cleanup() { f(); }
  } cleanup{drop_other};
  c->Execute(automation::FromUtf8("CREATE TABLE " + other +
                                  ".Customers (CustomerID integer PRIMARY KEY, Email "
                                  "varchar(100), Retired smallint)"));
  c->Execute(automation::FromUtf8("INSERT INTO " + other +
                                  ".Customers VALUES (2, 'other-bob@example.com', 0)"));

  auto rs = Updatable(c, automation::FromUtf8(other + ".Customers"));
  EXPECT_NE(rs->Fields()->Item(u"Email")->Attributes() & adFldIsNullable, 0);  // not the main one's
  rs->AddNew();
  Assign(*rs, u"CustomerID", int32_t{10});
  Assign(*rs, u"Email", u"ten@example.com");
  rs->Update();
  rs->MoveFirst();
  ASSERT_EQ(automation::ToLong(Value(*rs, u"CustomerID")), 2);
  Assign(*rs, u"Email", u"changed@example.com");
  rs->Update();
  auto count_other = [&](const std::string& where) {
    auto r =
        c->Execute(automation::FromUtf8("SELECT count(*) FROM " + other + ".Customers " + where));
    return automation::ToLong(Value(*r, int32_t{0}));
  };
  EXPECT_EQ(count_other("WHERE CustomerID=10"), 1);
  EXPECT_EQ(count_other("WHERE Email='changed@example.com'"), 1);
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "3");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=2"), "bob@example.com");

  if (!pg()) {
    // main's table, shadowed in this connection by a TEMP table of its name.
    c->Execute(
        u"CREATE TEMP TABLE Customers (CustomerID INTEGER PRIMARY KEY, Email TEXT, "
        u"Retired BIT)");
    auto main = Updatable(c, u"main.Customers");
    main->AddNew();
    Assign(*main, u"CustomerID", int32_t{11});
    Assign(*main, u"Email", u"eleven@example.com");
    main->Update();
    EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=11"),
              "eleven@example.com");
    auto temp = c->Execute(u"SELECT count(*) FROM temp.Customers");
    EXPECT_EQ(automation::ToLong(Value(*temp, int32_t{0})), 0);
  }
}

// An Update stores the row once and succeeds, or stores nothing and raises:
// a default that a Long cannot hold reads back as the LongLong that holds it,
// and a row that cannot be read back at all (an amount beyond Currency)
// leaves nothing behind, however often the edit is retried.
TEST_P(WriteBackTest, AnUpdateStoresTheRowOnceOrNothing) {
  db().Exec(pg()
                ? "CREATE TABLE Marks (ID serial PRIMARY KEY, Note text, "
                  "Big bigint DEFAULT 1766400000000);"
                  "CREATE TABLE Fees (ID serial PRIMARY KEY, Note text, "
                  "Fee money DEFAULT 90000000000000000)"
                : "CREATE TABLE Marks (ID INTEGER PRIMARY KEY, Note TEXT, "
                  "Big INTEGER DEFAULT 1766400000000);"
                  "CREATE TABLE Fees (ID INTEGER PRIMARY KEY, Note TEXT, Fee MONEY DEFAULT 1e300)");
  auto c = Open();
  auto marks = Updatable(c, u"Marks");
  marks->AddNew();
  Assign(*marks, u"Note", u"once");
  marks->Update();
  EXPECT_TRUE(automation::SameValue(Value(*marks, u"Big"), Variant(int64_t{1766400000000})));
  marks->MoveFirst();
  marks->MoveNext();
  EXPECT_TRUE(marks->Eof());
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Marks"), "1");

  auto fees = Updatable(c, u"Fees");
  fees->AddNew();
  Assign(*fees, u"Note", u"never");
  EXPECT_EQ(RaisedNumber([&] { fees->Update(); }), automation::kOverflow);
  EXPECT_EQ(RaisedNumber([&] { fees->MoveFirst(); }), automation::kOverflow);  // retried
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Fees"), "0");
  fees->CancelUpdate();
  fees->Close();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Fees"), "0");
}

// With its Connection closed, a recordset refuses to add or write a row
// rather than answer success; the edit is kept for an open connection.
TEST_P(WriteBackTest, WritingThroughAClosedConnectionRaises) {
  auto c = Open();
  auto rs = Updatable(c, u"Customers");
  rs->MoveFirst();
  Assign(*rs, u"Email", u"kept@example.com");
  auto adding = Updatable(c, u"Customers");
  adding->AddNew();
  Assign(*adding, u"CustomerID", int32_t{4});
  c->Close();
  EXPECT_EQ(RaisedNumber([&] { rs->Update(); }), kObjectClosed);
  EXPECT_EQ(RaisedNumber([&] { rs->AddNew(); }), kObjectClosed);
  EXPECT_EQ(RaisedNumber([&] { adding->Update(); }), kObjectClosed);
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers WHERE Email='kept@example.com'"), "0");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "3");
  auto again = Open();
  rs->SetActiveConnection(Variant(ObjectRef(again)));
  rs->Update();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers WHERE Email='kept@example.com'"), "1");
}

// Rows edited while disconnected all go at the next Update with a
// connection, in one transaction: all stored, or (one row changed by someone
// else) none, and all stay pending.
TEST_P(WriteBackTest, RowsEditedWhileDisconnectedAreWrittenTogetherOrNotAtAll) {
  auto rs = Fill(u"SELECT * FROM Customers ORDER BY CustomerID");
  Assign(*rs, u"Email", u"ann2@example.com");
  rs->MoveNext();  // confirms the edit; without a connection it stays pending
  Assign(*rs, u"Email", u"bob2@example.com");
  rs->AddNew();
  Assign(*rs, u"CustomerID", int32_t{4});
  Assign(*rs, u"Email", u"dee@example.com");
  rs->Update();
  db().Exec("UPDATE Customers SET Retired=1 WHERE CustomerID=2");
  EXPECT_EQ(PutBackError(*rs), kRowChanged);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=1"), "ann@example.com");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "3");
  db().Exec("UPDATE Customers SET Retired=0 WHERE CustomerID=2");
  EXPECT_EQ(PutBackError(*rs), 0);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=1"), "ann2@example.com");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=2"), "bob2@example.com");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=4"), "dee@example.com");
  StatementRecorder trace;
  PutBack(*rs);  // written once: nothing is pending any more
  EXPECT_TRUE(trace.statements().empty());
}

// CancelUpdate undoes the edit in progress only: a change or a row
// confirmed earlier while disconnected stays pending and is written.
TEST_P(WriteBackTest, CancelUpdateKeepsWhatWasConfirmedBefore) {
  auto rs = Fill(u"SELECT * FROM Customers ORDER BY CustomerID");
  Assign(*rs, u"Email", u"ann2@example.com");
  rs->Update();
  Assign(*rs, u"Email", u"ann3@example.com");
  rs->CancelUpdate();
  EXPECT_EQ(automation::ToString(Value(*rs, u"Email")), u"ann2@example.com");
  rs->AddNew();
  Assign(*rs, u"CustomerID", int32_t{4});
  Assign(*rs, u"Email", u"dee@example.com");
  rs->Update();
  Assign(*rs, u"Email", u"dee2@example.com");
  rs->CancelUpdate();
  EXPECT_EQ(PutBackError(*rs), 0);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=1"), "ann2@example.com");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=4"), "dee@example.com");
}

// After Update the row holds what was stored, as a SELECT of it reads it
// (defaults, values the engine rounded, integers beyond a Long), so it can be
// changed again at once.
TEST_P(WriteBackTest, AStoredRowReadsAsASelectOfIt) {
  db().Exec(pg() ? "CREATE TABLE Lots (ID serial PRIMARY KEY, Big bigint DEFAULT 1766400000000, "
                   "Price numeric(10, 2), Sold yesno, Listed timestamp DEFAULT "
                   "'2026-12-22 08:15:30.123456', Note text)"
                 : "CREATE TABLE Lots (ID INTEGER PRIMARY KEY, Big INTEGER DEFAULT 1766400000000, "
                   "Price NUMERIC(10, 2), Sold BIT DEFAULT 0, Listed DATETIME DEFAULT "
                   "'2026-12-22T08:15:30.123456', Note TEXT)");
  auto c = Open();
  auto rs = Updatable(c, u"Lots");
  auto same_as_select = [&] {
    auto fresh = testing::Query(
        dsn(), u"SELECT * FROM Lots WHERE ID=" + automation::ToString(Value(*rs, u"ID")));
    ASSERT_EQ(fresh->RecordCount(), 1);
    for (int32_t i = 0; i < fresh->Fields()->Count(); ++i) {
      SCOPED_TRACE(automation::ToUtf8(fresh->Fields()->Item(Variant(i))->Name()));
      EXPECT_TRUE(automation::SameValue(Value(*rs, Variant(i)), Value(*fresh, Variant(i))))
          << automation::ToUtf8(automation::ToString(Value(*rs, Variant(i)))) << " against "
          << automation::ToUtf8(automation::ToString(Value(*fresh, Variant(i))));
    }
  };
  rs->AddNew();
  Assign(*rs, u"Price", 1.234);
  Assign(*rs, u"Note", u"a");
  rs->Update();
  same_as_select();
  Assign(*rs, u"Big", 1766500000000.0);  // beyond a Long, written as the integer it is
  Assign(*rs, u"Price", 2.345);
  Assign(*rs, u"Sold", true);
  rs->Update();
  same_as_select();
  Assign(*rs, u"Note", u"again");
  rs->Update();
  EXPECT_EQ(db().QueryText("SELECT Note FROM Lots"), "again");
  EXPECT_EQ(db().QueryText("SELECT Big FROM Lots"), "1766500000000");
}

// What the data layer tells by itself rather than reading back (values
// of types both engines store as bound) still equals a SELECT of the row,
// for the values the engine does change: a time stored to the
// millisecond, a NaN SQLite stores as Null, a text that UTF-8 cannot carry
// as given, spaces varchar(n) cuts; the key comes back alone.
TEST_P(WriteBackTest, ValuesNotReadBackStillReadAsASelectOfTheRow) {
  db().Exec(pg() ? "CREATE TABLE Kept (ID serial PRIMARY KEY, Note varchar(3), Real float8, "
                   "Big bigint, Sold yesno, At timestamp)"
                 : "CREATE TABLE Kept (ID INTEGER PRIMARY KEY, Note VARCHAR(3), Real DOUBLE, "
                   "Big INTEGER, Sold BIT, At DATETIME)");
  const Date noisy{46013.5 + 0.4 / 86400000};  // 0.4 ms past noon
  const struct {
    const char16_t* field;
    Variant first, second;
  } cases[] = {
      {u"Note", Variant(u"ab  "), Variant(u"x\xD800")},  // a lone surrogate
      {u"Real", Variant(std::nan("")), Variant(-2.5e300)},
      {u"Big", Variant(int64_t{1} << 60), Variant(int32_t{-7})},
      {u"Sold", Variant(true), Variant(false)},
      {u"At", Variant(noisy), Variant(Date{noisy.days + 1})},
  };
  auto c = Open();
  auto rs = Updatable(c, u"Kept");
  auto same_as_select = [&] {
    auto fresh = testing::Query(
        dsn(), u"SELECT * FROM Kept WHERE ID=" + automation::ToString(Value(*rs, u"ID")));
    ASSERT_EQ(fresh->RecordCount(), 1);
    for (int32_t i = 0; i < fresh->Fields()->Count(); ++i) {
      SCOPED_TRACE(automation::ToUtf8(fresh->Fields()->Item(Variant(i))->Name()));
      const Variant ours = Value(*rs, Variant(i)), theirs = Value(*fresh, Variant(i));
      EXPECT_EQ(ours.type(), theirs.type());
      const double* real = ours.get_if<double>();
      if (real && std::isnan(*real)) continue;  // NaN equals nothing, itself included
      EXPECT_TRUE(automation::SameValue(ours, theirs))
          << automation::ToUtf8(automation::ToString(ours)) << " against "
          << automation::ToUtf8(automation::ToString(theirs));
    }
  };
  StatementRecorder trace;
  rs->AddNew();
  for (const auto& k : cases) Assign(*rs, k.field, k.first);
  rs->Update();
  same_as_select();
  ASSERT_FALSE(trace.statements().empty());
  const std::u16string insert = trace.statements().front();
  // The key, and on PostgreSQL the time it stores to the microsecond.
  EXPECT_TRUE(insert.ends_with(pg() ? u") RETURNING \"id\", \"at\"" : u"?5)"))
      << automation::ToUtf8(insert);
  for (const auto& k : cases) {
    SCOPED_TRACE(automation::ToUtf8(k.field));
    // PostgreSQL refuses text UTF-8 cannot carry; SQLite stores U+FFFD.
    if (pg() && k.field == std::u16string_view(u"Note")) continue;
    Assign(*rs, k.field, k.second);
    rs->Update();
    same_as_select();
  }
  if (!pg()) {  // a Null given for an INTEGER PRIMARY KEY draws the next key
    rs->AddNew();
    Assign(*rs, u"ID", Variant(automation::Null));
    rs->Update();
    EXPECT_EQ(automation::ToLong(Value(*rs, u"ID")), 2);
  }
}

// Rows move as a table recordset loads (a row being added goes after the
// rows fetched) and as an added row is cancelled; Update writes the row
// that is pending wherever it went, and nothing for an edit cancelled.
TEST_P(WriteBackTest, UpdateWritesThePendingRowsWhereverTheyMoved) {
  auto c = Open();
  auto rs = Updatable(c, u"Customers");  // not fetched yet
  rs->AddNew();
  Assign(*rs, u"CustomerID", int32_t{4});
  Assign(*rs, u"Email", u"dee@example.com");
  EXPECT_EQ(rs->RecordCount(), 4);  // fetches the three rows before the new one
  rs->Update();
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=4"), "dee@example.com");
  EXPECT_EQ(automation::ToLong(Value(*rs, u"CustomerID")), 4);

  auto loose = Fill(u"SELECT * FROM Customers ORDER BY CustomerID");
  loose->MoveLast();
  Assign(*loose, u"Email", u"dee2@example.com");
  loose->MoveFirst();  // keeps the change pending
  loose->AddNew();
  Assign(*loose, u"CustomerID", int32_t{5});
  loose->CancelUpdate();  // the added row goes
  Assign(*loose, u"Email", u"gone@example.com");
  loose->CancelUpdate();  // the last row is as read again
  EXPECT_EQ(automation::ToString(Value(*loose, u"Email")), u"dee2@example.com");
  loose->MoveFirst();
  Assign(*loose, u"Email", u"ann2@example.com");
  loose->Update();
  StatementRecorder trace;
  PutBack(*loose);
  EXPECT_EQ(trace.statements().size(), 4u);  // BEGIN, two UPDATEs, COMMIT
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=1"), "ann2@example.com");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=4"), "dee2@example.com");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "4");
}

// What a connection learnt of a table for writing (its key, whether a
// trigger changes rows) goes when that connection changes the schema.
TEST_P(WriteBackTest, ASchemaChangeThroughTheConnectionIsSeenByTheNextWrite) {
  db().Exec(pg() ? "CREATE TABLE Notes (ID serial PRIMARY KEY, Note text)"
                 : "CREATE TABLE Notes (ID INTEGER PRIMARY KEY, Note TEXT)");
  auto c = Open();
  auto add = [&](const char16_t* note) {
    auto rs = Updatable(c, u"Notes");
    rs->AddNew();
    Assign(*rs, u"Note", note);
    rs->Update();
    return std::make_pair(Value(*rs, u"ID"), automation::ToString(Value(*rs, u"Note")));
  };
  EXPECT_EQ(add(u"quiet").second, u"quiet");
  if (pg()) {
    // A trigger that changes what is stored: the values must be read back.
    c->Execute(
        u"CREATE FUNCTION shout() RETURNS trigger AS $$ BEGIN NEW.Note := upper(NEW.Note); "
        u"RETURN NEW; END $$ LANGUAGE plpgsql");
    c->Execute(
        u"CREATE TRIGGER Shouting BEFORE INSERT OR UPDATE ON Notes FOR EACH ROW "
        u"EXECUTE FUNCTION shout()");
    EXPECT_EQ(add(u"loud").second, u"LOUD");
  } else {
    // The same columns, but ID is no longer the rowid (DESC): it stays Null.
    c->Execute(u"DROP TABLE Notes");
    c->Execute(u"CREATE TABLE Notes (ID INTEGER PRIMARY KEY DESC, Note TEXT)");
    EXPECT_TRUE(add(u"plain").first.IsNull());
  }
}

// Close confirms an edit in progress, as moving off the row does; an edit
// that cannot be written keeps the recordset open until it is cancelled.
TEST_P(WriteBackTest, CloseConfirmsTheEditInProgress) {
  auto c = Open();
  auto rs = Updatable(c, u"Customers");
  rs->AddNew();
  Assign(*rs, u"CustomerID", int32_t{4});
  Assign(*rs, u"Email", u"dee@example.com");
  rs->Close();
  EXPECT_EQ(db().QueryText("SELECT Email FROM Customers WHERE CustomerID=4"), "dee@example.com");
  auto clash = Updatable(c, u"Customers");
  clash->AddNew();
  Assign(*clash, u"CustomerID", int32_t{1});  // a key already taken
  EXPECT_EQ(RaisedNumber([&] { clash->Close(); }), kStatementFailed);
  EXPECT_EQ(clash->State(), adStateOpen);
  clash->CancelUpdate();
  clash->Close();
  EXPECT_EQ(clash->State(), adStateClosed);
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "4");
}

INSTANTIATE_TEST_SUITE_P(Engines, WriteBackTest, testing::BothEngines(), testing::EngineParamName);

}  // namespace
}  // namespace data
