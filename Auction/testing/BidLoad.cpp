/*
 * Runs a random mix of bid calls on several threads until a deadline and writes down what came
 * back. RunLoad builds one LoadThread per thread, starts them all, and prints their reports once
 * they have ended. A bid placed in Place goes either to the shared AcceptQueue, from which any
 * thread may accept it, or to the placing thread's own list of bids to cancel. The queue is the
 * only state the threads change together; the service objects, random numbers and report belong to
 * one LoadThread. Errors raised by the service during the load become report lines, so the load
 * goes on after them.
 */
#include "Auction/testing/BidLoad.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Item.h"
#include "Auction/ProxyBidding.h"
#include "Auction/internal/Queries.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/SqlText.h"

namespace vendaro::testing {
namespace {

using automation::Variant;

// `bidder` is the contact that placed the bid, since an acceptance by anyone else is reported
// differently.
struct Pending {
  int32_t bid, bidder, item;
  double amount;
};

// The bids this process's threads placed to be accepted. Each is queued
// twice, so that two threads accept it close together.
class AcceptQueue {
 public:
  // Both copies go in under one lock, so no other bid can come between them.
  void Push(const Pending& p) {
    std::lock_guard lock(mutex_);
    queue_.push_back(p);
    queue_.push_back(p);
  }
  // An empty queue gives nullopt at once instead of waiting; Run then places a bid, which refills
  // the queue.
  std::optional<Pending> Pop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    Pending p = queue_.front();
    queue_.pop_front();
    return p;
  }

 private:
  std::mutex mutex_;
  std::deque<Pending> queue_;
};

// Four decimals keep the quarter that marks a bid to be cancelled: 13.25 becomes "13.2500".
std::string Amount(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", amount);
  return text;
}

class LoadThread {
 public:
  // The index is added to a thousandfold seed, so seed 7 gives thread 2 the value 7002, and
  // neighbouring seeds stay apart while a process has at most 1000 threads. The plan and the queue
  // are held by reference and must outlive this object.
  LoadThread(const LoadPlan& plan, int index, AcceptQueue& queue)
      : plan_(plan),
        bidder_(plan.first_bidder + index),
        queue_(queue),
        random_(plan.seed * 1000 + static_cast<uint64_t>(index)) {}

  // The service objects are made here and not in the constructor, because the constructor runs on
  // RunLoad's thread.
  void Run() {
    auction_ = std::make_shared<Auction>();
    auction_->Configure(plan_.dsn);
    bidding_ = auction_->Bidding();
    catalog_ = auction_->Catalog();
    proxy_ = std::make_shared<ProxyBidding>();
    proxy_->Configure(auction_);
    const auto deadline = std::chrono::steady_clock::now() + plan_.duration;
    long calls = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // Out of 100 turns about 30 accept from the queue, 5 accept from the database, 15 settle, 10
      // cancel and 40 place. A turn with nothing to accept or cancel places a bid instead.
      const int action = Pick(100);
      if (action < 30) {
        if (!AcceptQueued()) Place();
      } else if (action < 35) {
        AcceptFromDatabase();
      } else if (action < 50) {
        Settle();
      } else if (action < 60) {
        if (!Cancel()) Place();
      } else {
        Place();
      }
      // Counts turns of the loop: one turn may make several calls on the service, such as
      // GetItemData and then MakeBid.
      ++calls;
    }
    report_ << "calls " << calls << "\n";
    report_ << "accept-times";
    for (int64_t micros : accept_micros_) report_ << " " << micros;
    report_ << "\n";
    // Objects go on the thread that made them.
    proxy_.reset();
    // The Auction is let go last, after the objects obtained from it or configured with it.
    catalog_.reset();
    bidding_.reset();
    auction_.reset();
  }

  std::string report() const { return report_.str(); }

 private:
  // Gives 0 to n - 1. n must be above zero, so AnyItem needs at least one item in the plan.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }
  int32_t AnyItem() {
    return plan_.items[static_cast<size_t>(Pick(static_cast<int>(plan_.items.size())))];
  }

  // Runs `call`; a raised error is reported and gives false.
  template <class F>
  bool Guarded(const char* name, F&& call) {
    // The error line is written here, so callers use the result only to choose what to do or
    // report next.
    try {
      call();
      return true;
    } catch (const automation::Error& e) {
      report_ << "error " << name << " " << e.number() << " " << automation::ToUtf8(e.description())
              << "\n";
      return false;
    }
  }

