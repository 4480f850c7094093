// BidHistory shows anyone an item's accepted bids, oldest first: amount,
// time and whether the proxy engine placed it, with each bidder shown as
// "Bidder N", numbered per item in the order of their first accepted bid.
// Contact numbers, e-mail addresses and maximums never appear. It keeps
// nothing but its gateway and lives on its creating thread.
#pragma once

#include "Auction/IAuction.h"
#include "automation/hosting/Object.h"

namespace vendaro {

// _BidHistory, in slot order.
class BidHistoryInterface {
 public:
  virtual ~BidHistoryInterface() = default;
  virtual bool Configure(Gateway Auction) = 0;
  virtual automation::ObjectRef GetHistory(int32_t ItemID) = 0;
};

class BidHistory : public automation::Object, public BidHistoryInterface {
 public:
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  bool Configure(Gateway Auction) override;
  // A read-only recordset with the columns Bidder, Amount, TimeStamp and
  // Automatic; empty for an item without accepted bids.
  automation::ObjectRef GetHistory(int32_t ItemID) override;

 private:
  Gateway gateway_;
};

}  // namespace vendaro
