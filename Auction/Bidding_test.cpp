// Bid placement, acceptance, listing, cancellation and settlement on both
// engines, with a fixed clock; statements are checked through the trace.
#include "Auction/Bidding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "Auction/Auction.h"
#include "Auction/Catalog.h"
#include "Auction/Item.h"
#include "Auction/internal/Errors.h"
#include "Auction/internal/Money.h"
#include "Auction/internal/Queries.h"
#include "Auction/testing/BiddingFixture.h"
#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"

namespace vendaro {
namespace {

using automation::ObjectRef;
using automation::Variant;
using automation::testing::At;
using automation::testing::RaisedNumber;
using data::testing::TestEngine;
using data::testing::Value;
using testing::BiddingFixture;
using testing::ItemSpec;

// Tests set up rows with AddItem and AddBid, act through bidding(), and read the outcome back with
// ItemNumber, BidColumn or plain SQL rather than from the object under test. Where the number or
// order of statements matters, a StatementRecorder is created just before the call, so the set-up
// does not appear in its list. Each test runs once per engine, with GetParam() naming the engine.
class BiddingTest : public BiddingFixture {
 protected:
  // SQLite takes its write lock at BEGIN IMMEDIATE instead of at the first write, so two writers
  // cannot both start as readers and then collide. PostgreSQL locks rows as they are updated and
  // needs only a plain BEGIN. Traces that include a transaction have to expect the engine's own
  // text.
  std::u16string Begin() const {
    return GetParam() == TestEngine::SQLite ? u"BEGIN IMMEDIATE" : u"BEGIN";
  }
  // Places a bid through MakeBid and checks that it was stored.
  int32_t Place(int32_t item, int32_t contact, double amount) {
    // A refused bid returns 0 and leaves its reason in problem, which is printed on failure. The
    // check is an EXPECT because a function that returns a value cannot use ASSERT, so after a
    // refusal the test runs on with bid number 0.
    Variant problem;
    int32_t bid = bidding().MakeBid(item, contact, amount, problem);
    EXPECT_NE(bid, 0) << automation::ToUtf8(automation::ToString(problem));
    return bid;
  }
};

// Contacts: 1 the seller, 2 and 3 bidders, 4 a closed account; 77 has no row.
TEST_P(BiddingTest, MakeBidRefusesByTheFirstRuleThatFails) {
  // The fixture's clock stands at 10:00:00 on 2026-12-22, so the second item closed one second
  // ago. The third has an accepted bid of 25 and therefore asks for 25 + 1 = 26, while the open
  // one without bids asks for its starting price of 10.
  const int32_t open = AddItem({});
  const int32_t closed = AddItem({.closes = "2026-12-22 09:59:59"});
  const int32_t accepted = AddItem({.current = 25, .bids = 1});
  // Several rows break more than one rule on purpose, and the expected text shows which rule is
  // tested first. For example, contact 1 bidding 1 on the closed item is the seller, is too late
  // and is below 10, yet only the seller text may come back.
  struct Case {
    int32_t item;
    int32_t contact;
    double amount;
    const char16_t* problem;
  } cases[] = {
      {999, 2, 10, u"The Item '999' was not found."},
      {-5, 2, 10, u"The Item '-5' was not found."},
      // The own-item check comes before the closed test and the amount.
      {closed, 1, 1, u"The Contact is the same as the Bidder."},
      // The closed test comes before the bidder look-up.
      {closed, 77, 10, u"The auction has closed."},
      {open, 77, 10, u"The Contact '77' was not found."},
      {open, -3, 10, u"The Contact '-3' was not found."},
      // A closed account is refused whatever the amount.
      {open, 4, 1, u"The Contact accountis closed."},
      {open, 2, 9.99, u"The Amount Bid ($9.99) is less than the next Bid Price ($10.00)"},
      {accepted, 2, 25.5, u"The Amount Bid ($25.50) is less than the next Bid Price ($26.00)"},
      {open, 2, -1234, u"The Amount Bid (($1,234.00)) is less than the next Bid Price ($10.00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(automation::ToUtf8(c.problem));
    // Starting from 42 proves that the refusal wrote the text itself, and that a value of another
    // type is replaced.
    Variant problem(int32_t{42});
    EXPECT_EQ(bidding().MakeBid(c.item, c.contact, c.amount, problem), 0);
    EXPECT_TRUE(automation::SameValue(problem, Variant(c.problem)));
  }
  // One count after the loop covers all the cases, since a single row stored by any refusal would
  // make it non-zero.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionBids"), "0");
}

TEST_P(BiddingTest, MakeBidStoresAPlacedBidAndReturnsItsNumber) {
  const int32_t fresh = AddItem({});
  const int32_t accepted = AddItem({.current = 25, .bids = 1});
  // The amounts sit on and above the limit: 10 and 26 equal the next bid price exactly and must be
  // taken, so the comparison may refuse only what is strictly lower. Both bids on the fresh item
  // ask for 10, because the first is placed but not accepted.
  struct Case {
    int32_t item;
    double amount;
  } cases[] = {{fresh, 10}, {fresh, 10.01}, {accepted, 26}, {accepted, 1e6}};
  for (const Case& c : cases) {
    // Whatever the variable held, it holds a text afterwards.
    Variant problem{ObjectRef(auction_)};
    const int32_t bid = bidding().MakeBid(c.item, 2, c.amount, problem);
    ASSERT_NE(bid, 0) << automation::ToUtf8(automation::ToString(problem));
    EXPECT_TRUE(automation::SameValue(problem, Variant(u"")));
    // Reading the row back through GetBid checks the stored values and not just the returned
    // number. Both flags must be false, as confirming is the job of AcceptBid and marking winners
    // that of settlement.
    auto rs = internal::AsRecordset(bidding().GetBid(bid, false));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(automation::ToLong(Value(*rs, u"BidID")), bid);
    EXPECT_EQ(automation::ToLong(Value(*rs, u"ItemID")), c.item);
    EXPECT_EQ(automation::ToLong(Value(*rs, u"ContactID")), 2);
    EXPECT_EQ(automation::ToDouble(Value(*rs, u"Amount")), c.amount);
    EXPECT_TRUE(automation::SameValue(Value(*rs, u"Confirmed"), Variant(false)));
    EXPECT_TRUE(automation::SameValue(Value(*rs, u"Successful"), Variant(false)));
    // An exact time can be expected only because the clock is fixed; the bid is stamped with that
    // clock and not with the database's own time.
    EXPECT_EQ(automation::ToDate(Value(*rs, u"TimeStamp")), At(2026, 12, 22, 10, 0, 0));
  }
  // Placed bids move neither the price nor the count.
  EXPECT_EQ(ItemNumber(fresh, "NumberOfBids"), 0);
}

TEST_P(BiddingTest, MakeBidReadsTheItemAndBothContactsAndInsertsWithoutReadingTheBids) {
  const int32_t item = AddItem({});
  // Three bids by another contact are stored first, so that there is something to read if MakeBid
  // ever looked at the item's bids. The count of four statements below would then no longer hold.
  for (int i = 0; i < 3; ++i) Place(item, 3, 10);
  data::StatementRecorder trace;
  Place(item, 2, 12);
  std::vector<std::u16string> sent = trace.statements();
  ASSERT_EQ(sent.size(), 4u);
  const std::u16string id = automation::ToString(Variant(item));
  EXPECT_EQ(sent[0], u"SELECT * FROM AuctionItems  WHERE ItemID=" + id);
  EXPECT_EQ(sent[1], u"select Contacts.* FROM Contacts, AuctionItems WHERE AuctionItems.ItemID=" +
                         id + u" and Contacts.ContactID=AuctionItems.ContactID");
  EXPECT_EQ(sent[2], u"select * FROM Contacts WHERE ContactID=2");
  // The insert is compared loosely, unlike the three reads: the text is lowercased, must begin
  // with the verb, and must name the quoted table directly before its column list. Column order
  // and value formatting may change without breaking this test.
  std::string insert = automation::ToUtf8(sent[3]);
  for (char& c : insert) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(insert.rfind("insert into ", 0), 0u) << insert;
  EXPECT_NE(insert.find("\"auctionbids\" ("), std::string::npos) << insert;
}

// MakeBid reads the seller through the item's row, where the Parts' code
// read the item first and then the contact by its ContactID: both texts give
// the same columns and rows, and none for a seller without a row or a
// missing item.
TEST_P(BiddingTest, TheSellerReadThroughTheItemIsTheContactOfItsContactID) {
  // The four items cover the default seller, another contact as seller, a seller number without a
  // contact row, and an item number that does not exist.
  const int32_t items[] = {AddItem({}), AddItem({.seller = 3}), AddItem({.seller = 50}), 999};
  for (int32_t item : items) {
    SCOPED_TRACE(item);
    // A missing item gives an empty text here, which is turned into contact -1 below. No contact
    // has that number, so the direct query returns no rows, as the joined one must.
    const std::string seller =
        db().QueryText("SELECT ContactID FROM AuctionItems WHERE ItemID=" + std::to_string(item));
    auto joined = internal::AsRecordset(auction().Execute(
        internal::SelectStatement(internal::kSellerQuery, internal::SellerCondition(item), u""),
        false));
    auto direct = internal::AsRecordset(auction().Execute(
        internal::SelectStatement(
            internal::kContactsQuery,
            internal::ContactCondition(seller.empty() ? -1 : std::stoi(seller)), u""),
        false));
    // The column count is asserted before the loop because the loop indexes both recordsets by the
    // same position. Names and types are compared even when there are no rows, so callers can rely
    // on the shape of an empty result too.
    const int32_t columns = direct->Fields()->Count();
    ASSERT_EQ(joined->Fields()->Count(), columns);
    for (int32_t c = 0; c < columns; ++c) {
      EXPECT_EQ(joined->Fields()->Item(Variant(c))->Name(),
                direct->Fields()->Item(Variant(c))->Name());
      EXPECT_EQ(joined->Fields()->Item(Variant(c))->Type(),
                direct->Fields()->Item(Variant(c))->Type());
    }
    EXPECT_EQ(joined->RecordCount(), direct->RecordCount());
    // The loop stops as soon as either side runs out, so it cannot notice surplus rows by itself;
    // the record counts before it and the end-of-file check after it do that.
    for (; !direct->Eof() && !joined->Eof(); direct->MoveNext(), joined->MoveNext()) {
      for (int32_t c = 0; c < columns; ++c)
        EXPECT_TRUE(automation::SameValue(joined->Fields()->Item(Variant(c))->Value(),
                                          direct->Fields()->Item(Variant(c))->Value()));
    }
    EXPECT_EQ(joined->Eof(), direct->Eof());
  }
}

TEST_P(BiddingTest, MakeBidLeavesUnknownProblemWhenItRaises) {
  // With no contact row for seller 50 the seller query comes back empty, and reading a field from
  // it raises kNoCurrentRow. The caller gets an error instead of a refusal, and problem keeps the
  // text set before the checks began.
  const int32_t orphan = AddItem({.seller = 50});  // no contact row for the seller
  Variant problem;
  EXPECT_EQ(RaisedNumber([&] { bidding().MakeBid(orphan, 2, 10, problem); }), data::kNoCurrentRow);
  EXPECT_TRUE(automation::SameValue(problem, Variant(u"Unknown Problem.")));
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionBids"), "0");
  // A source that cannot be opened raises its own error, not "closed".
  auto unreachable = std::make_shared<Auction>();
  // The directory in this path does not exist, so the open fails before any item can be read.
  // Clearing problem first makes sure that the text checked afterwards comes from this second
  // call.
  unreachable->Configure(u"Provider=SQLite;Data Source=/nonexistent/auction.db");
  problem = Variant();
  EXPECT_EQ(RaisedNumber([&] { unreachable->Bidding()->MakeBid(orphan, 2, 10, problem); }),
            data::kCannotConnect);
  EXPECT_TRUE(automation::SameValue(problem, Variant(u"Unknown Problem.")));
}

// An accepted bid is the price the next one is computed from: an amount that
// would leave none computable is refused, and an item that already holds an
// extreme price still refuses a low bid with the amount text.
TEST_P(BiddingTest, MakeBidRefusesAmountsThatWouldLeaveNoNextBid) {
  // NaN compares false with every number, so a plain "less than the next bid" test would let it
  // through; it has to be refused by a check of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Currency ends at 922,337,203,685,477.5807. With an increment of 100, a bid of
  // 922337203685477.0 fits by itself but would leave a next bid 100 higher, past that end.
  const int32_t item = AddItem({.increment = 100});
  // This item's starting price already lies beyond Currency, so no bid on it can succeed: 5 is
  // refused as too low and 2e15 as out of range.
  const int32_t huge = AddItem({.price = 1e15});
  // The next bid here is 922337203685377 + 100 = 922337203685477, which still fits. Bidding the
  // current price again is therefore merely too low, while 922337203685477.6 is past the end of
  // Currency.
  const int32_t top = AddItem({.current = 922337203685377.0, .bids = 1, .increment = 100});
  const char16_t* out_of_range =
      u"The Amount Bid is out of the range of amounts the auction can take.";
  struct Case {
    int32_t item;
    double amount;
    const char16_t* problem;
  } cases[] = {
      {item, nan, out_of_range},
      {item, inf, out_of_range},
      {item, -inf, out_of_range},
      {item, 1e300, out_of_range},
      // Its acceptance would leave a next bid beyond Currency.
      {item, 922337203685477.0, out_of_range},
      {huge, 5,
       u"The Amount Bid ($5.00) is less than the next Bid Price ($1,000,000,000,000,000.00)"},
      {huge, 2e15, out_of_range},
      {top, 922337203685377.0,
       u"The Amount Bid ($922,337,203,685,377.00) is less than the next Bid "
       u"Price ($922,337,203,685,477.00)"},
      {top, 922337203685477.6, out_of_range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    Variant problem;
    EXPECT_EQ(bidding().MakeBid(c.item, 2, c.amount, problem), 0);
    EXPECT_TRUE(automation::SameValue(problem, Variant(c.problem)))
        << automation::ToUtf8(automation::ToString(problem));
  }
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionBids"), "0");
  // The highest amount that leaves a next bid within range is taken.
  bidding().AcceptBid(Place(item, 2, 922337203685377.5), 2);
  // This is the boundary itself: 922337203685377.5 + 100 = 922337203685477.5, just under the .5807
  // where Currency ends. The bid has to be accepted first, since a placed one does not change the
  // next bid price.
  EXPECT_EQ(auction().Catalog()->GetItemData(item)->NextBidAmount(), 922337203685477.5);
}

TEST_P(BiddingTest, MakeBidComparesMoneyToTheTenThousandth) {
  // 0.2 + 0.1 is 0.30000000000000004 as a Double.
  const int32_t item = AddItem({.price = 0.1, .current = 0.2, .bids = 1, .increment = 0.1});
  // In units of a ten-thousandth the next bid is 3000. An amount of 0.3 is also 3000 and is taken,
  // though as a Double it is below the sum; 0.2999 is 2999 and is refused. The refusal shows $0.30
  // twice because the texts round to cents.
  Variant problem;
  EXPECT_NE(bidding().MakeBid(item, 2, 0.3, problem), 0);
  EXPECT_EQ(bidding().MakeBid(item, 2, 0.2999, problem), 0);
  EXPECT_TRUE(automation::SameValue(
      problem, Variant(u"The Amount Bid ($0.30) is less than the next Bid Price ($0.30)")));
  // Stored at the same precision as compared.
  EXPECT_NE(bidding().MakeBid(item, 2, 0.30004, problem), 0);
  // If 0.30004 had been stored as given, it would be the maximum. Rounded to 3000 units it equals
  // the 0.3 stored before it.
  EXPECT_EQ(std::stod(db().QueryText("SELECT max(Amount) FROM AuctionBids")), 0.3);
}

TEST_P(BiddingTest, AmountsFollowTheLocaleInTextsButNotInStatements) {
  automation::Locale::SetCurrent("de-DE");
  // The next bid is 25 + 0.5 = 25.5, chosen with a fraction so that the decimal sign shows both in
  // the refusal text and in the SQL.
  const int32_t item = AddItem({.current = 25, .bids = 1, .increment = 0.5});
  Variant problem;
  EXPECT_EQ(bidding().MakeBid(item, 2, 25.25, problem), 0);
  EXPECT_TRUE(automation::SameValue(
      problem, Variant(u"The Amount Bid (25,25 €) is less than the next Bid Price (25,50 €)")));
  const int32_t bid = Place(item, 2, 25.5);
  data::StatementRecorder trace;
  bidding().AcceptBid(bid, 2);
  // Index 2 is the price update, after the read of the bid and the BEGIN. Its amount must keep the
  // decimal point under a German locale, because a comma in SQL would separate two expressions.
  EXPECT_EQ(trace.statements().at(2),
            u"UPDATE AuctionItems SET CurrentPrice=CASE WHEN numberofBids>0 and "
            u"CurrentPrice>25.5 THEN CurrentPrice ELSE 25.5 END, numberofBids=numberofBids+1 "
            u"WHERE ItemID=" +
                automation::ToString(Variant(item)));
  EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 25.5);
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 2);
}

TEST_P(BiddingTest, AcceptBidConfirmsCountsPricesAndSettles) {
  const int32_t item = AddItem({.current = 20, .bids = 2});
  // This rival is already confirmed, so settlement has to choose between 21 and 30 instead of
  // finding a single candidate.
  const int32_t earlier = AddBid(item, 3, 21, true, "2026-12-22 09:00:00");
  const int32_t bid = Place(item, 2, 30);
  data::StatementRecorder trace;
  bidding().AcceptBid(bid, 2);
  const std::u16string b = automation::ToString(Variant(bid));
  const std::u16string i = automation::ToString(Variant(item));
  // The bid is read before the transaction to learn its item. The item's row is then updated
  // first, which makes acceptances on one item queue there before they touch any bids. In the
  // CASE, numberofBids still has its old value, so a first bid sets the price outright. The
  // condition Confirmed=0 keeps a bid from being confirmed twice, and LIMIT 1 follows from a
  // quantity of one without a reserve.
  const std::vector<std::u16string> expected = {
      u"SELECT * FROM AuctionBids  WHERE BidID=" + b,
      Begin(),
      u"UPDATE AuctionItems SET CurrentPrice=CASE WHEN numberofBids>0 and CurrentPrice>30 THEN "
      u"CurrentPrice ELSE 30 END, numberofBids=numberofBids+1 WHERE ItemID=" +
          i,
      u"UPDATE AuctionBids SET Confirmed=1 WHERE BidID=" + b + u" and ContactID=2 and Confirmed=0",
      u"SELECT * FROM AuctionItems  WHERE ItemID=" + i,
      u"UPDATE AuctionBids SET Successful=0 WHERE ItemID=" + i + u" and Successful=1",
      u"SELECT * FROM AuctionBids  WHERE ItemID=" + i +
          u" and Confirmed=1 ORDER By Amount Desc, TimeStamp Desc LIMIT 1",
      u"UPDATE AuctionBids SET Successful=1 WHERE BidID=" + b,
      u"COMMIT",
  };
  // Comparing the whole list makes an added, dropped or reordered statement fail, including one
  // that slips outside BEGIN and COMMIT.
  EXPECT_EQ(trace.statements(), expected);
  EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 30);
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 3);
  EXPECT_EQ(BidColumn(bid, "Confirmed"), "1");
  EXPECT_EQ(BidColumn(bid, "Successful"), "1");
  EXPECT_EQ(BidColumn(earlier, "Successful"), "0");
}

