// Bidding under concurrent clients on both engines: threads of this process,
// each with its own Auction, and client processes (vendaro_bid_client) on
// the same database. Every case is bounded: a fixed number of calls, and a
// deadline for the processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/testing/BiddingFixture.h"
#include "Auction/testing/ClientProcesses.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"

namespace vendaro {
namespace {

using automation::Variant;
using testing::BiddingFixture;

constexpr int kClients = 8;

// Runs `work(bidding, client)` on kClients threads, each with its own Auction.
void OnThreads(const std::u16string& dsn, const std::function<void(Bidding&, int)>& work,
               const std::function<void()>& meanwhile = {}) {
  testing::OnThreads(
      dsn, kClients,
      [&](const std::shared_ptr<Auction>& auction, int c) { work(*auction->Bidding(), c); },
      meanwhile);
}

std::vector<std::string> OnProcesses(const std::u16string& dsn,
                                     const std::vector<std::vector<std::string>>& args,
                                     const std::function<void()>& meanwhile = {}) {
  return testing::OnProcesses(BID_CLIENT_PATH, dsn, args, meanwhile);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class BiddingConcurrencyTest : public BiddingFixture {
 protected:
  // One bid per amount, alternating bidders 2 and 3.
  std::vector<int32_t> PlaceBids(int32_t item, const std::vector<double>& amounts) {
    std::vector<int32_t> bids;
    for (size_t k = 0; k < amounts.size(); ++k) {
      Variant problem;
      bids.push_back(bidding().MakeBid(item, Bidder(k), amounts[k], problem));
      EXPECT_NE(bids.back(), 0);
    }
    return bids;
  }
  static int32_t Bidder(size_t k) { return k % 2 ? 3 : 2; }

  // "count:sum" of the winning amounts, read in one statement.
  std::string Marks(int32_t item) {
    return db().QueryText(
        "SELECT count(*) || ':' || CAST(coalesce(sum(Amount), 0) AS INTEGER) FROM AuctionBids "
        "WHERE Successful=1 AND ItemID=" +
        std::to_string(item));
  }
  // Checks every committed state that concurrent settlements leave: any
  // other than `expected` is a settlement seen half done.
  std::function<void()> WatchMarks(int32_t item, const std::string& expected, int& reads) {
    return [this, item, expected, &reads] {
      ++reads;
      const std::string marks = Marks(item);
      if (marks != expected) ADD_FAILURE() << "marks " << marks << " while settling";
    };
  }
  void ExpectSettled(int32_t item, int bids, double price, const std::string& marks) {
    EXPECT_EQ(ItemNumber(item, "NumberOfBids"), bids);
    EXPECT_EQ(ItemNumber(item, "CurrentPrice"), price);
    EXPECT_EQ(Marks(item), marks);
  }
};

TEST_P(BiddingConcurrencyTest, ThreadsAcceptingOneBidCountItOnce) {
  const int32_t item = AddItem({});
  const std::vector<int32_t> bids = PlaceBids(item, {10, 11, 12, 13});
  for (size_t k = 0; k < bids.size(); ++k)
    OnThreads(dsn(), [&](Bidding& b, int) { b.AcceptBid(bids[k], Bidder(k)); });
  ExpectSettled(item, 4, 13, "1:13");
}

TEST_P(BiddingConcurrencyTest, ThreadsAcceptingBidsInAnyOrderLoseNoUpdate) {
  // Each client accepts its share of the bids highest first, so that lower
  // bids are confirmed after higher ones, and settles after each.
  const int32_t item = AddItem({.quantity = 3});
  std::vector<double> amounts;
  for (int k = 0; k < kClients * 4; ++k) amounts.push_back(10 + k);
  const std::vector<int32_t> bids = PlaceBids(item, amounts);
  OnThreads(dsn(), [&](Bidding& b, int c) {
    for (size_t k = bids.size(); k-- > 0;) {
      if (static_cast<int>(k % kClients) != c) continue;
      b.AcceptBid(bids[k], Bidder(k));
      b.ProcessBids(item);
    }
  });
  ExpectSettled(item, kClients * 4, 41, "3:120");  // 41 + 40 + 39
}

TEST_P(BiddingConcurrencyTest, ThreadsSettlingOneItemNeverShowHalfDoneMarks) {
  const int32_t item = AddItem({.quantity = 2});
  for (int k = 0; k < 6; ++k) AddBid(item, 2, 20 + k, true, "2026-12-22 09:00:00");
  ASSERT_EQ(bidding().ProcessBids(item), 2);
  int reads = 0;
  OnThreads(
      dsn(),
      [&](Bidding& b, int) {
        for (int round = 0; round < 5; ++round) EXPECT_EQ(b.ProcessBids(item), 2);
      },
      WatchMarks(item, "2:49", reads));
  EXPECT_EQ(Marks(item), "2:49");
}

TEST_P(BiddingConcurrencyTest, ProcessesAcceptingOneBidCountItOnce) {
  const int32_t item = AddItem({});
  const std::vector<int32_t> bids = PlaceBids(item, {10, 12});
  ASSERT_EQ(Bidder(0), 2);
  const std::vector<std::string> accept = {"accept", "2", std::to_string(bids[0])};
  OnProcesses(dsn(), std::vector<std::vector<std::string>>(kClients, accept));
  ExpectSettled(item, 1, 10, "1:10");
}

TEST_P(BiddingConcurrencyTest, ProcessesPlacingAndAcceptingLoseNoUpdate) {
  // Each client places four bids (amounts 10 to 41 in all, none accepted
  // yet, so none is refused), then accepts them, highest first.
  const int32_t item = AddItem({.quantity = 3});
  std::vector<std::vector<std::string>> place;
  for (int c = 0; c < kClients; ++c)
    place.push_back({"place", std::to_string(item), std::to_string(Bidder(c)), "4",
                     std::to_string(10 + c), std::to_string(kClients)});
  const std::vector<std::string> placed = OnProcesses(dsn(), place);
  std::vector<std::vector<std::string>> accept;
  for (int c = 0; c < kClients; ++c) {
    std::vector<std::string> bids = Words(placed[c]);
    EXPECT_EQ(bids.size(), 4u);
    std::reverse(bids.begin(), bids.end());
    bids.insert(bids.begin(), {"accept", std::to_string(Bidder(c))});
    accept.push_back(bids);
  }
  OnProcesses(dsn(), accept);
  ExpectSettled(item, kClients * 4, 41, "3:120");
}

TEST_P(BiddingConcurrencyTest, ProcessesSettlingOneItemNeverShowHalfDoneMarks) {
  const int32_t item = AddItem({.quantity = 2});
  for (int k = 0; k < 6; ++k) AddBid(item, 3, 20 + k, true, "2026-12-22 09:00:00");
  ASSERT_EQ(bidding().ProcessBids(item), 2);
  int reads = 0;
  OnProcesses(
      dsn(), std::vector<std::vector<std::string>>(kClients, {"settle", std::to_string(item), "5"}),
      WatchMarks(item, "2:49", reads));
  EXPECT_GT(reads, 0);
  EXPECT_EQ(Marks(item), "2:49");
}

INSTANTIATE_TEST_SUITE_P(Engines, BiddingConcurrencyTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
