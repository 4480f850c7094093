// The data-access calls of the auction service and the recordset helpers,
// replayed step by step in the order those components make them, with what
// each caller relies on afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Date.h"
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

namespace data {
namespace {

using automation::testing::At;
using automation::testing::RaisedNumber;

using automation::Date;
using automation::ObjectRef;
using automation::Variant;
using automation::VarType;
using testing::Assign;
using testing::Value;

// Renders a generated key as the digits appended to a WHERE clause, using the library's own
// conversion; a key of 101 becomes the characters 101.
std::u16string Text(int32_t n) { return automation::ToString(Variant(n)); }

// Each helper below repeats one caller's calls in a fixed order, opening its own connections from
// dsn(). The tests use db() as a separate view, so they can tell what really reached the database
// from what only changed in a recordset's memory.
class CallSequenceTest : public testing::EngineTest {
 protected:
  // The base class has to run first because db() is used right after it.
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // checked here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    // The tests depend on these exact rows. Item 3 belongs to contact 1 and all three bids come
    // from contact 2. Bids 7 and 8 tie at 50, so only their times can order them, and bid 9 is the
    // unconfirmed one. Changing the row counts breaks the expected totals of one item and three
    // bids.
    db().Exec(
        "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 'ann@example.com', 0);"
        "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (2, 'bob@example.com', 1);"
        "INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (4, 0, 'Clocks');"
        "INSERT INTO AuctionItems (ItemID, ContactID, Name, CatID, Price, Increment, Reserve, "
        "Quantity, Listed, Closes) VALUES (3, 1, 'Clock', 4, 10, 1, 0, 1, '2026-12-22 08:00:00', "
        "'2026-12-29 08:00:00');"
        "INSERT INTO AuctionBids (BidID, ItemID, ContactID, TimeStamp, Amount, Confirmed) VALUES "
        "(7, 3, 2, '2026-12-22 10:00:00', 50, 1);"
        "INSERT INTO AuctionBids (BidID, ItemID, ContactID, TimeStamp, Amount, Confirmed) VALUES "
        "(8, 3, 2, '2026-12-22 10:05:00', 50, 1);"
        "INSERT INTO AuctionBids (BidID, ItemID, ContactID, TimeStamp, Amount, Confirmed) VALUES "
        "(9, 3, 2, '2026-12-22 10:06:00', 30, 0)");
    // Keys given above do not move a PostgreSQL sequence.
    if (GetParam() == testing::TestEngine::PostgreSQL)
      db().Exec(
          "SELECT setval(pg_get_serial_sequence('auctionitems', 'itemid'), 100);"
          "SELECT setval(pg_get_serial_sequence('auctionbids', 'bidid'), 100)");
  }

  // IAuction.DB: a new connection opened with the data source text; a
  // failure leaves the object unopened.
  std::shared_ptr<Connection> DB(const std::u16string& text) {
    // Created outside the try block, so the caller gets an object whether or not the open
    // succeeds.
    auto c = Connection::Create();
    try {
      c->Open(text, u"", u"", -1);
    } catch (const automation::Error&) {
    }
    // The error itself is gone by now. A caller learns of the failure from State, or from the
    // kObjectClosed raised when it first uses the connection.
    return c;
  }

  // IAuction.Execute.
  std::shared_ptr<Recordset> Execute(const std::u16string& text, const std::u16string& sql,
                                     bool use_cursors) {
    auto rs = Recordset::Create();
    // The connection is given as text rather than as an object, so the recordset makes its own
    // connection and no one else holds it.
    rs->SetActiveConnection(Variant(text));
    // Client-side rows are held in memory, which is what lets the result stay readable after the
    // connection is removed below.
    rs->SetCursorLocation(adUseClient);
    rs->SetCursorType(adOpenKeyset);
    rs->SetLockType(adLockReadOnly);
    // Replaces the read-only lock set just before, and has to happen before Open. With it the
    // caller may edit the detached rows; without it an assignment raises kNotUpdatable.
    if (use_cursors) rs->SetLockType(adLockOptimistic);
    // The missing connection and the -1 arguments leave the properties set above in force, so
    // LockType afterwards is still the one chosen here.
    rs->Open(Variant(sql), Variant::Missing(), -1, -1, -1);
    // Detaching releases the connection to the pool before the result is returned. This also runs
    // for an UPDATE or DELETE, where the recordset is closed at this point, so the assignment must
    // be accepted in that state too.
    rs->SetActiveConnection(Variant(ObjectRef()));
    return rs;
  }

