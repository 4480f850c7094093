// Catalog answers the read side of the auction catalogue (the tree of auction
// types, items, the items of a type and its descendants, the bid increment of
// a price) and registers new items. Every query goes through the gateway and
// comes back as an open, disconnected, read-only recordset; a query before
// Configure raises 91. The object keeps nothing but its gateway reference and
// lives on its creating thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Auction/IAuction.h"
#include "automation/hosting/Object.h"

namespace vendaro {

class Item;

// _Catalog, in slot order.
class CatalogInterface {
 public:
  virtual ~CatalogInterface() = default;
  virtual bool Configure(Gateway Auction) = 0;
  virtual automation::ObjectRef GetTopLevelAuctionTypes() = 0;
  virtual automation::ObjectRef GetSubAuctionTypes(int32_t CatID) = 0;
  virtual automation::ObjectRef GetAuctionType(int32_t CatID) = 0;
  virtual automation::ObjectRef GetItem(int32_t ItemID) = 0;
  virtual automation::ObjectRef GetFeaturedItems() = 0;
  virtual automation::ObjectRef GetItemsInAuctionType(int32_t CatID,
                                                      bool IncludeAllDescendants) = 0;
  virtual std::shared_ptr<Item> GetItemData(int32_t ItemID) = 0;
  virtual double GetIncrement(double Price) = 0;
  virtual int32_t RegisterItem(int32_t ContactID, int32_t CatID, std::u16string Name,
                               std::u16string Description, double Price, double ReservePrice,
                               int16_t DaysToRun, int16_t Quantity) = 0;
};

class Catalog : public automation::Object, public CatalogInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  bool Configure(Gateway Auction) override;
  automation::ObjectRef GetTopLevelAuctionTypes() override;
  automation::ObjectRef GetSubAuctionTypes(int32_t CatID) override;
  automation::ObjectRef GetAuctionType(int32_t CatID) override;
  automation::ObjectRef GetItem(int32_t ItemID) override;
  automation::ObjectRef GetFeaturedItems() override;
  automation::ObjectRef GetItemsInAuctionType(int32_t CatID, bool IncludeAllDescendants) override;
  std::shared_ptr<Item> GetItemData(int32_t ItemID) override;
  double GetIncrement(double Price) override;
  int32_t RegisterItem(int32_t ContactID, int32_t CatID, std::u16string Name,
                       std::u16string Description, double Price, double ReservePrice,
                       int16_t DaysToRun, int16_t Quantity) override;

 private:
  // The base text ("SELECT * FROM AuctionTypes", "SELECT * FROM AuctionItems "),
  // then the condition and the sort text when given, run through the gateway.
  automation::ObjectRef QueryAuctionTypes(std::u16string_view Where, std::u16string_view OrderBy,
                                          bool UseCursors);
  automation::ObjectRef QueryAuctionItems(std::u16string_view Where, std::u16string_view OrderBy,
                                          bool UseCursors);
  // Appends the number of every type below CatID, in pre-order (each type
  // followed by its own subtree, siblings by name): one query per type.
  // Raises 10003 when the CatIDP links loop.
  void AppendSubAuctionTypes(std::vector<int32_t>& Types, int32_t CatID);

  // The most types GetItemsInAuctionType names as a chain of OR terms.
  static constexpr size_t kMaxOrTerms = 500;

  Gateway gateway_;
};

}  // namespace vendaro
