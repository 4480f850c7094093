// Proxy bidding, soft close, Buy It Now and the bid history on both engines,
// with a fixed clock that moves one second between calls, so that every bid
// has a time of its own.
#include "Auction/ProxyBidding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Auction/BidHistory.h"
#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Item.h"
#include "Auction/internal/Queries.h"
#include "Auction/testing/BiddingFixture.h"
#include "automation/conversion/Convert.h"
#include "automation/testing/TestDates.h"
#include "automation/values/Unicode.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/SqlText.h"
#include "data/testing/RecordsetHelpers.h"

namespace vendaro {
namespace {

using automation::Variant;
using automation::testing::At;
using data::testing::Value;
using testing::BiddingFixture;
using testing::Text;

// Gives the tests a ProxyBidding and a BidHistory on the fixture's auction, with helpers that bid
// and then read the outcome back from the database. Contact 1 is the seller, 2 and 3 bid, and 4
// has a closed account.
class ProxyBiddingTest : public BiddingFixture {
 protected:
  void SetUp() override {
    BiddingFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before auction_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    proxy_ = std::make_shared<ProxyBidding>();
    proxy_->Configure(auction_);
    history_ = std::make_shared<BidHistory>();
    history_->Configure(auction_);
  }
  void TearDown() override {
    // Both objects hold auction_ as their gateway, so they are released before the base fixture's
    // own teardown.
    proxy_.reset();
    history_.reset();
    BiddingFixture::TearDown();
  }

  // An item of start price 10 and increment 1 closing at 12:00, with rules.
  int32_t RuledItem(int32_t soft_close, double buy_now, const std::string& closes) {
    const int32_t item = AddItem({.closes = closes});
    // Rules can only be set while the item has no bids, so this comes straight after AddItem. A
    // refusal is recorded as a failure, but the item is still returned.
    EXPECT_EQ(automation::ToUtf8(proxy_->SetListingRules(item, 1, soft_close, buy_now)), "");
    return item;
  }
  // The problem text of SetMaximum; the clock moves on a second first.
  std::string Maximum(int32_t item, int32_t contact, double maximum) {
    clock_->Advance(1);
    Variant problem;
    proxy_->SetMaximum(item, contact, maximum, problem);
    return Text(problem);
  }
  // MakeBid then AcceptBid; the problem text of MakeBid.
  std::string Bid(int32_t item, int32_t contact, double amount) {
    clock_->Advance(1);
    Variant problem;
    const int32_t bid = bidding().MakeBid(item, contact, amount, problem);
    // A refused bid has the ID 0, so there is nothing to accept. The text returned is MakeBid's
    // alone; what acceptance did shows in the item and its bids.
    if (bid != 0) bidding().AcceptBid(bid, contact);
    return Text(problem);
  }
  // The winning bid's bidder and amount, as settlement marked it.
  std::string Winner(int32_t item) {
    // The cast drops to whole numbers, so a bidder who pays their own maximum of 30.5 is expected
    // as "3 at 30".
    return db().QueryText(
        "SELECT ContactID || ' at ' || CAST(CAST(Amount AS INTEGER) AS TEXT) "
        "FROM AuctionBids WHERE Successful=1 AND ItemID=" +
        std::to_string(item));
  }