// A settlement that fails takes the confirmation, the price and the count
// with it: the caller's error means nothing changed.
TEST_P(BiddingTest, AcceptBidThatCannotSettleChangesNothing) {
  const int32_t item = AddItem({.current = 20, .bids = 1});
  // The earlier bid already carries the winner's mark, so the reset in settlement has a row to
  // update and runs into the trigger.
  const int32_t earlier = AddBid(item, 3, 20, true, "2026-12-22 09:00:00", true);
  const int32_t bid = Place(item, 2, 30);
  // Only updates of Successful are refused, so the price, count and confirmation go through and
  // the failure comes late, inside settlement. SQLite's ABORT undoes just the failing statement
  // and leaves the transaction open; the earlier writes disappear only if AcceptBid rolls back.
  if (GetParam() == TestEngine::SQLite) {
    db().Exec(
        "CREATE TRIGGER refuse_marks BEFORE UPDATE OF Successful ON AuctionBids "
        "BEGIN SELECT RAISE(ABORT, 'marks refused'); END");
  } else {
    // PostgreSQL needs a separate trigger function, and a FOR EACH ROW trigger fires only for rows
    // that the update matches.
    db().Exec(
        "CREATE FUNCTION refuse_marks() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN RAISE EXCEPTION 'marks refused'; END$$;"
        "CREATE TRIGGER refuse_marks BEFORE UPDATE OF Successful ON AuctionBids "
        "FOR EACH ROW EXECUTE FUNCTION refuse_marks()");
  }
  EXPECT_EQ(RaisedNumber([&] { bidding().AcceptBid(bid, 2); }), data::kStatementFailed);
  EXPECT_EQ(BidColumn(bid, "Confirmed"), "0");
  EXPECT_EQ(BidColumn(earlier, "Successful"), "1");
  EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 20);
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 1);
  // Once settlement works again the same call does all of it.
  db().Exec("DROP TRIGGER refuse_marks" +
            std::string(GetParam() == TestEngine::SQLite ? "" : " ON AuctionBids"));
  // The retry can succeed because the rollback left the bid unconfirmed. Had the confirmation
  // survived, this call would see an accepted bid and do nothing.
  bidding().AcceptBid(bid, 2);
  EXPECT_EQ(BidColumn(bid, "Confirmed"), "1");
  EXPECT_EQ(BidColumn(bid, "Successful"), "1");
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 2);
}