  // IAuction.CreateInsertRecordset.
  std::shared_ptr<Recordset> CreateInsertRecordset(const std::u16string& text,
                                                   const std::u16string& table) {
    auto rs = Recordset::Create();
    // The recordset is the only holder of this connection, so the connection lives exactly as long
    // as the recordset does. If DB failed, the connection is closed and the sequence ends in
    // kObjectClosed instead of the original error.
    rs->SetActiveConnection(Variant(ObjectRef(DB(text))));
    rs->SetCursorType(adOpenKeyset);
    rs->SetLockType(adLockOptimistic);
    // The source is a bare table name rather than a SELECT; both Items and AuctionBids are used
    // this way.
    rs->SetSource(table);
    rs->Open(Variant::Missing(), Variant::Missing(), -1, -1, -1);
    // Leaves a new row pending for the caller to fill in. Nothing is inserted until the caller's
    // Update, which is why the recordset stays connected.
    rs->AddNew();
    return rs;
  }

  // Globals.IsEmptyRecordset: BOF first, then EOF.
  static bool IsEmptyRecordset(Recordset& rs) {
    // Eof is asked only when Bof is true. After a walk past the last row Bof is false, so the
    // result is false even though Eof is true. On a closed recordset this first read raises, and
    // the error goes to the caller.
    bool bof = rs.Bof();
    return bof && rs.Eof();
  }

  // adoUtils.GetRS; false on any failure, closing its own connection.
  static bool GetRS(const std::u16string& dsn, Recordset& rs, const std::u16string& sql,
                    int32_t lock_type = adLockReadOnly) {
    // Declared outside the try block so the handler can close it; it is still null there if Create
    // itself raised.
    std::shared_ptr<Connection> c;
    try {
      c = Connection::Create();
      c->Open(dsn, u"", u"", -1);
      // These settings come before Open. On a recordset that is already open the sequence must
      // raise before its lock type changes, which the refusal test checks.
      rs.SetCursorLocation(adUseClient);
      rs.SetCursorType(adOpenStatic);
      rs.SetLockType(lock_type);
      rs.Open(Variant(sql), Variant(ObjectRef(c)), -1, -1, -1);
      // Detached while the connection is still open, so the caller keeps the rows and the
      // connection can be closed on its own.
      rs.SetActiveConnection(Variant(ObjectRef()));
      c->Close();
      return true;
    } catch (const automation::Error&) {
      // Covers a failure after the connection opened, such as bad SQL. Without the close the
      // connection would stay open until its last reference went away.
      if (c && c->State() == adStateOpen) c->Close();
      return false;
    }
  }

  // adoUtils.EmptyRS on an object: errors read as True.
  static bool EmptyRS(Recordset& rs) {
    try {
      bool bof = rs.Bof();
      return bof && rs.Eof();
    } catch (const automation::Error&) {
      // True therefore means either no rows or a recordset that cannot be read. A caller that
      // needs to tell the two apart must look at State first, as PutRS does.
      return true;
    }
  }

  // adoUtils.PutRS on an object.
  static std::u16string PutRS(const std::u16string& dsn, Recordset& rs) {
    // The order of these guards matters: EmptyRS also answers true for a closed recordset, so
    // testing it first would report a closed one as empty.
    if (rs.State() == adStateClosed) return u"RecordSet is closed";
    if (EmptyRS(rs)) return u"RecordSet is empty";
    if (rs.LockType() == adLockReadOnly) return u"RecordSet is Read Only";
    // Created before the try block, so the handler can ask for its state without a null check.
    auto c = Connection::Create();
    try {
      c->Open(dsn, u"", u"", -1);
      // Attaching a live connection is what turns the in-memory edit into a database write: Update
      // then sends the current row through it.
      rs.SetActiveConnection(Variant(ObjectRef(c)));
      rs.Update();
      rs.SetActiveConnection(Variant(ObjectRef()));
      c->Close();
      return u"Record Updated";
    } catch (const automation::Error& e) {
      if (c->State() == adStateOpen) c->Close();
      // The number keeps its sign, so an error numbered -8 yields text that starts with "-8-"
      // followed by the description.
      return automation::ToString(Variant(e.number())) + u"-" + e.description();
    }
  }

