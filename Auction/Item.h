// Item is the data object of one auction item: a snapshot of one row of
// AuctionItems taken by Configure, the values the auction rules derive from
// it (price, next bid amount, closed test, time left, category names), and
// shortcuts to the seller's contact row, the accepted bids and settlement.
// Every value comes from the snapshot except the category names (one query
// per level of the type tree, on the first read only) and the shortcuts (a
// query on every read). It holds no recordset or connection after Configure;
// it lives on its creating thread.
#pragma once

#include <memory>
#include <string>

#include "Auction/IAuction.h"
#include "automation/hosting/Object.h"
#include "automation/values/Date.h"

namespace vendaro {

// _Item, in slot order (every property is read-only).
class ItemInterface {
 public:
  virtual ~ItemInterface() = default;
  virtual bool Configure(Gateway Auction, automation::ObjectRef Query) = 0;
  virtual bool Okay() = 0;
  virtual int32_t ID() = 0;
  virtual std::u16string Name() = 0;
  virtual int32_t AuctionTypeID() = 0;
  virtual std::u16string AuctionTypeName(bool LongName) = 0;
  virtual bool HasBids() = 0;
  virtual int32_t NumBids() = 0;
  virtual bool HasReserve() = 0;
  virtual double Price() = 0;
  virtual double Reserve() = 0;
  virtual double StartPrice() = 0;
  virtual double Increment() = 0;
  virtual automation::Date Closes() = 0;
  virtual std::u16string TimeToClose() = 0;
  virtual bool IsClosed() = 0;
  virtual int16_t Quantity() = 0;
  virtual automation::ObjectRef Contact() = 0;
  virtual std::u16string Description() = 0;
  virtual double NextBidAmount() = 0;
  virtual automation::ObjectRef Bids() = 0;
  virtual int32_t ProcessBids() = 0;
};

class Item : public automation::Object, public ItemInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  bool Configure(Gateway Auction, automation::ObjectRef Query) override;
  bool Okay() override;
  int32_t ID() override;
  std::u16string Name() override;
  int32_t AuctionTypeID() override;
  std::u16string AuctionTypeName(bool LongName) override;
  bool HasBids() override;
  int32_t NumBids() override;
  bool HasReserve() override;
  double Price() override;
  double Reserve() override;
  double StartPrice() override;
  double Increment() override;
  automation::Date Closes() override;
  std::u16string TimeToClose() override;
  bool IsClosed() override;
  int16_t Quantity() override;
  automation::ObjectRef Contact() override;
  std::u16string Description() override;
  double NextBidAmount() override;
  automation::ObjectRef Bids() override;
  int32_t ProcessBids() override;

  // The listing's rules for ProxyBidding and the Buy It Now path of
  // Bidding.MakeBid; a row without the columns reads as an item without rules.
  struct Rules {
    double buy_now = 0;  // 0: no Buy It Now price
    bool ended = false;  // bought at that price
    bool proxies = false;
    int32_t seller = 0;
  };
  const Rules& rules() const { return rules_; }

 private:
  Gateway gateway_;
  bool configured_ = false;
  int32_t item_id_ = 0;
  int32_t contact_id_ = 0;
  std::u16string name_;
  std::u16string cat_id_;  // as text; AuctionTypeID converts it on every read
  std::u16string short_type_name_;
  std::u16string long_type_name_;
  bool type_names_loaded_ = false;
  std::u16string description_;
  double start_price_ = 0;
  double current_price_ = 0;
  double increment_ = 0;
  double reserve_ = 0;
  automation::Date listed_;
  automation::Date closes_;
  int16_t quantity_ = 0;
  int32_t number_of_bids_ = 0;
  Rules rules_;
};

}  // namespace vendaro
