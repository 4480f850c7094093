// Proxy bidding, Buy It Now and soft close under concurrent clients on both
// engines: threads of this process, each with its own Auction, and client
// processes (vendaro_bid_client) on the same database. Every case is bounded:
// a fixed number of calls, and a deadline for the processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/ProxyBidding.h"
#include "Auction/testing/BiddingFixture.h"
#include "Auction/testing/ClientProcesses.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"

namespace vendaro {
namespace {

using automation::Variant;
using testing::BiddingFixture;
using testing::Text;

constexpr int kClients = 8;
constexpr int kFirstBidder = 10;  // client c bids as contact kFirstBidder + c

std::shared_ptr<ProxyBidding> ProxyOf(const std::shared_ptr<Auction>& auction) {
  auto proxy = std::make_shared<ProxyBidding>();
  proxy->Configure(auction);
  return proxy;
}

class ProxyConcurrencyTest : public BiddingFixture {
 protected:
  void SetUp() override {
    BiddingFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string contacts;
    for (int c = 0; c < kClients; ++c)
      contacts += "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (" +
                  std::to_string(kFirstBidder + c) + ", 'b" + std::to_string(c) +
                  "@example.com', 0);";
    db().Exec(contacts);
  }

  std::string Query(const std::string& sql) { return db().QueryText(sql); }
  std::string Of(int32_t item) { return " WHERE ItemID=" + std::to_string(item); }