TEST_P(BiddingTest, AcceptBidMovesNothingUnlessItConfirmsAPlacedBidOfThatBidder) {
  const int32_t item = AddItem({.current = 40, .bids = 1});
  const int32_t winner = AddBid(item, 3, 40, true, "2026-12-22 09:00:00", true);
  const int32_t placed = Place(item, 2, 50);
  // The first two cases name a real placed bid with the wrong contact, the third an accepted bid
  // with its own bidder, and the last a number without a row. None of them raises an error; the
  // calls return quietly.
  struct Case {
    const char* name;
    int32_t bid;
    int32_t contact;
  } cases[] = {
      {"another contact", placed, 3},
      {"the seller", placed, 1},
      {"already accepted", winner, 3},
      {"no such bid", 9999, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bidding().AcceptBid(c.bid, c.contact);
    EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 40);
    EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 1);
    EXPECT_EQ(BidColumn(placed, "Confirmed"), "0");
    EXPECT_EQ(BidColumn(winner, "Successful"), "1");  // not settled again
  }
  // A second acceptance of an accepted bid only reads it.
  bidding().AcceptBid(placed, 2);
  data::StatementRecorder trace;
  bidding().AcceptBid(placed, 2);
  // The single statement is the read of the bid, which already shows it as confirmed, so no
  // transaction is opened. Price 50 and count 2 show that the bid was counted once over both
  // calls.
  EXPECT_EQ(trace.statements().size(), 1u);
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 2);
  EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 50);
}

