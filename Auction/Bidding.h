// Bidding is the class through which bids enter and leave the auction:
// placing a bid under the auction's rules, reading, cancelling and accepting
// bids, listing an item's accepted bids and settling an item. A Bidding
// object keeps nothing but its gateway; every call works on the database. It
// lives on its creating thread.
#pragma once

#include <memory>
#include <string>

#include "Auction/IAuction.h"
#include "automation/Object.h"
#include "automation/Variant.h"

namespace vendaro {

// _Bidding, in slot order.
class BiddingInterface {
 public:
  virtual ~BiddingInterface() = default;
  virtual bool Configure(Gateway Auction) = 0;
  virtual int32_t MakeBid(int32_t ItemID, int32_t ContactID, double Amount,
                          automation::Variant& Problem) = 0;
  virtual automation::ObjectRef GetBid(int32_t BidID, bool UseCursors) = 0;
  virtual void CancelBid(int32_t BidID, int32_t ContactID) = 0;
  virtual void AcceptBid(int32_t BidID, int32_t ContactID) = 0;
  virtual automation::ObjectRef GetBidsForItem(int32_t ItemID, bool UseCursors, bool UseView) = 0;
  virtual int32_t ProcessBids(int32_t ItemID) = 0;
};

class Bidding : public automation::Object, public BiddingInterface {
 public:
  const automation::ClassInfo& class_info() const override;

  bool Configure(Gateway Auction) override;
  int32_t MakeBid(int32_t ItemID, int32_t ContactID, double Amount,
                  automation::Variant& Problem) override;
  automation::ObjectRef GetBid(int32_t BidID, bool UseCursors) override;
  void CancelBid(int32_t BidID, int32_t ContactID) override;
  void AcceptBid(int32_t BidID, int32_t ContactID) override;
  automation::ObjectRef GetBidsForItem(int32_t ItemID, bool UseCursors, bool UseView) override;
  int32_t ProcessBids(int32_t ItemID) override;

 private:
  Gateway gateway_;
};

// The class's identity and member tables.
const automation::ClassInfo& BiddingClass();

}  // namespace vendaro