  // adoUtils.Clone.
  static std::shared_ptr<Recordset> Clone(Recordset& source,
                                          int32_t lock_type = adLockBatchOptimistic) {
    // The copy never gets a connection: its columns are appended by hand and its rows are filled
    // in memory.
    auto copy = Recordset::Create();
    copy->SetCursorLocation(adUseClient);
    copy->SetLockType(lock_type);
    // Columns must all be defined before Open. A source without any makes the Open below raise,
    // before its rows are looked at.
    auto fields = source.Fields();
    for (int32_t i = 0; i < fields->Count(); ++i) {
      auto f = fields->Item(Variant(i));
      copy->Fields()->Append(f->Name(), f->Type(), f->DefinedSize(), f->Attributes());
    }
    copy->Open();
    if (source.RecordCount() != 0) {
      // Starts from the first row wherever the source was, and the loop leaves the source at Eof.
      // An empty source skips this block and is not moved.
      source.MoveFirst();
      while (!source.Eof()) {
        // Each AddNew also completes the addition before it. No Update follows the loop, so with
        // three source rows the first two are completed and the third stays pending.
        copy->AddNew();
        for (int32_t i = 0; i < source.Fields()->Count(); ++i)
          copy->Fields()->Item(Variant(i))->SetValue(source.Fields()->Item(Variant(i))->Value());
        source.MoveNext();
      }
    }
    return copy;
  }

  // adoUtils.Datashape from step 6 on, with the command text already built.
  static bool Datashape(const std::u16string& dsn, Recordset& parent,
                        const std::u16string& command) {
    // Follows the same shape as GetRS: open, fill, detach, close, with the handler closing the
    // connection if it had opened.
    std::shared_ptr<Connection> c;
    try {
      c = Connection::Create();
      c->SetCursorLocation(adUseServer);
      // The provider must be chosen before Open, since it is the data shaping provider that
      // understands SHAPE commands.
      c->SetProvider(u"MSDataShape");
      c->Open(dsn, u"", u"", -1);
      // Cursor and lock type are passed as arguments here, where GetRS sets them as properties
      // first.
      parent.Open(Variant(command), Variant(ObjectRef(c)), adOpenStatic, adLockReadOnly, -1);
      parent.SetActiveConnection(Variant(ObjectRef()));
      c->Close();
      return true;
    } catch (const automation::Error&) {
      if (c && c->State() == adStateOpen) c->Close();
      return false;
    }
  }
};

TEST_P(CallSequenceTest, ExecuteGivesAnOpenDisconnectedResultOrAClosedOneForStatements) {
  // Empties the pool left by earlier tests, so the idle count below reflects only this test's
  // calls.
  ConnectionPool::Instance().Clear();
  for (bool use_cursors : {false, true}) {
    SCOPED_TRACE(use_cursors);
    auto rs = Execute(dsn(), u"SELECT * FROM AuctionBids  WHERE BidID=7", use_cursors);
    EXPECT_EQ(rs->State(), adStateOpen);
    EXPECT_TRUE(rs->ActiveConnection().IsNothing());
    EXPECT_EQ(rs->CursorLocation(), adUseClient);
    EXPECT_EQ(rs->LockType(), use_cursors ? adLockOptimistic : adLockReadOnly);
    // Still one on the second pass, because that Execute takes the idle connection from the pool
    // and gives it back.
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);  // released before returning
    EXPECT_FALSE(IsEmptyRecordset(*rs));
    EXPECT_EQ(automation::ToDouble(Value(*rs, u"Amount")), 50.0);
    EXPECT_TRUE(automation::SameValue(Value(*rs, u"Confirmed"), Variant(true)));
    if (use_cursors) {
      Assign(*rs, u"Amount", 55.0);  // edited in memory only
      rs->Update();
      // Field lookup ignores case: the value assigned as Amount is read as amount.
      EXPECT_EQ(automation::ToDouble(Value(*rs, u"amount")), 55.0);
    } else {
      EXPECT_EQ(RaisedNumber([&] { Assign(*rs, u"Amount", 55.0); }), kNotUpdatable);
    }
  }
  // Seen through the other connection, bid 7 still has 50, which shows that Update on the detached
  // recordset did not reach the database.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionBids WHERE BidID=7 AND Amount=50"), "1");

  // The bid queries, with their two spaces and " ORDER By ".
  auto bids = Execute(dsn(),
                      u"SELECT * FROM AuctionBids  WHERE ItemID=3 and Confirmed=1 ORDER By Amount "
                      u"Desc, TimeStamp Desc",
                      true);
  std::vector<int32_t> order;
  for (bids->MoveFirst(); !bids->Eof(); bids->MoveNext())
    order.push_back(automation::ToLong(Value(*bids, u"BidID")));
  // Both confirmed bids are 50, so the descending time decides: 8 at 10:05 comes before 7 at
  // 10:00. Bid 9 is left out as unconfirmed.
  EXPECT_EQ(order, (std::vector<int32_t>{8, 7}));
  EXPECT_TRUE(bids->Eof() && !bids->Bof());
  EXPECT_FALSE(IsEmptyRecordset(*bids));  // moved past the end is not empty