TEST_P(BiddingTest, ThePriceNeverMovesDown) {
  // Both bids are placed while the item still asks for 10; once 40 was accepted, a bid of 30 would
  // be refused. Accepting 40 sets the price, and accepting 30 afterwards raises the count to 2 but
  // leaves the price at 40.
  const int32_t item = AddItem({});
  const int32_t low = Place(item, 2, 30);
  const int32_t high = Place(item, 3, 40);
  bidding().AcceptBid(high, 3);
  bidding().AcceptBid(low, 2);
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 2);
  EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 40);
  EXPECT_EQ(BidColumn(high, "Successful"), "1");
  EXPECT_EQ(BidColumn(low, "Successful"), "0");
}

// Settlement as it was written before it read only the bids that can win:
// every bid of the item reset, every confirmed bid read. The marks and the
// count of the present settlement are checked against it.
int32_t SettleEveryBid(const std::u16string& dsn, int32_t item, int quantity, double reserve) {
  // The reference settlement uses a connection and SQL of its own, so it shares neither the
  // statements nor the transaction handling of the code it is compared with.
  auto c = data::Connection::Create();
  c->Open(dsn);
  const std::u16string id = automation::ToString(Variant(item));
  c->Execute(u"BEGIN");
  c->Execute(u"UPDATE AuctionBids SET Successful=0 WHERE ItemID=" + id);
  auto bids = c->Execute(u"SELECT * FROM AuctionBids  WHERE ItemID=" + id +
                         u" and Confirmed=1 ORDER By Amount Desc, TimeStamp Desc");
  int32_t marked = 0;
  // Zero means no reserve, while any other value, even a negative one, is a limit to be beaten.
  const bool has_reserve = !internal::MoneyEquals(reserve, 0);
  for (; !bids->Eof() && marked < quantity; bids->MoveNext()) {
    // The reserve must be strictly below the amount, so a bid of 100 against a reserve of 100 is
    // skipped. Skipped bids do not use up a unit, because marked grows only when a bid wins. The
    // amounts come in descending order, so once one fails, the rest fail too.
    if (has_reserve &&
        !internal::MoneyBelow(reserve, automation::ToDouble(Value(*bids, u"Amount"))))
      continue;
    c->Execute(u"UPDATE AuctionBids SET Successful=1 WHERE BidID=" +
               automation::ToString(Value(*bids, u"BidID")));
    ++marked;
  }
  bids->Close();
  c->Execute(u"COMMIT");
  c->Close();
  return marked;
}

