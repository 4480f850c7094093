// ProxyBidding bids for a bidder up to a maximum they state, and holds the
// seller's listing rules (soft close, Buy It Now). The service bids one
// increment above the next-best maximum, never above the bidder's own; its
// bids are ordinary accepted rows of AuctionBids, marked Automatic, so every
// reader of bids and settlement sees them. Maximums are never shown to
// anybody. Like Bidding, an object keeps nothing but its gateway and lives on
// its creating thread; each call is one transaction that takes the item's row
// first, so concurrent clients are decided one at a time per item.
#pragma once

#include <memory>
#include <string>

#include "Auction/IAuction.h"
#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace vendaro {

// _ProxyBidding, in slot order.
class ProxyBiddingInterface {
 public:
  virtual ~ProxyBiddingInterface() = default;
  virtual bool Configure(Gateway Auction) = 0;
  virtual int32_t SetMaximum(int32_t ItemID, int32_t ContactID, double Maximum,
                             automation::Variant& Problem) = 0;
  virtual bool IsLeading(int32_t ItemID, int32_t ContactID) = 0;
  virtual int32_t BuyNow(int32_t ItemID, int32_t ContactID, automation::Variant& Problem) = 0;
  virtual std::u16string SetListingRules(int32_t ItemID, int32_t ContactID, int32_t SoftClose,
                                         double BuyNowPrice) = 0;
};

class ProxyBidding : public automation::Object, public ProxyBiddingInterface {
 public:
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  bool Configure(Gateway Auction) override;
  // Stores the bidder's maximum and places the bid it calls for. The BidID
  // of a bid placed for this bidder (0 when none was needed, or when a higher
  // maximum answered at once); `Problem` is "" when the maximum was stored,
  // otherwise the rule that refused it (Bidding.MakeBid's rules and texts,
  // and a maximum below the next bid or below the bidder's own earlier one).
  int32_t SetMaximum(int32_t ItemID, int32_t ContactID, double Maximum,
                     automation::Variant& Problem) override;
  // Whether the contact holds the item's best accepted bid.
  bool IsLeading(int32_t ItemID, int32_t ContactID) override;
  // Bidding.MakeBid at the item's Buy It Now price, which places, accepts
  // and ends the auction.
  int32_t BuyNow(int32_t ItemID, int32_t ContactID, automation::Variant& Problem) override;
  // The seller sets the soft close (minutes, 0: off) and the Buy It Now price
  // (0: none) while the item has no bids. "" when stored, or what refused.
  std::u16string SetListingRules(int32_t ItemID, int32_t ContactID, int32_t SoftClose,
                                 double BuyNowPrice) override;

 private:
  IAuctionInterface& gateway();

  Gateway gateway_;
};

}  // namespace vendaro
