// Load on one auction database: 4 client processes of 16 threads each
// (vendaro_bid_client load, BidLoad.h) placing, accepting, settling and
// cancelling bids on eight shared items, and setting maximums on two more
// and buying one more at its Buy It Now price, against one SQLite file, one
// PostgreSQL server, and the same server through pgbouncer in transaction
// pooling mode. A run lasts VENDARO_LOAD_SECONDS seconds (10 unless set).
// Afterwards the database is checked against what the clients report: every
// item's count equals its bids that an acceptance really confirmed, its price
// is the highest amount accepted, no bid is confirmed without its bidder's
// acceptance, and after a final settlement at most Quantity bids win, each
// confirmed, above the reserve and none beaten by a losing one. On the proxy
// items no automatic bid exceeds its bidder's maximum, and an automatic
// winner pays one increment over the runner-up's maximum (or its own maximum
// if lower) while a manual winner is above every other maximum; an item
// ended by Buy It Now has one bid at or above the price, and that bid wins;
// no bid is accepted after its item's closing time. The figures
// are printed and recorded as test properties.
//
// SQLite has one writer at a time: the writers of each process wait in line
// and only the first of each contends for the file, so no write waits out
// the timeout and fails with "database is locked". Such failures are counted
// and shown, and fail the test like any other error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/testing/ClientProcesses.h"
#include "automation/values/Unicode.h"
#include "data/testing/TestDatabase.h"

namespace vendaro {
namespace {

using data::testing::TestDatabase;
using data::testing::TestEngine;

// PostgreSQL: direct, at the pool's default Max Pool Size. PostgreSQLCapped:
// direct, with 2 server connections per process (8 in all;
// VENDARO_LOAD_POOL_SIZE sets another), so that the clients queue in the
// pool rather than on the rows.
enum class Route { SQLite, PostgreSQL, PostgreSQLCapped, PgBouncer };

constexpr int kProcesses = 4;
constexpr int kThreads = 16;
constexpr int kFirstBidder = 1000;

enum class Kind { kPlain, kProxy, kBuyNow };
struct ItemPlan {
  int quantity;
  double reserve;
  Kind kind = Kind::kPlain;
};
constexpr double kBuyNowPrice = 80;
constexpr ItemPlan kItems[] = {{1, 0},
                               {1, 40},
                               {2, 0},
                               {3, 25},
                               {1, 0},
                               {2, 60},
                               {1, 15},
                               {3, 0},
                               {1, 0, Kind::kProxy},
                               {1, 0, Kind::kProxy},
                               {1, 0, Kind::kBuyNow}};

std::string RouteName(Route route) {
  switch (route) {
    case Route::SQLite:
      return "SQLite";
    case Route::PostgreSQL:
      return "PostgreSQL";
    case Route::PostgreSQLCapped:
      return "PostgreSQLCapped";
    case Route::PgBouncer:
      return "PgBouncer";
  }
  return "";
}

double LoadSeconds() {
  const char* text = std::getenv("VENDARO_LOAD_SECONDS");
  const double seconds = text ? std::atof(text) : 0;
  return seconds > 0 ? seconds : 10;
}

// What the clients say they did, merged.
// The capped route's Max Pool Size: VENDARO_LOAD_POOL_SIZE, else 2.
int CappedPoolSize() {
  const char* text = std::getenv("VENDARO_LOAD_POOL_SIZE");
  const int size = text ? std::atoi(text) : 0;
  return size > 0 ? size : 2;
}

struct Report {
  struct Bid {
    int item;
    double amount;
  };
  std::map<int, Bid> placed, accepted;  // accepted: at least once by the bid's own bidder
  std::set<int> unsure, cancelled, uncancelled;
  long calls = 0, acceptances = 0, refused = 0, maximums = 0;
  std::vector<std::string> problems, errors;
  long locked = 0;  // writes that waited out SQLite's busy timeout
  std::vector<long> accept_micros;

  // The AcceptBid time that `share` of the calls took at most, in ms.
  double AcceptPercentile(double share) {
    if (accept_micros.empty()) return 0;
    std::sort(accept_micros.begin(), accept_micros.end());
    const size_t at = static_cast<size_t>(std::ceil(share * accept_micros.size())) - 1;
    return accept_micros[std::min(at, accept_micros.size() - 1)] / 1000.0;
  }