  auto none = Execute(dsn(), u"SELECT * FROM AuctionBids  WHERE BidID=70", false);
  EXPECT_EQ(none->State(), adStateOpen);
  EXPECT_TRUE(IsEmptyRecordset(*none));
  // An empty result is open, so the failure comes from reading a field without a current row, not
  // from a closed object.
  EXPECT_EQ(RaisedNumber([&] { Value(*none, u"BidID"); }), kNoCurrentRow);

  // The statements run in order and build on each other: the third matches no row and leaves three
  // bids, and only then does the fourth remove bid 9, leaving two. The second expects 1 because an
  // unset NumberOfBids starts at 0, not null.
  struct Statement {
    const char16_t* sql;
    const char* check;
    const char* expected;
  } statements[] = {
      {u"UPDATE AuctionBids SET Confirmed=1 WHERE BidID=9 and ContactID=2",
       "SELECT Confirmed FROM AuctionBids WHERE BidID=9", "1"},
      {u"UPDATE AuctionItems SET CurrentPrice=25.5, numberofBids=numberofBids+1 WHERE ItemID=3",
       "SELECT NumberOfBids FROM AuctionItems WHERE ItemID=3", "1"},
      {u"DELETE FROM AuctionBids WHERE BidID=9 and ContactID=1",  // not the bidder: no row
       "SELECT count(*) FROM AuctionBids", "3"},
      {u"DELETE FROM AuctionBids WHERE BidID=9 and ContactID=2", "SELECT count(*) FROM AuctionBids",
       "2"},
  };
  for (const Statement& s : statements) {
    SCOPED_TRACE(automation::ToUtf8(s.sql));
    auto rs = Execute(dsn(), s.sql, false);
    EXPECT_EQ(rs->State(), adStateClosed);
    EXPECT_EQ(db().QueryText(s.check), s.expected);
  }
  EXPECT_EQ(db().QueryText("SELECT CurrentPrice FROM AuctionItems WHERE ItemID=3"), "25.5");
}

TEST_P(CallSequenceTest, ExecuteRaisesThePlatformErrors) {
  struct Case {
    const char* what;
    std::u16string text, sql;
    int32_t number;
  } cases[] = {
      {"empty data source text", u"", u"SELECT * FROM Contacts", kBadDataSource},
      {"bad SQL", dsn(), u"SELECT * FROM AuctionBids  WHERE BidID=", kStatementFailed},
      {"missing table", dsn(), u"SELECT * FROM NoSuchTable ", kStatementFailed},
  };
  // Execute catches nothing, so the number raised inside Open must arrive unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RaisedNumber([&] { Execute(c.text, c.sql, false); }), c.number);
  }
}

TEST_P(CallSequenceTest, DBThatFailedGivesAnUnopenedConnectionWhoseUseRaises) {
  auto c = DB(u"");
  EXPECT_EQ(c->State(), adStateClosed);
  EXPECT_EQ(
      RaisedNumber([&] { c->Execute(u"UPDATE AuctionBids SET Successful=0 WHERE ItemID=3"); }),
      kObjectClosed);
  // The number is that of a closed object and not kBadDataSource, because DB has already swallowed
  // the first error.
  EXPECT_EQ(RaisedNumber([&] { CreateInsertRecordset(u"", u"AuctionBids"); }), kObjectClosed);
  // The logged text: the number in signed decimal, " - ", the description.
  try {
    // Opened directly, since going through DB would hide the error being examined.
    Connection::Create()->Open(u"", u"", u"", -1);
    ADD_FAILURE() << "opened";
  } catch (const automation::Error& e) {
    EXPECT_LT(e.number(), 0);
    EXPECT_EQ(e.source(), u"Data");
  }
}

TEST_P(CallSequenceTest, SettlementRunsItsStatementsThroughDB) {
  // Marks every bid first, so the reset below has something to clear.
  db().Exec("UPDATE AuctionBids SET Successful=1");
  {
    auto c = DB(dsn());
    auto result = c->Execute(u"UPDATE AuctionBids SET Successful=0 WHERE ItemID=3", nullptr, -1);
    EXPECT_EQ(result->State(), adStateClosed);
  }  // released, never closed
  // All seeded bids belong to item 3, so clearing that item must leave none marked.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionBids WHERE Successful=1"), "0");
  auto bids = Execute(dsn(),
                      u"SELECT * FROM AuctionBids  WHERE ItemID=3 and Confirmed=1 ORDER By Amount "
                      u"Desc, TimeStamp Desc",
                      true);
  ASSERT_FALSE(bids->Eof());
  // Done only after the Eof check, so there is a first row: the highest and, on a tie, latest bid.
  bids->MoveFirst();
  // The temporary connection lives until the end of this full expression, long enough for the
  // statement to run.
  DB(dsn())->Execute(u"UPDATE AuctionBids SET Successful=1 WHERE BidID=" +
                         automation::ToString(Value(*bids, u"BidID")),
                     nullptr, -1);
  bids->Close();
  EXPECT_EQ(db().QueryText("SELECT BidID FROM AuctionBids WHERE Successful=1"), "8");
}

