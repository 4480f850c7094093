/*
 * Turns one item row into member values and answers the auction's questions from them. Configure
 * has to run first: it keeps the gateway and converts the columns, and the price, reserve and
 * closing answers are then worked out from those members without a query. Reads that need other
 * tables go through the kept gateway to Catalog, Contacts or Bidding, and raise the not-configured
 * error when no gateway was given. Sums of money go through the Money helpers rather than plain
 * Double addition, and closing answers compare the stored time with the clock at each read.
 */
#include "Auction/Item.h"

#include <optional>
#include <unordered_set>

#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/Globals.h"
#include "Auction/internal/Errors.h"
#include "Auction/internal/Money.h"
#include "Auction/internal/Queries.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/MemberTable.h"
#include "automation/platform/Platform.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;
using automation::Opt;
using automation::PropertyGet;

const automation::ClassInfo& Item::Class() {
  // Built once, on the first call. The entries follow the slot order of ItemInterface, so a new
  // member has to take the same place in both. LongName is optional and reads as true when a
  // caller leaves it out.
  static const automation::InterfaceInfo kInterface{
      u"_Item",
      "{b051fc13-81f1-49b3-8846-cc276722b5f6}",
      {1, 0},
      {Method(u"Configure", &ItemInterface::Configure,
              {In(u"Auction", Obj(u"IAuction")), In(u"Query", Obj(u"Recordset"))}),
       PropertyGet(u"Okay", &ItemInterface::Okay),
       PropertyGet(u"ID", &ItemInterface::ID),
       PropertyGet(u"Name", &ItemInterface::Name),
       PropertyGet(u"AuctionTypeID", &ItemInterface::AuctionTypeID),
       PropertyGet(u"AuctionTypeName", &ItemInterface::AuctionTypeName, {Opt(u"LongName", true)}),
       PropertyGet(u"HasBids", &ItemInterface::HasBids),
       PropertyGet(u"NumBids", &ItemInterface::NumBids),
       PropertyGet(u"HasReserve", &ItemInterface::HasReserve),
       PropertyGet(u"Price", &ItemInterface::Price),
       PropertyGet(u"Reserve", &ItemInterface::Reserve),
       PropertyGet(u"StartPrice", &ItemInterface::StartPrice),
       PropertyGet(u"Increment", &ItemInterface::Increment),
       PropertyGet(u"Closes", &ItemInterface::Closes),
       PropertyGet(u"TimeToClose", &ItemInterface::TimeToClose),
       PropertyGet(u"IsClosed", &ItemInterface::IsClosed),
       PropertyGet(u"Quantity", &ItemInterface::Quantity),
       PropertyGet(u"Contact", &ItemInterface::Contact, Obj(u"Recordset")),
       PropertyGet(u"Description", &ItemInterface::Description),
       PropertyGet(u"NextBidAmount", &ItemInterface::NextBidAmount),
       PropertyGet(u"Bids", &ItemInterface::Bids, Obj(u"Recordset")),
       Method(u"ProcessBids", &ItemInterface::ProcessBids)}};

  // Points at kInterface, which is static too and so outlives each use. The factory hands out an
  // item that still needs Configure.
  static const automation::ClassInfo kClass{
      u"Item", "{9b365002-2d2c-40af-ae3f-ef8c03e141da}", u"Vendaro.Item", {&kInterface}, [] {
        return automation::ObjectRef(std::make_shared<Item>());
      }};
  return kClass;
}

bool Item::Configure(Gateway Auction, automation::ObjectRef Query) {
  gateway_ = std::move(Auction);
  // Column by column, in this order: a failure leaves the members read so far
  // holding their new values and the configured flag as it was.
  std::shared_ptr<data::Recordset> rs = internal::AsRecordset(Query);
  auto field = [&](std::u16string_view name) { return internal::FieldValue(*rs, name); };
  item_id_ = automation::ToLong(field(u"ItemID"));
  contact_id_ = automation::ToLong(field(u"ContactID"));
  name_ = automation::ToString(field(u"Name"));
  cat_id_ = automation::ToString(field(u"CatID"));
  description_ = automation::ToString(field(u"Description"));
  start_price_ = automation::ToDouble(field(u"Price"));
  current_price_ = automation::ToDouble(field(u"currentPrice"));
  increment_ = automation::ToDouble(field(u"Increment"));
  reserve_ = automation::ToDouble(field(u"Reserve"));
  listed_ = automation::ToDate(field(u"Listed"));
  closes_ = automation::ToDate(field(u"Closes"));
  // Converted to 16 bits: 2.5 becomes 2, while 40000 raises an overflow.
  quantity_ = automation::ToInteger(field(u"Quantity"));
  number_of_bids_ = automation::ToLong(field(u"NumberOfBids"));
  // Starts the rules afresh, so that a second Configure from a row without the optional columns
  // doesn't keep the earlier item's Buy It Now price or flags.
  rules_ = {.seller = contact_id_};
  if (auto v = internal::OptionalFieldValue(*rs, u"BuyNow"))
    rules_.buy_now = automation::ToDouble(*v);
  if (auto v = internal::OptionalFieldValue(*rs, u"Ended"))
    rules_.ended = automation::ToBoolean(*v);
  if (auto v = internal::OptionalFieldValue(*rs, u"Proxies"))
    rules_.proxies = automation::ToBoolean(*v);
  configured_ = true;
  return true;
}