  std::shared_ptr<ProxyBidding> proxy_;
  std::shared_ptr<BidHistory> history_;
};

// Contacts 2 and 3 bid on an item of start price 10, increment 1.
TEST_P(ProxyBiddingTest, TheLeaderPaysOneIncrementOverTheRunnerUp) {
  struct Step {
    int contact;
    bool proxy;  // a maximum, else a manual bid
    double amount;
  };
  // bids is the number of accepted bids, manual and automatic. When 2 holds 50 and 3 bids 20 by
  // hand, the rows are 10, 20 and the answer 21, so 3. When 3 sets a maximum of 30 instead, only
  // 10 and 31 are placed, so 2: a beaten maximum gets no bid of its own.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string winner;
    int bids;
  } cases[] = {
      {"a lone maximum pays the start price", {{2, true, 50}}, "2 at 10", 1},
      {"a lower maximum is outbid by one increment", {{2, true, 50}, {3, true, 30}}, "2 at 31", 2},
      {"a higher maximum takes the lead", {{2, true, 30}, {3, true, 50}}, "3 at 31", 2},
      {"a higher maximum pays at most its own", {{2, true, 30}, {3, true, 30.5}}, "3 at 30", 2},
      {"equal maximums go to the earlier", {{2, true, 50}, {3, true, 50}}, "2 at 50", 2},
      {"raising one's own maximum keeps the price", {{2, true, 50}, {2, true, 80}}, "2 at 10", 1},
      {"a manual bid is answered at once", {{2, true, 50}, {3, false, 20}}, "2 at 21", 3},
      {"a manual bid equal to the maximum loses to it",
       {{2, true, 50}, {3, false, 50}},
       "2 at 50",
       3},
      {"a manual bid above the maximum leads", {{2, true, 50}, {3, false, 60}}, "3 at 60", 2},
      {"a maximum answers a standing manual bid", {{3, false, 20}, {2, true, 50}}, "2 at 21", 2},
      {"a maximum below a standing manual bid is refused",
       {{3, false, 20}, {2, true, 15}},
       "3 at 20",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new item for each case, so that no price or maximum carries over.
    const int32_t item = AddItem({});
    for (const Step& s : c.steps) {
      if (s.proxy) {
        // The text is not checked here because the last case is a refusal: after a bid of 20 the
        // next is 21, so a maximum of 15 fails. The checks below then show that 3 still leads at
        // 20.
        Maximum(item, s.contact, s.amount);
      } else {
        EXPECT_EQ(Bid(item, s.contact, s.amount), "");
      }
    }
    EXPECT_EQ(Winner(item), c.winner);
    EXPECT_EQ(ItemNumber(item, "NumberOfBids"), c.bids);
    // The first character is enough, as the contacts in these cases have one digit.
    const std::string leader = c.winner.substr(0, 1);
    EXPECT_TRUE(proxy_->IsLeading(item, std::stoi(leader)));
    EXPECT_FALSE(proxy_->IsLeading(item, leader == "2" ? 3 : 2));
  }
}

TEST_P(ProxyBiddingTest, SetMaximumRefusesByTheFirstRuleThatFails) {
  const int32_t item = AddItem({});
  // Closed one second before the clock's start at 10:00:00.
  const int32_t closed = AddItem({.closes = "2026-12-22 09:59:59"});
  // Leaves 2 leading at the start price of 10 with a maximum of 40. That is what makes 10.50 too
  // low for 3, whose next bid is 11, and 39 too low for 2.
  ASSERT_EQ(Maximum(item, 2, 40), "");
  // The order of the rules shows where a row breaks more than one: contact 77 does not exist, yet
  // on the closed item the answer is that the auction has closed.
  struct Case {
    int32_t item;
    int32_t contact;
    double maximum;
    std::string problem;
  } cases[] = {
      {9999, 2, 50, "The Item '9999' was not found."},
      {item, 1, 50, "The Contact is the same as the Bidder."},
      {closed, 77, 50, "The auction has closed."},
      {item, 77, 50, "The Contact '77' was not found."},
      {item, 4, 50, "The Contact accountis closed."},
      {item, 3, 10.5, "The Maximum ($10.50) is less than the next Bid Price ($11.00)"},
      {item, 2, 39, "The Maximum ($39.00) is less than your Maximum ($40.00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    clock_->Advance(1);
    // Starts as a number, so the text found afterwards must have been written by the call.
    Variant problem(int32_t{5});
    EXPECT_EQ(proxy_->SetMaximum(c.item, c.contact, c.maximum, problem), 0);
    EXPECT_EQ(Text(problem), c.problem);
  }
  // Nothing stored: still one maximum and one bid, 2 leading at the start price.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM ProxyBids"), "1");
  // A refused call must leave no bid behind either; the one counted is 2's opening bid.
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionBids"), "1");
  EXPECT_EQ(Winner(item), "2 at 10");
}

TEST_P(ProxyBiddingTest, SetMaximumGivesTheBidPlacedForTheBidder) {
  const int32_t item = AddItem({});
  Variant problem;
  const int32_t first = proxy_->SetMaximum(item, 2, 50, problem);
  EXPECT_NE(first, 0);
  EXPECT_EQ(Text(problem), "");
  EXPECT_EQ(BidColumn(first, "Automatic"), "1");
  // An automatic bid is accepted as it is placed, with no call of AcceptBid.
  EXPECT_EQ(BidColumn(first, "Confirmed"), "1");
  clock_->Advance(1);
  // Outbid at once by the standing maximum: stored, but no bid for 3.
  EXPECT_EQ(proxy_->SetMaximum(item, 3, 40, problem), 0);
  EXPECT_EQ(Text(problem), "");
  // One increment over the beaten 40, and within 2's maximum of 50.
  EXPECT_EQ(ItemNumber(item, "CurrentPrice"), 41);
  // Automatic bids are ordinary accepted bids to every reader.
  auto bids = internal::AsRecordset(bidding().GetBidsForItem(item, true, true));
  // The first row is the best bid, the automatic 41 of contact 2.
  EXPECT_EQ(automation::ToDouble(Value(*bids, u"Amount")), 41);
  EXPECT_EQ(automation::ToLong(Value(*bids, u"ContactID")), 2);
}

TEST_P(ProxyBiddingTest, SoftCloseMovesClosesToMinutesAfterALateAcceptedBid) {
  struct Case {
    const char* name;
    int soft_close;
    std::string closes;
    std::string after;  // Closes after a bid accepted at 10:00:01
  } cases[] = {
      {"within the last minutes", 10, "2026-12-22 10:05:00", "2026-12-22 10:10:01"},
      {"before the last minutes", 10, "2026-12-22 12:00:00", "2026-12-22 12:00:00"},
      {"off", 0, "2026-12-22 10:05:00", "2026-12-22 10:05:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set back for each case, so that the second added by Bid puts the bid at 10:00:01. With a
    // soft close of 10, that is within ten minutes of 10:05:00, so the close moves to 10:10:01; a
    // close at 12:00:00 is too far off to move.
    clock_->Set(At(2026, 12, 22, 10));
    const int32_t item = RuledItem(c.soft_close, 0, c.closes);
    EXPECT_EQ(Bid(item, 2, 10), "");
    std::shared_ptr<Item> loaded = auction().Catalog()->GetItemData(item);
    EXPECT_EQ(loaded->Closes(), automation::ToDate(Variant(automation::FromUtf8(c.after))));
  }
  // The refusal, the time left and IsClosed follow the moved time.
  clock_->Set(At(2026, 12, 22, 10, 8, 0));
  const int32_t extended = RuledItem(10, 0, "2026-12-22 10:09:00");
  EXPECT_EQ(Maximum(extended, 2, 30), "");  // accepted at 10:08:01: closes 10:18:01
  // Past the first closing time of 10:09:00 but before the moved one of 10:18:01, so an open item
  // here proves that the new time is used. The 3 minutes and 1 second left read as "3 mins".
  clock_->Set(At(2026, 12, 22, 10, 15, 0));
  std::shared_ptr<Item> loaded = auction().Catalog()->GetItemData(extended);
  EXPECT_FALSE(loaded->IsClosed());
  EXPECT_EQ(automation::ToUtf8(loaded->TimeToClose()), "3 mins");
  // Accepted at 10:15:01, again within the last ten minutes, so the close moves once more, to
  // 10:25:01. The next try comes at 11:00:01, well after it.
  EXPECT_EQ(Bid(extended, 3, 11), "");
  clock_->Set(At(2026, 12, 22, 11, 0, 0));
  EXPECT_EQ(Bid(extended, 3, 40), "The auction has closed.");
}

TEST_P(ProxyBiddingTest, BuyItNowEndsTheAuctionAtOnce) {
  const int32_t item = RuledItem(0, 100, "2026-12-29 10:00:00");
  EXPECT_EQ(Bid(item, 3, 20), "");
  // Placed while the auction is open but left unaccepted, to be accepted after the end further
  // down.
  const int32_t placed_early = [&] {
    Variant problem;
    return bidding().MakeBid(item, 3, 30, problem);  // placed, accepted only later
  }();
  clock_->Advance(1);
  Variant problem;
  // A manual bid at or above the price of 100 buys as well. It is accepted without AcceptBid, and
  // the buyer pays the 120 they bid, not 100.
  const int32_t bought = bidding().MakeBid(item, 2, 120, problem);
  ASSERT_NE(bought, 0);
  EXPECT_EQ(Text(problem), "");
  EXPECT_EQ(BidColumn(bought, "Confirmed"), "1");
  EXPECT_EQ(Winner(item), "2 at 120");
  EXPECT_EQ(ItemNumber(item, "Ended"), 1);
  std::shared_ptr<Item> loaded = auction().Catalog()->GetItemData(item);
  // The close is brought forward from a week ahead to the moment of the purchase.
  EXPECT_EQ(loaded->Closes(), automation::Now());
  // Nothing after it counts: new bids, maximums, Buy It Now and late acceptances.
  EXPECT_EQ(Bid(item, 3, 130), "The auction has closed.");
  EXPECT_EQ(Maximum(item, 3, 500), "The auction has closed.");
  EXPECT_EQ(proxy_->BuyNow(item, 3, problem), 0);
  EXPECT_EQ(Text(problem), "The auction has closed.");
  // The bid of 30 was valid when placed, but accepting it after the end changes nothing.
  // NumberOfBids stays at 2, for the bids of 20 and 120.
  bidding().AcceptBid(placed_early, 3);
  EXPECT_EQ(BidColumn(placed_early, "Confirmed"), "0");
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), 2);
  EXPECT_EQ(Winner(item), "2 at 120");
}

// A buying bid accepted after a later-placed bid was accepted closes the
// auction at that later bid, so no accepted bid stands after the close.
TEST_P(ProxyBiddingTest, BuyItNowClosesAtTheLatestAcceptedBid) {
  const int32_t item = RuledItem(0, 100, "2026-12-29 10:00:00");
  clock_->Advance(1);
  const std::u16string placed = data::SqlDateTime(automation::Now());
  // Added straight to the table as unaccepted, because MakeBid would accept a bid of 120 at once.
  // The substr skips the opening quote of the SQL text and keeps the 19 characters of date and
  // time.
  const int buying = AddBid(item, 2, 120, false, automation::ToUtf8(placed.substr(1, 19)));
  // Placed and accepted one second after the buying bid. The waiting 120 does not count towards
  // the price, so 30 is still enough.
  EXPECT_EQ(Bid(item, 3, 30), "");
  const automation::Date later = automation::Now();
  bidding().AcceptBid(buying, 2);
  EXPECT_EQ(ItemNumber(item, "Ended"), 1);
  EXPECT_EQ(auction().Catalog()->GetItemData(item)->Closes(), later);
}

TEST_P(ProxyBiddingTest, BuyItNowThroughTheClassAndThroughAMaximum) {
  const int32_t bought = RuledItem(0, 100, "2026-12-29 10:00:00");
  Variant problem;
  // BuyNow needs no amount: it bids the item's own price of 100.
  EXPECT_NE(proxy_->BuyNow(bought, 2, problem), 0);
  EXPECT_EQ(Winner(bought), "2 at 100");
  const int32_t plain = AddItem({});
  EXPECT_EQ(proxy_->BuyNow(plain, 2, problem), 0);
  EXPECT_EQ(Text(problem), "The Item '" + std::to_string(plain) + "' has no Buy It Now price.");
  // A maximum at or above the price buys the item once bidding reaches it,
  // paying the price, not the maximum.
  const int32_t item = RuledItem(0, 60, "2026-12-29 10:00:00");
  // With no rival the maximum of 500 places only the start price of 10, which is below the price
  // of 60, so the auction goes on.
  EXPECT_EQ(Maximum(item, 2, 500), "");
  EXPECT_EQ(ItemNumber(item, "Ended"), 0);
  EXPECT_EQ(Bid(item, 3, 55), "");
  EXPECT_EQ(Winner(item), "2 at 56");
  EXPECT_EQ(ItemNumber(item, "Ended"), 0);
  // One increment over 59.5 would be 60.5, past the price of 60, so the answer to this bid buys
  // the item and ends the auction. The earlier 55 was answered with 56, which did not reach it.
  EXPECT_EQ(Bid(item, 3, 59.5), "");
  EXPECT_EQ(Winner(item), "2 at 60");
  EXPECT_EQ(ItemNumber(item, "Ended"), 1);
}

TEST_P(ProxyBiddingTest, SetListingRulesIsTheSellersWhileTheItemHasNoBids) {
  const int32_t item = AddItem({.reserve = 50});
  // Given a bid count and a current price directly, which is enough for the rules to be locked.
  const int32_t with_bids = AddItem({.current = 12, .bids = 1});
  // The refusals run before the one call that succeeds, so the values read back afterwards, 5 and
  // 80, come from that last row. A buy_now of 50 fails because it only equals the reserve.
  struct Case {
    int32_t item;
    int32_t contact;
    int32_t soft_close;
    double buy_now;
    std::string problem;
  } cases[] = {
      {9999, 1, 5, 0, "The Item '9999' was not found."},
      {item, 2, 5, 0, "Only the seller can set the Item's rules."},
      {with_bids, 1, 5, 0, "The Item's rules cannot change once it has bids."},
      {item, 1, -1, 0, "The soft close (-1 minutes) must be from 0 to 10080 minutes."},
      {item, 1, 10081, 0, "The soft close (10081 minutes) must be from 0 to 10080 minutes."},
      {item, 1, 5, -1, "The Buy It Now price (($1.00)) is negative."},
      {item, 1, 5, 50, "The Buy It Now price ($50.00) must be above the reserve ($50.00)."},
      {item, 1, 5, 80, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(
        automation::ToUtf8(proxy_->SetListingRules(c.item, c.contact, c.soft_close, c.buy_now)),
        c.problem);
  }
  EXPECT_EQ(ItemNumber(item, "SoftClose"), 5);
  EXPECT_EQ(ItemNumber(item, "BuyNow"), 80);
  EXPECT_EQ(ItemNumber(with_bids, "SoftClose"), 0);
  // A separate item, because the reserve is checked before the start price: on the item above, a
  // price of 5 would be refused for its reserve of 50.
  const int32_t cheap = AddItem({.price = 10});
  EXPECT_EQ(automation::ToUtf8(proxy_->SetListingRules(cheap, 1, 0, 5)),
            "The Buy It Now price ($5.00) is less than the start price ($10.00).");
}

TEST_P(ProxyBiddingTest, HistoryShowsPseudonymsAmountsTimesAndAutomaticBids) {
  const int32_t item = AddItem({});
  const int32_t other = AddItem({});
  // Numbers follow the order of first bids on an item. 3 opens with 12, 2's maximum of 30 answers
  // with 13, 3 bids 20 and is answered with 21.
  EXPECT_EQ(Bid(item, 3, 12), "");      // 3 first: Bidder 1
  EXPECT_EQ(Maximum(item, 2, 30), "");  // 2 answers 13
  EXPECT_EQ(Bid(item, 3, 20), "");      // and 21
  EXPECT_EQ(Bid(other, 2, 10), "");     // numbered per item: Bidder 1 there
  auto rs = internal::AsRecordset(history_->GetHistory(item));
  std::vector<std::string> fields;
  // The full list of columns is compared, so a column that gave away the ContactID would fail the
  // test.
  for (int32_t i = 0; i < rs->Fields()->Count(); ++i)
    fields.push_back(automation::ToUtf8(rs->Fields()->Item(Variant(i))->Name()));
  EXPECT_EQ(fields, (std::vector<std::string>{"Bidder", "Amount", "TimeStamp", "Automatic"}));
  std::vector<std::string> rows;
  for (; !rs->Eof(); rs->MoveNext())
    rows.push_back(Text(Value(*rs, u"Bidder")) + " " + Text(Value(*rs, u"Amount")) + " " +
                   Text(Value(*rs, u"TimeStamp")) + " " +
                   (automation::ToBoolean(Value(*rs, u"Automatic")) ? "auto" : "manual"));
  // Oldest first. The automatic 21 has the same time as the manual 20 it answers, and is listed
  // after it.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Bidder 1 12 12/22/2026 10:00:01 AM manual",
                      "Bidder 2 13 12/22/2026 10:00:02 AM auto",
                      "Bidder 1 20 12/22/2026 10:00:03 AM manual",
                      "Bidder 2 21 12/22/2026 10:00:03 AM auto",
                  }));
  auto elsewhere = internal::AsRecordset(history_->GetHistory(other));
  // Contact 2 is Bidder 2 on the first item but Bidder 1 here, so a pseudonym cannot be followed
  // from one item to another.
  EXPECT_EQ(Text(Value(*elsewhere, u"Bidder")), "Bidder 1");
  // An unknown item gives an empty history, not an error.
  EXPECT_TRUE(internal::AsRecordset(history_->GetHistory(9999))->Eof());
}

// Runs each test above once per engine; without it the TEST_P bodies would not run.
INSTANTIATE_TEST_SUITE_P(Engines, ProxyBiddingTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