TEST_P(CallSequenceTest, InsertRecordsetsReadBackTheKeyTheDatabaseGave) {
  ConnectionPool::Instance().Clear();
  // Kept outside the block because the key must outlive the recordset that produced it.
  int32_t item = 0;
  {
    // Item registration, through the name "Items".
    auto rs = CreateInsertRecordset(dsn(), u"Items");
    EXPECT_EQ(rs->State(), adStateOpen);
    // Unlike a result from Execute, an insert recordset stays attached until it is released.
    EXPECT_FALSE(rs->ActiveConnection().IsNothing());
    Assign(*rs, u"Name", u"Lamp");
    Assign(*rs, u"ContactID", int32_t{1});
    Assign(*rs, u"Description", u"O'Brien's brass lamp");
    Assign(*rs, u"CatID", int32_t{4});
    Assign(*rs, u"Price", 49.99);
    Assign(*rs, u"Increment", 1.0);
    Assign(*rs, u"Reserve", 0.0);
    Assign(*rs, u"Days", int16_t{7});
    Assign(*rs, u"Quantity", int16_t{1});
    Assign(*rs, u"Listed", At(2026, 3, 3, 10, 15, 30));
    Assign(*rs, u"Closes", At(2026, 3, 10, 10, 15, 30));
    rs->Update();
    // The key was never assigned. It is read from the same row straight after Update, without a
    // second query.
    item = automation::ToLong(Value(*rs, u"ItemID"));
    // The seeded item has key 3. On PostgreSQL the sequence was set to 100, so the next key there
    // is 101.
    EXPECT_GT(item, 3);
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 0u);  // the connection goes with rs
  }
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
  auto back = Execute(dsn(), u"SELECT * FROM AuctionItems  WHERE ItemID=" + Text(item), false);
  ASSERT_FALSE(IsEmptyRecordset(*back));
  // The apostrophe must arrive as data and neither end a string literal nor come back doubled.
  EXPECT_EQ(automation::ToString(Value(*back, u"Description")), u"O'Brien's brass lamp");
  // Neither this field nor CurrentPrice was assigned, so both values come from the table's
  // defaults.
  EXPECT_EQ(automation::ToLong(Value(*back, u"NumberOfBids")), 0);
  EXPECT_FALSE(Value(*back, u"CurrentPrice").IsNull());
  EXPECT_EQ(automation::ToLong(automation::ToString(Value(*back, u"CatID"))), 4);
  // Compared exactly, as a day count whose fraction holds the time; losing the 30 seconds would
  // fail here.
  EXPECT_EQ(Value(*back, u"Closes").get_if<Date>()->days, At(2026, 3, 10, 10, 15, 30).days);

  // Bid placement.
  auto bid = CreateInsertRecordset(dsn(), u"AuctionBids");
  Assign(*bid, u"ItemID", item);
  Assign(*bid, u"ContactID", int32_t{2});
  Assign(*bid, u"TimeStamp", At(2026, 3, 4, 9, 0, 0));
  Assign(*bid, u"Amount", 49.99);
  Assign(*bid, u"Confirmed", false);
  Assign(*bid, u"Successful", false);
  bid->Update();
  // Read before the recordset is released on the next line, which also lets its connection go.
  int32_t bid_id = automation::ToLong(Value(*bid, u"BidID"));
  bid.reset();
  auto got = Execute(dsn(), u"SELECT * FROM AuctionBids  WHERE BidID=" + Text(bid_id), true);
  ASSERT_FALSE(IsEmptyRecordset(*got));
  // Bid acceptance reads Confirmed and compares it with 0.
  EXPECT_EQ(automation::Compare(Value(*got, u"Confirmed"), Variant(int32_t{0})),
            automation::Comparison::Equal);
  EXPECT_TRUE(automation::SameValue(Value(*got, u"Successful"), Variant(false)));
  EXPECT_EQ(Value(*got, u"TimeStamp").get_if<Date>()->days, At(2026, 3, 4, 9, 0, 0).days);
  if (got->State() == adStateOpen) got->Close();
}