  // What every state of an item must satisfy: the count and the price are
  // those of its accepted bids, one winner holding the best of them, and no
  // automatic bid above its bidder's maximum.
  void ExpectConsistent(int32_t item) {
    EXPECT_EQ(Query("SELECT count(*) FROM AuctionBids" + Of(item) + " AND Confirmed=1"),
              Query("SELECT NumberOfBids FROM AuctionItems" + Of(item)));
    EXPECT_EQ(
        ItemNumber(item, "CurrentPrice"),
        std::stod(Query("SELECT max(Amount) FROM AuctionBids" + Of(item) + " AND Confirmed=1")));
    EXPECT_EQ(Query("SELECT count(*) FROM AuctionBids" + Of(item) + " AND Successful=1"), "1");
    EXPECT_EQ(Query("SELECT count(*) FROM AuctionBids b JOIN ProxyBids p ON p.ItemID=b.ItemID "
                    "AND p.ContactID=b.ContactID WHERE b.Automatic=1 AND b.Amount>p.Maximum "
                    "AND b.ItemID=" +
                    std::to_string(item)),
              "0");
  }
  // The winner and the price they pay, as "contact at amount".
  std::string Winner(int32_t item) {
    return Query(
        "SELECT ContactID || ' at ' || CAST(CAST(Amount AS INTEGER) AS TEXT) FROM "
        "AuctionBids" +
        Of(item) + " AND Successful=1");
  }
};

TEST_P(ProxyConcurrencyTest, ThreadsSettingMaximumsLeaveTheHighestOneIncrementAbove) {
  // Maximums 20, 25, ... 55: the last client wins at 51, whatever the order.
  const int32_t item = AddItem({});
  testing::OnThreads(dsn(), kClients, [&](const std::shared_ptr<Auction>& auction, int c) {
    Variant problem;
    ProxyOf(auction)->SetMaximum(item, kFirstBidder + c, 20 + 5 * c, problem);
    // A maximum may come too late for the rising price; nothing else refuses.
    const std::string text = Text(problem);
    if (!text.empty() && text.find("less than the next Bid Price") == std::string::npos)
      ADD_FAILURE() << text;
  });
  ExpectConsistent(item);
  EXPECT_EQ(Winner(item), std::to_string(kFirstBidder + kClients - 1) + " at 51");
}

TEST_P(ProxyConcurrencyTest, ThreadsBiddingAgainstAMaximumAreAnsweredUpToIt) {
  // Client 0 holds a maximum of 100; the others bid 30, 33, ... 48 by hand.
  const int32_t item = AddItem({});
  testing::OnThreads(dsn(), kClients, [&](const std::shared_ptr<Auction>& auction, int c) {
    Variant problem;
    if (c == 0) {
      ProxyOf(auction)->SetMaximum(item, kFirstBidder, 100, problem);
      return;
    }
    std::shared_ptr<Bidding> bidding = auction->Bidding();
    const int32_t bid = bidding->MakeBid(item, kFirstBidder + c, 27 + 3 * c, problem);
    if (bid != 0) bidding->AcceptBid(bid, kFirstBidder + c);
  });
  ExpectConsistent(item);
  // The best manual bid that made it in, and the maximum one increment above.
  const std::string best = Query("SELECT CAST(max(Amount) AS INTEGER) FROM AuctionBids" + Of(item) +
                                 " AND Confirmed=1 AND Automatic=0");
  EXPECT_EQ(Winner(item), std::to_string(kFirstBidder) + " at " +
                              std::to_string(best.empty() ? 10 : std::stoi(best) + 1));
}

TEST_P(ProxyConcurrencyTest, ThreadsBuyingNowAndBiddingLeaveOneBuyer) {
  // Even clients buy at 100, odd ones bid 50 and up by hand.
  const int32_t item = AddItem({});
  ASSERT_EQ(automation::ToUtf8(ProxyOf(auction_)->SetListingRules(item, 1, 0, 100)), "");
  std::vector<int32_t> bought(kClients);
  testing::OnThreads(dsn(), kClients, [&](const std::shared_ptr<Auction>& auction, int c) {
    Variant problem;
    if (c % 2 == 0) {
      bought[c] = ProxyOf(auction)->BuyNow(item, kFirstBidder + c, problem);
      if (bought[c] == 0) {
        EXPECT_EQ(Text(problem), "The auction has closed.");
      }
      return;
    }
    std::shared_ptr<Bidding> bidding = auction->Bidding();
    const int32_t bid = bidding->MakeBid(item, kFirstBidder + c, 50 + c, problem);
    if (bid != 0) bidding->AcceptBid(bid, kFirstBidder + c);
  });
  EXPECT_EQ(std::count_if(bought.begin(), bought.end(), [](int32_t b) { return b != 0; }), 1);
  ExpectConsistent(item);
  EXPECT_EQ(Query("SELECT count(*) FROM AuctionBids" + Of(item) + " AND Amount>=100"), "1");
  EXPECT_EQ(Winner(item).substr(Winner(item).find(' ')), " at 100");
  EXPECT_EQ(ItemNumber(item, "Ended"), 1);
}

TEST_P(ProxyConcurrencyTest, ThreadsAcceptingLateBidsLeaveTheLatestExtension) {
  // Soft close of 10 minutes, closing at 10:05; bids placed at 10:00:01 to
  // 10:00:08 and accepted at once in any order close it at 10:10:08.
  const int32_t item = AddItem({.closes = "2026-12-22 10:05:00"});
  ASSERT_EQ(automation::ToUtf8(ProxyOf(auction_)->SetListingRules(item, 1, 10, 0)), "");
  std::vector<int32_t> bids;
  for (int c = 0; c < kClients; ++c) {
    clock_->Advance(1);
    Variant problem;
    bids.push_back(bidding().MakeBid(item, kFirstBidder + c, 10, problem));
  }
  testing::OnThreads(dsn(), kClients, [&](const std::shared_ptr<Auction>& auction, int c) {
    auction->Bidding()->AcceptBid(bids[c], kFirstBidder + c);
  });
  EXPECT_EQ(ItemNumber(item, "NumberOfBids"), kClients);
  EXPECT_EQ(Query("SELECT Closes FROM AuctionItems" + Of(item)).substr(0, 19),
            "2026-12-22 10:10:08");
}

TEST_P(ProxyConcurrencyTest, ProcessesRacingMaximumsAndBuyersKeepTheRules) {
  const int32_t raced = AddItem({});
  const int32_t bought = AddItem({});
  ASSERT_EQ(automation::ToUtf8(ProxyOf(auction_)->SetListingRules(bought, 1, 0, 100)), "");
  std::vector<std::vector<std::string>> args;
  for (int c = 0; c < kClients / 2; ++c)
    args.push_back({"proxy", std::to_string(raced), std::to_string(kFirstBidder + c),
                    std::to_string(60 - 10 * c)});  // 60, 50, 40, 30: 10 wins at 51
  for (int c = 0; c < kClients / 2; ++c)
    args.push_back({"buy", std::to_string(bought), std::to_string(kFirstBidder + c)});
  const std::vector<std::string> out = testing::OnProcesses(BID_CLIENT_PATH, dsn(), args);
  for (int c = 0; c < kClients / 2; ++c) {
    // Set, or refused as come too late for the rising price.
    const std::string& line = out[c];
    if (line.find(' ') + 2 < line.size()) {
      EXPECT_NE(line.find("less than the next Bid Price"), std::string::npos) << line;
    }
  }
  ExpectConsistent(raced);
  EXPECT_EQ(Winner(raced), std::to_string(kFirstBidder) + " at 51");
  int buyers = 0;
  for (int c = kClients / 2; c < kClients; ++c) buyers += out[c].rfind("0 ", 0) != 0;
  EXPECT_EQ(buyers, 1);
  ExpectConsistent(bought);
  EXPECT_EQ(Winner(bought).substr(Winner(bought).find(' ')), " at 100");
}

INSTANTIATE_TEST_SUITE_P(Engines, ProxyConcurrencyTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
