// The auction database as schema/sqlite.sql and schema/postgresql.sql lay it,
// checked through the data layer the service uses: the two names of the item
// table, the defaults a new row needs, the Boolean columns, the columns that
// refuse Null, the indexes behind every condition the service queries on, and
// the sample data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestDates.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Recordset.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace vendaro {
namespace {

using automation::Variant;
using automation::testing::At;
using data::testing::Assign;
using data::testing::InsertRecordset;
using data::testing::Query;
using data::testing::TestEngine;
using data::testing::Value;

// Parameterised by engine, so each test below runs once for every engine that the instantiation at
// the end names. dsn() opens the database through the data layer, as the service does; db() sends
// raw SQL beside it. The tests count rows and name ids outright, so they rely on a database with
// the schema laid and no rows yet.
class SchemaTest : public data::testing::EngineTest {
 protected:
  int32_t Affected(const std::u16string& sql) {
    auto c = data::Connection::Create();
    c->Open(dsn());
    // Starts at -1 so that a count that was never written cannot pass for the 0 that an UPDATE
    // matching no row must report.
    int32_t affected = -1;
    c->Execute(sql, &affected);
    return affected;
  }

  // The engine's message when `sql` fails, "" when it runs: a refusal should
  // be a constraint's, not a mistake in the statement.
  std::string Refusal(const std::string& sql) {
    // Only std::runtime_error is turned into text; another exception type leaves the method and
    // fails the test. A statement that wrongly succeeds returns "", in which callers cannot find
    // "constraint", so it fails the same expectation as a mistyped statement.
    try {
      db().Exec(sql);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return {};
  }
};

TEST_P(SchemaTest, ItemsInsertedThroughItemsReadBackThroughAuctionItems) {
  int32_t item = 0;
  {
    // ItemID is not assigned, so the engine has to number the row. The block drops this recordset
    // before the raw INSERT that follows; only the id is carried out.
    auto rs = InsertRecordset(dsn(), u"Items");
    Assign(*rs, u"Name", u"Lamp");
    Assign(*rs, u"ContactID", int32_t{1});
    Assign(*rs, u"Description", u"");
    Assign(*rs, u"CatID", int32_t{7});
    Assign(*rs, u"Price", 45.0);
    Assign(*rs, u"Increment", 1.0);
    Assign(*rs, u"Reserve", 0.0);
    Assign(*rs, u"Days", int16_t{7});
    Assign(*rs, u"Quantity", int16_t{1});
    Assign(*rs, u"Listed", At(2026, 12, 22, 10, 15, 30));
    Assign(*rs, u"Closes", At(2026, 12, 29, 10, 15, 30));
    rs->Update();
    // Read from the same recordset after Update, without a new query: the data layer must bring
    // the generated key back into the current row.
    item = automation::ToLong(Value(*rs, u"ItemID"));
  }
  EXPECT_GT(item, 0);
  // A plain INSERT into Items works too, and takes the same defaults.
  db().Exec(
      "INSERT INTO Items (ContactID, Name, CatID, Price, Increment, Listed, Closes) VALUES "
      "(2, 'Vase', 7, 10, 1, '2026-12-22 10:00:00', '2026-12-29 10:00:00')");

  // The two spaces are deliberate: the service's base text ends in one and its builder puts
  // another before ORDER By. Sorting by ItemID puts Lamp, inserted first, ahead of Vase.
  auto rows = Query(dsn(), u"SELECT * FROM AuctionItems  ORDER By ItemID");
  ASSERT_EQ(rows->RecordCount(), 2);
  EXPECT_EQ(automation::ToLong(Value(*rows, u"ItemID")), item);
  EXPECT_EQ(automation::ToString(Value(*rows, u"Name")), u"Lamp");
  EXPECT_EQ(Value(*rows, u"Closes").get_if<automation::Date>()->days,
            At(2026, 12, 29, 10, 15, 30).days);
  // Neither insert names NumberOfBids or CurrentPrice, so both rows, the one added by recordset
  // and the one added by plain SQL, must have taken the zeros from the column defaults.
  for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
    EXPECT_TRUE(automation::SameValue(Value(*rows, u"NumberOfBids"), Variant(int32_t{0})));
    EXPECT_EQ(automation::ToDouble(Value(*rows, u"currentPrice")), 0.0);
  }
  // The last row is Vase, whose INSERT left out Description, Quantity and Reserve; the values
  // checked here are therefore the defaults "", 1 and 0.
  rows->MoveLast();
  EXPECT_EQ(automation::ToString(Value(*rows, u"Description")), u"");
  EXPECT_EQ(automation::ToInteger(Value(*rows, u"Quantity")), 1);
  EXPECT_EQ(automation::ToDouble(Value(*rows, u"Reserve")), 0.0);
}

TEST_P(SchemaTest, UpdatesThroughAuctionItemsCountTheRowsTheyChange) {
  db().Exec(
      "INSERT INTO AuctionItems (ItemID, ContactID, Name, CatID, Price, Increment, Listed, Closes) "
      "VALUES (3, 1, 'Clock', 4, 10, 1, '2026-12-22 08:00:00', '2026-12-29 08:00:00')");
  // The column names are spelled in a different case from the schema's; unquoted identifiers match
  // regardless of case on both engines.
  EXPECT_EQ(
      Affected(u"UPDATE AuctionItems SET CurrentPrice=25.5, numberofBids=numberofBids+1 WHERE "
               u"ItemID=3"),
      1);
  EXPECT_EQ(Affected(u"UPDATE AuctionItems SET CurrentPrice=26, numberofBids=numberofBids+1 "
                     u"WHERE ItemID=4"),
            0);
  // Item 4 does not exist, so only the first UPDATE may show: 1 bid and 25.5, not 2 and 26.
  // Reading through Items also proves that a change made under one name is seen under the other.
  EXPECT_EQ(db().QueryText("SELECT NumberOfBids FROM Items WHERE ItemID=3"), "1");
  EXPECT_EQ(db().QueryText("SELECT CurrentPrice FROM Items WHERE ItemID=3"), "25.5");
}

TEST_P(SchemaTest, BooleanColumnsHoldOneOrZeroAndReadAsBooleans) {
  // The second contact omits Closed and the bid omits Confirmed and Successful, so the false
  // values expected of them below test the defaults.
  db().Exec(
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 'ann@example.com', 1);"
      "INSERT INTO Contacts (ContactID, Email) VALUES (2, 'bob@example.com');"
      "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount) "
      "VALUES (3, 2, '2026-12-22 10:00:00', 50)");
  auto contacts = Query(dsn(), u"select * FROM Contacts ORDER By ContactID");
  EXPECT_TRUE(automation::SameValue(Value(*contacts, u"Closed"), Variant(true)));
  contacts->MoveNext();
  EXPECT_TRUE(automation::SameValue(Value(*contacts, u"Closed"), Variant(false)));