TEST_P(CallSequenceTest, ARefusedInsertLeavesNoRow) {
  auto rs = CreateInsertRecordset(dsn(), u"Items");
  Assign(*rs, u"ContactID", int32_t{1});  // Name is required
  EXPECT_EQ(RaisedNumber([&] { rs->Update(); }), kStatementFailed);
  // Drops the recordset with its refused addition still unsaved; the count below must then be the
  // seeded item alone.
  rs.reset();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionItems"), "1");
  // Here the failure comes from opening the table, before AddNew is reached.
  EXPECT_EQ(RaisedNumber([&] { CreateInsertRecordset(dsn(), u"NoSuchTable"); }), kStatementFailed);
}

TEST_P(CallSequenceTest, IsEmptyRecordsetOfAClosedRecordsetRaises) {
  auto rs = Execute(dsn(), u"SELECT * FROM Contacts", false);
  rs->Close();
  EXPECT_EQ(RaisedNumber([&] { IsEmptyRecordset(*rs); }), kObjectClosed);
  // A recordset that was never opened behaves like one that was closed.
  EXPECT_EQ(RaisedNumber([&] { IsEmptyRecordset(*Recordset::Create()); }), kObjectClosed);
  EXPECT_TRUE(EmptyRS(*rs));  // the helper traps it
}

TEST_P(CallSequenceTest, GetRSFillsAndDetachesAndRefusesAnOpenRecordset) {
  ConnectionPool::Instance().Clear();
  auto rs = Recordset::Create();
  ASSERT_TRUE(GetRS(dsn(), *rs, u"SELECT * FROM Contacts ORDER BY ContactID"));
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_TRUE(rs->ActiveConnection().IsNothing());
  EXPECT_EQ(rs->CursorType(), adOpenStatic);
  EXPECT_EQ(rs->LockType(), adLockReadOnly);
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
  // Moves to contact 2, so the check after the refused call can show that the position was kept
  // too.
  rs->MoveNext();

  // Already open: refused, and left as it was.
  EXPECT_FALSE(GetRS(dsn(), *rs, u"SELECT * FROM AuctionBids", adLockOptimistic));
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(rs->LockType(), adLockReadOnly);
  EXPECT_EQ(automation::ToLong(Value(*rs, u"ContactID")), 2);
  // The refused call had already opened a connection before touching the recordset, so this count
  // depends on the close in its handler.
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);  // its connection was closed

  // The three cases fail at different steps: opening the connection, running the SQL, and using a
  // lock type of 7. In each the recordset must end up closed.
  struct Case {
    const char* what;
    std::u16string text, sql;
    int32_t lock_type;
  } failures[] = {
      {"no data source name", u"", u"SELECT * FROM Contacts", adLockReadOnly},
      {"bad SQL", dsn(), u"SELECT * FROM", adLockReadOnly},
      {"refused lock type", dsn(), u"SELECT * FROM Contacts", 7},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    auto fresh = Recordset::Create();
    EXPECT_FALSE(GetRS(c.text, *fresh, c.sql, c.lock_type));
    EXPECT_EQ(fresh->State(), adStateClosed);
  }
}

TEST_P(CallSequenceTest, PutRSWritesTheCurrentRowOrReportsWhyNot) {
  auto rs = Recordset::Create();
  ASSERT_TRUE(GetRS(dsn(), *rs, u"SELECT * FROM Contacts ORDER BY ContactID", adLockOptimistic));
  // Works on the second row, so the check shows that the current row is written and not simply the
  // first.
  rs->MoveNext();
  Assign(*rs, u"Email", u"robert@example.com");
  EXPECT_EQ(PutRS(dsn(), *rs), u"Record Updated");
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=2"), "robert@example.com");
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_TRUE(rs->ActiveConnection().IsNothing());

  // Changed by someone else since read: the error text, nothing written.
  db().Exec("UPDATE Contacts SET Closed=0 WHERE ContactID=2");
  // The other change touched Closed, not Email, yet the write must still be refused: the conflict
  // check covers more than the edited column.
  Assign(*rs, u"Email", u"bobby@example.com");
  std::u16string result = PutRS(dsn(), *rs);
  EXPECT_EQ(result.rfind(u"-8-", 0), 0u) << automation::ToUtf8(result);
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=2"), "robert@example.com");
  // An unreachable data source.
  result = PutRS(u"Provider=SQLite;Data Source=/nonexistent/auction.db", *rs);
  // The same recordset is used again after the conflict. It is still open, so the guards in PutRS
  // pass and the text comes from the failed connection open.
  EXPECT_EQ(result.rfind(u"-2-", 0), 0u) << automation::ToUtf8(result);

  auto read_only = Recordset::Create();
  ASSERT_TRUE(GetRS(dsn(), *read_only, u"SELECT * FROM Contacts"));
  EXPECT_EQ(PutRS(dsn(), *read_only), u"RecordSet is Read Only");
  auto empty = Recordset::Create();
  ASSERT_TRUE(GetRS(dsn(), *empty, u"SELECT * FROM Contacts WHERE ContactID=0", adLockOptimistic));
  EXPECT_EQ(PutRS(dsn(), *empty), u"RecordSet is empty");
  empty->Close();
  // The same recordset reported empty a moment ago; once closed, the State guard answers first.
  EXPECT_EQ(PutRS(dsn(), *empty), u"RecordSet is closed");
}