  static bool Holds(const std::vector<int32_t>& items, int32_t item) {
    return std::find(items.begin(), items.end(), item) != items.end();
  }

  // Reads the item first, to bid close to its current price. Other threads may bid between this
  // read and MakeBid, which is why a refusal is a normal outcome.
  void Place() {
    const int32_t item = AnyItem();
    double next = 0, buy_now = 0;
    if (!Guarded("GetItemData", [&] {
          std::shared_ptr<Item> loaded = catalog_->GetItemData(item);
          next = loaded->NextBidAmount();
          buy_now = loaded->rules().buy_now;
        }))
      return;
    if (Holds(plan_.proxy_items, item) && Pick(3) == 0) {
      SetMaximum(item, next);
      return;
    }
    if (Holds(plan_.buy_now_items, item) && Pick(10) == 0) {
      BuyNow(item, buy_now);
      return;
    }
    // Of 20 kinds, three are bids to cancel and one is too low. With next at 10.5 and a pick of 2
    // the amount is 13, or 13.25 to cancel, or 9.5 when too low. The test for next >= 2 keeps a
    // low amount at 1 or more.
    const int kind = Pick(20);
    const bool to_cancel = kind < 3;
    const bool too_low = kind == 3 && next >= 2;
    double amount = std::ceil(next) + Pick(3);
    if (to_cancel) amount += 0.25;
    if (too_low) amount = next - 1;
    Variant problem;
    int32_t bid = 0;
    if (!Guarded("MakeBid", [&] { bid = bidding_->MakeBid(item, bidder_, amount, problem); }))
      return;
    const std::u16string text = automation::ToString(problem);
    if (bid == 0) {
      // The next bid may have moved since it was read: refused like a low bid.
      if (text.starts_with(u"The Amount Bid (") ||
          (buy_now > 0 && text == u"The auction has closed.")) {
        report_ << "refused\n";
      } else {
        report_ << "problem " << automation::ToUtf8(text) << "\n";
      }
      return;
    }
    // A low bid that got a BidID, or a BidID that came with a refusal text, is reported as a
    // problem. The bid is still reported as placed below, because it has a row.
    if (too_low || !text.empty())
      report_ << "problem stored " << bid << " " << automation::ToUtf8(text) << "\n";
    report_ << "placed " << bid << " " << item << " " << Amount(amount) << "\n";
    // Checked before to_cancel: a bid that reaches the Buy It Now price counts as accepted
    // already, so it is neither queued nor kept for cancelling.
    if (buy_now > 0 && amount >= buy_now) {
      report_ << "bought " << bid << " " << item << " " << Amount(amount) << "\n";
    } else if (to_cancel) {
      to_cancel_.push_back(bid);
    } else {
      queue_.Push({bid, bidder_, item, amount});
    }
  }

  // A maximum a little above the next bid, so that maximums keep meeting.
  void SetMaximum(int32_t item, double next) {
    // With next at 10.5 this gives a whole number from 11 to 22.
    const double maximum = std::ceil(next) + Pick(12);
    Variant problem;
    if (!Guarded("SetMaximum", [&] { proxy_->SetMaximum(item, bidder_, maximum, problem); }))
      return;
    const std::u16string text = automation::ToString(problem);
    if (text.empty()) {
      report_ << "maximum " << item << " " << Amount(maximum) << "\n";
    } else if (text.starts_with(u"The Maximum (")) {
      report_ << "refused\n";  // the price moved on, or below our own maximum
    } else {
      report_ << "problem " << automation::ToUtf8(text) << "\n";
    }
  }

  // `price` is only what Place read from the item, and serves for the report; the call itself
  // takes no amount.
  void BuyNow(int32_t item, double price) {
    Variant problem;
    int32_t bid = 0;
    if (!Guarded("BuyNow", [&] { bid = proxy_->BuyNow(item, bidder_, problem); })) return;
    const std::u16string text = automation::ToString(problem);
    if (bid != 0) {
      report_ << "placed " << bid << " " << item << " " << Amount(price) << "\n"
              << "bought " << bid << " " << item << " " << Amount(price) << "\n";
    } else if (text == u"The auction has closed.") {
      report_ << "refused\n";
    } else {
      report_ << "problem " << automation::ToUtf8(text) << "\n";
    }
  }