// Stays true once a Configure has succeeded; a later one that fails doesn't clear it.
bool Item::Okay() { return configured_; }
int32_t Item::ID() { return item_id_; }
std::u16string Item::Name() { return name_; }
// Raises a type mismatch when the stored text is no number, as on an item never configured.
int32_t Item::AuctionTypeID() { return automation::ToLong(automation::Variant(cat_id_)); }

// Climbs the parent links on the first read, whichever name is asked for, and puts each parent in
// front: Lamps, then Lighting : Lamps, then Home : Lighting : Lamps.
std::u16string Item::AuctionTypeName(bool LongName) {
  if (!type_names_loaded_) {
    const Gateway& gateway = internal::Configured(gateway_, u"Item");
    auto type_named = [&](int32_t cat_id) {
      return internal::AsRecordset(
          internal::Sibling(gateway->Catalog(), u"Catalog")->GetAuctionType(cat_id));
    };
    // Built aside: a walk that fails leaves the names unloaded for the next read.
    std::u16string short_name, long_name;
    const int32_t own = AuctionTypeID();
    std::shared_ptr<data::Recordset> first = type_named(own);
    if (!first->Eof()) {
      short_name = long_name = automation::ToString(internal::FieldValue(*first, u"Name"));
      int32_t parent = automation::ToLong(internal::FieldValue(*first, u"CatIDP"));
      // Holds the item's own type from the start, so that a type naming itself as parent is caught
      // on the first step.
      std::unordered_set<int32_t> seen{own};
      while (parent != 0) {
        if (!seen.insert(parent).second) internal::RaiseAuctionTypeCycle(parent, u"Item");
        std::shared_ptr<data::Recordset> rs = type_named(parent);
        // Cleared before the row is looked at, so that a parent without a row ends the walk with
        // the names found so far.
        parent = 0;
        if (!rs->Eof()) {
          long_name = automation::ToString(internal::FieldValue(*rs, u"Name")) + u" : " + long_name;
          parent = automation::ToLong(internal::FieldValue(*rs, u"CatIDP"));
        }
        rs->Close();
      }
    }
    first->Close();
    short_type_name_ = std::move(short_name);
    long_type_name_ = std::move(long_name);
    // Set even when the type has no row; the empty names then count as loaded and aren't queried
    // again.
    type_names_loaded_ = true;
  }
  return LongName ? long_type_name_ : short_type_name_;
}

bool Item::HasBids() { return number_of_bids_ != 0; }
int32_t Item::NumBids() { return number_of_bids_; }
// Compared as money: 0.00001 counts as no reserve, 0.01 and -1 count as one.
bool Item::HasReserve() { return !internal::MoneyEquals(reserve_, 0); }
double Item::Price() { return HasBids() ? current_price_ : start_price_; }
double Item::Reserve() { return reserve_; }
double Item::StartPrice() { return start_price_; }
double Item::Increment() { return increment_; }
automation::Date Item::Closes() { return closes_; }
std::u16string Item::TimeToClose() { return FormatTimeToClose(closes_); }

bool Item::IsClosed() {
  // Open through the very second Closes names. A closing time that is no
  // date at all counts as closed, so that nobody can bid on it.
  std::optional<int64_t> seconds = BoundariesBetween(automation::Now(), closes_, 1);
  return !seconds || *seconds < 0;
}

int16_t Item::Quantity() { return quantity_; }

automation::ObjectRef Item::Contact() {
  return internal::Sibling(internal::Configured(gateway_, u"Item")->Contacts(), u"Contacts")
      ->GetContact(contact_id_);
}

std::u16string Item::Description() { return description_; }

// The first bid may equal the start price; after that the increment is added as money, so 0.1 and
// 0.2 give 0.3.
double Item::NextBidAmount() {
  return HasBids() ? internal::AddMoney(current_price_, increment_) : start_price_;
}

// Asks for cursors and for the view, in that order of the two flags.
automation::ObjectRef Item::Bids() {
  return internal::Sibling(internal::Configured(gateway_, u"Item")->Bidding(), u"Bidding")
      ->GetBidsForItem(item_id_, true, true);
}

// Passes back Bidding's own result. The members keep the values Configure read, so a caller who
// needs the state after settlement must read the item again.
int32_t Item::ProcessBids() {
  return internal::Sibling(internal::Configured(gateway_, u"Item")->Bidding(), u"Bidding")
      ->ProcessBids(item_id_);
}

}  // namespace vendaro
