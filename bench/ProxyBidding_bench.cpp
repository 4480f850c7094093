// Proxy bidding against its baseline, a MakeBid + AcceptBid pair, on each
// engine's test database (a PostgreSQL one when the test server runs, as for
// the tests: the CTest fixture or DATA_TEST_PG_INFO's file).
//
//   Pair/E:    Bidding.MakeBid then AcceptBid of that bid, one increment
//              above the last, two bidders taking turns: the baseline.
//   Proxy/E:   ProxyBidding.SetMaximum that outbids the other bidder's
//              maximum, so that each call places one automatic bid.
//   Answer/E:  a MakeBid + AcceptBid pair against a standing maximum, which
//              answers each one at once.
//
// Each case works on items of its own, so every call meets the same number
// of earlier bids. Ratios against Pair are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/ProxyBidding.h"
#include "automation/values/Variant.h"
#include "data/testing/TestDatabase.h"

namespace {

using automation::Variant;
using data::testing::TestDatabase;
using data::testing::TestEngine;

constexpr int kItemsPerCase = 50;
constexpr int kCalls = 400;

std::unique_ptr<TestDatabase> AuctionDatabase(TestEngine engine) {
  auto db = std::make_unique<TestDatabase>(engine);
  db->CreateAuctionSchema();
  db->Exec(
      "INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (1, 0, 'Lamps');"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 's@example.com', 0), "
      "(2, 'a@example.com', 0), (3, 'b@example.com', 0)");
  for (int i = 0; i < 3 * kItemsPerCase; ++i)
    db->Exec(
        "INSERT INTO AuctionItems (ContactID, Name, CatID, Price, Increment, Listed, Closes) "
        "VALUES (1, 'Lamp', 1, 10, 1, '2026-01-01 00:00:00', '2099-01-01 00:00:00')");
  return db;
}

struct Clients {
  explicit Clients(const std::u16string& dsn) : auction(std::make_shared<vendaro::Auction>()) {
    auction->Configure(dsn);
    bidding = auction->Bidding();
    proxy = std::make_shared<vendaro::ProxyBidding>();
    proxy->Configure(auction);
  }
  std::shared_ptr<vendaro::Auction> auction;
  std::shared_ptr<vendaro::Bidding> bidding;
  std::shared_ptr<vendaro::ProxyBidding> proxy;
};

// Item of case `c` (0, 1, 2) for call k, and the amount of that call's round.
int ItemOf(int c, int k) { return 1 + c * kItemsPerCase + k % kItemsPerCase; }
double AmountOf(int k) { return 10 + 2 * (k / kItemsPerCase); }
int BidderOf(int k) { return 2 + (k / kItemsPerCase) % 2; }

void PlaceAndAccept(vendaro::Bidding& bidding, int item, int bidder, double amount,
                    benchmark::State& state) {
  Variant problem;
  const int32_t bid = bidding.MakeBid(item, bidder, amount, problem);
  if (bid == 0) state.SkipWithError("refused");
  bidding.AcceptBid(bid, bidder);
}

void BM_Pair(benchmark::State& state, const std::u16string& dsn) {
  Clients clients(dsn);
  int k = 0;
  for (auto _ : state) {
    PlaceAndAccept(*clients.bidding, ItemOf(0, k), BidderOf(k), AmountOf(k), state);
    ++k;
  }
}

void BM_Proxy(benchmark::State& state, const std::u16string& dsn) {
  Clients clients(dsn);
  int k = 0;
  for (auto _ : state) {
    Variant problem;
    // Each round's maximum tops the other bidder's by two increments.
    clients.proxy->SetMaximum(ItemOf(1, k), BidderOf(k), 20 + 2 * (k / kItemsPerCase), problem);
    ++k;
  }
}

void BM_Answer(benchmark::State& state, const std::u16string& dsn) {
  Clients clients(dsn);
  Variant problem;
  for (int i = 0; i < kItemsPerCase; ++i) clients.proxy->SetMaximum(ItemOf(2, i), 2, 1e6, problem);
  int k = 0;
  for (auto _ : state) {
    // Contact 3 bids one increment over the maximum's last answer.
    PlaceAndAccept(*clients.bidding, ItemOf(2, k), 3, 11 + 2 * (k / kItemsPerCase), state);
    ++k;
  }
}

// Prints each case's mean time against Pair on the same engine.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/iterations:"));
      const size_t slash = name.find('/');
      times_[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [engine, cases] : times_) {
      const auto pair = cases.find("Pair");
      if (pair == cases.end()) continue;
      for (const auto& [name, time] : cases)
        if (name != "Pair")
          std::printf("%s/%s against Pair: %.2fx\n", name.c_str(), engine.c_str(),
                      time / pair->second);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::map<TestEngine, std::unique_ptr<TestDatabase>> databases;
  databases[TestEngine::SQLite] = AuctionDatabase(TestEngine::SQLite);
  if (data::testing::PostgresServerInfo())
    databases[TestEngine::PostgreSQL] = AuctionDatabase(TestEngine::PostgreSQL);
  else
    std::printf("No PostgreSQL test server: SQLite only.\n");
  for (const auto& [engine, db] : databases) {
    const std::string name = data::testing::EngineName(engine);
    const std::u16string dsn = db->DataSourceText();
    for (auto [kind, run] : {std::pair{"Pair/", &BM_Pair}, std::pair{"Proxy/", &BM_Proxy},
                             std::pair{"Answer/", &BM_Answer}})
      benchmark::RegisterBenchmark((kind + name).c_str(), run, dsn)
          ->Iterations(kCalls)
          ->Unit(benchmark::kMicrosecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  databases.clear();
  benchmark::Shutdown();
  return 0;
}
