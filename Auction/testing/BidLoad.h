// The load that vendaro_bid_client's "load" command puts on an auction
// database: threads of one process, each with its own Auction and its own
// bidder, placing, accepting, settling and cancelling bids on shared items
// until a deadline, and a report of what each call did, from which the load
// tests check the database afterwards. RunLoad is called on one thread and
// starts the others.
//
// Report lines, one per event (amounts with four decimals):
//   placed BID ITEM AMOUNT       MakeBid stored the bid
//   accepted BID ITEM AMOUNT     AcceptBid by the bid's own bidder returned
//   unsure BID                   AcceptBid by its bidder raised: confirmed or not
//   cancelled BID                CancelBid by its bidder returned
//   uncancelled BID              CancelBid by its bidder raised: gone or not
//   refused                      MakeBid refused an amount below the next bid,
//                                or a bid after Buy It Now ended the auction
//   maximum ITEM AMOUNT          SetMaximum stored the maximum
//   bought BID ITEM AMOUNT       a Buy It Now bid was placed and accepted
//   problem TEXT                 MakeBid refused for any other reason
//   error CALL NUMBER TEXT       a call raised
//   calls N                      calls made by one thread
//   accept-times US…             how long each of its AcceptBid calls took
//                                (microseconds), one line per thread
//
// Items of proxy_items also get maximums, and items of buy_now_items (which
// have a Buy It Now price) also get Buy It Now calls.
//
// Bids meant to be cancelled have amounts with a fraction of .25 and are
// never accepted; every other amount is whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vendaro::testing {

struct LoadPlan {
  std::u16string dsn;
  std::chrono::milliseconds duration{0};
  int threads = 1;
  int32_t first_bidder = 0;  // thread t bids as contact first_bidder + t
  uint64_t seed = 0;
  std::vector<int32_t> items;  // all of them, the two kinds below included
  std::vector<int32_t> proxy_items, buy_now_items;
};

void RunLoad(const LoadPlan& plan, std::ostream& out);

}  // namespace vendaro::testing
