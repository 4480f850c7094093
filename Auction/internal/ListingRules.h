// The proxy engine and the Buy It Now path: what ProxyBidding does for a
// maximum, and the hooks by which Bidding's placement and acceptance let the
// item's maximums answer and a Buy It Now bid end the auction. Everything
// here works on one item inside a transaction that has taken the item's row
// first, as acceptance and settlement do; the maximums and the automatic bids
// are then decided by one client at a time. Used on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Auction/IAuction.h"
#include "Auction/Item.h"
#include "automation/values/Currency.h"
#include "automation/values/Variant.h"

namespace data {
class Connection;
}

namespace vendaro {
class Bidding;
}

namespace vendaro::internal {

// Inside the caller's transaction: takes the item's row and loads it;
// nothing when the item has no row. `for_proxies` marks the item as one
// whose acceptances its maximums answer.
std::shared_ptr<Item> LockItem(const Gateway& gateway, data::Connection& connection,
                               int32_t item_id, bool for_proxies);

// Who bids against whom on an item: every maximum and every bidder's best
// accepted bid.
struct Competitor {
  int32_t contact = 0;
  automation::Currency maximum;  // the higher of the proxy's maximum and the best bid
  automation::Date since;        // when that maximum was reached; the earlier wins a tie
  bool by_proxy = false;         // the maximum is the proxy's, not a bid
  bool has_proxy = false;
  automation::Currency proxy_maximum;
};
struct Competition {
  std::vector<Competitor> competitors;  // best first
  int32_t leader = 0;                   // the bidder of the best accepted bid; 0: no bid
  automation::Currency price;           // that bid's amount
  automation::Date price_since;         // and its time
  const Competitor* Find(int32_t contact) const;
  void Sort();  // best first: the higher maximum, then the earlier
  // Sets the contact's proxy maximum, keeping the order.
  void SetMaximum(int32_t contact, automation::Currency maximum, automation::Date since);
};
Competition ReadCompetition(data::Connection& connection, int32_t item_id);

// Places, accepted, the bid the maximums call for: one increment above the
// runner-up's maximum, up to the leader's own (or the start price alone).
// Returns its BidID, 0 when the standing needs no bid.
int32_t PlaceProxyBid(data::Connection& connection, Item& item, Competition competition);

// After an accepted bid on an item with maximums, inside the acceptance's
// transaction: their answer. The BidID placed, or 0.
int32_t AnswerProxies(data::Connection& connection, Item& item);

// Whether a placed bid of `amount` buys the item at its Buy It Now price.
bool BuysNow(const Item& item, automation::Currency amount);
// Accepts the Buy It Now bid just placed; when another bought the item first,
// removes it and refuses with "The auction has closed.". The BidID or 0.
int32_t AcceptBuyNow(Bidding& bidding, int32_t bid_id, int32_t contact_id,
                     automation::Variant& problem);

}  // namespace vendaro::internal
