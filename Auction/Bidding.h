// Bidding is the class through which bids enter and leave the auction:
// placing a bid under the auction's rules, reading, cancelling and accepting
// bids, listing an item's accepted bids and settling an item. A Bidding
// object keeps nothing but its gateway; every call works on the database. It
// lives on its creating thread.
//
// Concurrent clients (other threads, other processes) each use their own
// objects and connections, and the database keeps them consistent:
// acceptance confirms a bid with an update that matches only a placed bid of
// that bidder, so a bid is counted once however many clients accept it; the
// item's price and count move and the item is settled in the same
// transaction as the confirmation, and the reset and the marks of a
// settlement are one transaction too. Both transactions take the item's row
// before its bids' rows.
#pragma once

#include <memory>
#include <string>

#include "Auction/IAuction.h"
#include "automation/hosting/Object.h"
#include "automation/values/Variant.h"

namespace data {
class Connection;
class Recordset;
}  // namespace data

namespace vendaro {

class Item;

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
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  bool Configure(Gateway Auction) override;
  // The new bid's BidID, or 0 with the rule that refused it in `Problem`.
  int32_t MakeBid(int32_t ItemID, int32_t ContactID, double Amount,
                  automation::Variant& Problem) override;
  automation::ObjectRef GetBid(int32_t BidID, bool UseCursors) override;
  void CancelBid(int32_t BidID, int32_t ContactID) override;
  // Confirms a placed bid of `ContactID` and settles its item; does nothing
  // when no such placed bid exists (missing, accepted, another bidder's).
  void AcceptBid(int32_t BidID, int32_t ContactID) override;
  // The item's accepted bids, highest first. Both flags are accepted and
  // ignored: the listing is always updatable in memory and always reads the
  // bids table.
  automation::ObjectRef GetBidsForItem(int32_t ItemID, bool UseCursors, bool UseView) override;
  // Marks up to Quantity acceptable accepted bids as winning, best first;
  // returns how many it marked.
  int32_t ProcessBids(int32_t ItemID) override;

  // Resets and marks the item's winning bids inside the transaction open on
  // `connection`; returns how many it marked. Not on the interface: for the
  // proxy engine's own transactions.
  int32_t Settle(data::Connection& connection, Item& item);

 private:
  IAuctionInterface& gateway();
  std::shared_ptr<data::Recordset> QueryBids(std::u16string_view criteria, std::u16string_view sort,
                                             bool UseCursors);

  Gateway gateway_;
};

// The class's identity and member tables.

}  // namespace vendaro
