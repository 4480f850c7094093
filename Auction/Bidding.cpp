#include "Auction/Bidding.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/Globals.h"
#include "Auction/Item.h"
#include "Auction/internal/Errors.h"
#include "Auction/internal/ListingRules.h"
#include "Auction/internal/Money.h"
#include "Auction/internal/Queries.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/Dispatch.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "automation/values/Currency.h"
#include "automation/values/Error.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/SqlText.h"
#include "data/Transaction.h"

namespace vendaro {

using automation::Comparison;
using automation::Currency;
using automation::In;
using automation::Method;
using automation::Obj;
using automation::ObjectRef;
using automation::Opt;
using automation::Ref;
using automation::Sub;
using automation::Variant;

namespace {

constexpr std::u16string_view kAmountOutOfRange =
    u"The Amount Bid is out of the range of amounts the auction can take.";

// A finite amount in the currency format, at Currency precision where it is
// a Currency value.
std::u16string MoneyText(double amount) {
  const auto locale = automation::Locale::Current();
  const std::optional<Currency> money = internal::AsMoney(amount);
  return money ? locale->FormatCurrency(*money) : locale->FormatCurrency(amount);
}

void SetField(data::Recordset& rs, std::u16string_view name, const Variant& value) {
  internal::FieldNamed(rs, name)->SetValue(value);
}

}  // namespace

const automation::ClassInfo& Bidding::Class() {
  static const automation::InterfaceInfo kInterface{
      u"_Bidding",
      "{09540309-6c7b-48d3-a64e-f547744079b7}",
      {1, 0},
      {Method(u"Configure", &BiddingInterface::Configure, {In(u"Auction", Obj(u"IAuction"))}),
       Method(u"MakeBid", &BiddingInterface::MakeBid,
              {In(u"ItemID"), In(u"ContactID"), In(u"Amount"), Ref(u"Problem")}),
       Method(u"GetBid", &BiddingInterface::GetBid, Obj(u"Recordset"),
              {In(u"BidID"), Opt(u"UseCursors", false)}),
       Sub(u"CancelBid", &BiddingInterface::CancelBid, {In(u"BidID"), In(u"ContactID")}),
       Sub(u"AcceptBid", &BiddingInterface::AcceptBid, {In(u"BidID"), In(u"ContactID")}),
       Method(u"GetBidsForItem", &BiddingInterface::GetBidsForItem, Obj(u"Recordset"),
              {In(u"ItemID"), Opt(u"UseCursors", false), Opt(u"UseView", true)}),
       Method(u"ProcessBids", &BiddingInterface::ProcessBids, {In(u"ItemID")})}};

  static const automation::ClassInfo kClass{
      u"Bidding", "{23464043-5cd6-4b46-95ef-90ba2281da78}", u"Vendaro.Bidding", {&kInterface}, [] {
        return automation::ObjectRef(std::make_shared<Bidding>());
      }};
  return kClass;
}

IAuctionInterface& Bidding::gateway() { return *internal::Configured(gateway_, u"Bidding"); }

bool Bidding::Configure(Gateway Auction) {
  gateway_ = std::move(Auction);
  return false;
}

int32_t Bidding::MakeBid(int32_t ItemID, int32_t ContactID, double Amount, Variant& Problem) {
  Variant& problem = Problem.Deref();
  // Left behind if anything below raises.
  problem = Variant(u"Unknown Problem.");

  // The item, its seller and the bidder are read together (one round trip
  // on PostgreSQL); the seller is found through the item's row, whose
  // ContactID is not known before it is read.
  const std::u16string reads[] = {
      internal::SelectStatement(internal::kItemsQuery, internal::ItemCondition(ItemID), u""),
      internal::SelectStatement(internal::kSellerQuery, internal::SellerCondition(ItemID), u""),
      internal::SelectStatement(internal::kContactsQuery, internal::ContactCondition(ContactID),
                                u"")};
  // The connection goes back before the insert takes one: a thread holding
  // two could wait out a small Max Pool Size.
  std::vector<std::shared_ptr<data::Recordset>> found;
  if (auto db = internal::AsConnection(gateway().DB()); db->State() == data::adStateOpen) {
    found = db->ExecuteBatch(reads);
  } else {
    // DB() could not open the source (and logged why): reading through
    // Execute raises the data source's own error, not "closed".
    for (const std::u16string& read : reads)
      found.push_back(internal::AsRecordset(gateway().Execute(read, false)));
  }
  if (found[0]->Eof()) {
    problem = Variant(u"The Item '" + data::PlainDecimal(ItemID) + u"' was not found.");
    return 0;
  }
  auto item = std::make_shared<Item>();
  item->Configure(gateway_, found[0]);
  // A Null seller counts as the bidder.
  const Comparison seller =
      automation::Compare(internal::FieldValue(*found[1], u"ContactID"), ContactID);
  if (seller == Comparison::Equal || seller == Comparison::Null) {
    problem = Variant(u"The Contact is the same as the Bidder.");
    return 0;
  }
  if (item->IsClosed() || item->rules().ended) {
    problem = Variant(u"The auction has closed.");
    return 0;
  }
  data::Recordset& bidder = *found[2];
  if (bidder.Bof() && bidder.Eof()) {
    problem = Variant(u"The Contact '" + data::PlainDecimal(ContactID) + u"' was not found.");
    return 0;
  }
  // Open only when Closed is unequal to True; a Null counts as closed.
  const Comparison closed =
      automation::Compare(internal::FieldValue(bidder, u"Closed"), Variant(int32_t{-1}));
  if (closed == Comparison::Equal || closed == Comparison::Null) {
    problem = Variant(u"The Contact accountis closed.");
    return 0;
  }
  // Money compares at Currency precision, so a bid of exactly the next
  // amount passes whatever rounding the Double sum carried; amounts beyond
  // Currency compare as Doubles.
  const double next = item->NextBidAmount();
  if (std::isfinite(Amount) && std::isfinite(next) && internal::MoneyBelow(Amount, next)) {
    problem = Variant(u"The Amount Bid (" + MoneyText(Amount) +
                      u") is less than the next Bid Price (" + MoneyText(next) + u")");
    return 0;
  }
  // Once accepted, the bid is the price the next bid is computed from: an
  // amount that leaves no computable next bid would stop the item.
  const std::optional<Currency> amount = internal::AsMoney(Amount);
  if (!amount || !internal::AsMoney(next) ||
      !internal::SumMoney(amount->ToDouble(), item->Increment())) {
    problem = Variant(kAmountOutOfRange);
    return 0;
  }

  std::shared_ptr<data::Recordset> rs =
      internal::AsRecordset(gateway().CreateInsertRecordset(u"AuctionBids"));
  SetField(*rs, u"ItemID", ItemID);
  SetField(*rs, u"ContactID", ContactID);
  SetField(*rs, u"TimeStamp", automation::Now());
  SetField(*rs, u"Amount", amount->ToDouble());
  SetField(*rs, u"Confirmed", false);
  SetField(*rs, u"Successful", false);
  rs->Update();
  const int32_t bid_id = automation::ToLong(internal::FieldValue(*rs, u"BidID"));
  // Its connection goes back before acceptance takes one: a thread that
  // held one while waiting for another could wait out a capped pool.
  rs.reset();
  problem = Variant(u"");
  if (internal::BuysNow(*item, *amount))
    return internal::AcceptBuyNow(*this, bid_id, ContactID, problem);
  return bid_id;
}

namespace {

// The query of an item's accepted bids, best first.
std::u16string AcceptedBidsOf(int32_t ItemID) {
  return u"ItemID=" + data::PlainDecimal(ItemID) + u" and Confirmed=1";
}
constexpr std::u16string_view kBestFirst = u"Amount Desc, TimeStamp Desc";
constexpr std::u16string_view kBidsQuery = u"SELECT * FROM AuctionBids ";

}  // namespace

std::shared_ptr<data::Recordset> Bidding::QueryBids(std::u16string_view criteria,
                                                    std::u16string_view sort, bool UseCursors) {
  return internal::AsRecordset(
      gateway().Execute(internal::SelectStatement(kBidsQuery, criteria, sort), UseCursors));
}

ObjectRef Bidding::GetBid(int32_t BidID, bool UseCursors) {
  return QueryBids(u"BidID=" + data::PlainDecimal(BidID), u"", UseCursors);
}

ObjectRef Bidding::GetBidsForItem(int32_t ItemID, bool, bool) {
  return QueryBids(AcceptedBidsOf(ItemID), kBestFirst, true);
}

void Bidding::CancelBid(int32_t BidID, int32_t ContactID) {
  gateway().Execute(u"DELETE FROM AuctionBids WHERE BidID=" + data::PlainDecimal(BidID) +
                        u" and ContactID=" + data::PlainDecimal(ContactID),
                    false);
}

void Bidding::AcceptBid(int32_t BidID, int32_t ContactID) {
  std::shared_ptr<data::Recordset> bid =
      QueryBids(u"BidID=" + data::PlainDecimal(BidID), u"", true);
  if (!bid->Eof() && automation::Compare(internal::FieldValue(*bid, u"Confirmed"), int32_t{0}) ==
                         Comparison::Equal) {
    const int32_t item_id = automation::ToLong(internal::FieldValue(*bid, u"ItemID"));
    const std::u16string amount =
        data::SqlCurrency(automation::ToCurrency(internal::FieldValue(*bid, u"Amount")));
    // Confirmation, price, count and settlement are one transaction, so that
    // an error always means nothing changed. The confirmation matches only
    // while the bid is still placed and is the bidder's own, so of several
    // clients accepting it at once exactly one sees a row changed and keeps
    // its work; the others roll theirs back. The price only ever moves up.
    std::shared_ptr<data::Connection> connection = internal::AsConnection(gateway().DB());
    data::Transaction transaction(*connection);
    // The item's row before its bids' rows, as in settlement.
    connection->Execute(
        u"UPDATE AuctionItems SET CurrentPrice=CASE WHEN numberofBids>0 and "
        u"CurrentPrice>" +
            amount + u" THEN CurrentPrice ELSE " + amount +
            u" END, numberofBids=numberofBids+1 WHERE ItemID=" + data::PlainDecimal(item_id),
        nullptr, data::adOptionUnspecified);
    int32_t changed = 0;
    connection->Execute(u"UPDATE AuctionBids SET Confirmed=1 WHERE BidID=" +
                            data::PlainDecimal(BidID) + u" and ContactID=" +
                            data::PlainDecimal(ContactID) + u" and Confirmed=0",
                        &changed, data::adOptionUnspecified);
    if (changed != 1) {
      transaction.Rollback();
    } else {
      // The item is read on the transaction's own connection, for the reason
      // settlement reads its bids there.
      std::shared_ptr<data::Recordset> row = connection->Execute(
          internal::SelectStatement(internal::kItemsQuery, internal::ItemCondition(item_id), u""),
          nullptr, data::adOptionUnspecified);
      if (!row->Eof()) {
        Item item;
        item.Configure(gateway_, row);
        // The item's maximums answer within the acceptance, before it settles.
        if (item.rules().proxies) internal::AnswerProxies(*connection, item);
        Settle(*connection, item);
      }
      row->Close();
      transaction.Commit();
      gateway().SetCommit();
    }
  }
  if (bid->State() == data::adStateOpen) bid->Close();
}

int32_t Bidding::ProcessBids(int32_t ItemID) {
  std::shared_ptr<Item> item =
      internal::Sibling(gateway().Catalog(), u"Catalog")->GetItemData(ItemID);
  if (!item || !item->Okay()) return 0;

  // It takes the item's row first, as acceptance does: concurrent
  // settlements and acceptances of one item then wait for each other in that
  // order instead of locking the item's bids in different orders and
  // deadlocking.
  std::shared_ptr<data::Connection> connection = internal::AsConnection(gateway().DB());
  data::Transaction transaction(*connection);
  connection->Execute(u"UPDATE AuctionItems SET numberofBids=numberofBids WHERE ItemID=" +
                          data::PlainDecimal(ItemID),
                      nullptr, data::adOptionUnspecified);
  const int32_t marked = Settle(*connection, *item);
  transaction.Commit();
  return marked;
}

int32_t Bidding::Settle(data::Connection& connection, Item& item) {
  const std::u16string item_id = data::PlainDecimal(item.ID());
  // The reset and the marks are in the caller's transaction, so that a
  // failure leaves the old marks. Only marked bids are reset and only bids
  // that can win are read, so that settling costs what the winners cost, not
  // what the item's bids do.
  connection.Execute(
      u"UPDATE AuctionBids SET Successful=0 WHERE ItemID=" + item_id + u" and Successful=1",
      nullptr, data::adOptionUnspecified);
  const int16_t quantity = item.Quantity();
  if (quantity < 1) return 0;
  const bool has_reserve = item.HasReserve();
  const double reserve = item.Reserve();
  // The winners are the best bids above the reserve, so they lead the
  // listing: one unit of money below the reserve keeps every bid that meets
  // it in Currency units, and the exact test below drops the few between.
  std::u16string criteria = AcceptedBidsOf(item.ID());
  std::optional<automation::Currency> floor;
  if (has_reserve) floor = internal::MoneyUnitBelow(reserve);
  if (floor) criteria += u" and Amount>" + data::SqlCurrency(*floor);
  std::u16string statement = internal::SelectStatement(kBidsQuery, criteria, kBestFirst);
  if (!has_reserve || floor) statement += u" LIMIT " + data::PlainDecimal(quantity);
  // The bids are read on the transaction's own connection: waiting for a
  // second one while holding the first would stall, behind a transaction
  // pooler, once as many clients settle as it has server connections.
  std::shared_ptr<data::Recordset> bids =
      connection.Execute(statement, nullptr, data::adOptionUnspecified);
  int32_t marked = 0;
  // One unit per bid: the best acceptable bids win, up to the quantity.
  for (; !bids->Eof() && marked < quantity; bids->MoveNext()) {
    if (has_reserve) {
      // Strictly above the reserve; a Null amount never meets it.
      const Variant amount = internal::FieldValue(*bids, u"Amount");
      if (amount.IsNull() || !internal::MoneyBelow(reserve, automation::ToDouble(amount))) continue;
    }
    connection.Execute(
        u"UPDATE AuctionBids SET Successful=1 WHERE BidID=" +
            data::PlainDecimal(automation::ToLong(internal::FieldValue(*bids, u"BidID"))),
        nullptr, data::adOptionUnspecified);
    ++marked;
  }
  bids->Close();
  return marked;
}

}  // namespace vendaro