// The marks settlement leaves, bid by bid, and its result; the same bids on a
// second item settled by reading every bid give the same marks and count.
// GCC 12 at -O3 takes the cleanup of a throw midway for reading strings
// never set (a false positive).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_P(BiddingTest, ProcessBidsMarksTheBestAcceptableBidsUpToTheQuantity) {
  struct Bid {
    double amount;
    const char* time;
    bool confirmed;
    bool wins;
    // Bids start out marked unless a case says otherwise. With quantity 0, for instance, a
    // settlement that forgot the reset would leave the mark standing and be caught.
    bool marked = true;  // before settlement, so that the reset shows
  };
  // Amounts near the reserve are compared in ten-thousandths. Against 100, a bid of 100.00004
  // rounds to 100.0000 and does not beat it, while 100.00006 rounds to 100.0001 and does. A
  // reserve of 99.99996 itself rounds to 100.0000, so a bid of exactly 100 fails there as well.
  struct Case {
    const char* name;
    ItemSpec item;
    std::vector<Bid> bids;
  } cases[] = {
      {"reserve met by the best bid only",
       {.reserve = 100},
       {{120, "10:00:00", true, true},
        {100, "10:01:00", true, false},
        {90, "10:02:00", true, false}}},
      {"a bid equal to the reserve does not meet it",
       {.reserve = 100},
       {{100, "10:00:00", true, false}, {90, "10:01:00", true, false}}},
      {"within half a unit of the reserve is equal to it",
       {.reserve = 100, .quantity = 3},
       {{100.00004, "10:00:00", true, false},
        {100.00006, "10:01:00", true, true},
        {99.99996, "10:02:00", true, false}}},
      {"a reserve between units",
       {.reserve = 99.99996, .quantity = 2},
       {{100, "10:00:00", true, false}, {100.0001, "10:01:00", true, true}}},
      {"a negative reserve is a reserve", {.reserve = -5}, {{1, "10:00:00", true, true}}},
      {"below a negative reserve",
       {.reserve = -5, .quantity = 2},
       {{-5.00004, "10:00:00", true, false}, {-4.9999, "10:01:00", true, true}}},
      {"equal amounts: the later bid wins",
       {},
       {{50, "10:00:00", true, false}, {50, "10:05:00", true, true}}},
      {"placed bids never win",
       {},
       {{500, "10:00:00", false, false}, {20, "10:01:00", true, true}}},
      {"quantity 0 only resets", {.quantity = 0}, {{50, "10:00:00", true, false}}},
      {"no bids", {.quantity = 2}, {}},
      {"unmarked losers stay unmarked, a marked loser is reset",
       {.quantity = 1},
       {{10, "10:00:00", true, false, false},
        {30, "10:01:00", true, true, false},
        {20, "10:02:00", true, false, true},
        {40, "10:03:00", false, false, false}}},
      {"one unit per bid, best first",
       {.reserve = 10, .quantity = 2},
       {{30, "10:00:00", true, true},
        {40, "10:01:00", true, true},
        {20, "10:02:00", true, false},
        {5, "10:03:00", true, false}}},
      {"fewer acceptable bids than units",
       {.reserve = 25, .quantity = 3},
       {{30, "10:00:00", true, true}, {40, "10:01:00", true, true}, {20, "10:02:00", true, false}}},
      {"more units than bids, no reserve",
       {.quantity = 5},
       {{30, "10:00:00", true, true}, {40, "10:01:00", false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two items with the same specification get the same bids, so each settlement works on its own
    // rows and neither sees marks left by the other.
    const int32_t item = AddItem(c.item), reference = AddItem(c.item);
    std::vector<int32_t> ids, reference_ids;
    int32_t winners = 0;
    for (const Bid& b : c.bids) {
      const std::string time = std::string("2026-12-22 ") + b.time;
      ids.push_back(AddBid(item, 2, b.amount, b.confirmed, time, b.marked));
      reference_ids.push_back(AddBid(reference, 2, b.amount, b.confirmed, time, b.marked));
      // A bool adds 0 or 1, so winners becomes the count that both settlements have to return.
      winners += b.wins;
    }
    EXPECT_EQ(SettleEveryBid(dsn(), reference, c.item.quantity, c.item.reserve), winners);
    for (int round = 0; round < 2; ++round) {  // settling again gives the same marks
      EXPECT_EQ(bidding().ProcessBids(item), winners);
      for (size_t k = 0; k < ids.size(); ++k) {
        // The table is checked first and the reference second, so a failure shows whether the new
        // settlement departs from the expected marks or only the old one does.
        EXPECT_EQ(BidColumn(ids[k], "Successful"), c.bids[k].wins ? "1" : "0") << "bid " << k;
        EXPECT_EQ(BidColumn(reference_ids[k], "Successful"), BidColumn(ids[k], "Successful"))
            << "bid " << k;
      }
    }
  }
}
#pragma GCC diagnostic pop

TEST_P(BiddingTest, ProcessBidsOfAMissingItemChangesNothing) {
  const int32_t item = AddItem({});
  // A marked bid on a real item would lose its mark if the reset ran without a proper item
  // condition.
  const int32_t bid = AddBid(item, 2, 50, true, "2026-12-22 10:00:00", true);
  data::StatementRecorder trace;
  EXPECT_EQ(bidding().ProcessBids(item + 100), 0);
  // Settlement stops once the item query finds no row; no transaction is begun and no reset is
  // sent.
  EXPECT_EQ(trace.statements().size(), 1u);  // the item query
  EXPECT_EQ(BidColumn(bid, "Successful"), "1");
}

TEST_P(BiddingTest, GetBidAndGetBidsForItemBuildTheirQueries) {
  data::StatementRecorder trace;
  // Neither bid 7 nor item 3 exists, so the results are empty but must still be open recordsets
  // that a caller can test for Eof. They hold no active connection, so reading them later does not
  // depend on one.
  auto one = internal::AsRecordset(bidding().GetBid(7, false));
  auto updatable = internal::AsRecordset(bidding().GetBid(7, true));
  // The two flags of the listing select nothing.
  auto listing = internal::AsRecordset(bidding().GetBidsForItem(3, false, false));
  const std::vector<std::u16string> expected = {
      u"SELECT * FROM AuctionBids  WHERE BidID=7",
      u"SELECT * FROM AuctionBids  WHERE BidID=7",
      u"SELECT * FROM AuctionBids  WHERE ItemID=3 and Confirmed=1 ORDER By Amount Desc, "
      u"TimeStamp Desc",
  };
  EXPECT_EQ(trace.statements(), expected);
  for (const auto& rs : {one, updatable, listing}) {
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->State(), data::adStateOpen);
    EXPECT_TRUE(rs->Eof() && rs->Bof());
    EXPECT_TRUE(rs->ActiveConnection().IsNothing());
  }
  // The updatable flag changes only the lock type of the recordset; the SQL for both values is the
  // same.
  EXPECT_EQ(one->LockType(), data::adLockReadOnly);
  EXPECT_EQ(updatable->LockType(), data::adLockOptimistic);
  EXPECT_EQ(listing->LockType(), data::adLockOptimistic);
}

TEST_P(BiddingTest, TheItemListsAndSettlesItsAcceptedBids) {
  // Two units and two confirmed bids mean that both win, and the unconfirmed 99 must neither be
  // listed nor counted, although it is the highest.
  const int32_t item = AddItem({.quantity = 2});
  AddBid(item, 2, 15, true, "2026-12-22 10:00:00");
  AddBid(item, 3, 25, true, "2026-12-22 10:01:00");
  AddBid(item, 3, 99, false, "2026-12-22 10:02:00");
  std::shared_ptr<Item> data = auction().Catalog()->GetItemData(item);
  ASSERT_TRUE(data);
  auto bids = internal::AsRecordset(data->Bids());
  ASSERT_TRUE(bids);
  std::vector<double> amounts;
  for (; !bids->Eof(); bids->MoveNext())
    amounts.push_back(automation::ToDouble(Value(*bids, u"Amount")));
  EXPECT_EQ(amounts, (std::vector<double>{25, 15}));
  EXPECT_EQ(data->ProcessBids(), 2);
}

TEST_P(BiddingTest, CancelBidDeletesOnlyTheBiddersOwnBidAndMovesNothingElse) {
  const int32_t item = AddItem({});
  const int32_t low = Place(item, 2, 30);
  const int32_t high = Place(item, 3, 40);
  // Accepting 30 and then 40 moves the winner's mark to the higher bid, so the one cancelled below
  // is the current winner.
  bidding().AcceptBid(low, 2);
  bidding().AcceptBid(high, 3);
  data::StatementRecorder trace;
  // A wrong contact is not reported: the DELETE is still sent, but its ContactID condition matches
  // no row. The bid then has to survive until its own bidder cancels it.
  bidding().CancelBid(high, 2);  // not the bidder
  bidding().CancelBid(high, 3);
  EXPECT_EQ(
      trace.statements(),
      (std::vector<std::u16string>{u"DELETE FROM AuctionBids WHERE BidID=" +
                                       automation::ToString(Variant(high)) + u" and ContactID=2",
                                   u"DELETE FROM AuctionBids WHERE BidID=" +
                                       automation::ToString(Variant(high)) + u" and ContactID=3"}));
  EXPECT_EQ(BidColumn(high, "BidID"), "");
  // The price stays at 40 and the count at 2 although only the bid of 30 is left; cancelling does
  // not recompute them. Nor does it choose a new winner, so the item has none until ProcessBids
  // runs.
  EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 40);
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 2);
  EXPECT_EQ(BidColumn(low, "Successful"), "0");  // until the next settlement
  EXPECT_EQ(bidding().ProcessBids(item), 1);
  EXPECT_EQ(BidColumn(low, "Successful"), "1");
}

TEST_P(BiddingTest, EveryMethodNeedsAGateway) {
  // This Bidding is created directly instead of being obtained from a configured Auction, so it
  // has no way to reach a database.
  auto lone = std::make_shared<Bidding>();
  Variant problem;
  const std::function<void()> calls[] = {
      [&] { lone->MakeBid(1, 2, 10, problem); },
      [&] { lone->GetBid(1, false); },
      [&] { lone->CancelBid(1, 2); },
      [&] { lone->AcceptBid(1, 2); },
      [&] { lone->GetBidsForItem(1, true, true); },
      [&] { lone->ProcessBids(1); },
  };
  // Only MakeBid writes to problem, and it does so before it finds the gateway missing, which is
  // why the text is checked once after all the calls.
  for (const auto& call : calls) EXPECT_EQ(RaisedNumber(call), internal::kNotConfigured);
  EXPECT_TRUE(automation::SameValue(problem, Variant(u"Unknown Problem.")));
}

// Every test in the suite runs on both engines, so an expected statement or set-up script that
// differs between them has to branch on GetParam().
INSTANTIATE_TEST_SUITE_P(Engines, BiddingTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
