// Item: the snapshot Configure takes (from free-standing one-row recordsets,
// so that Nulls and odd values can be given), the values derived from it at a
// fixed clock, and, on both engines over the sample data, the category names,
// the seller's contact and GetItemData. Bids and ProcessBids are checked
// against a Bidding that records what it is asked.
#include "Auction/Item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/internal/Errors.h"
#include "Auction/testing/TestAuction.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"

namespace vendaro {
namespace {

using automation::Date;
using automation::Variant;
using automation::testing::At;
using automation::testing::RaisedNumber;
using data::testing::Assign;
using data::testing::Value;

// One field of the test row: the type it is appended with and the value it holds unless a change
// names it.
struct Column {
  std::u16string name;
  int32_t type;
  Variant value;
};

// One row holding the columns Configure reads (plus Days, which it does not),
// with `changes` applied by name and the column `omit` left out.
std::shared_ptr<data::Recordset> ItemRow(
    const std::vector<std::pair<std::u16string, Variant>>& changes = {},
    const std::u16string& omit = u"") {
  // Gives an item without bids or reserve that closes seven days after the fixture's clock.
  // CurrentPrice is spelled with a capital here while Configure asks for currentPrice, so these
  // tests also rely on field lookup ignoring case.
  std::vector<Column> columns = {
      {u"ItemID", data::adInteger, int32_t{7}},
      {u"ContactID", data::adInteger, int32_t{1}},
      {u"Name", data::adVarWChar, u"Lamp"},
      {u"Description", data::adVarWChar, u"Brass"},
      {u"CatID", data::adInteger, int32_t{7}},
      {u"Price", data::adDouble, 10.0},
      {u"CurrentPrice", data::adDouble, 0.0},
      {u"NumberOfBids", data::adInteger, int32_t{0}},
      {u"Increment", data::adDouble, 1.0},
      {u"Reserve", data::adDouble, 0.0},
      {u"Days", data::adInteger, int32_t{7}},
      {u"Quantity", data::adInteger, int32_t{1}},
      {u"Listed", data::adDate, At(2026, 12, 22, 10)},
      {u"Closes", data::adDate, At(2026, 12, 29, 10)},
  };
  // Needs no connection: the fields are defined by hand on a client-side recordset, and they have
  // to be appended before Open.
  auto rs = data::Recordset::Create();
  rs->SetCursorLocation(data::adUseClient);
  rs->SetLockType(data::adLockBatchOptimistic);
  // Each field is nullable, so that a test can put Null into a column that Configure refuses to
  // read as Null.
  for (const Column& c : columns)
    if (c.name != omit) rs->Fields()->Append(c.name, c.type, -1, data::adFldIsNullable);
  rs->Open();
  rs->AddNew();
  for (const Column& c : columns) {
    if (c.name == omit) continue;
    Variant value = c.value;
    // Names are matched exactly, case included. A change that names no column here is ignored, and
    // the last of several changes to one column wins.
    for (const auto& [name, changed] : changes)
      if (name == c.name) value = changed;
    Assign(*rs, c.name, value);
  }
  // Still positioned on the added row, which is the row Configure reads.
  return rs;
}

// Passes no gateway, which is enough for answers that come from the snapshot; Contact, Bids,
// ProcessBids and the category names would raise on such an item.
std::shared_ptr<Item> Configured(const std::shared_ptr<data::Recordset>& row) {
  auto item = std::make_shared<Item>();
  EXPECT_TRUE(item->Configure(nullptr, row));
  return item;
}

// Runs each test at 10:00 on 22 December 2026, so that answers about closing don't depend on the
// day the tests run.
class ItemClockTest : public ::testing::Test {
 protected:
  void SetUp() override { automation::SetClock(clock_); }
  // Takes the fixed clock away again, so that it doesn't carry over into later tests.
  void TearDown() override { automation::SetClock(nullptr); }
  std::shared_ptr<automation::FixedClock> clock_ =
      std::make_shared<automation::FixedClock>(At(2026, 12, 22, 10));
};

TEST_F(ItemClockTest, ConfigureCopiesTheRow) {
  auto item = std::make_shared<Item>();
  EXPECT_FALSE(item->Okay());
  // The category is given as text here and as a number in the default row; AuctionTypeID has to
  // give 7 for both.
  auto row = ItemRow({{u"CatID", u"7"}, {u"Quantity", int32_t{3}}, {u"Reserve", 12.5}});
  EXPECT_TRUE(item->Configure(nullptr, row));
  EXPECT_TRUE(item->Okay());
  EXPECT_EQ(item->ID(), 7);
  EXPECT_EQ(item->Name(), u"Lamp");
  EXPECT_EQ(item->Description(), u"Brass");
  EXPECT_EQ(item->AuctionTypeID(), 7);
  EXPECT_EQ(item->StartPrice(), 10.0);
  EXPECT_EQ(item->Increment(), 1.0);
  EXPECT_EQ(item->Reserve(), 12.5);
  EXPECT_TRUE(item->HasReserve());
  EXPECT_EQ(item->Quantity(), 3);
  EXPECT_EQ(item->Closes(), At(2026, 12, 29, 10));
  // Closes lies exactly seven days after the clock, which leaves no minutes over.
  EXPECT_EQ(item->TimeToClose(), u"7 days, 0 mins");
  EXPECT_FALSE(item->IsClosed());
  // The recordset is the caller's: not moved, not closed.
  EXPECT_EQ(row->State(), data::adStateOpen);
  EXPECT_FALSE(row->Eof());
  // A snapshot: the row changing afterwards changes nothing.
  Assign(*row, u"Name", u"Vase");
  EXPECT_EQ(item->Name(), u"Lamp");
}

TEST_F(ItemClockTest, PriceAndNextBidFollowTheAcceptedBids) {
  // The third and fourth cases check the count and the rounding. In the last, three Double terms
  // make up 49.99 before an increment of 0.01, and the next bid must still come out as exactly 50.
  struct Case {
    int32_t bids;
    double start, current, increment;
    double price, next;
  } cases[] = {
      {0, 10, 0, 1, 10, 10},
      {3, 10, 25, 1, 25, 26},
      {-1, 10, 25, 1, 25, 26},       // any count but 0 means bids
      {1, 0.1, 0.1, 0.2, 0.1, 0.3},  // a Double sum would be 0.30000000000000004
      {2, 45, 49.97 + 0.01 + 0.01, 0.01, 49.97 + 0.01 + 0.01, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bids);
    auto item = Configured(ItemRow({{u"NumberOfBids", c.bids},
                                    {u"Price", c.start},
                                    {u"CurrentPrice", c.current},
                                    {u"Increment", c.increment}}));
    EXPECT_EQ(item->HasBids(), c.bids != 0);
    EXPECT_EQ(item->NumBids(), c.bids);
    // Compared exactly: Price hands back the stored Double unrounded, while NextBidAmount has to
    // land on the Double nearest the money sum.
    EXPECT_EQ(item->Price(), c.price);
    EXPECT_EQ(item->NextBidAmount(), c.next);
  }
  // Beyond Currency the Double sum, so that a listing that shows the item
  // still works; not a number stays so.
  auto extreme = Configured(ItemRow({{u"NumberOfBids", int32_t{1}}, {u"CurrentPrice", 1e300}}));
  // The increment of 1 is too small to change a Double of this size, so the sum equals the current
  // price.
  EXPECT_EQ(extreme->NextBidAmount(), 1e300);
  // The current price still fits Currency, whose top is 922337203685477.5807, but adding 100
  // passes it, so the result has to come from the Double sum.
  auto top = Configured(ItemRow({{u"NumberOfBids", int32_t{1}},
                                 {u"CurrentPrice", 922337203685477.0},
                                 {u"Increment", 100.0}}));
  EXPECT_EQ(top->NextBidAmount(), 922337203685577.0);
  auto unpriced =
      Configured(ItemRow({{u"NumberOfBids", int32_t{1}},
                          {u"CurrentPrice", std::numeric_limits<double>::quiet_NaN()}}));
  EXPECT_TRUE(std::isnan(unpriced->NextBidAmount()));
}

TEST_F(ItemClockTest, ReserveCountsUnlessItIsZero) {
  // Currency keeps four decimals, so 0.00001 rounds to zero and counts as no reserve, while 0.01
  // does count. A negative reserve counts as well, since the test is for zero and not for sign.
  const std::pair<double, bool> cases[] = {{0, false}, {0.01, true}, {-1, true}, {0.00001, false}};
  for (auto [reserve, has] : cases)
    EXPECT_EQ(Configured(ItemRow({{u"Reserve", reserve}}))->HasReserve(), has) << reserve;
}

TEST_F(ItemClockTest, ClosedOnceTheClockPassesTheClosingSecond) {
  auto item = Configured(ItemRow({{u"Closes", At(2026, 12, 22, 10)}}));
  EXPECT_FALSE(item->IsClosed());  // the very second named
  EXPECT_EQ(item->TimeToClose(), u"0 mins");
  // Half a second later the clock is still within the closing second, so no second boundary has
  // been passed.
  clock_->Advance(0.5);
  EXPECT_FALSE(item->IsClosed());
  clock_->Advance(0.5);
  // The second half step reaches 10:00:01, one boundary past closing. The text still says 0 mins,
  // because no minute boundary has been crossed yet.
  EXPECT_TRUE(item->IsClosed());
  EXPECT_EQ(item->TimeToClose(), u"0 mins");
  clock_->Set(At(2026, 12, 22, 9, 55));
  EXPECT_FALSE(item->IsClosed());
  EXPECT_EQ(item->TimeToClose(), u"5 mins");  // computed afresh on each read
  clock_->Set(At(2026, 12, 22, 11));
  // An hour past closing the time left is given as negative minutes, not as hours and not held at
  // zero.
  EXPECT_EQ(item->TimeToClose(), u"-60 mins");
}

TEST_F(ItemClockTest, ConfigureFailsOnNullsMissingColumnsAndNoRow) {
  // The columns Configure can't do without. Days is missing from the list because Configure
  // doesn't read it, and the optional rule columns because a row may lack them.
  const std::u16string columns[] = {u"ItemID",      u"ContactID", u"Name",         u"CatID",
                                    u"Description", u"Price",     u"CurrentPrice", u"Increment",
                                    u"Reserve",     u"Listed",    u"Closes",       u"Quantity",
                                    u"NumberOfBids"};
  for (const std::u16string& column : columns) {
    SCOPED_TRACE(automation::ToUtf8(column));
    Item fresh;
    // A Null in a required column raises instead of reading as zero or empty text, and the item
    // stays unconfigured.
    EXPECT_EQ(RaisedNumber([&] {
                fresh.Configure(nullptr, ItemRow({{column, automation::Null}}));
              }),
              automation::kInvalidUseOfNull);
    EXPECT_FALSE(fresh.Okay());
    // A column that is absent altogether gives a different error from one that holds Null.
    EXPECT_EQ(RaisedNumber([&] { fresh.Configure(nullptr, ItemRow({}, column)); }),
              data::kFieldNotFound);
  }
  // Members read before the failing column hold the new values; the flag stays.
  auto item = Configured(ItemRow());
  // 40000 doesn't fit the 16-bit quantity, whose top is 32767. Quantity is read after the number,
  // name and price, so those three already hold the new row's values when the error is raised.
  EXPECT_EQ(RaisedNumber([&] {
              item->Configure(nullptr, ItemRow({{u"ItemID", int32_t{8}},
                                                {u"Name", u"Vase"},
                                                {u"Price", 99.0},
                                                {u"Quantity", int32_t{40000}}}));
            }),
            automation::kOverflow);
  EXPECT_EQ(item->ID(), 8);
  EXPECT_EQ(item->Name(), u"Vase");
  EXPECT_EQ(item->StartPrice(), 99.0);
  // Still the quantity from the first, successful Configure.
  EXPECT_EQ(item->Quantity(), 1);
  EXPECT_TRUE(item->Okay());
  // Half-way values round to even.
  EXPECT_EQ(Configured(ItemRow({{u"Quantity", 2.5}, {u"ItemID", 3.5}}))->Quantity(), 2);
  EXPECT_EQ(Configured(ItemRow({{u"ItemID", 3.5}}))->ID(), 4);

  // Moving past the one row leaves an open recordset with nothing to read, which has to fail
  // differently from having no recordset at all.
  auto past_the_end = ItemRow();
  past_the_end->MoveNext();
  EXPECT_EQ(RaisedNumber([&] { Item().Configure(nullptr, past_the_end); }), data::kNoCurrentRow);
  EXPECT_EQ(RaisedNumber([&] { Item().Configure(nullptr, nullptr); }), automation::kObjectRequired);
}

TEST_F(ItemClockTest, AnUnconfiguredItemAnswersZerosAndRefusesTheDatabase) {
  Item item;
  EXPECT_FALSE(item.Okay());
  EXPECT_EQ(item.ID(), 0);
  EXPECT_EQ(item.Name(), u"");
  EXPECT_FALSE(item.HasBids());
  EXPECT_EQ(item.Price(), 0.0);
  EXPECT_EQ(item.NextBidAmount(), 0.0);
  EXPECT_EQ(item.Closes(), Date{});
  EXPECT_TRUE(item.IsClosed());  // the zero date lies in the past
  // The category text is still empty and can't be read as a number.
  EXPECT_EQ(RaisedNumber([&] { item.AuctionTypeID(); }), automation::kTypeMismatch);
  // The category names also report the missing gateway, not the type mismatch above, because
  // AuctionTypeName checks the gateway before it converts the category.
  const std::function<void()> needs_gateway[] = {
      [&] { item.AuctionTypeName(true); }, [&] { item.AuctionTypeName(false); },
      [&] { item.Contact(); }, [&] { item.Bids(); }, [&] { item.ProcessBids(); }};
  for (const auto& call : needs_gateway) EXPECT_EQ(RaisedNumber(call), internal::kNotConfigured);
}

// A Bidding that records the calls Item delegates to it.
class RecordingBidding : public Bidding {
 public:
  automation::ObjectRef GetBidsForItem(int32_t ItemID, bool UseCursors, bool UseView) override {
    // The arguments are kept in call order, so a test can compare the whole sequence at once.
    calls.push_back({u"GetBidsForItem", ItemID, UseCursors, UseView});
    return result;
  }
  int32_t ProcessBids(int32_t ItemID) override {
    // ProcessBids has no flags; false stands in for both so that the two members can share one
    // record type.
    calls.push_back({u"ProcessBids", ItemID, false, false});
    // An arbitrary value that the test looks for in Item's answer, to show that the result is
    // passed through.
    return 42;
  }
  // The defaulted comparison goes field by field and lets whole vectors of calls be compared.
  struct Call {
    std::u16string member;
    int32_t item;
    bool use_cursors, use_view;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // Made once, so that a test can check that Item returns this very object and not a copy.
  automation::ObjectRef result = data::Recordset::Create();
};

// Replaces Bidding and nothing else; each call returns the same recorder, so the calls made
// through an item collect in one place.
class RecordingGateway : public Auction {
 public:
  std::shared_ptr<vendaro::Bidding> Bidding() override { return bidding; }
  std::shared_ptr<RecordingBidding> bidding = std::make_shared<RecordingBidding>();
};

TEST_F(ItemClockTest, BidsAndSettlementAreTheBiddingObjectsOwn) {
  auto gateway = std::make_shared<RecordingGateway>();
  Item item;
  item.Configure(gateway, ItemRow());
  // Compares references: the recordset must be the one Bidding returned.
  EXPECT_EQ(item.Bids(), gateway->bidding->result);
  EXPECT_EQ(item.ProcessBids(), 42);
  // 7 is the ItemID of the default row, and both flags of GetBidsForItem must arrive as true.
  EXPECT_EQ(gateway->bidding->calls,
            (std::vector<RecordingBidding::Call>{{u"GetBidsForItem", 7, true, true},
                                                 {u"ProcessBids", 7, false, false}}));
}

// Reads items through the catalog from the sample data, so the gateway, the queries and Configure
// are exercised together.
class ItemTest : public testing::AuctionTest {
 protected:
  std::shared_ptr<Item> ItemData(int32_t id) { return auction_->Catalog()->GetItemData(id); }
};

TEST_P(ItemTest, GetItemDataGivesAConfiguredItemOrNone) {
  data::StatementRecorder trace;
  // An item number without a row gives a null pointer after one query, not an unconfigured item.
  EXPECT_EQ(ItemData(40), nullptr);
  EXPECT_EQ(trace.statements(),
            std::vector<std::u16string>{u"SELECT * FROM AuctionItems  WHERE ItemID=40"});
  std::shared_ptr<Item> item = ItemData(1);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->Okay());
  EXPECT_EQ(item->ID(), 1);
  EXPECT_EQ(item->Name(), u"Brass desk lamp");
  EXPECT_EQ(item->NumBids(), 2);
  // With two accepted bids the price is the current 47 and not the start price of 45, and the next
  // bid is one increment of 1 above it.
  EXPECT_EQ(item->Price(), 47.0);
  EXPECT_EQ(item->NextBidAmount(), 48.0);
  EXPECT_EQ(item->StartPrice(), 45.0);
  EXPECT_EQ(item->Closes(), At(2030, 12, 20, 9));
  EXPECT_FALSE(item->IsClosed());
  EXPECT_TRUE(ItemData(4)->IsClosed());
  EXPECT_TRUE(ItemData(2)->HasReserve());
  EXPECT_EQ(ItemData(5)->Quantity(), 2);
}

TEST_P(ItemTest, CategoryNamesAreWalkedOnceFromTheTopDown) {
  std::shared_ptr<Item> lamp = ItemData(1);  // in Lamps, under Lighting, under Home
  // Recording starts after the item is loaded, so the statements seen are those of the walk alone.
  data::StatementRecorder trace;
  EXPECT_EQ(lamp->AuctionTypeName(false), u"Lamps");  // the walk still runs in full
  EXPECT_EQ(trace.statements(), (std::vector<std::u16string>{
                                    u"SELECT * FROM AuctionTypes WHERE CatID=7 ORDER By Name",
                                    u"SELECT * FROM AuctionTypes WHERE CatID=6 ORDER By Name",
                                    u"SELECT * FROM AuctionTypes WHERE CatID=5 ORDER By Name"}));
  EXPECT_EQ(lamp->AuctionTypeName(true), u"Home : Lighting : Lamps");
  EXPECT_EQ(trace.statements().size(), 3u);  // no query after the first read
  // Read by name without an argument, the property falls back to the long name.
  EXPECT_EQ(automation::ToString(automation::GetProperty(*lamp, u"AuctionTypeName")),
            u"Home : Lighting : Lamps");

  // A parent missing part-way: the long name stops at the last one found.
  db().Exec("UPDATE AuctionTypes SET CatIDP=77 WHERE CatID=6");
  // Asks a new item, since the lamp keeps the names it has already loaded. Type 6 is still found;
  // its new parent 77 is not.
  EXPECT_EQ(ItemData(5)->AuctionTypeName(true), u"Lighting : Lamps");
  // A top-level type: the long name is the short name.
  db().Exec("INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (9, 0, 'Toys')");
  db().Exec("UPDATE AuctionItems SET CatID=9 WHERE ItemID=4");
  // A parent of 0 marks the top of the tree, so the walk ends after the first query.
  EXPECT_EQ(ItemData(4)->AuctionTypeName(true), u"Toys");
  // No such type: both names empty, and no query on later reads.
  db().Exec("UPDATE AuctionItems SET CatID=99 WHERE ItemID=4");
  std::shared_ptr<Item> orphan = ItemData(4);
  // Finding no type isn't an error, and the empty result is remembered like any other.
  EXPECT_EQ(orphan->AuctionTypeName(true), u"");
  trace.Clear();
  EXPECT_EQ(orphan->AuctionTypeName(false), u"");
  EXPECT_TRUE(trace.statements().empty());
}

TEST_P(ItemTest, LoopingParentLinksRaiseAndLeaveTheNamesToLoadAgain) {
  std::shared_ptr<Item> coupe = ItemData(3);  // in Classic, under Coupes, under Cars
  db().Exec("UPDATE AuctionTypes SET CatIDP=4 WHERE CatID=1");
  // The changed link closes a ring through the item's own type. Without the record of types
  // already seen, the walk would never end.
  EXPECT_EQ(RaisedNumber([&] { coupe->AuctionTypeName(true); }), internal::kAuctionTypeCycle);
  db().Exec("UPDATE AuctionTypes SET CatIDP=3 WHERE CatID=3");  // its own parent
  // The same item object is asked again: the failed walk stored nothing, so this read queries the
  // tree anew and meets the next loop. Asking for the short name fails too, because it needs the
  // full walk.
  EXPECT_EQ(RaisedNumber([&] { coupe->AuctionTypeName(false); }), internal::kAuctionTypeCycle);
  db().Exec("UPDATE AuctionTypes SET CatIDP=0 WHERE CatID IN (1, 3)");
  // With the links mended the same object loads its names; the type whose parent is now 0 becomes
  // the top of the long name.
  EXPECT_EQ(coupe->AuctionTypeName(true), u"Coupes : Classic");
}

TEST_P(ItemTest, ContactIsTheSellersRowReadAfresh) {
  std::shared_ptr<Item> coupe = ItemData(3);
  data::StatementRecorder trace;
  // Contact returns a general object reference, which has to be cast before its fields can be
  // read.
  auto seller = std::dynamic_pointer_cast<data::Recordset>(coupe->Contact());
  EXPECT_EQ(trace.statements(),
            std::vector<std::u16string>{u"select * FROM Contacts WHERE ContactID=3"});
  EXPECT_EQ(automation::ToString(Value(*seller, u"Email")), u"pat.o'brien@example.com");
  db().Exec("DELETE FROM Contacts WHERE ContactID=3");
  seller = std::dynamic_pointer_cast<data::Recordset>(coupe->Contact());
  // A seller whose row is gone gives an empty recordset, not a null reference or an error.
  EXPECT_TRUE(seller->Bof() && seller->Eof());
}

// Runs each ItemTest case once per engine, so the expected SQL and values must hold on both.
INSTANTIATE_TEST_SUITE_P(Engines, ItemTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
