/*
 * Builds SQL text and date literals from Variants and publishes the methods that do so to scripts.
 * The three fixed-pattern methods go through FormatFixed, which gives empty text when a value
 * yields no date; SQLDate reuses sqlDateOnly for its quoted dialect, so a non-date becomes ''
 * there. The other paths use ToString, so their text follows the current locale and a value
 * without a text form raises. Class() holds the member table that late-bound calls are resolved
 * against.
 */
#include "Common/sqlUtils.h"

#include <cstdio>
#include <optional>

#include "Common/Kestrum.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Date.h"
#include "data/SqlText.h"

namespace kestrum {

using automation::Variant;

namespace {

enum class Pattern { DateOnly, DateTime, TimeOnly };

// The fixed, locale-independent literal; empty for anything that is not a date.
std::u16string FormatFixed(const Variant& value, Pattern pattern) {
  try {
    if (value.IsNull() || !automation::IsDate(value)) return {};
    const std::optional<automation::DateParts> p = automation::SplitDate(automation::ToDate(value));
    // SplitDate has already rounded to the nearest second, so 23:59:59.6 prints as 00:00:00 of the
    // next day. A day count outside years 100 to 9999 has no parts and gives empty text.
    if (!p) return {};
    char text[32];
    switch (pattern) {
      case Pattern::DateOnly:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", p->month, p->day, p->year);
        break;
      case Pattern::DateTime:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", p->month, p->day, p->year,
                      p->hour, p->minute, p->second);
        break;
      case Pattern::TimeOnly:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", p->hour, p->minute, p->second);
        break;
    }
    return std::u16string(text, text + std::char_traits<char>::length(text));
  } catch (const automation::Error&) {
    return {};
  }
}

}  // namespace

std::u16string sqlUtils::PrepSQL(const Variant& SQL) {
  return data::DoubleApostrophes(automation::ToString(SQL));
}

std::u16string sqlUtils::SQLDate(const Variant& vDate, const std::u16string& dbType) {
  // The match is exact and case-sensitive: "sql" fails both tests and gets the undelimited form at
  // the end.
  if (dbType == u"SQL") return u'\'' + sqlDateOnly(vDate) + u'\'';
  if (dbType == u"ACCESS") {
    // A text goes in unchecked; Null and Empty make an empty literal.
    return u'#' + (vDate.IsNull() ? std::u16string() : automation::ToString(vDate)) + u'#';
  }
  // Null raises here, while the ACCESS branch turns it into an empty literal.
  return automation::ToString(vDate);
}

std::u16string sqlUtils::sqlDateOnly(const Variant& vDate) {
  return FormatFixed(vDate, Pattern::DateOnly);
}

std::u16string sqlUtils::sqlDateTime(const Variant& vDate) {
  return FormatFixed(vDate, Pattern::DateTime);
}

std::u16string sqlUtils::sqlTimeOnly(const Variant& vTime) {
  return FormatFixed(vTime, Pattern::TimeOnly);
}

const automation::ClassInfo& sqlUtils::Class() {
  using automation::In;
  using automation::OptRef;
  using automation::Ref;
  // The order follows the virtual functions of sqlUtilsInterface, because CheckMemberTable reports
  // slots out of order. The "SQL" default exists only in this table; a direct C++ call must pass
  // dbType.
  static const automation::InterfaceInfo kInterface{
      u"_sqlUtils",
      kSqlUtilsInterfaceId,
      {1, 0},
      {automation::Method(u"PrepSQL", &sqlUtilsInterface::PrepSQL, {Ref(u"SQL")}),
       automation::Method(u"SQLDate", &sqlUtilsInterface::SQLDate,
                          {In(u"vDate"), OptRef(u"dbType", Variant(u"SQL"))}),
       automation::Method(u"sqlDateOnly", &sqlUtilsInterface::sqlDateOnly, {In(u"vDate")}),
       automation::Method(u"sqlDateTime", &sqlUtilsInterface::sqlDateTime, {In(u"vDate")}),
       automation::Method(u"sqlTimeOnly", &sqlUtilsInterface::sqlTimeOnly, {In(u"vTime")})}};
  static const automation::ClassInfo kClass{
      u"sqlUtils", kSqlUtilsClassId, u"Kestrum.sqlUtils", {&kInterface}, [] {
        return automation::ObjectRef(std::make_shared<sqlUtils>());
      }};
  return kClass;
}

}  // namespace kestrum
