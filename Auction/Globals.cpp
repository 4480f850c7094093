#include "Auction/Globals.h"

#include <cmath>

#include "Auction/Auction.h"
#include "Auction/BidHistory.h"
#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/IAuction.h"
#include "Auction/Item.h"
#include "Auction/ProxyBidding.h"
#include "Auction/internal/Queries.h"
#include "automation/platform/Platform.h"
#include "data/SqlText.h"

namespace vendaro {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Seconds from 30 December 1899 00:00. Before that day a Date's fraction
// still counts forward from midnight, so the day and the time are added.
std::optional<int64_t> WholeSeconds(automation::Date date) {
  if (!std::isfinite(date.days) || std::fabs(date.days) > 1e8) return std::nullopt;
  const double days = std::trunc(date.days) + automation::TimeOfDay(date);
  return std::llround(days * kSecondsPerDay);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

std::u16string Count(int64_t n, std::u16string_view unit) {
  return data::PlainDecimal(n) + u" " + std::u16string(unit) + (n != 1 ? u"s" : u"");
}

}  // namespace

std::optional<int64_t> BoundariesBetween(automation::Date from, automation::Date to,
                                         int64_t unit_seconds) {
  std::optional<int64_t> a = WholeSeconds(from), b = WholeSeconds(to);
  if (!a || !b) return std::nullopt;
  return FloorDiv(*b, unit_seconds) - FloorDiv(*a, unit_seconds);
}

automation::Date AddDays(automation::Date date, int days) {
  constexpr double kMillisecondsPerDay = kSecondsPerDay * 1000.0;
  const double moved = std::trunc(date.days) + days;
  // The time of day to the millisecond, as a Date made from its fields holds it.
  const double time =
      std::round(automation::TimeOfDay(date) * kMillisecondsPerDay) / kMillisecondsPerDay;
  return automation::Date{moved < 0 ? moved - time : moved + time};
}

std::u16string FormatTimeToClose(automation::Date Closes) {
  // A closing time that is no date at all reads as closing now; this text
  // never fails.
  int64_t m = BoundariesBetween(automation::Now(), Closes, 60).value_or(0);
  int64_t h = 0, d = 0;
  if (m >= 60) {
    h = m / 60;
    m %= 60;
    if (h >= 24) {
      d = h / 24;
      h %= 24;
    }
  }
  std::u16string text;
  if (d != 0) text += Count(d, u"day") + u", ";
  if (h != 0) text += Count(h, u"hr") + u", ";
  return text + Count(m, u"min");
}

bool IsEmptyRecordset(automation::Variant& recordset) {
  const automation::ObjectRef* object = recordset.Deref().object();
  std::shared_ptr<data::Recordset> rs = internal::AsRecordset(object ? *object : nullptr);
  const bool bof = rs->Bof();
  return bof && rs->Eof();
}

const automation::LibraryInfo& VendaroLibrary() {
  static const automation::LibraryInfo library{
      u"Vendaro",
      "{043c4d72-2bf0-4fbf-af92-e047ca8ba29a}",
      {4, 0},
      0x0409,
      AUTOMATION_COMPONENT_VERSION,
      {&Auction::Class(), &Catalog::Class(), &Contacts::Class(), &IAuction::Class(), &Item::Class(),
       &Bidding::Class(), &ProxyBidding::Class(), &BidHistory::Class()}};
  return library;
}

}  // namespace vendaro

AUTOMATION_LIBRARY_EXPORTS(vendaro::VendaroLibrary)
