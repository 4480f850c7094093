// Catalog queries on both engines over the sample data (types 1 Cars: 3
// Coupes: 4 Classic, 2 Vans; 5 Home: 8 Furniture, 6 Lighting: 7 Lamps), with
// the statements they send; the category expansion and its guard against
// looping links; the price bands.
#include "Auction/Catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <thread>

#include "Auction/Globals.h"
#include "Auction/Item.h"
#include "Auction/internal/Errors.h"
#include "Auction/testing/TestAuction.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"

namespace vendaro {
namespace {

using automation::Variant;
using automation::testing::At;
using automation::testing::RaisedNumber;
using data::testing::Value;

// What Run observed of one call. The first column is CatID for queries on AuctionTypes and ItemID
// for queries on AuctionItems, so one list of keys serves both and also shows the row order.
struct Result {
  std::vector<std::u16string> sent;
  std::vector<int32_t> keys;  // the first column of each row, in order
};

class CatalogTest : public testing::AuctionTest {
 protected:
  // Runs one catalog call and checks what holds for every recordset the catalog returns: it is
  // open, it has no active connection and it is read-only. A test that goes through here need only
  // compare statements and keys.
  Result Run(const std::function<automation::ObjectRef(Catalog&)>& call) {
    std::shared_ptr<Catalog> catalog = auction_->Catalog();
    // Recording starts after the catalog has been fetched, so the list holds only what the call
    // itself sends.
    data::StatementRecorder trace;
    auto rs = std::dynamic_pointer_cast<data::Recordset>(call(*catalog));
    // The statements are copied before the rows are walked, so reading the rows cannot add to
    // them.
    Result result{trace.statements(), {}};
    EXPECT_TRUE(rs);
    // EXPECT_TRUE records a failure but carries on; without this return the next lines would
    // dereference null.
    if (!rs) return result;
    EXPECT_EQ(rs->State(), data::adStateOpen);
    EXPECT_TRUE(rs->ActiveConnection().IsNothing());
    EXPECT_EQ(rs->LockType(), data::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext())
      result.keys.push_back(automation::ToLong(Value(*rs, int32_t{0})));
    return result;
  }
};

// Each case must send exactly one statement, compared in full. The double space after AuctionItems
// is expected: the base text ends in a space and the condition or sort text brings its own. Keys
// come in name order, not number order: under type 1, Coupes (3) precedes Vans (2).
TEST_P(CatalogTest, QueriesSendTheirStatementsAndReturnTheRows) {
  struct Case {
    std::function<automation::ObjectRef(Catalog&)> call;
    const char16_t* statement;
    std::vector<int32_t> keys;
  } cases[] = {
      {[](Catalog& c) { return c.GetTopLevelAuctionTypes(); },
       u"SELECT * FROM AuctionTypes WHERE CatIDP=0 ORDER By Name",
       {1, 5}},
      {[](Catalog& c) { return c.GetSubAuctionTypes(1); },
       u"SELECT * FROM AuctionTypes WHERE CatIDP=1 ORDER By Name",
       {3, 2}},
      {[](Catalog& c) { return c.GetSubAuctionTypes(4); },
       u"SELECT * FROM AuctionTypes WHERE CatIDP=4 ORDER By Name",
       {}},
      {[](Catalog& c) { return c.GetAuctionType(4); },
       u"SELECT * FROM AuctionTypes WHERE CatID=4 ORDER By Name",
       {4}},
      {[](Catalog& c) { return c.GetAuctionType(-1); },
       u"SELECT * FROM AuctionTypes WHERE CatID=-1 ORDER By Name",
       {}},
      {[](Catalog& c) { return c.GetItem(3); }, u"SELECT * FROM AuctionItems  WHERE ItemID=3", {3}},
      {[](Catalog& c) { return c.GetItem(-5); },
       u"SELECT * FROM AuctionItems  WHERE ItemID=-5",
       {}},
      // Brass desk lamp, Coupe 1967, Delivery van, Oak bookcase, Reading lamps.
      {[](Catalog& c) { return c.GetFeaturedItems(); },
       u"SELECT * FROM AuctionItems  ORDER By Name",
       {1, 3, 2, 4, 5}},
      {[](Catalog& c) { return c.GetItemsInAuctionType(7, false); },
       u"SELECT * FROM AuctionItems  WHERE CatID=7 ORDER By Name",
       {1, 5}},
      {[](Catalog& c) { return c.GetItemsInAuctionType(1, false); },
       u"SELECT * FROM AuctionItems  WHERE CatID=1 ORDER By Name",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(automation::ToUtf8(c.statement));
    Result r = Run(c.call);
    EXPECT_EQ(r.sent, std::vector<std::u16string>{c.statement});
    EXPECT_EQ(r.keys, c.keys);
  }
}

// The order of statements shows the walk. The children of 1 are read, and 3 comes first, so its
// children are asked for at once, then those of 4. Type 4 has none, so the walk falls back to the
// list of 1 and takes 2. That makes four type queries and one item query, whose OR terms repeat
// the order 1, 3, 4, 2.
TEST_P(CatalogTest, AllDescendantsCostOneQueryPerTypeInPreOrder) {
  Result cars = Run([](Catalog& c) { return c.GetItemsInAuctionType(1, true); });
  EXPECT_EQ(cars.sent, (std::vector<std::u16string>{
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=1 ORDER By Name",
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=3 ORDER By Name",
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=4 ORDER By Name",
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=2 ORDER By Name",
                           u"SELECT * FROM AuctionItems  WHERE  CatID=1 OR CatID=3 OR CatID=4 OR "
                           u"CatID=2 ORDER By Name"}));
  EXPECT_EQ(cars.keys, (std::vector<int32_t>{3, 2}));  // Coupe, 1967; Delivery van

  struct Case {
    int32_t type;
    const char16_t* final_statement;
    std::vector<int32_t> keys;
  } cases[] = {
      {5,
       u"SELECT * FROM AuctionItems  WHERE  CatID=5 OR CatID=8 OR CatID=6 OR CatID=7 ORDER By Name",
       {1, 4, 5}},
      {4, u"SELECT * FROM AuctionItems  WHERE  CatID=4 ORDER By Name", {3}},   // a leaf
      {99, u"SELECT * FROM AuctionItems  WHERE  CatID=99 ORDER By Name", {}},  // no such type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The default for IncludeAllDescendants is True.
    Result r = Run([&](Catalog& catalog) -> automation::ObjectRef {
      // The call goes by member name with one argument, so the default comes from the member table
      // in Catalog::Class. A direct C++ call could not test this, because the method declares no
      // default argument.
      return *automation::CallMember(catalog, u"GetItemsInAuctionType", c.type).object();
    });
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was sent.
    // Only the last statement is compared; those before it belong to the walk.
    ASSERT_FALSE(r.sent.empty());
    EXPECT_EQ(r.sent.back(), c.final_statement);
    EXPECT_EQ(r.keys, c.keys);
  }
}

// Checks both sides of kMaxOrTerms. The count that matters includes the starting type itself, so
// 1,099 children make 1,100 types, while only the children hold items.
TEST_P(CatalogTest, LargeSubtreesAreSelectedWithOneList) {
  // Type 100 with 1,099 children (a chain of OR terms that long is too deep
  // for SQLite), each holding one item.
  std::string types = "INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (100, 0, 'Many')";
  std::string items =
      "INSERT INTO AuctionItems (ContactID, Name, CatID, Price, Increment, Listed, Closes) VALUES ";
  // Children get the numbers 1001 to 2099. The types text already holds the row for 100, so each
  // child adds a leading comma; the items text starts empty, so its first row must not.
  for (int i = 1; i < 1100; ++i) {
    types += ", (" + std::to_string(1000 + i) + ", 100, 'T" + std::to_string(i) + "')";
    items += std::string(i > 1 ? ", " : "") + "(1, 'I', " + std::to_string(1000 + i) +
             ", 1, 1, '2026-12-22 10:00', '2026-12-29 10:00')";
  }
  db().Exec(types);
  db().Exec(items);
  auto expand = [&] { return Run([](Catalog& c) { return c.GetItemsInAuctionType(100, true); }); };
  Result all = expand();
  EXPECT_EQ(all.keys.size(), 1099u);
  // The prefix stops after 1001 because siblings are sorted by name as text: T1 is followed by
  // T10, which is type 1010, not 1002.
  EXPECT_EQ(all.sent.back().substr(0, 56),
            u"SELECT * FROM AuctionItems  WHERE  CatID IN (100, 1001, ");
  // Up to 500 types the condition is the chain of OR terms.
  db().Exec("DELETE FROM AuctionTypes WHERE CatID > 1499");
  // Types 1001 to 1499 are left, 499 children plus type 100, which is exactly 500 and still takes
  // the OR chain. The items of the deleted types stay in the table, but no term selects them.
  Result chain = expand();
  EXPECT_EQ(chain.keys.size(), 499u);
  EXPECT_EQ(chain.sent.back().substr(0, 65),
            u"SELECT * FROM AuctionItems  WHERE  CatID=100 OR CatID=1001 OR Cat");
  // One more type makes 501 and tips the condition over to the IN list. Its item was never
  // deleted, so restoring type 1500 alone brings the number of rows to 500.
  db().Exec("INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (1500, 100, 'T500')");
  Result list = expand();
  EXPECT_EQ(list.keys.size(), 500u);
  EXPECT_NE(list.sent.back().find(u"CatID IN (100, "), std::u16string::npos);
}

TEST_P(CatalogTest, LoopingParentLinksRaiseInsteadOfLooping) {
  std::shared_ptr<Catalog> catalog = auction_->Catalog();
  // Cars under its own grandchild Classic: 1 -> 3 -> 4 -> 1.
  db().Exec("UPDATE AuctionTypes SET CatIDP=4 WHERE CatID=1");
  // The loop is caught from any entry point because the starting type counts as seen before the
  // walk begins. From 1 the walk meets 3, then 4, then 1 again; from 3 it meets 4, 1 and then 3.
  for (int32_t start : {1, 3, 4})
    EXPECT_EQ(RaisedNumber([&] { catalog->GetItemsInAuctionType(start, true); }),
              internal::kAuctionTypeCycle)
        << start;
  // A type that is its own parent.
  db().Exec("UPDATE AuctionTypes SET CatIDP=8 WHERE CatID=8");
  // This case catches the error by hand because RaisedNumber yields only the number, and the
  // description must name the type that was met twice. Type 8 is found as its own first child.
  try {
    catalog->GetItemsInAuctionType(8, true);
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), internal::kAuctionTypeCycle);
    EXPECT_EQ(e.description(),
              u"The auction type 8 is its own ancestor: the CatIDP links of AuctionTypes form a "
              u"cycle");
  }
  // Home's subtree is untouched and still expands; without descendants nothing is walked.
  EXPECT_EQ(Run([](Catalog& c) { return c.GetItemsInAuctionType(6, true); }).keys,
            (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(Run([](Catalog& c) { return c.GetItemsInAuctionType(1, false); }).sent.size(), 1u);
}

TEST_P(CatalogTest, ConfigureStoresTheGatewayAndFailuresPassThrough) {
  // Built directly instead of being fetched from the auction, so it has no gateway until Configure
  // is called below.
  Catalog catalog;
  const std::function<void()> queries[] = {[&] { catalog.GetTopLevelAuctionTypes(); },
                                           [&] { catalog.GetSubAuctionTypes(1); },
                                           [&] { catalog.GetAuctionType(1); },
                                           [&] { catalog.GetItem(1); },
                                           [&] { catalog.GetFeaturedItems(); },
                                           [&] { catalog.GetItemsInAuctionType(1, true); },
                                           [&] { catalog.GetItemsInAuctionType(1, false); }};
  for (const auto& query : queries) EXPECT_EQ(RaisedNumber(query), internal::kNotConfigured);
  // Configure returns false even when it has stored the gateway, so the result is no sign of
  // failure. The queries after this line show that the gateway is in use.
  EXPECT_FALSE(catalog.Configure(auction_));
  db().Exec("DELETE FROM AuctionTypes");
  auto empty = std::dynamic_pointer_cast<data::Recordset>(catalog.GetTopLevelAuctionTypes());
  EXPECT_EQ(empty->State(), data::adStateOpen);
  // No rows means an open recordset with both Bof and Eof set, not a null reference, so callers
  // can test Eof without a null check first.
  EXPECT_TRUE(empty->Bof() && empty->Eof());
  db().Exec("DROP TABLE AuctionTypes");
  // With the table gone, the first query of the walk fails, and its error reaches the caller
  // unchanged instead of passing for a type without children.
  EXPECT_EQ(RaisedNumber([&] { catalog.GetItemsInAuctionType(1, true); }), data::kStatementFailed);
}

class RegisterItemTest : public testing::AuctionTest {
 protected:
  // Registers with a reserve of 0 and a quantity of 1, for tests where neither matters. The
  // apostrophes in the description make each registration also show that quotes in text are stored
  // without breaking the statement.
  int32_t Register(int32_t contact, int32_t type, double price, int16_t days = 7,
                   std::u16string name = u"Lamp") {
    return auction_->Catalog()->RegisterItem(contact, type, name, u"O'Brien's old lamp", price, 0,
                                             days, 1);
  }
  // The count comes back as text. The sample data holds five items, so "5" after a refusal means
  // that nothing was added.
  std::string Items() { return db().QueryText("SELECT count(*) FROM AuctionItems"); }
};

TEST_P(RegisterItemTest, WritesTheRowAndReturnsItsNumber) {
  clock_->Set(At(2027, 3, 3, 10, 15, 30));
  data::StatementRecorder trace;
  // Price, reserve, days and quantity all differ here, so two values written to each other's
  // columns would show up in the comparison below.
  const int32_t item =
      auction_->Catalog()->RegisterItem(3, 7, u"Lamp", u"O'Brien's old lamp", 45.5, 60, 7, 2);
  EXPECT_EQ(item, 6);  // after the sample's five
  std::vector<std::u16string> sent = trace.statements();
  // The type is read and the row written under a lock on the types.
  std::vector<std::u16string> expected_sent = {u"select * FROM Contacts WHERE ContactID=3"};
  // BEGIN IMMEDIATE takes SQLite's write lock at once. A plain BEGIN on PostgreSQL locks no table,
  // so a separate LOCK statement must follow before the type is read. The contact is read earlier,
  // outside the transaction.
  if (GetParam() == data::testing::TestEngine::SQLite) {
    expected_sent.push_back(u"BEGIN IMMEDIATE");
  } else {
    expected_sent.push_back(u"BEGIN");
    expected_sent.push_back(u"LOCK TABLE AuctionTypes IN SHARE MODE");
  }
  expected_sent.push_back(u"SELECT * FROM AuctionTypes WHERE CatID=7 ORDER By Name");
  // The two extra statements are the INSERT and the COMMIT. This has to be an ASSERT, since the
  // lines below index back from the end of the list.
  ASSERT_EQ(sent.size(), expected_sent.size() + 2);
  EXPECT_EQ(std::vector<std::u16string>(sent.begin(), sent.end() - 2), expected_sent);
  EXPECT_EQ(sent[sent.size() - 2].substr(0, 12), u"INSERT INTO ");  // one row written
  EXPECT_EQ(sent.back(), u"COMMIT");

  auto rs = std::dynamic_pointer_cast<data::Recordset>(auction_->Catalog()->GetItem(item));
  ASSERT_EQ(rs->RecordCount(), 1);
  // RegisterItem assigns neither CurrentPrice nor NumberOfBids, yet a new item must read as 0 in
  // both. Increment is 1 because 45.5 lies below 50, and Closes is seven days after Listed at the
  // same time of day.
  struct Expected {
    const char16_t* column;
    Variant value;
  } expected[] = {{u"ItemID", item},
                  {u"ContactID", int32_t{3}},
                  {u"Name", u"Lamp"},
                  {u"Description", u"O'Brien's old lamp"},
                  {u"CatID", int32_t{7}},
                  {u"Price", 45.5},
                  {u"CurrentPrice", 0.0},
                  {u"NumberOfBids", int32_t{0}},
                  {u"Increment", 1.0},
                  {u"Reserve", 60.0},
                  {u"Days", int16_t{7}},
                  {u"Quantity", int16_t{2}},
                  {u"Listed", At(2027, 3, 3, 10, 15, 30)},
                  {u"Closes", At(2027, 3, 10, 10, 15, 30)}};
  for (const Expected& e : expected)
    EXPECT_TRUE(automation::SameValue(Value(*rs, e.column), e.value))
        << automation::ToUtf8(e.column) << " = "
        << automation::ToUtf8(automation::ToString(Value(*rs, e.column)));
  std::shared_ptr<Item> listed = auction_->Catalog()->GetItemData(item);
  EXPECT_FALSE(listed->HasBids());
  EXPECT_EQ(listed->Price(), 45.5);
  EXPECT_EQ(listed->AuctionTypeName(true), u"Home : Lighting : Lamps");
}

TEST_P(RegisterItemTest, TheIncrementComesFromTheStartingPrice) {
  // Each pair is a starting price and its increment. A bound belongs to the band above it, so 50
  // gives 5 while 49.99 gives 1. Zero and negative prices are accepted and fall in the first band.
  const std::pair<double, double> cases[] = {{49.99, 1}, {50, 5}, {5000, 100}, {0, 1}, {-3, 1}};
  for (auto [price, increment] : cases) {
    const int32_t item = Register(1, 7, price);
    EXPECT_EQ(auction_->Catalog()->GetItemData(item)->Increment(), increment) << price;
  }
}

TEST_P(RegisterItemTest, TheClosingTimeIsDaysToRunAfterListing) {
  // Zero and negative days are accepted. With 0 the item closes at the very moment it is listed,
  // and with -2 it is closed from the start.
  const int32_t now = Register(1, 7, 10, 0);
  const int32_t past = Register(1, 7, 10, -2);
  EXPECT_NE(now, past);  // two registrations, two numbers
  std::shared_ptr<Catalog> catalog = auction_->Catalog();
  EXPECT_EQ(catalog->GetItemData(now)->Closes(), At(2026, 12, 22, 10));
  // An item whose closing time equals the present still counts as open; it is closed only once the
  // clock has moved past that time, as the last check shows.
  EXPECT_FALSE(catalog->GetItemData(now)->IsClosed());
  EXPECT_EQ(catalog->GetItemData(past)->Closes(), At(2026, 12, 20, 10));
  EXPECT_TRUE(catalog->GetItemData(past)->IsClosed());
  clock_->Advance(1);
  EXPECT_TRUE(catalog->GetItemData(now)->IsClosed());
}

// A clock that moves on by a second at every reading.
class TickingClock : public automation::Clock {
 public:
  explicit TickingClock(automation::Date start) : now_(start) {}
  automation::Date Now() override {
    // The reading is returned before the step is added, so the first call yields the starting time
    // itself. Dates count in days, which makes one second 1/86400.
    const automation::Date now = now_;
    now_.days += 1.0 / 86400;
    return now;
  }
  void SleepUntil(automation::Date until) override { now_ = until; }

 private:
  automation::Date now_;
};

TEST_P(RegisterItemTest, ClosesIsDaysToRunAfterListedWhileTheClockTicks) {
  automation::SetClock(std::make_shared<TickingClock>(At(2027, 3, 3, 10, 15, 30)));
  const int32_t item = Register(1, 7, 10, 7);
  automation::SetClock(clock_);
  std::shared_ptr<data::Recordset> rs =
      std::dynamic_pointer_cast<data::Recordset>(auction_->Catalog()->GetItem(item));
  // Listed is read back from the row instead of being assumed, so the test does not depend on how
  // often the clock was read before. Had Closes used a reading of its own, it would be a second
  // more than seven days later.
  const automation::Date listed = automation::ToDate(Value(*rs, u"Listed"));
  EXPECT_EQ(automation::ToDate(Value(*rs, u"Closes")), AddDays(listed, 7));
}

TEST_P(RegisterItemTest, UnknownContactsAndTypesAreRefusedWithNothingWritten) {
  struct Case {
    int32_t contact, type;
    int32_t number;
    const char16_t* description;
  } cases[] = {
      {40, 99, 10001, u"The Contact that was specified is inValid."},  // the contact comes first
      {40, 7, 10001, u"The Contact that was specified is inValid."},
      {1, 99, 10002, u"The AuctionType that was specified is inValid."},
      {4, 0, 10002, u"The AuctionType that was specified is inValid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contact);
    // A new recorder for each case keeps the statement counts apart.
    data::StatementRecorder trace;
    try {
      Register(c.contact, c.type, 10);
      ADD_FAILURE() << "registered";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.description(), c.description);
      EXPECT_EQ(e.source(), u"Vendaro.Catalog");
    }
    // An unknown type: BEGIN, the lock on PostgreSQL, the read, ROLLBACK.
    const size_t type_check = GetParam() == data::testing::TestEngine::SQLite ? 4 : 5;
    // An unknown contact is refused after its own read, before any transaction begins, hence one
    // statement. For an unknown type, that contact read is the first of the four on SQLite and of
    // the five on PostgreSQL.
    EXPECT_EQ(trace.statements().size(), c.number == 10001 ? 1u : type_check);
    if (c.number == 10002) {
      // Nothing in RegisterItem asks for this rollback: the error leaves the scope of the
      // Transaction before Commit is reached, and that ends it.
      EXPECT_EQ(trace.statements().back(), u"ROLLBACK");
    }
  }
  EXPECT_EQ(Items(), "5");
  // A closed account may still list: only bidding checks it.
  EXPECT_EQ(Register(4, 7, 10), 6);
}

// The site deletes a type only while nothing is in it, in one conditional
// statement. One sent while an item is being registered in the type, after
// the type was found and before the row is written, must wait and then find
// the item, never leave it without its type.
TEST_P(RegisterItemTest, ADeleteOfTheTypeMeanwhileLeavesNoItemWithoutIt) {
  db().Exec("INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (90, 0, 'Brief')");
  std::thread deleter;
  std::promise<std::string> deleted;  // its error, if any
  std::future<std::string> outcome = deleted.get_future();
  // The sink runs on the registering thread, which at that point holds the lock the delete is
  // waiting for. The wait inside it must therefore have a time limit: waiting for the delete to
  // finish would block both threads for good.
  data::SetStatementSink([&](const data::TracedStatement& s) {
    // Only the first INSERT starts the delete. The row for type 90 was inserted before the sink
    // was set, so it cannot trigger it, and a second assignment to a joinable thread would end the
    // program.
    if (deleter.joinable() || !s.sql.starts_with(u"INSERT INTO ")) return;
    deleter = std::thread([&] {
      // An exception that leaves a thread function ends the program, so the error is carried out
      // as text through the promise.
      std::string error;
      try {
        db().Exec(
            "DELETE FROM AuctionTypes WHERE CatID=90 AND NOT EXISTS (SELECT 1 FROM AuctionItems "
            "WHERE CatID=90) AND NOT EXISTS (SELECT 1 FROM AuctionTypes WHERE CatIDP=90)");
      } catch (const std::exception& e) {
        error = e.what();
      }
      deleted.set_value(error);
    });
    // Time to finish, unless a lock holds it back until the row is in.
    outcome.wait_for(std::chrono::milliseconds(500));
  });
  int32_t number = 0;
  // An error is noted instead of being let through, because the deleter must still be joined:
  // destroying a joinable std::thread terminates the program.
  try {
    Register(1, 90, 10);
  } catch (const automation::Error& e) {
    number = e.number();
  }
  // The sink refers to local variables of this test, so it has to be removed before they go out of
  // scope.
  data::SetStatementSink({});
  // Proves that the delete was really started during the registration; otherwise the checks below
  // would pass without any race.
  ASSERT_TRUE(deleter.joinable());
  deleter.join();
  // The delete must end without an error, having waited and then matched no row because the item
  // now exists. Item and type are therefore both still there.
  EXPECT_EQ(outcome.get(), "");
  EXPECT_EQ(number, 0);
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionItems WHERE CatID=90"), "1");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionTypes WHERE CatID=90"), "1");
}

// Items that hold extreme amounts (stored before they were refused, or by
// another program) still list, and each still shows its prices and next bid:
// one such item must not break a listing for everyone.
TEST_P(CatalogTest, ListingsShowItemsThatHoldExtremeAmounts) {
  db().Exec(
      "UPDATE AuctionItems SET CurrentPrice = 922337203685477, NumberOfBids = 1, Increment = 100 "
      "WHERE ItemID = 1;"
      "UPDATE AuctionItems SET Price = 1e300 WHERE ItemID = 2;"
      "UPDATE AuctionItems SET Price = 1e15, Reserve = -1e300 WHERE ItemID = 3");
  // PostgreSQL reads these texts as floating-point values; SQLite would keep them as plain text.
  // Item 4 has no expected amount below: it need only answer without raising.
  if (GetParam() == data::testing::TestEngine::PostgreSQL)
    db().Exec("UPDATE AuctionItems SET Price = 'NaN', Increment = 'Infinity' WHERE ItemID = 4");
  std::shared_ptr<Catalog> catalog = auction_->Catalog();
  auto rs = std::dynamic_pointer_cast<data::Recordset>(catalog->GetFeaturedItems());
  std::map<int32_t, double> next;
  for (; !rs->Eof(); rs->MoveNext()) {
    const int32_t id = automation::ToLong(Value(*rs, u"ItemID"));
    SCOPED_TRACE(id);
    std::shared_ptr<Item> item = catalog->GetItemData(id);
    ASSERT_TRUE(item);
    // The results are dropped on purpose: these two calls only have to return without an error.
    item->HasReserve();
    item->Price();
    next[id] = item->NextBidAmount();
  }
  // Checked before the lookups below, because operator[] on a map adds a missing key instead of
  // failing.
  ASSERT_EQ(next.size(), 5u);
  EXPECT_EQ(next[1], 922337203685577.0);  // beyond Currency: the Double sum
  EXPECT_EQ(next[2], 1e300);
  EXPECT_EQ(next[3], 1e15);
}

// Amounts a bid could never be compared with or an increment added to are
// refused before anything is written; the largest that takes one is stored.
TEST_P(RegisterItemTest, RefusesAPriceOrReserveOutOfTheRangeOfAmounts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each pair is a price and a reserve. The limit follows from Currency, which ends at
  // 922,337,203,685,477.5807: at this size the increment is 100, so 922337203685377.6 would reach
  // 477.6 at the end and not fit, while 377.5 reaches 477.5 and does.
  const std::pair<double, double> refused[] = {{1e15, 0},  {1e308, 0}, {inf, 0},
                                               {-inf, 0},  {nan, 0},   {922337203685377.6, 0},
                                               {10, 1e15}, {10, nan},  {10, -inf}};
  for (auto [price, reserve] : refused) {
    SCOPED_TRACE(std::to_string(price) + " " + std::to_string(reserve));
    // Stays empty if nothing is raised, so a registration that wrongly succeeds fails the
    // comparison below.
    std::string description;
    try {
      auction_->Catalog()->RegisterItem(1, 7, u"Lamp", u"", price, reserve, 7, 1);
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), internal::kInvalidAmount);
      description = automation::ToUtf8(e.description());
    }
    // A reserve of 0 marks the cases where the price is at fault. NaN compares unequal to 0, so
    // that reserve is correctly expected under ReservePrice.
    EXPECT_EQ(description, std::string("The ") + (reserve == 0 ? "Price" : "ReservePrice") +
                               " that was specified is inValid: it must be a finite amount below "
                               "922,337,203,685,377.");
  }
  EXPECT_EQ(Items(), "5");
  // A large negative reserve is within range and is stored. With no bids yet, the next bid is the
  // starting price itself, without the increment.
  const int32_t top =
      auction_->Catalog()->RegisterItem(1, 7, u"Lamp", u"", 922337203685377.5, -5e14, 7, 1);
  EXPECT_EQ(auction_->Catalog()->GetItemData(top)->NextBidAmount(), 922337203685377.5);
}

