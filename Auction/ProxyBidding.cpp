/*
 * Turns a bidder's maximum into a stored row and the bid it calls for, and lets a seller set an
 * item's rules. SetMaximum works in one transaction: it takes the item, applies the bidder and
 * price rules, stores the maximum, then has the bid placed and settled before it commits.
 * SetListingRules follows the same path of take, check, write and commit, while BuyNow checks the
 * price and leaves the rest to Bidding. Refusals by a rule come back as text. Configure must come
 * first, since the other calls work through the gateway it stores.
 */
#include "Auction/ProxyBidding.h"

#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Item.h"
#include "Auction/internal/Errors.h"
#include "Auction/internal/ListingRules.h"
#include "Auction/internal/Queries.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "automation/values/Currency.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Recordset.h"
#include "data/SqlText.h"
#include "data/Transaction.h"

namespace vendaro {

using automation::Currency;
using automation::In;
using automation::Method;
using automation::Obj;
using automation::Ref;
using automation::Variant;

namespace {

// The longest soft close a seller may set: a week.
constexpr int32_t kLongestSoftClose = 7 * 24 * 60;

std::u16string Money(Currency amount) {
  return automation::Locale::Current()->FormatCurrency(amount);
}

std::u16string ItemNotFound(int32_t item_id) {
  return u"The Item '" + data::PlainDecimal(item_id) + u"' was not found.";
}

// Bidding.MakeBid's rules for the bidder, in its order; "" when they pass.
std::u16string BidderRefusal(data::Connection& connection, Item& item, int32_t contact_id) {
  // The checks that need no query come first, so an unknown contact on a closed item is told that
  // the auction has closed, not that the contact is missing.
  if (contact_id == item.rules().seller) return u"The Contact is the same as the Bidder.";
  if (item.IsClosed() || item.rules().ended) return u"The auction has closed.";
  std::shared_ptr<data::Recordset> contact = connection.Execute(
      u"select * FROM Contacts WHERE ContactID=" + data::PlainDecimal(contact_id), nullptr,
      data::adOptionUnspecified);
  if (contact->Eof())
    return u"The Contact '" + data::PlainDecimal(contact_id) + u"' was not found.";
  // A Closed of -1 marks a closed account, and a null is refused like it; another value, such as
  // 0, passes.
  const automation::Comparison closed =
      automation::Compare(internal::FieldValue(*contact, u"Closed"), Variant(int32_t{-1}));
  if (closed == automation::Comparison::Equal || closed == automation::Comparison::Null)
    return u"The Contact accountis closed.";
  return u"";
}

}  // namespace

const automation::ClassInfo& ProxyBidding::Class() {
  // The methods stand in the slot order of ProxyBiddingInterface, so a change there must be made
  // here too. Ref passes Problem by reference, which is why the methods write through Deref.
  static const automation::InterfaceInfo kInterface{
      u"_ProxyBidding",
      "{ea4b2fff-6be6-477f-afcd-a1baf6a956c4}",
      {1, 0},
      {Method(u"Configure", &ProxyBiddingInterface::Configure, {In(u"Auction", Obj(u"IAuction"))}),
       Method(u"SetMaximum", &ProxyBiddingInterface::SetMaximum,
              {In(u"ItemID"), In(u"ContactID"), In(u"Maximum"), Ref(u"Problem")}),
       Method(u"IsLeading", &ProxyBiddingInterface::IsLeading, {In(u"ItemID"), In(u"ContactID")}),
       Method(u"BuyNow", &ProxyBiddingInterface::BuyNow,
              {In(u"ItemID"), In(u"ContactID"), Ref(u"Problem")}),
       Method(u"SetListingRules", &ProxyBiddingInterface::SetListingRules,
              {In(u"ItemID"), In(u"ContactID"), In(u"SoftClose"), In(u"BuyNowPrice")})}};

  static const automation::ClassInfo kClass{
      u"ProxyBidding",
      "{999d74a2-a1d0-4e2d-8e6d-bc03b622c757}",
      u"Vendaro.ProxyBidding",
      {&kInterface},
      [] { return automation::ObjectRef(std::make_shared<ProxyBidding>()); }};
  return kClass;
}

IAuctionInterface& ProxyBidding::gateway() {
  return *internal::Configured(gateway_, u"ProxyBidding");
}

bool ProxyBidding::Configure(Gateway Auction) {
  gateway_ = std::move(Auction);
  return false;
}

int32_t ProxyBidding::SetMaximum(int32_t ItemID, int32_t ContactID, double Maximum,
                                 Variant& Problem) {
  Variant& problem = Problem.Deref();
  // Set before the gateway or the database is used, so a call that ends in an exception leaves
  // this text and not the caller's old value.
  problem = Variant(u"Unknown Problem.");
  IAuctionInterface& auction = gateway();
  // Converted once, so the rules below and the stored row work with the same Currency value.
  const Currency maximum = Currency::FromDouble(Maximum);
  std::shared_ptr<data::Connection> connection = internal::AsConnection(auction.DB());
  data::Transaction transaction(*connection);
  std::shared_ptr<Item> item = internal::LockItem(gateway_, *connection, ItemID, true);
  if (!item) {
    problem = Variant(ItemNotFound(ItemID));
    return 0;
  }
  if (std::u16string refusal = BidderRefusal(*connection, *item, ContactID); !refusal.empty()) {
    problem = Variant(refusal);
    return 0;
  }
  // Read after the item is taken, so the leader and price checked here still hold when the bid is
  // placed.
  internal::Competition competition = internal::ReadCompetition(*connection, ItemID);
  // Null when the contact has no part in the competition yet; has_proxy is false when they take
  // part without a maximum. The pointer leads into competition, so it is not used after
  // competition.SetMaximum.
  const internal::Competitor* own = competition.Find(ContactID);
  std::u16string refusal;
  // A maximum may not go below the bidder's own earlier one. Beyond that, the leader need only
  // cover the current price, since they have no one to outbid, while anybody else must reach the
  // next bid: at a price of 10 with increment 1, a challenger's 10.50 is refused and 11 passes.
  if (own && own->has_proxy && maximum < own->proxy_maximum) {
    refusal = u"The Maximum (" + Money(maximum) + u") is less than your Maximum (" +
              Money(own->proxy_maximum) + u")";
  } else if (competition.leader == ContactID) {
    if (maximum < competition.price)
      refusal = u"The Maximum (" + Money(maximum) + u") is less than the current Bid Price (" +
                Money(competition.price) + u")";
  } else if (const Currency next = Currency::FromDouble(item->NextBidAmount()); maximum < next) {
    refusal = u"The Maximum (" + Money(maximum) + u") is less than the next Bid Price (" +
              Money(next) + u")";
  }
  if (!refusal.empty()) {
    problem = Variant(refusal);
    return 0;
  }
  const std::u16string where = u" WHERE ItemID=" + data::PlainDecimal(ItemID) + u" and ContactID=" +
                               data::PlainDecimal(ContactID);
  // Read once, so the stored row and the competition in memory carry the same time when equal
  // maximums are ranked.
  const automation::Date now = automation::Now();
  const std::u16string amount = data::SqlCurrency(maximum);
  // Lower maximums were refused above, so a differing one is a raise. Setting the same maximum
  // again writes nothing and keeps its earlier time, and with it the bidder's place in a tie.
  if (!own || !own->has_proxy) {
    connection->Execute(u"INSERT INTO ProxyBids (ItemID, ContactID, Maximum, TimeStamp) VALUES (" +
                            data::PlainDecimal(ItemID) + u", " + data::PlainDecimal(ContactID) +
                            u", " + amount + u", " + data::SqlDateTime(now) + u")",
                        nullptr, data::adOptionUnspecified);
    // Brings the copy in memory up to date with the row, because PlaceProxyBid decides from this
    // copy.
    competition.SetMaximum(ContactID, maximum, now);
  } else if (maximum != own->proxy_maximum) {
    // A raised maximum counts from now in a tie.
    connection->Execute(u"UPDATE ProxyBids SET Maximum=" + amount + u", TimeStamp=" +
                            data::SqlDateTime(now) + where,
                        nullptr, data::adOptionUnspecified);
    competition.SetMaximum(ContactID, maximum, now);
  }
  const int32_t placed = internal::PlaceProxyBid(*connection, *item, competition);
  // A new bid can change the winner, so settlement runs on the same connection before the commit:
  // the maximum, the bid and its outcome are stored together.
  if (placed != 0) internal::Sibling(gateway().Bidding(), u"Bidding")->Settle(*connection, *item);
  transaction.Commit();
  problem = Variant(u"");
  // The bid placed may belong to the rival. If 2 holds 50 and 3 sets 40, the new bid is 2's at 41,
  // so 3 gets 0 although their maximum was stored.
  return competition.competitors.front().contact == ContactID ? placed : 0;
}

bool ProxyBidding::IsLeading(int32_t ItemID, int32_t ContactID) {
  // Bids not yet accepted do not count. Among equal amounts the later bid comes first, and an item
  // with no accepted bid has no leader.
  std::shared_ptr<data::Recordset> best = internal::AsRecordset(gateway().Execute(
      u"SELECT ContactID FROM AuctionBids WHERE ItemID=" + data::PlainDecimal(ItemID) +
          u" and Confirmed=1 ORDER BY Amount DESC, TimeStamp DESC",
      false));
  return !best->Eof() && automation::ToLong(internal::FieldValue(*best, u"ContactID")) == ContactID;
}

int32_t ProxyBidding::BuyNow(int32_t ItemID, int32_t ContactID, Variant& Problem) {
  Variant& problem = Problem.Deref();
  problem = Variant(u"Unknown Problem.");
  std::shared_ptr<Item> item =
      internal::Sibling(gateway().Catalog(), u"Catalog")->GetItemData(ItemID);
  if (!item || !item->Okay()) {
    problem = Variant(ItemNotFound(ItemID));
    return 0;
  }
  // A price of 0 means that the seller offers none. This comes before the bidder's rules, which
  // MakeBid applies.
  if (item->rules().buy_now <= 0) {
    problem = Variant(u"The Item '" + data::PlainDecimal(ItemID) + u"' has no Buy It Now price.");
    return 0;
  }
  // The bid is exactly the price, and MakeBid replaces the "Unknown Problem." text with its own
  // result.
  return internal::Sibling(gateway().Bidding(), u"Bidding")
      ->MakeBid(ItemID, ContactID, item->rules().buy_now, problem);
}

std::u16string ProxyBidding::SetListingRules(int32_t ItemID, int32_t ContactID, int32_t SoftClose,
                                             double BuyNowPrice) {
  IAuctionInterface& auction = gateway();
  const Currency buy_now = Currency::FromDouble(BuyNowPrice);
  std::shared_ptr<data::Connection> connection = internal::AsConnection(auction.DB());
  data::Transaction transaction(*connection);
  std::shared_ptr<Item> item = internal::LockItem(gateway_, *connection, ItemID, false);
  if (!item) return ItemNotFound(ItemID);
  if (item->rules().seller != ContactID) return u"Only the seller can set the Item's rules.";
  if (item->HasBids() || item->rules().ended)
    return u"The Item's rules cannot change once it has bids.";
  // Both ends are allowed: 0 and 10080 pass, -1 and 10081 are refused.
  if (SoftClose < 0 || SoftClose > kLongestSoftClose)
    return u"The soft close (" + data::PlainDecimal(SoftClose) + u" minutes) must be from 0 to " +
           data::PlainDecimal(kLongestSoftClose) + u" minutes.";
  const Currency zero;
  if (buy_now < zero) return u"The Buy It Now price (" + Money(buy_now) + u") is negative.";
  // A price of 0 skips these checks and is stored as "none". Otherwise it must be above the
  // reserve but may equal the start price: with a reserve of 50, 50 is refused and 80 passes.
  if (buy_now > zero) {
    const Currency start = Currency::FromDouble(item->StartPrice());
    const Currency reserve = Currency::FromDouble(item->Reserve());
    // A Buy It Now bid wins at settlement, so it must meet the reserve.
    if (buy_now <= reserve)
      return u"The Buy It Now price (" + Money(buy_now) + u") must be above the reserve (" +
             Money(reserve) + u").";
    if (buy_now < start)
      return u"The Buy It Now price (" + Money(buy_now) + u") is less than the start price (" +
             Money(start) + u").";
  }
  // Both rules are written together, so a call that means to change one must pass the other's
  // present value again, or 0 clears it.
  connection->Execute(u"UPDATE AuctionItems SET SoftClose=" + data::PlainDecimal(SoftClose) +
                          u", BuyNow=" + data::SqlCurrency(buy_now) + u" WHERE ItemID=" +
                          data::PlainDecimal(ItemID),
                      nullptr, data::adOptionUnspecified);
  transaction.Commit();
  return u"";
}

}  // namespace vendaro