  // A bid just placed is unconfirmed, unsuccessful and not among the confirmed ones.
  const std::u16string confirmed = u"SELECT * FROM AuctionBids  WHERE ItemID=3 and Confirmed=1";
  EXPECT_EQ(Query(dsn(), confirmed)->RecordCount(), 0);
  auto bid = Query(dsn(), u"SELECT * FROM AuctionBids  WHERE ItemID=3");
  EXPECT_TRUE(automation::SameValue(Value(*bid, u"Confirmed"), Variant(false)));
  EXPECT_TRUE(automation::SameValue(Value(*bid, u"Successful"), Variant(false)));
  EXPECT_EQ(Affected(u"UPDATE AuctionBids SET Confirmed=1 WHERE ItemID=3"), 1);
  EXPECT_TRUE(automation::SameValue(Value(*Query(dsn(), confirmed), u"Confirmed"), Variant(true)));

  // A constraint is checked only against rows a statement changes, so these need the contacts and
  // the bid inserted above. 2 and -1 lie on either side of the permitted 0 and 1; -1 is also the
  // number Automation gives for True.
  for (const char* bad :
       {"UPDATE Contacts SET Closed=NULL", "UPDATE Contacts SET Closed=2",
        "UPDATE AuctionBids SET Confirmed=NULL", "UPDATE AuctionBids SET Successful=-1"}) {
    const std::string refusal = Refusal(bad);
    EXPECT_NE(refusal.find("constraint"), std::string::npos) << bad << ": " << refusal;
  }
}