  void Read(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      int bid = 0, item = 0;
      double amount = 0;
      if (kind == "placed" && words >> bid >> item >> amount) {
        placed[bid] = {item, amount};
      } else if ((kind == "accepted" || kind == "bought") && words >> bid >> item >> amount) {
        accepted[bid] = {item, amount};
        ++acceptances;
      } else if (kind == "unsure" && words >> bid) {
        unsure.insert(bid);
      } else if (kind == "cancelled" && words >> bid) {
        cancelled.insert(bid);
      } else if (kind == "uncancelled" && words >> bid) {
        uncancelled.insert(bid);
      } else if (kind == "maximum") {
        ++maximums;
      } else if (kind == "refused") {
        ++refused;
      } else if (kind == "accept-times") {
        for (long micros = 0; words >> micros;) accept_micros.push_back(micros);
      } else if (kind == "calls" && words >> amount) {
        calls += static_cast<long>(amount);
      } else if (kind == "problem") {
        problems.push_back(line);
      } else if (kind == "error" && line.ends_with(" SQLite: database is locked")) {
        ++locked;
      } else if (kind == "error") {
        errors.push_back(line);
      } else {
        problems.push_back("unreadable report line: " + line);
      }
    }
  }
};

class BiddingLoadTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    namespace dt = data::testing;
    if (GetParam() == Route::SQLite) {
      db_ = std::make_unique<TestDatabase>(TestEngine::SQLite);
      dsn_ = db_->DataSourceText();
    } else {
      dt::RequireRunning(dt::PostgresServerInfo().has_value(), "The PostgreSQL test server");
      if (GetParam() == Route::PgBouncer)
        dt::RequireRunning(dt::PgBouncerInfo().has_value(), "pgbouncer");
      if (IsSkipped() || HasFailure()) return;
      // A database of its own: the pooler passes no startup options.
      db_ = TestDatabase::OwnPostgresDatabase(*dt::PostgresServerInfo());
      dsn_ = GetParam() == Route::PgBouncer ? db_->DataSourceTextThrough(*dt::PgBouncerInfo())
                                            : db_->DataSourceText();
      if (GetParam() == Route::PostgreSQLCapped)
        dsn_ += u";Max Pool Size=" + automation::FromUtf8(std::to_string(CappedPoolSize()));
    }
    db_->CreateAuctionSchema();
    db_->Exec(
        "INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (1, 0, 'Clocks');"
        "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 'seller@example.com', 0)");
    for (int c = 0; c < kProcesses * kThreads; ++c)
      db_->Exec("INSERT INTO Contacts (ContactID, Email, Closed) VALUES (" +
                std::to_string(kFirstBidder + c) + ", 'bidder" + std::to_string(c) +
                "@example.com', 0)");
    for (const ItemPlan& plan : kItems) {
      items_.push_back(std::stoi(db_->QueryText(
          "INSERT INTO AuctionItems (ContactID, Name, CatID, Price, Increment, Reserve, Quantity, "
          "Listed, Closes, BuyNow) VALUES (1, 'Clock', 1, 10, 1, " +
          std::to_string(plan.reserve) + ", " + std::to_string(plan.quantity) +
          ", '2026-01-01 00:00:00', '2099-12-31 00:00:00', " +
          (plan.kind == Kind::kBuyNow ? std::to_string(kBuyNowPrice) : "0") +
          ") RETURNING ItemID")));
    }
  }

  void TearDown() override { db_.reset(); }

  // Every way the database disagrees with the report, one line each.
  std::vector<std::string> Violations(const Report& report) {
    std::vector<std::string> found;
    auto bad = [&](const std::string& what) { found.push_back(what); };
    for (const std::string& problem : report.problems) bad(problem);

    for (size_t i = 0; i < items_.size(); ++i) {
      const std::string item = std::to_string(items_[i]);
      const auto row = db_->QueryRows(
          "SELECT NumberOfBids, CurrentPrice FROM AuctionItems WHERE ItemID=" + item);
      const long count = std::stol(row.at(0).at(0));
      const double price = std::stod(row.at(0).at(1));
      const auto confirmed = db_->QueryRows(
          "SELECT BidID, Amount, ContactID, Automatic FROM AuctionBids WHERE Confirmed=1 AND "
          "ItemID=" +
          item);
      double highest = 0;
      std::set<int> confirmed_ids;
      for (const auto& bid : confirmed) {
        const int id = std::stoi(bid[0]);
        confirmed_ids.insert(id);
        highest = std::max(highest, std::stod(bid[1]));
        if (bid[3] != "1" && !report.accepted.contains(id) && !report.unsure.contains(id))
          bad("item " + item + ": bid " + bid[0] +
              " is confirmed but its bidder never accepted it");
      }
      for (const auto& [id, bid] : report.accepted) {
        if (bid.item != items_[i]) continue;
        // An acceptance that comes after Buy It Now ended the auction confirms nothing.
        if (!confirmed_ids.contains(id) && ItemNumber(item, "Ended") != "1")
          bad("item " + item + ": bid " + std::to_string(id) +
              " was accepted but is not confirmed");
        highest = std::max(highest, bid.amount);
      }
      if (count != static_cast<long>(confirmed.size()))
        bad("item " + item + ": NumberOfBids " + std::to_string(count) + " but " +
            std::to_string(confirmed.size()) + " bids confirmed");
      if (std::abs(price - highest) > 1e-9)
        bad("item " + item + ": CurrentPrice " + row[0][1] +
            " but the highest accepted amount is " + std::to_string(highest));

      // The final settlement: the best acceptable bids win, up to the quantity.
      const ItemPlan& plan = kItems[i];
      auto auction = std::make_shared<Auction>();
      auction->Configure(dsn_);
      auction->Bidding()->ProcessBids(items_[i]);
      const auto bids = db_->QueryRows(
          "SELECT BidID, Amount, Confirmed, Successful FROM AuctionBids WHERE ItemID=" + item);
      int winners = 0, acceptable = 0;
      double lowest_winner = 1e300, best_loser = -1;
      for (const auto& bid : bids) {
        const double amount = std::stod(bid[1]);
        const bool ok = bid[2] == "1" && (plan.reserve <= 0 || amount > plan.reserve);
        acceptable += ok;
        if (bid[3] == "1") {
          ++winners;
          lowest_winner = std::min(lowest_winner, amount);
          if (!ok)
            bad("item " + item + ": bid " + bid[0] + " wins unconfirmed or not above the reserve");
        } else if (ok) {
          best_loser = std::max(best_loser, amount);
        }
      }
      if (winners != std::min(plan.quantity, acceptable))
        bad("item " + item + ": " + std::to_string(winners) + " winning bids for quantity " +
            std::to_string(plan.quantity) + " and " + std::to_string(acceptable) + " acceptable");
      if (winners > 0 && best_loser > lowest_winner)
        bad("item " + item + ": a losing bid of " + std::to_string(best_loser) +
            " beats a winning one of " + std::to_string(lowest_winner));
      if (plan.kind == Kind::kProxy) ProxyViolations(item, bad);
      if (plan.kind == Kind::kBuyNow && ItemNumber(item, "Ended") == "1") {
        if (QueryNumber("SELECT count(*) FROM AuctionBids WHERE Confirmed=1 AND Amount>=" +
                        std::to_string(kBuyNowPrice) + " AND ItemID=" + item) != 1)
          bad("item " + item + ": ended by Buy It Now without exactly one bid at the price");
        if (QueryNumber("SELECT count(*) FROM AuctionBids WHERE Successful=1 AND Amount>=" +
                        std::to_string(kBuyNowPrice) + " AND ItemID=" + item) != 1)
          bad("item " + item + ": ended by Buy It Now but the buyer does not win");
      }
      if (QueryNumber("SELECT count(*) FROM AuctionBids b JOIN AuctionItems i ON "
                      "i.ItemID=b.ItemID WHERE b.Confirmed=1 AND b.TimeStamp>i.Closes AND "
                      "i.ItemID=" +
                      item) != 0)
        bad("item " + item + ": a bid was accepted after the item closed");
    }

    // Every stored bid is still there, unless its bidder cancelled it.
    std::map<int, double> stored;
    for (const auto& bid : db_->QueryRows("SELECT BidID, Amount FROM AuctionBids"))
      stored[std::stoi(bid[0])] = std::stod(bid[1]);
    for (const auto& [id, bid] : report.placed) {
      if (report.uncancelled.contains(id)) continue;
      const bool there = stored.contains(id);
      if (report.cancelled.contains(id) && there)
        bad("bid " + std::to_string(id) + " is still there after its bidder cancelled it");
      if (!report.cancelled.contains(id) && (!there || std::abs(stored[id] - bid.amount) > 1e-9))
        bad("bid " + std::to_string(id) + " was stored but is missing or changed");
    }
    return found;
  }

  std::string ItemNumber(const std::string& item, const std::string& column) {
    return db_->QueryText("SELECT " + column + " FROM AuctionItems WHERE ItemID=" + item);
  }
  double QueryNumber(const std::string& sql) { return std::stod(db_->QueryText(sql)); }

  // The rules of the maximums on a settled item with one unit.
  template <class Bad>
  void ProxyViolations(const std::string& item, Bad& bad) {
    if (QueryNumber("SELECT count(*) FROM AuctionBids b JOIN ProxyBids p ON p.ItemID=b.ItemID "
                    "AND p.ContactID=b.ContactID WHERE b.Automatic=1 AND b.Amount>p.Maximum AND "
                    "b.ItemID=" +
                    item) != 0)
      bad("item " + item + ": an automatic bid above its bidder's maximum");
    const auto winner = db_->QueryRows(
        "SELECT ContactID, Amount, Automatic FROM AuctionBids WHERE Successful=1 AND ItemID=" +
        item);
    if (winner.empty()) return;
    // Each bidder's maximum: the higher of their maximum and their best bid.
    std::map<std::string, double> maximum;
    for (const auto& row :
         db_->QueryRows("SELECT ContactID, Maximum FROM ProxyBids WHERE ItemID=" + item))
      maximum[row[0]] = std::stod(row[1]);
    for (const auto& row : db_->QueryRows(
             "SELECT ContactID, max(Amount) FROM AuctionBids WHERE Confirmed=1 AND ItemID=" + item +
             " GROUP BY ContactID"))
      maximum[row[0]] = std::max(maximum[row[0]], std::stod(row[1]));
    const std::string leader = winner[0][0];
    const double paid = std::stod(winner[0][1]);
    double runner_up = -1;
    for (const auto& [contact, value] : maximum)
      if (contact != leader) runner_up = std::max(runner_up, value);
    if (winner[0][2] == "1") {
      const double own = maximum[leader];
      const double expected = runner_up < 0      ? 10
                              : runner_up == own ? own
                                                 : std::min(own, runner_up + 1);
      if (std::abs(paid - expected) > 1e-9)
        bad("item " + item + ": the automatic winner pays " + std::to_string(paid) + ", not " +
            std::to_string(expected));
    } else if (runner_up > paid) {
      bad("item " + item + ": a maximum of " + std::to_string(runner_up) +
          " left a manual bid of " + std::to_string(paid) + " winning");
    }
  }

  std::unique_ptr<TestDatabase> db_;
  std::u16string dsn_;
  std::vector<int32_t> items_;
};