TEST_P(CallSequenceTest, CloneCopiesFieldsAndRowsLeavingTheLastAdditionPending) {
  auto source = Execute(dsn(), u"SELECT * FROM AuctionBids ORDER BY BidID", false);
  auto copy = Clone(*source);
  // The copy loop walked the source to its end, so a caller must reposition it before reading on.
  EXPECT_TRUE(source->Eof());
  EXPECT_EQ(copy->State(), adStateOpen);
  EXPECT_EQ(copy->LockType(), adLockBatchOptimistic);
  ASSERT_EQ(copy->Fields()->Count(), source->Fields()->Count());
  for (int32_t i = 0; i < source->Fields()->Count(); ++i) {
    auto a = source->Fields()->Item(Variant(i));
    auto b = copy->Fields()->Item(Variant(i));
    SCOPED_TRACE(automation::ToUtf8(a->Name()));
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->Type(), a->Type());
    EXPECT_EQ(b->DefinedSize(), a->DefinedSize());
    EXPECT_EQ(b->Attributes(), a->Attributes());
  }
  // The last row is current, its addition pending.
  EXPECT_EQ(automation::ToLong(Value(*copy, u"BidID")), 9);
  // The pending third row is already counted.
  EXPECT_EQ(copy->RecordCount(), 3);
  std::vector<int32_t> ids;
  // Moving away from the pending row must keep it, since 9 is expected among the collected keys.
  for (copy->MoveFirst(); !copy->Eof(); copy->MoveNext()) {
    ids.push_back(automation::ToLong(Value(*copy, u"BidID")));
    // The declared column types must survive the copy on both engines, although SQLite has no
    // storage class for dates or booleans.
    EXPECT_EQ(Value(*copy, u"TimeStamp").type(), VarType::Date);
    EXPECT_EQ(Value(*copy, u"Confirmed").type(), VarType::Boolean);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{7, 8, 9}));

  // No rows: an open, empty copy; the source is not moved.
  auto none = Execute(dsn(), u"SELECT * FROM AuctionBids  WHERE BidID=70", false);
  auto empty = Clone(*none, adLockOptimistic);
  EXPECT_EQ(empty->State(), adStateOpen);
  EXPECT_TRUE(empty->Bof() && empty->Eof());
  EXPECT_EQ(empty->LockType(), adLockOptimistic);
  EXPECT_EQ(empty->Fields()->Count(), 8);  // the bid columns

  // A closed source has no fields, and a copy without fields cannot open.
  none->Close();
  EXPECT_EQ(RaisedNumber([&] { Clone(*none); }), kBadArgument);
}