// A clock near the end of the calendar would close the item beyond it: the
// registration raises and writes nothing.
TEST_P(RegisterItemTest, ClosingBeyondTheCalendarRaisesAndWritesNothing) {
  clock_->Set(At(9999, 12, 30, 10));
  // Seven days after 30 December 9999 lies past the last date there is. The error comes while the
  // closing date is worked out, before the row is sent, so the next registration still gets number
  // 6.
  EXPECT_EQ(RaisedNumber([&] { Register(1, 7, 10, 7); }), automation::kOverflow);
  EXPECT_EQ(Items(), "5");
  EXPECT_EQ(Register(1, 7, 10, 1), 6);
}

TEST_P(RegisterItemTest, FailuresPassThroughAndAnUnconfiguredCatalogRefuses) {
  Catalog catalog;
  EXPECT_EQ(RaisedNumber([&] { catalog.RegisterItem(1, 7, u"Lamp", u"", 10, 0, 7, 1); }),
            internal::kNotConfigured);
  // RegisterItem inserts through the Items view, while the contact and the type are read from
  // their own tables. Dropping the view makes the insert the step that fails.
  db().Exec("DROP VIEW Items");
  EXPECT_EQ(RaisedNumber([&] { Register(1, 7, 10); }), data::kStatementFailed);
  auction_->Configure(u"");
  EXPECT_EQ(RaisedNumber([&] { Register(1, 7, 10); }), data::kBadDataSource);
  EXPECT_EQ(Items(), "5");
}