TEST_P(BiddingLoadTest, ManyClientsKeepEveryItemConsistent) {
  const double seconds = LoadSeconds();
  std::vector<std::vector<std::string>> args;
  for (int p = 0; p < kProcesses; ++p) {
    std::vector<std::string> a = {
        "load", std::to_string(static_cast<long>(seconds * 1000)), std::to_string(kThreads),
        std::to_string(kFirstBidder + p * kThreads), std::to_string(p + 1)};
    for (Kind kind : {Kind::kPlain, Kind::kProxy, Kind::kBuyNow}) {
      if (kind != Kind::kPlain) a.push_back("--");
      for (size_t i = 0; i < items_.size(); ++i)
        if (kItems[i].kind == kind) a.push_back(std::to_string(items_[i]));
    }
    args.push_back(a);
  }
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string> outputs = testing::OnProcesses(
      BID_CLIENT_PATH, dsn_, args, {}, std::chrono::seconds(static_cast<long>(seconds) + 120));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  Report report;
  for (const std::string& output : outputs) report.Read(output);
  const std::vector<std::string> violations = Violations(report);

  long confirmed = 0;
  for (const auto& row : db_->QueryRows("SELECT count(*) FROM AuctionBids WHERE Confirmed=1"))
    confirmed = std::stol(row[0]);
  std::ostringstream figures;
  figures.precision(0);
  figures << std::fixed << RouteName(GetParam()) << ", " << kProcesses << " processes x "
          << kThreads << " threads, " << elapsed << " s: " << report.calls << " calls ("
          << report.calls / elapsed << "/s), " << report.placed.size() << " bids placed ("
          << report.placed.size() / elapsed << "/s), " << report.acceptances << " acceptances, "
          << confirmed << " bids confirmed (" << confirmed / elapsed << "/s), "
          << report.cancelled.size() << " cancelled, " << report.maximums << " maximums set, "
          << report.refused << " refused, AcceptBid p50 " << report.AcceptPercentile(0.5)
          << " ms / p99 " << report.AcceptPercentile(0.99) << " ms, " << report.locked
          << " timed out on the lock, " << report.errors.size() << " other errors, "
          << violations.size() << " violations";
  std::cout << "[load] " << figures.str() << std::endl;
  RecordProperty("figures", figures.str());

  EXPECT_GT(report.placed.size(), 0u);
  EXPECT_GT(confirmed, 0);
  for (size_t i = 0; i < violations.size() && i < 20; ++i) ADD_FAILURE() << violations[i];
  EXPECT_EQ(violations.size(), 0u);
  for (size_t i = 0; i < report.errors.size() && i < 20; ++i) ADD_FAILURE() << report.errors[i];
  EXPECT_EQ(report.errors.size(), 0u);
  EXPECT_EQ(report.locked, 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, BiddingLoadTest,
                         ::testing::Values(Route::SQLite, Route::PostgreSQL,
                                           Route::PostgreSQLCapped, Route::PgBouncer),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return RouteName(info.param);
                         });

}  // namespace
}  // namespace vendaro