  // AcceptBid, timed whether it returns or raises.
  bool AcceptBid(int32_t bid, int32_t contact) {
    const auto started = std::chrono::steady_clock::now();
    const bool returned = Guarded("AcceptBid", [&] { bidding_->AcceptBid(bid, contact); });
    // Outside the guarded call, so that a slow failure shows in the times as well.
    accept_micros_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count());
    return returned;
  }

  // After an error the bid may or may not be confirmed, so the report claims neither.
  void Accept(const Pending& p) {
    if (AcceptBid(p.bid, p.bidder)) {
      report_ << "accepted " << p.bid << " " << p.item << " " << Amount(p.amount) << "\n";
    } else {
      report_ << "unsure " << p.bid << "\n";
    }
  }

  bool AcceptQueued() {
    std::optional<Pending> p = queue_.Pop();
    if (!p) return false;
    // Now and then someone else tries first; that must confirm nothing.
    if (Pick(8) == 0) AcceptBid(p->bid, p->bidder + 1);
    Accept(*p);
    return true;
  }

  // A placed bid of any process, read from the database: acceptances of one
  // bid then race between processes too.
  void AcceptFromDatabase() {
    const int32_t item = AnyItem();
    std::optional<Pending> p;
    Guarded("Execute", [&] {
      auto rs = internal::AsRecordset(auction_->Execute(
          u"SELECT BidID, ContactID, Amount FROM AuctionBids WHERE ItemID=" +
              data::PlainDecimal(item) +
              u" and Confirmed=0 and Amount=CAST(Amount AS INTEGER) ORDER By BidID Desc LIMIT 8",
          false));
      // Leaves up to seven rows behind, and `p` keeps the latest row read. If the skip is 5 and
      // there are three rows, the loop ends at Eof with the third; with no rows `p` stays empty.
      // The query's whole-amount condition leaves out the bids meant for cancelling.
      for (int skip = Pick(8); !rs->Eof(); rs->MoveNext()) {
        p = Pending{automation::ToLong(internal::FieldValue(*rs, u"BidID")),
                    automation::ToLong(internal::FieldValue(*rs, u"ContactID")), item,
                    automation::ToDouble(internal::FieldValue(*rs, u"Amount"))};
        if (skip-- == 0) break;
      }
    });
    if (!p) return;
    // An attempt by the wrong contact gets no accepted or unsure line, as those speak only for the
    // bid's own bidder.
    if (Pick(4) == 0 && p->bidder != bidder_) {
      AcceptBid(p->bid, bidder_);
    } else {
      Accept(*p);
    }
  }

  void Settle() {
    const int32_t item = AnyItem();
    Guarded("ProcessBids", [&] { bidding_->ProcessBids(item); });
  }

  bool Cancel() {
    if (to_cancel_.empty()) return false;
    // Taken off the list before the call, so a cancellation that raised is not tried again by its
    // bidder.
    const int32_t bid = to_cancel_.back();
    to_cancel_.pop_back();
    // Someone else's cancellation removes nothing.
    if (Pick(2) == 0) Guarded("CancelBid", [&] { bidding_->CancelBid(bid, bidder_ + 1); });
    if (Guarded("CancelBid", [&] { bidding_->CancelBid(bid, bidder_); })) {
      report_ << "cancelled " << bid << "\n";
    } else {
      report_ << "uncancelled " << bid << "\n";
    }
    return true;
  }

  const LoadPlan& plan_;
  const int32_t bidder_;
  AcceptQueue& queue_;
  std::mt19937_64 random_;
  // Bids placed by this thread only, so no lock is needed. Those left at the deadline stay in the
  // database without a cancelled line.
  std::vector<int32_t> to_cancel_;
  std::ostringstream report_;
  std::vector<int64_t> accept_micros_;
  std::shared_ptr<Auction> auction_;
  std::shared_ptr<Bidding> bidding_;
  std::shared_ptr<Catalog> catalog_;
  std::shared_ptr<ProxyBidding> proxy_;
};

}  // namespace

// The queue is declared before the workers that refer to it, so it is destroyed after them.
void RunLoad(const LoadPlan& plan, std::ostream& out) {
  AcceptQueue queue;
  std::vector<std::unique_ptr<LoadThread>> workers;
  for (int t = 0; t < plan.threads; ++t)
    workers.push_back(std::make_unique<LoadThread>(plan, t, queue));
  std::vector<std::thread> threads;
  // The lambda refers to the element of `workers`, which must not grow once the threads have
  // started.
  for (auto& w : workers) threads.emplace_back([&w] { w->Run(); });
  for (auto& t : threads) t.join();
  // Printed after all joins, so the lines of one thread stay together and need no lock.
  for (auto& w : workers) out << w->report();
}

}  // namespace vendaro::testing