TEST_P(SchemaTest, ColumnsTheServiceReadsRefuseNull) {
  const std::vector<std::string> columns = {
      "ContactID", "Name",    "Description", "CatID",    "Price",  "CurrentPrice", "NumberOfBids",
      "Increment", "Reserve", "Days",        "Quantity", "Listed", "Closes"};
  // One row must exist: an UPDATE that touches no row breaks no constraint, and Refusal would
  // return "" for every column.
  db().Exec(
      "INSERT INTO AuctionItems (ItemID, ContactID, Name, CatID, Price, Increment, Listed, Closes) "
      "VALUES (3, 1, 'Clock', 4, 10, 1, '2026-12-22 08:00:00', '2026-12-29 08:00:00')");
  for (const std::string& column : columns) {
    const std::string refusal = Refusal("UPDATE AuctionItems SET " + column + "=NULL");
    EXPECT_NE(refusal.find("constraint"), std::string::npos) << column << ": " << refusal;
  }
  for (const char* bad :
       {"UPDATE AuctionTypes SET Name=NULL", "UPDATE AuctionTypes SET CatIDP=NULL",
        "UPDATE Contacts SET Email=NULL", "UPDATE AuctionBids SET Amount=NULL",
        "UPDATE AuctionBids SET TimeStamp=NULL"}) {
    // Laid afresh for each statement, so a Null that got through cannot disturb the next one, and
    // each UPDATE has a row to hit. CatIDP and Email are left out of the inserts, so their
    // defaults must be something other than Null.
    db().Exec(
        "DELETE FROM AuctionTypes; DELETE FROM Contacts; DELETE FROM AuctionBids;"
        "INSERT INTO AuctionTypes (CatID, Name) VALUES (1, 'Cars');"
        "INSERT INTO Contacts (ContactID) VALUES (1);"
        "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount) "
        "VALUES (3, 1, '2026-12-22 10:00:00', 5)");
    const std::string refusal = Refusal(bad);
    EXPECT_NE(refusal.find("constraint"), std::string::npos) << bad << ": " << refusal;
  }
}

TEST_P(SchemaTest, EveryConditionTheServiceQueriesOnHasAnIndex) {
  db().LoadSampleData();
  // The texts keep the service's spacing and letter case. The bound 9.9999 is what MoneyUnitBelow
  // makes of 10: 100000 Currency units less one is 99999, so Amount>9.9999 still admits a bid of
  // exactly 10.
  const char16_t* statements[] = {
      u"SELECT * FROM AuctionTypes WHERE CatIDP=0 ORDER By Name",
      u"SELECT * FROM AuctionTypes WHERE CatID=3 ORDER By Name",
      u"SELECT * FROM AuctionItems  WHERE ItemID=3",
      u"SELECT * FROM AuctionItems  WHERE  CatID=1 OR CatID=3 OR CatID=4 ORDER By Name",
      u"select * FROM Contacts WHERE ContactID=2",
      u"select * FROM Contacts WHERE Email='bob@example.com'",
      u"SELECT * FROM AuctionBids  WHERE BidID=2",
      u"SELECT * FROM AuctionBids  WHERE ItemID=1 and Confirmed=1 ORDER By Amount Desc, TimeStamp "
      u"Desc",
      u"UPDATE AuctionBids SET Successful=0 WHERE ItemID=1 and Successful=1",
      u"SELECT * FROM AuctionBids  WHERE ItemID=1 and Confirmed=1 and Amount>9.9999 ORDER By "
      u"Amount Desc, TimeStamp Desc LIMIT 2",
  };
  // One connection serves the whole test because enable_seqscan is a session setting: a plan asked
  // for on another connection would not see it.
  auto c = data::Connection::Create();
  c->Open(dsn());
  const bool lite = GetParam() == TestEngine::SQLite;
  // A table this small is scanned unless scans are priced out.
  if (!lite) c->Execute(u"SET enable_seqscan = off");
  for (const char16_t* sql : statements) {
    SCOPED_TRACE(automation::ToUtf8(sql));
    // EXPLAIN only plans, so the UPDATE in the list changes nothing. SQLite puts the step's text
    // in a column named detail; PostgreSQL returns one unnamed-here text column, a plan line per
    // row, hence index 0.
    auto plan = c->Execute((lite ? u"EXPLAIN QUERY PLAN " : u"EXPLAIN ") + std::u16string(sql));
    std::u16string text;
    for (; !plan->Eof(); plan->MoveNext())
      text += automation::ToString(Value(*plan, lite ? Variant(u"detail") : Variant(int32_t{0}))) +
              u"\n";
    // SQLite writes SEARCH for an index lookup and SCAN for a walk over a whole table or index.
    // PostgreSQL still falls back to Seq Scan when no index fits, even with scans priced out, so a
    // missing index shows up on both.
    EXPECT_EQ(text.find(lite ? u"SCAN " : u"Seq Scan"), std::u16string::npos)
        << automation::ToUtf8(text);
    // Settlement's listing stops at its limit only when the index gives the order.
    if (std::u16string_view(sql).ends_with(u"LIMIT 2")) {
      // A sort step would read every matching row before the limit applies. SQLite reports it as a
      // temporary B-tree, PostgreSQL as a Sort node; the other statements may sort.
      EXPECT_EQ(text.find(lite ? u"TEMP B-TREE" : u"Sort"), std::u16string::npos)
          << automation::ToUtf8(text);
    }
  }
  if (!lite) c->Execute(u"RESET enable_seqscan");
}

