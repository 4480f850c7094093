// A client process for the bidding concurrency and load tests: one Auction on
// the data source given, which reads one byte from standard input before it
// starts so that the test can start every client at once.
//
//   vendaro_bid_client DSN place ITEM CONTACT COUNT FIRST STEP
//       places COUNT bids of FIRST, FIRST+STEP, ... and prints each BidID
//   vendaro_bid_client DSN accept CONTACT BID...
//       accepts each bid in the order given
//   vendaro_bid_client DSN settle ITEM ROUNDS
//       settles the item ROUNDS times
//   vendaro_bid_client DSN load MILLISECONDS THREADS FIRST_BIDDER SEED ITEM...
//                      [-- PROXY_ITEM... [-- BUY_NOW_ITEM...]]
//       puts the load of BidLoad.h on the items and prints its report
//   vendaro_bid_client DSN proxy ITEM CONTACT MAXIMUM
//       sets the contact's maximum on the item; prints the BidID placed for
//       the contact (or 0) and the refusal, if any
//   vendaro_bid_client DSN buy ITEM CONTACT
//       buys the item at its Buy It Now price; prints the BidID, or 0 and
//       the refusal
//
// Exits 0 when every call returned, 1 with the error or the refusal on
// standard error, 2 for a malformed command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "Auction/ProxyBidding.h"
#include "Auction/testing/BidLoad.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace {

int Usage() {
  std::cerr << "usage: vendaro_bid_client DSN place ITEM CONTACT COUNT FIRST STEP\n"
               "       vendaro_bid_client DSN accept CONTACT BID...\n"
               "       vendaro_bid_client DSN settle ITEM ROUNDS\n"
               "       vendaro_bid_client DSN load MILLISECONDS THREADS FIRST_BIDDER SEED ITEM...\n"
               "                          [-- PROXY_ITEM... [-- BUY_NOW_ITEM...]]\n"
               "       vendaro_bid_client DSN proxy ITEM CONTACT MAXIMUM\n"
               "       vendaro_bid_client DSN buy ITEM CONTACT\n";
  return 2;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  auto auction = std::make_shared<vendaro::Auction>();
  auction->Configure(automation::FromUtf8(args[0]));
  std::shared_ptr<vendaro::Bidding> bidding = auction->Bidding();
  const std::string& command = args[1];
  std::vector<long> n;
  for (size_t i = 2; i < args.size(); ++i) n.push_back(std::strtol(args[i].c_str(), nullptr, 10));

  char go = 0;
  if (read(STDIN_FILENO, &go, 1) != 1) return Usage();

  if (command == "place" && n.size() == 5) {
    for (long k = 0; k < n[2]; ++k) {
      automation::Variant problem;
      int32_t bid = bidding->MakeBid(static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]),
                                     static_cast<double>(n[3] + k * n[4]), problem);
      if (bid == 0) {
        std::cerr << automation::ToUtf8(automation::ToString(problem)) << "\n";
        return 1;
      }
      std::cout << bid << "\n";
    }
  } else if (command == "accept" && !n.empty()) {
    for (size_t k = 1; k < n.size(); ++k)
      bidding->AcceptBid(static_cast<int32_t>(n[k]), static_cast<int32_t>(n[0]));
  } else if (command == "settle" && n.size() == 2) {
    for (long k = 0; k < n[1]; ++k) bidding->ProcessBids(static_cast<int32_t>(n[0]));
  } else if (command == "load" && n.size() >= 5) {
    vendaro::testing::LoadPlan plan{automation::FromUtf8(args[0]),
                                    std::chrono::milliseconds(n[0]),
                                    static_cast<int>(n[1]),
                                    static_cast<int32_t>(n[2]),
                                    static_cast<uint64_t>(n[3]),
                                    {},
                                    {},
                                    {}};
    // Items, then "--" and the proxy items, then "--" and the Buy It Now ones.
    std::vector<int32_t>* group = nullptr;
    for (size_t i = 6; i < args.size(); ++i) {
      if (args[i] == "--") {
        group = group ? &plan.buy_now_items : &plan.proxy_items;
        continue;
      }
      plan.items.push_back(static_cast<int32_t>(n[i - 2]));
      if (group) group->push_back(static_cast<int32_t>(n[i - 2]));
    }
    vendaro::testing::RunLoad(plan, std::cout);
  } else if (command == "proxy" && n.size() == 3) {
    automation::Variant problem;
    auto proxy = std::make_shared<vendaro::ProxyBidding>();
    proxy->Configure(auction);
    std::cout << proxy->SetMaximum(static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]),
                                   static_cast<double>(n[2]), problem)
              << " " << automation::ToUtf8(automation::ToString(problem)) << "\n";
  } else if (command == "buy" && n.size() == 2) {
    automation::Variant problem;
    auto proxy = std::make_shared<vendaro::ProxyBidding>();
    proxy->Configure(auction);
    std::cout << proxy->BuyNow(static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), problem)
              << " " << automation::ToUtf8(automation::ToString(problem)) << "\n";
  } else {
    return Usage();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const automation::Error& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
