/*
 * Works out who leads an item once standing maximums and accepted bids are weighed together, and
 * places the automatic bid that follows. LockItem comes first, inside the caller's transaction, so
 * that the competition can't change between reading and bidding. ReadCompetition then ranks the
 * bidders, and PlaceProxyBid bids for the front one as little as keeps it in the lead. Amounts are
 * compared as Currency, so equal prices compare as equal. The Buy It Now helpers decide whether an
 * amount reaches that price and accept such a bid through Bidding.
 */
#include "Auction/internal/ListingRules.h"

#include <algorithm>
#include <optional>

#include "Auction/Bidding.h"
#include "Auction/internal/Errors.h"
#include "Auction/internal/Queries.h"
#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "automation/values/Date.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Recordset.h"
#include "data/SqlText.h"

namespace vendaro::internal {

using automation::Currency;
using automation::Variant;

namespace {

std::shared_ptr<data::Recordset> Query(data::Connection& connection, const std::u16string& sql) {
  return connection.Execute(sql, nullptr, data::adOptionUnspecified);
}

// Returns the number of rows changed, which PlaceProxyBid uses to tell whether a confirmation took
// effect.
int32_t Run(data::Connection& connection, const std::u16string& sql) {
  int32_t changed = 0;
  connection.Execute(sql, &changed, data::adOptionUnspecified);
  return changed;
}

Currency MoneyOf(data::Recordset& rs, std::u16string_view column) {
  return automation::ToCurrency(FieldValue(rs, column));
}

}  // namespace

// Updates the row even when there is nothing to change, because the write is what takes the lock;
// setting Proxies to itself leaves the value alone. Returns null when the item doesn't exist. The
// lock lasts no longer than the surrounding transaction.
std::shared_ptr<Item> LockItem(const Gateway& gateway, data::Connection& connection,
                               int32_t item_id, bool for_proxies) {
  const std::u16string id = data::PlainDecimal(item_id);
  // The item's row before any bid's row, as acceptance and settlement take
  // them; the update hands the row back.
  std::shared_ptr<data::Recordset> row =
      Query(connection, (for_proxies ? u"UPDATE AuctionItems SET Proxies=1 WHERE ItemID="
                                     : u"UPDATE AuctionItems SET Proxies=Proxies WHERE ItemID=") +
                            id + u" RETURNING *");
  if (row->Eof()) return nullptr;
  auto item = std::make_shared<Item>();
  item->Configure(gateway, row);
  return item;
}

// The pointer leads into the vector, so it must not be used after SetMaximum or Sort, which may
// move the elements.
const Competitor* Competition::Find(int32_t contact) const {
  for (const Competitor& c : competitors)
    if (c.contact == contact) return &c;
  return nullptr;
}

// Highest maximum first, and the earlier of two equal ones ahead. PlaceProxyBid relies on this
// order for the leader and the runner-up.
void Competition::Sort() {
  std::stable_sort(competitors.begin(), competitors.end(),
                   [](const Competitor& a, const Competitor& b) {
                     if (a.maximum != b.maximum) return a.maximum > b.maximum;
                     return a.since < b.since;
                   });
}

// Changes the competition in memory and writes nothing to the database. A bidder whose accepted
// bid of 50 stands keeps it when the maximum given is 40; a maximum of 50 or more takes over, with
// its own date.
void Competition::SetMaximum(int32_t contact, Currency maximum, automation::Date since) {
  auto c = std::find_if(competitors.begin(), competitors.end(),
                        [&](const Competitor& x) { return x.contact == contact; });
  if (c == competitors.end()) {
    competitors.emplace_back();
    // Taken anew, because adding an element may move the vector's storage.
    c = competitors.end() - 1;
    c->contact = contact;
  }
  c->has_proxy = true;
  c->proxy_maximum = maximum;
  if (c->by_proxy || maximum >= c->maximum) {
    c->maximum = maximum;
    c->since = since;
    c->by_proxy = true;
  }
  Sort();
}

// Sorting by kind first brings the maximums ahead of the bids, so a bidder's maximum is known when
// the bid is weighed against it. The ranking leaves one accepted bid per bidder, highest first and
// the later first among equals.
Competition ReadCompetition(data::Connection& connection, int32_t item_id) {
  const std::u16string id = data::PlainDecimal(item_id);
  Competition out;
  auto find = [&](int32_t contact) -> Competitor& {
    for (Competitor& c : out.competitors)
      if (c.contact == contact) return c;
    Competitor added;
    added.contact = contact;
    out.competitors.push_back(added);
    return out.competitors.back();
  };
  // Every maximum, then each bidder's best accepted bid in settlement's order.
  std::shared_ptr<data::Recordset> rows = Query(
      connection,
      u"SELECT 1 AS Kind, ContactID, Maximum AS Amount, TimeStamp FROM ProxyBids WHERE ItemID=" +
          id +
          u" UNION ALL SELECT 2, ContactID, Amount, TimeStamp FROM (SELECT ContactID, Amount, "
          u"TimeStamp, ROW_NUMBER() OVER (PARTITION BY ContactID ORDER BY Amount DESC, TimeStamp "
          u"DESC) AS Rank FROM AuctionBids WHERE ItemID=" +
          id + u" and Confirmed=1) AS Best WHERE Rank=1 ORDER BY 1, 3 DESC, 4 DESC");
  for (; !rows->Eof(); rows->MoveNext()) {
    const int32_t contact = automation::ToLong(FieldValue(*rows, u"ContactID"));
    const Currency amount = MoneyOf(*rows, u"Amount");
    const automation::Date since = automation::ToDate(FieldValue(*rows, u"TimeStamp"));
    Competitor& c = find(contact);
    if (automation::ToLong(FieldValue(*rows, u"Kind")) == 1) {
      c.maximum = c.proxy_maximum = amount;
      c.since = since;
      c.by_proxy = c.has_proxy = true;
      continue;
    }
    // The first accepted bid to arrive is the leading one; 0 means that none has been seen yet.
    if (out.leader == 0) {
      out.leader = contact;
      out.price = amount;
      out.price_since = since;
    }
    // A bid replaces the bidder's own maximum only when higher: against a maximum of 50, a bid of
    // 50 changes nothing and one of 55 takes over.
    if (!c.by_proxy || amount > c.maximum) {
      c.maximum = amount;
      c.since = since;
      c.by_proxy = false;
    }
  }
  out.Sort();
  return out;
}

// Returns the new bid's number, or 0 when no bid is due. With an increment of 1, maximums of 50
// and 30 give 31, 30.50 and 30 give 30.50, and two of 50 give 50. A lone maximum bids the start
// price.
int32_t PlaceProxyBid(data::Connection& connection, Item& item, Competition competition) {
  if (competition.competitors.empty() || item.IsClosed() || item.rules().ended) return 0;
  const Competitor& leader = competition.competitors.front();
  if (!leader.by_proxy) return 0;  // a bid above every maximum stands as it is
  Currency target = Currency::FromDouble(item.StartPrice());
  if (competition.competitors.size() > 1) {
    const Competitor& runner_up = competition.competitors[1];
    // Equal maximums: the earlier keeps the lead at that amount.
    target =
        runner_up.maximum == leader.maximum
            ? leader.maximum
            : std::min(leader.maximum, runner_up.maximum + Currency::FromDouble(item.Increment()));
  }
  // Tested above 0 first, since 0 means no such price and would otherwise pull the target down to
  // nothing.
  if (item.rules().buy_now > 0)
    target = std::min(target, Currency::FromDouble(item.rules().buy_now));
  // A leader who already holds the target isn't made to bid against itself.
  if (competition.leader == leader.contact && competition.price >= target) return 0;
  // A bid below another bidder's standing price couldn't lead; one equal to it still can, through
  // the later time set below.
  if (competition.leader != 0 && competition.leader != leader.contact && target < competition.price)
    return 0;

  const std::u16string id = data::PlainDecimal(item.ID());
  const std::u16string amount = data::SqlCurrency(target);
  // Settlement puts the later of two equal bids first, so an earlier maximum
  // answering an equal bid must come after it even within one clock tick.
  constexpr double kMillisecond = 1.0 / (24 * 60 * 60 * 1000);
  automation::Date when = automation::Now();
  // Times are counted in days. A standing bid at 10:00:00.000 moves an equal answer made in the
  // same instant to 10:00:00.001.
  if (target == competition.price && when.days < competition.price_since.days + kMillisecond)
    when.days = competition.price_since.days + kMillisecond;
  std::shared_ptr<data::Recordset> inserted = Query(
      connection,
      u"INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful, "
      u"Automatic) VALUES (" +
          id + u", " + data::PlainDecimal(leader.contact) + u", " + data::SqlDateTime(when) +
          u", " + amount + u", 0, 0, 1) RETURNING BidID");
  const int32_t bid_id = automation::ToLong(FieldValue(*inserted, u"BidID"));
  // Confirmed as a separate step, so that the acceptance triggers (soft
  // close, Buy It Now) see it as they see every acceptance.
  if (Run(connection, u"UPDATE AuctionBids SET Confirmed=1 WHERE BidID=" +
                          data::PlainDecimal(bid_id) + u" and Confirmed=0") != 1) {
    Run(connection, u"DELETE FROM AuctionBids WHERE BidID=" + data::PlainDecimal(bid_id));
    return 0;
  }
  // Updates the table only; the Item passed in keeps its earlier price and bid count.
  Run(connection, u"UPDATE AuctionItems SET CurrentPrice=" + amount +
                      u", numberofBids=numberofBids+1 WHERE ItemID=" + id);
  return bid_id;
}

// Reads the competition from the database at the time of the call, so the bid to be answered must
// already be stored as confirmed.
int32_t AnswerProxies(data::Connection& connection, Item& item) {
  return PlaceProxyBid(connection, item, ReadCompetition(connection, item.ID()));
}

// With a Buy It Now price of 100, an amount of 100 qualifies and 99.99 doesn't; without such a
// price no amount does.
bool BuysNow(const Item& item, Currency amount) {
  return item.rules().buy_now > 0 && amount >= Currency::FromDouble(item.rules().buy_now);
}

// Reads the bid back to see whether it was confirmed. If not, the bid is cancelled, problem
// receives the message and 0 is returned; on success problem is left untouched.
int32_t AcceptBuyNow(Bidding& bidding, int32_t bid_id, int32_t contact_id, Variant& problem) {
  bidding.AcceptBid(bid_id, contact_id);
  std::shared_ptr<data::Recordset> bid = AsRecordset(bidding.GetBid(bid_id, false));
  if (!bid->Eof() && automation::ToBoolean(FieldValue(*bid, u"Confirmed"))) return bid_id;
  bidding.CancelBid(bid_id, contact_id);
  problem = Variant(u"The auction has closed.");
  return 0;
}

}  // namespace vendaro::internal
