/*
 * Answers an item's bid history with a single SQL statement that numbers the bidders and lists the
 * bids, so the contact numbers used for matching stay inside the statement. Configure must supply
 * the gateway first; without one GetHistory raises an error. Errors from the gateway's Execute
 * pass through unchanged.
 */
#include "Auction/BidHistory.h"

#include "Auction/internal/Errors.h"
#include "automation/hosting/Dispatch.h"
#include "data/SqlText.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;

const automation::ClassInfo& BidHistory::Class() {
  static const automation::InterfaceInfo kInterface{
      u"_BidHistory",
      "{f573fde2-907f-4ef6-b412-d4f8b4fed33b}",
      {1, 0},
      {Method(u"Configure", &BidHistoryInterface::Configure, {In(u"Auction", Obj(u"IAuction"))}),
       Method(u"GetHistory", &BidHistoryInterface::GetHistory, Obj(u"Recordset"),
              {In(u"ItemID")})}};

  static const automation::ClassInfo kClass{
      u"BidHistory",
      "{a038bca8-4d69-436b-8ae1-fd1e7c3cad3e}",
      u"Vendaro.BidHistory",
      {&kInterface},
      [] { return automation::ObjectRef(std::make_shared<BidHistory>()); }};
  return kClass;
}

bool BidHistory::Configure(Gateway Auction) {
  gateway_ = std::move(Auction);
  return false;
}

automation::ObjectRef BidHistory::GetHistory(int32_t ItemID) {
  // If contact 7 placed accepted bids 1 and 3 and contact 5 bid 2, their lowest BidIDs are 1 and
  // 2, so contact 7 is "Bidder 1" and contact 5 "Bidder 2". The subquery repeats the item and
  // Confirmed conditions; otherwise other items' or unaccepted bids would shift the numbers.
  const std::u16string id = data::PlainDecimal(ItemID);
  // The number follows the bidder's first accepted bid, so it stays the same
  // as bids come in.
  return internal::Configured(gateway_, u"BidHistory")
      ->Execute(
          u"SELECT 'Bidder ' || CAST(Seat.N AS VARCHAR(10)) AS \"Bidder\", b.Amount AS \"Amount\", "
          u"b.TimeStamp AS \"TimeStamp\", b.Automatic AS \"Automatic\" FROM AuctionBids b JOIN "
          u"(SELECT ContactID, "
          u"ROW_NUMBER() OVER (ORDER BY MIN(BidID)) AS N FROM AuctionBids WHERE ItemID=" +
              id +
              u" and Confirmed=1 GROUP BY ContactID) Seat ON Seat.ContactID=b.ContactID "
              u"WHERE b.ItemID=" +
              id + u" and b.Confirmed=1 ORDER BY b.TimeStamp, b.BidID",
          false);
}

}  // namespace vendaro
