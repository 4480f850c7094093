// Bidding through faults of the database: a PostgreSQL server that stops in
// the middle of a run of bids and starts again, a client process killed in
// the middle of accepting bids on SQLite, and data source texts carrying a
// password, which must never show in an error, the event log or the trace.
// After each fault the database holds no half-written bid and no half-applied
// acceptance: every item's count is its confirmed bids and its price the
// highest of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/Item.h"
#include "Auction/internal/Queries.h"
#include "Auction/testing/BiddingFixture.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/platform/Platform.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/SqlText.h"
#include "data/StatementTrace.h"
#include "data/testing/ChildProcess.h"
#include "data/testing/TestDatabase.h"

namespace vendaro {
namespace {

using automation::Variant;
using automation::testing::RaisedText;
using data::testing::TestDatabase;

// Every way an item's row disagrees with its bids, one line each.
std::vector<std::string> ItemFaults(TestDatabase& db, const std::vector<int32_t>& items) {
  std::vector<std::string> found;
  for (int32_t id : items) {
    const std::string item = std::to_string(id);
    const auto row = db.QueryRows(
        "SELECT NumberOfBids, CurrentPrice, Quantity FROM AuctionItems WHERE ItemID=" + item);
    const auto bids = db.QueryRows(
        "SELECT count(*), coalesce(max(Amount), 0) FROM AuctionBids WHERE Confirmed=1 AND "
        "ItemID=" +
        item);
    const auto winners = db.QueryRows(
        "SELECT count(*), coalesce(min(Confirmed), 1) FROM AuctionBids WHERE Successful=1 AND "
        "ItemID=" +
        item);
    if (row[0][0] != bids[0][0])
      found.push_back("item " + item + ": NumberOfBids " + row[0][0] + ", confirmed " + bids[0][0]);
    if (std::stod(row[0][1]) != std::stod(bids[0][1]))
      found.push_back("item " + item + ": CurrentPrice " + row[0][1] + ", highest " + bids[0][1]);
    if (std::stoi(winners[0][0]) > std::stoi(row[0][2]) || winners[0][1] != "1")
      found.push_back("item " + item + ": " + winners[0][0] + " winners for quantity " + row[0][2] +
                      ", not all confirmed");
  }
  return found;
}

void LayAuction(TestDatabase& db) {
  db.CreateAuctionSchema();
  db.Exec(
      "INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (1, 0, 'Lamps');"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 'seller@example.com', 0);"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (2, 'ann@example.com', 0);"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (3, 'bob@example.com', 0)");
}

int32_t AddItem(TestDatabase& db, int quantity) {
  return std::stoi(db.QueryText(
      "INSERT INTO AuctionItems (ContactID, Name, CatID, Price, Increment, Quantity, Listed, "
      "Closes) VALUES (1, 'Lamp', 1, 10, 1, " +
      std::to_string(quantity) +
      ", '2026-01-01 00:00:00', '2099-12-31 00:00:00') RETURNING ItemID"));
}

// The server goes down in the middle of a run of bids and comes back. While
// it is down every call raises the data layer's error and the gateway logs
// the failed connection; once it is back the same objects work at once (no
// dead pooled connection is handed out), and nothing was left half done.
TEST(PostgresRestartTest, BidsFailWhileTheServerIsDownAndWorkOnceItIsBack) {
  data::testing::RequireRunning(data::testing::OwnPostgresServer::Available(),
                                "The PostgreSQL server binaries");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  data::testing::OwnPostgresServer server;
  std::unique_ptr<TestDatabase> db = TestDatabase::OwnPostgresDatabase(server.info());
  LayAuction(*db);
  const std::vector<int32_t> items = {AddItem(*db, 1), AddItem(*db, 2)};

  std::mutex events_mutex;
  std::vector<std::u16string> events;
  automation::SetEventSink([&](automation::EventType, std::u16string_view, std::u16string_view m) {
    std::lock_guard lock(events_mutex);
    events.emplace_back(m);
  });
  auto auction = std::make_shared<Auction>();
  auction->Configure(db->DataSourceText());
  std::shared_ptr<Bidding> bidding = auction->Bidding();
  std::shared_ptr<Catalog> catalog = auction->Catalog();

  // Down after 20 good rounds, for a second and a half.
  std::atomic<int> good{0};
  // The server's state as a number that only grows.
  enum Phase { kUp, kStopping, kDown, kStarting, kBack };
  std::atomic<int> phase{kUp};
  std::thread operator_thread([&] {
    while (good < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    phase = kStopping;
    server.Halt();
    phase = kDown;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    phase = kStarting;
    server.Resume();
    phase = kBack;
  });

  auto bid_round = [&](int round) {
    return RaisedText([&] {
      // A client that asks for a connection of its own: the gateway logs
      // the failure and hands out an unopened one, which refuses work.
      std::dynamic_pointer_cast<data::Connection>(auction->DB())->Execute(u"SELECT 1");
      const int32_t item = items[round % 2];
      const int32_t bidder = 2 + round % 2;
      Variant problem;
      const double next = catalog->GetItemData(item)->NextBidAmount();
      const int32_t bid = bidding->MakeBid(item, bidder, next + round % 3, problem);
      if (bid == 0) throw automation::Error(5, automation::ToString(problem));
      bidding->AcceptBid(bid, bidder);
    });
  };
  std::vector<std::string> errors_down, errors_after;
  int good_after = 0, rounds_down = 0, round = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  for (; good_after < 20 && std::chrono::steady_clock::now() < deadline; ++round) {
    const int started = phase;
    const std::string raised = bid_round(round);
    // Rounds that overlap a stop or a start may go either way.
    const bool before = phase == kUp, down = started == kDown && phase == kDown,
               after = started == kBack;
    if (after) {
      if (raised.empty())
        ++good_after;
      else
        errors_after.push_back(raised);
    } else if (down) {
      ++rounds_down;
      if (!raised.empty()) errors_down.push_back(raised);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (before && raised.empty()) {
      ++good;
    } else if (before) {
      ADD_FAILURE() << "before the stop: " << raised;
    }
  }
  operator_thread.join();
  // A restart while the client is idle: its pooled connections all died, and
  // none of them is handed out.
  server.Halt();
  server.Resume();
  EXPECT_EQ(bid_round(round), "");
  automation::SetEventSink({});

  EXPECT_GT(rounds_down, 0);
  EXPECT_EQ(static_cast<int>(errors_down.size()), rounds_down) << "a round worked with no server";
  for (const std::string& e : errors_down) {
    const bool data_error = e.rfind(std::to_string(data::kCannotConnect) + " - ", 0) == 0 ||
                            e.rfind(std::to_string(data::kConnectionLost) + " - ", 0) == 0 ||
                            e.rfind(std::to_string(data::kObjectClosed) + " - ", 0) == 0;
    EXPECT_TRUE(data_error) << e;
  }
  bool logged = false;
  for (const std::u16string& e : events)
    logged |= e.starts_with(data::PlainDecimal(data::kCannotConnect) + u" - ");
  EXPECT_TRUE(logged) << "no failed connection in the event log";
  EXPECT_EQ(errors_after, std::vector<std::string>{});
  EXPECT_EQ(good_after, 20);
  EXPECT_EQ(ItemFaults(*db, items), std::vector<std::string>{});

  catalog.reset();
  bidding.reset();
  auction.reset();
  db.reset();
}

// Data source texts that carry a password, wrong ones and right ones: the
// password shows in no error of any member that reaches the database (called
// late-bound, as scripts call them), in no event-log entry and in no traced
// statement.
TEST(PasswordTest, APasswordShowsInNoErrorEventOrTrace) {
  data::testing::RequireRunning(data::testing::PostgresServerInfo().has_value(),
                                "The PostgreSQL test server");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  const std::string info = *data::testing::PostgresServerInfo();
  std::unique_ptr<TestDatabase> db = TestDatabase::OwnPostgresDatabase(info);
  LayAuction(*db);
  const int32_t item = AddItem(*db, 1);
  data::testing::EnsurePasswordRole(*db);
  db->Exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO data_password_check");
  const std::string host = info.substr(info.find("host=") + 5, info.find(' ') - 5);
  const std::string database = automation::ToUtf8(db->DataSourceText());
  const std::string name = database.substr(database.find("Database=") + 9);
  const std::string keys = "Provider=PostgreSQL;Host=" + host +
                           ";Port=5432;Database=" + name.substr(0, name.find(';')) +
                           ";User ID=data_password_check";
  const std::string uri =
      "postgresql://data_password_check:@/" + name.substr(0, name.find(';')) + "?host=" + host;
  auto with = [&](const std::string& password) {
    std::string at = uri;
    at.insert(at.find(":@") + 1, password);
    return std::vector<std::string>{keys + ";Password=" + password, at};
  };
  std::vector<std::string> wrong = with("Wr0ng-Sesame-77"), right = with("Right-Pass-1");
  wrong.push_back("Provider=PostgreSQL;Host=" + host + ";Password='Wr0ng-Sesame-77");
  wrong.push_back("Provider=SQLite;Data Source=/nonexistent/auction.db;Password=Wr0ng-Sesame-77");

  std::vector<std::string> shown;  // every error, event and statement text
  automation::SetEventSink(
      [&](automation::EventType, std::u16string_view source, std::u16string_view m) {
        shown.push_back(automation::ToUtf8(source) + ": " + automation::ToUtf8(m));
      });
  data::StatementRecorder trace;
  int errors = 0;
  auto call = [&](automation::Object& object, std::u16string_view member,
                  std::vector<Variant> args) {
    try {
      automation::Invoke(object, member, automation::MemberKind::Method, args);
    } catch (const automation::Error& e) {
      ++errors;
      shown.push_back(automation::ToUtf8(e.source()) + ": " + e.what());
    }
  };
  for (const std::vector<std::string>* texts : {&wrong, &right}) {
    for (const std::string& text : *texts) {
      SCOPED_TRACE(text);
      auto auction = std::make_shared<Auction>();
      auction->Configure(automation::FromUtf8(text));
      Variant problem;
      call(*auction, u"DB", {});
      call(*auction, u"Execute", {Variant(u"SELECT * FROM Contacts")});
      call(*auction, u"CreateInsertRecordset", {Variant(u"AuctionBids")});
      call(*auction->Catalog(), u"GetItem", {Variant(item)});
      call(*auction->Catalog(), u"GetItemData", {Variant(item)});
      call(*auction->Catalog(), u"RegisterItem",
           {Variant(1), Variant(1), Variant(u"Lamp"), Variant(u"A lamp"), Variant(10.0),
            Variant(0.0), Variant(int16_t{1}), Variant(int16_t{7})});
      call(*auction->Contacts(), u"GetContactByEmail", {Variant(u"ann@example.com")});
      call(*auction->Bidding(), u"MakeBid",
           {Variant(item), Variant(2), Variant(100.0), Variant::Ref(problem)});
      call(*auction->Bidding(), u"AcceptBid", {Variant(1), Variant(2)});
      call(*auction->Bidding(), u"GetBidsForItem", {Variant(item)});
      call(*auction->Bidding(), u"ProcessBids", {Variant(item)});
      call(*auction->Bidding(), u"CancelBid", {Variant(999999), Variant(2)});
    }
    // With a wrong password every call fails (DB only logs); none with the
    // right one.
    EXPECT_EQ(errors, texts == &wrong ? 11 * static_cast<int>(wrong.size()) : 0);
    errors = 0;
  }
  automation::SetEventSink({});
  EXPECT_EQ(db->QueryText("SELECT count(*) FROM AuctionBids WHERE Confirmed=1"), "1");
  EXPECT_GE(shown.size(), 12 * wrong.size());
  for (const data::TracedStatement& s : trace.entries())
    shown.push_back(automation::ToUtf8(s.provider + u": " + s.sql));
  EXPECT_GT(trace.entries().size(), 0u);
  for (const std::string& text : shown) {
    EXPECT_EQ(text.find("Sesame"), std::string::npos) << text;
    EXPECT_EQ(text.find("Right-Pass"), std::string::npos) << text;
  }
}

// A client process is killed (SIGKILL) while it accepts one bid after
// another, again and again: the file stays whole, and every item's count,
// price and marks agree with its confirmed bids. A last run accepts the rest.
class KilledClientTest : public testing::BiddingFixture {};

TEST_P(KilledClientTest, KilledInTheMiddleOfAcceptingLeavesNothingHalfDone) {
  std::vector<int32_t> items;
  for (int quantity : {1, 2, 1, 3, 1, 1}) items.push_back(AddItem({.quantity = quantity}));
  std::mt19937 random(7);
  constexpr int kBids = 3000;
  std::string placed = "BEGIN;";
  for (int k = 0; k < kBids; ++k)
    placed += "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount) VALUES (" +
              std::to_string(items[k % items.size()]) + ", " + std::to_string(2 + k % 2) +
              ", '2026-12-22 09:00:00', " + std::to_string(10 + random() % 500) + ");";
  db().Exec(placed + "COMMIT");
  auto accept_all = [&](data::testing::Child::Channel& channel) {
    auto auction = std::make_shared<Auction>();
    auction->Configure(dsn());
    std::shared_ptr<Bidding> bidding = auction->Bidding();
    auto placed = internal::AsRecordset(auction->Execute(
        u"SELECT BidID, ContactID FROM AuctionBids WHERE Confirmed=0 ORDER By BidID", false));
    channel.Tell("accepting");
    int accepted = 0;
    for (; !placed->Eof(); placed->MoveNext(), ++accepted)
      bidding->AcceptBid(automation::ToLong(internal::FieldValue(*placed, u"BidID")),
                         automation::ToLong(internal::FieldValue(*placed, u"ContactID")));
    return std::to_string(accepted);
  };

  auto confirmed_count = [&] {
    return std::stoi(db().QueryText("SELECT count(*) FROM AuctionBids WHERE Confirmed=1"));
  };
  int killed = 0;
  // A fast machine accepts many bids before each kill: stop killing once half
  // are in, so that the last run still has bids to accept.
  for (int round = 0; round < 20 && confirmed_count() < kBids / 2; ++round) {
    data::testing::Child child(accept_all);
    ASSERT_EQ(child.Next(), "accepting");
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 50));
    child.Kill();
    killed += child.Join() == "killed by signal 9";
    EXPECT_EQ(db().QueryText("PRAGMA integrity_check"), "ok") << "round " << round;
    EXPECT_EQ(ItemFaults(db(), items), std::vector<std::string>{}) << "round " << round;
  }
  EXPECT_GT(killed, 0);
  const int confirmed = confirmed_count();
  EXPECT_LT(confirmed, kBids);

  data::testing::Child last(accept_all);
  EXPECT_EQ(last.Join(std::chrono::seconds(120)), std::to_string(kBids - confirmed));
  EXPECT_EQ(db().QueryText("SELECT sum(NumberOfBids) FROM AuctionItems"), std::to_string(kBids));
  EXPECT_EQ(ItemFaults(db(), items), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Engines, KilledClientTest,
                         ::testing::Values(data::testing::TestEngine::SQLite),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