TEST_P(SchemaTest, SampleDataLaysOnAnEmptyDatabase) {
  db().LoadSampleData();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionTypes WHERE CatIDP=0"), "2");
  // The doubled quote is SQL's escape for a single apostrophe inside a literal.
  EXPECT_EQ(db().QueryText("SELECT ContactID FROM Contacts WHERE Email='pat.o''brien@example.com'"),
            "3");
  EXPECT_EQ(db().QueryText("SELECT ContactID FROM Contacts WHERE Closed=1"), "4");
  EXPECT_EQ(db().QueryText("SELECT max(ItemID) FROM Items"), "5");
  // Each item's price and bid count agree with its accepted bids.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionItems i WHERE NumberOfBids <> (SELECT "
                           "count(*) FROM AuctionBids b WHERE b.ItemID=i.ItemID AND Confirmed=1)"),
            "0");
  // Both sides are compared as text, so the bid's amount and the item's price must also print
  // alike.
  EXPECT_EQ(db().QueryText("SELECT max(Amount) FROM AuctionBids WHERE ItemID=1 AND Confirmed=1"),
            db().QueryText("SELECT CurrentPrice FROM AuctionItems WHERE ItemID=1"));
  // New rows are numbered after the sample's.
  db().Exec(
      "INSERT INTO Items (ContactID, Name, CatID, Price, Increment, Listed, Closes) VALUES "
      "(2, 'Vase', 7, 10, 1, '2026-12-22 10:00:00', '2026-12-29 10:00:00');"
      "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount) "
      "VALUES (6, 1, '2026-12-22 11:00:00', 10)");
  // The sample ends at item 5, so the new one must be 6, the number the bid above already assumes.
  // PostgreSQL's sequences do not follow ids inserted explicitly, so sample data that sets its own
  // ids has to move them on.
  EXPECT_EQ(db().QueryText("SELECT max(ItemID) FROM AuctionItems"), "6");
  EXPECT_EQ(db().QueryText("SELECT max(BidID) FROM AuctionBids"), "4");
}