TEST(CatalogIncrementTest, IncrementFollowsThePriceBandsInCurrencyUnits) {
  // No gateway is needed: the increment depends on the price alone.
  Catalog catalog;
  const double inf = std::numeric_limits<double>::infinity();
  // Amounts are compared in steps of 0.0001. So 49.9999 is one step below 50 and gives 1, while
  // the sum near 49.97 misses 50 only by rounding and counts as 50. Infinities fall in the
  // outermost bands, and NaN in the first.
  const std::pair<double, double> cases[] = {
      {0, 1},
      {-10, 1},
      {49.99, 1},
      {49.9999, 1},
      {50, 5},
      {249.99, 5},
      {250, 10},
      {999.99, 10},
      {1000, 50},
      {4999.99, 50},
      {5000, 100},
      {1000000, 100},
      {1e300, 100},
      {-1e300, 1},
      {inf, 100},
      {-inf, 1},
      {std::nan(""), 1},
      // Sums that fall one unit in the last place short of the bound.
      {49.97 + 0.01 + 0.01 + 0.01, 5},
      {249.97 + 0.01 + 0.01 + 0.01, 10}};
  for (auto [price, increment] : cases) EXPECT_EQ(catalog.GetIncrement(price), increment) << price;
}

// Runs each TEST_P of the fixture once per engine. The price band test is a plain TEST and runs
// once, since it touches no database.
INSTANTIATE_TEST_SUITE_P(Engines, CatalogTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);
// Each fixture needs its own instantiation; the one above does not cover the registration tests.
INSTANTIATE_TEST_SUITE_P(Engines, RegisterItemTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