TEST_P(CallSequenceTest, DatashapeCommandsAsTheBuilderWritesThem) {
  // Brings the items to three. Anvil shares category 4 with Clock, Bell is in category 9, and
  // neither new item has bids.
  db().Exec(
      "INSERT INTO AuctionItems (ItemID, ContactID, Name, CatID, Price, Increment, Listed, Closes) "
      "VALUES (5, 2, 'Anvil', 4, 10, 1, '2026-12-22 08:00:00', '2026-12-29 08:00:00');"
      "INSERT INTO AuctionItems (ItemID, ContactID, Name, CatID, Price, Increment, Listed, Closes) "
      "VALUES (6, 2, 'Bell', 9, 10, 1, '2026-12-22 08:00:00', '2026-12-29 08:00:00')");
  // A row with ok set but no names has its parent rows counted only; with names given, each parent
  // and its children are compared by position.
  struct Case {
    const char16_t* command;
    bool ok;
    std::vector<std::u16string> names;  // parent rows, in order
    std::vector<int32_t> children;      // child rows of each
  } cases[] = {
      {u"SHAPE {SELECT * FROM AuctionItems }\r\nAPPEND ({SELECT * FROM AuctionBids } RELATE "
       u"ItemID TO ItemID) AS ChildItems",
       true,
       {},
       {}},
      {u"SHAPE {SELECT ItemID, Name FROM AuctionItems WHERE CatID=4 ORDER By Name}\r\nAPPEND "
       u"({SELECT BidID, ItemID FROM AuctionBids WHERE Confirmed=1 ORDER By BidID} RELATE ItemID "
       u"TO ItemID) AS ChildItems",
       true,
       {u"Anvil", u"Clock"},
       {0, 2}},
      {u"SHAPE {SELECT * FROM AuctionItems ORDER By Name}\r\nAPPEND ({SELECT * FROM AuctionBids } "
       u"RELATE ItemID TO ItemID) AS ChildItems",
       true,
       {u"Anvil", u"Bell", u"Clock"},
       {0, 0, 3}},
      {u"SHAPE {SELECT * FROM AuctionItems WHERE WHERE CatID=4 }\r\nAPPEND ({SELECT * FROM "
       u"AuctionBids } RELATE ItemID TO ItemID) AS ChildItems",
       false,
       {},
       {}},
      {u"SHAPE {SELECT FROM AuctionItems }\r\nAPPEND ({SELECT * FROM AuctionBids } RELATE ItemID "
       u"TO ItemID) AS ChildItems",
       false,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(automation::ToUtf8(c.command));
    auto rs = Recordset::Create();
    ASSERT_EQ(Datashape(dsn(), *rs, c.command), c.ok);
    if (!c.ok) {
      EXPECT_EQ(rs->State(), adStateClosed);
      continue;
    }
    EXPECT_TRUE(rs->ActiveConnection().IsNothing());
    // The APPEND clause adds this extra column to the parent, named by its AS part.
    auto chapter = rs->Fields()->Item(u"ChildItems");
    EXPECT_EQ(chapter->Type(), adChapter);
    if (c.names.empty()) {
      EXPECT_EQ(rs->RecordCount(), 3);
      continue;
    }
    for (size_t i = 0; i < c.names.size(); ++i, rs->MoveNext()) {
      ASSERT_FALSE(rs->Eof());
      EXPECT_EQ(automation::ToString(Value(*rs, u"Name")), c.names[i]);
      // The column's value is an object holding a recordset of just the current parent's children,
      // so it is fetched again for each parent row.
      auto children = std::dynamic_pointer_cast<Recordset>(*chapter->Value().object());
      ASSERT_TRUE(children);
      // In the second case Clock has 2 children because the child query drops unconfirmed bid 9;
      // in the third, unfiltered, it has 3. Parents without bids still get a recordset, an empty
      // one.
      EXPECT_EQ(children->RecordCount(), c.children[i]);
      EXPECT_EQ(IsEmptyRecordset(*children), c.children[i] == 0);
      for (; !children->Eof(); children->MoveNext())
        EXPECT_EQ(automation::ToLong(Value(*children, u"ItemID")), 3);
    }
    // Catches extra parents, such as Bell slipping through the category filter.
    EXPECT_TRUE(rs->Eof());
  }
  auto rs = Recordset::Create();
  EXPECT_FALSE(Datashape(u"", *rs,
                         u"SHAPE {SELECT * FROM AuctionItems }\r\nAPPEND ({SELECT * FROM "
                         u"AuctionBids } RELATE ItemID TO ItemID) AS ChildItems"));
}

TEST_P(CallSequenceTest, CloneOfAShapeResultCarriesTheChildRows) {
  auto parent = Recordset::Create();
  ASSERT_TRUE(Datashape(dsn(), *parent,
                        u"SHAPE {SELECT * FROM AuctionItems }\r\nAPPEND ({SELECT * FROM "
                        u"AuctionBids } RELATE ItemID TO ItemID) AS ChildItems"));
  // Clone treats the child column like any other: its type is appended and its value assigned, so
  // the child recordset must travel with that assignment.
  auto copy = Clone(*parent);
  copy->MoveFirst();
  auto children = std::dynamic_pointer_cast<Recordset>(*Value(*copy, u"ChildItems").object());
  ASSERT_TRUE(children);
  // The one seeded item owns all three bids.
  EXPECT_EQ(children->RecordCount(), 3);
}

// Runs every test above once for each engine, so an expectation must hold on both.
INSTANTIATE_TEST_SUITE_P(Engines, CallSequenceTest, testing::BothEngines(),
                         testing::EngineParamName);

}  // namespace
}  // namespace data