// A database laid before the proxy tables and columns existed, upgraded by
// its engine's script: its rows keep their values, the new columns their
// defaults, and the acceptance triggers work.
TEST_P(SchemaTest, TheUpgradeScriptBringsAnEarlierDatabaseUpToDate) {
  const bool lite = GetParam() == TestEngine::SQLite;
  // Counted on the current schema before anything is dropped, these are the figures the upgraded
  // database must reach again.
  const int32_t item_columns = Query(dsn(), u"SELECT * FROM AuctionItems")->Fields()->Count();
  const int32_t bid_columns = Query(dsn(), u"SELECT * FROM AuctionBids")->Fields()->Count();
  // Dependents go first: PostgreSQL refuses to drop a function a trigger still uses, or a column a
  // view still shows. SQLite has no stored functions and drops a trigger by name alone.
  db().Exec(lite ? "DROP TRIGGER AuctionBidsAccepted; DROP TRIGGER AuctionBidsAcceptOpen;"
                 : "DROP TRIGGER AuctionBidsAccepted ON AuctionBids; DROP TRIGGER "
                   "AuctionBidsAcceptOpen ON AuctionBids; DROP FUNCTION AuctionBidsAccepted(); "
                   "DROP FUNCTION AuctionBidsAcceptOpen(); DROP VIEW Items;");
  db().Exec(
      "DROP TABLE ProxyBids; ALTER TABLE AuctionItems DROP COLUMN SoftClose; ALTER TABLE "
      "AuctionItems DROP COLUMN BuyNow; ALTER TABLE AuctionItems DROP COLUMN Ended; ALTER TABLE "
      "AuctionItems DROP COLUMN Proxies; ALTER TABLE AuctionBids DROP COLUMN Automatic;");
  // PostgreSQL fixes the columns of SELECT * when the view is created, so this view has the old
  // set, and the script must rebuild it for the new columns to appear through Items.
  if (!lite) db().Exec("CREATE VIEW Items AS SELECT * FROM AuctionItems");
  // The four are SoftClose, BuyNow, Ended and Proxies. A column added to the upgrade script must
  // also be dropped above and counted here.
  ASSERT_EQ(Query(dsn(), u"SELECT * FROM AuctionItems")->Fields()->Count(), item_columns - 4);
  // The triggers are gone at this point, so the bid goes in already confirmed without any of their
  // effects.
  db().Exec(
      "INSERT INTO AuctionItems (ItemID, ContactID, Name, CatID, Price, Increment, Listed, "
      "Closes) VALUES (5, 1, 'Lamp', 1, 10, 1, '2026-12-22 08:00:00', '2026-12-29 10:00:00');"
      "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed) VALUES (5, 2, "
      "'2026-12-22 09:00:00', 10, 1)");

  db().ExecFile(data::testing::TestDatabase::SchemaFile(lite ? "upgrade-sqlite.sql"
                                                             : "upgrade-postgresql.sql"));
  EXPECT_EQ(Query(dsn(), u"SELECT * FROM AuctionItems")->Fields()->Count(), item_columns);
  EXPECT_EQ(Query(dsn(), u"SELECT * FROM Items")->Fields()->Count(), item_columns);
  EXPECT_EQ(Query(dsn(), u"SELECT * FROM AuctionBids")->Fields()->Count(), bid_columns);
  // Joining with || yields Null if any part is Null, so this one text also proves that no new
  // column was left Null. The cast makes BuyNow print as 0 whatever its numeric type.
  EXPECT_EQ(db().QueryText("SELECT Name || ' ' || SoftClose || ' ' || CAST(BuyNow AS INTEGER) || "
                           "' ' || Ended || ' ' || Proxies FROM AuctionItems"),
            "Lamp 0 0 0 0");
  EXPECT_EQ(db().QueryText("SELECT Automatic FROM AuctionBids"), "0");
  // Buy It Now through the trigger: the confirmation ends the auction.
  db().Exec(
      "UPDATE AuctionItems SET BuyNow=50 WHERE ItemID=5;"
      "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount) VALUES (5, 3, "
      "'2026-12-22 09:30:00', 60);"
      "UPDATE AuctionBids SET Confirmed=1 WHERE Amount=60");
  // The bid of 60 is above the Buy It Now price of 50, so confirming it must set Ended from 0 to
  // 1.
  EXPECT_EQ(db().QueryText("SELECT Ended FROM AuctionItems"), "1");
  // Besides finding no rows, the query would fail outright if the script had not created the table
  // again.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM ProxyBids"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
