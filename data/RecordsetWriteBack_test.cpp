// Writing back the current row of a disconnected client-side recordset, the
// way the recordset helpers fill one, let a caller edit it, and send it back.
#include <gtest/gtest.h>

#include "automation/Convert.h"
#include "automation/Date.h"
#include "automation/Error.h"
#include "automation/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::ObjectRef;
using automation::Variant;
using testing::Assign;
using testing::Value;

class WriteBackTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec(
        "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 'ann@example.com', 0);"
        "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (2, 'bob@example.com', 0);"
        "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (3, 'cy@example.com', 0);"
        "INSERT INTO AuctionItems (ItemID, ContactID, Name, CatID, Price, Increment, Listed, "
        "Closes) VALUES (5, 1, 'Clock', 4, 19.99, 1, '2026-12-22 08:15:30', '2026-12-29T08:15')");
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
    try {
      PutBack(rs);
    } catch (const automation::Error& e) {
      return e.number();
    }
    return 0;
  }
};

TEST_P(WriteBackTest, WritesThePendingChangesOfTheCurrentRowByKey) {
  auto rs = Fill(u"SELECT * FROM Contacts ORDER BY ContactID");
  rs->MoveNext();
  Assign(*rs, u"Email", u"robert@example.com");
  Assign(*rs, u"Closed", true);
  PutBack(*rs);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=2"), "robert@example.com");
  EXPECT_EQ(db().QueryText("SELECT Closed FROM Contacts WHERE ContactID=2"), "1");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Contacts WHERE Email LIKE '%robert%'"), "1");
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(automation::ToString(Value(*rs, u"Email")), u"robert@example.com");

  StatementRecorder trace;
  PutBack(*rs);  // nothing pending: nothing sent
  EXPECT_TRUE(trace.statements().empty());
}

TEST_P(WriteBackTest, ChangesConfirmedWhileDisconnectedAreWrittenOnReattach) {
  auto rs = Fill(u"SELECT * FROM Contacts WHERE ContactID=3");
  Assign(*rs, u"Email", u"cyrus@example.com");
  rs->Update();  // no connection: kept pending
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=3"), "cy@example.com");
  PutBack(*rs);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=3"), "cyrus@example.com");
}

TEST_P(WriteBackTest, DatesAndDoublesAsReadDoNotCountAsChanges) {
  for (const char16_t* source : {u"SELECT * FROM AuctionItems", u"SELECT * FROM Items"}) {
    SCOPED_TRACE(automation::ToUtf8(source));
    auto rs = Fill(source);
    Assign(*rs, u"Name", automation::ToString(Value(*rs, u"Name")) + u"!");
    PutBack(*rs);
  }
  EXPECT_EQ(db().QueryText("SELECT Name FROM AuctionItems WHERE ItemID=5"), "Clock!!");
}

// Values the engine holds more finely than a recordset reads them (a time
// stamp with microseconds, a numeric beyond a Double's digits, a bigint above
// 2^53) compare as read, so that a row holding them can still be written back.
TEST_P(WriteBackTest, ValuesHeldMoreFinelyThanReadDoNotCountAsChanges) {
  const bool pg = GetParam() == testing::TestEngine::PostgreSQL;
  db().Exec(pg ? "ALTER TABLE AuctionItems ADD COLUMN Exact numeric(30, 20);"
                 "ALTER TABLE AuctionItems ADD COLUMN Big bigint"
               : "ALTER TABLE AuctionItems ADD COLUMN Exact NUMERIC;"
                 "ALTER TABLE AuctionItems ADD COLUMN Big BIGINT");
  db().Exec(
      "UPDATE AuctionItems SET Listed='2026-12-22 08:15:30.123456', "
      "Exact=0.12345678901234567890, Big=9007199254740993 WHERE ItemID=5");
  auto rs = Fill(u"SELECT * FROM AuctionItems WHERE ItemID=5");
  Assign(*rs, u"Name", u"Carriage clock");
  EXPECT_EQ(PutBackError(*rs), 0);
  EXPECT_EQ(db().QueryText("SELECT Name FROM AuctionItems WHERE ItemID=5"), "Carriage clock");
  // A real change in such a column still counts.
  auto stale = Fill(u"SELECT * FROM AuctionItems WHERE ItemID=5");
  db().Exec("UPDATE AuctionItems SET Listed='2026-12-22 08:15:30.5' WHERE ItemID=5");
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
  auto changed = Fill(u"SELECT * FROM Contacts WHERE ContactID=2");
  auto deleted = Fill(u"SELECT * FROM Contacts WHERE ContactID=3");
  db().Exec(
      "UPDATE Contacts SET Email='other@example.com' WHERE ContactID=2; DELETE FROM Contacts WHERE "
      "ContactID=3");
  Assign(*changed, u"Closed", true);
  Assign(*deleted, u"Closed", true);
  EXPECT_EQ(PutBackError(*changed), kRowChanged);
  EXPECT_EQ(PutBackError(*deleted), kRowChanged);
  EXPECT_EQ(db().QueryText("SELECT Closed FROM Contacts WHERE ContactID=2"), "0");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=2"), "other@example.com");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Contacts"), "2");
}

TEST_P(WriteBackTest, RowsWithoutTheirKeyOrFromExpressionsCannotBeWritten) {
  auto no_key = Fill(u"SELECT Email FROM Contacts WHERE ContactID=1");
  Assign(*no_key, u"Email", u"x@example.com");
  EXPECT_EQ(PutBackError(*no_key), kNotUpdatable);
  auto expression = Fill(u"SELECT ContactID, Email || '' AS Mail FROM Contacts WHERE ContactID=1");
  Assign(*expression, u"Mail", u"y@example.com");
  EXPECT_EQ(PutBackError(*expression), kNotUpdatable);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=1"), "ann@example.com");
}

INSTANTIATE_TEST_SUITE_P(Engines, WriteBackTest, testing::BothEngines(), testing::EngineParamName);

}  // namespace
}  // namespace data
