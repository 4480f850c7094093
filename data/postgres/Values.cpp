/*
 * Turns Variants into the text PostgreSQL takes as parameters, and the server's text for a cell
 * back into Variants. Going out, ParamText switches on the Variant's type and leaves dates to
 * LocalTimeText, which adds the UTC offset. Coming in, OtherCell switches on the column's type,
 * hands money, bytea and time stamps with a zone to their own parsers, and falls back to plain
 * text where a numeric or date cannot be held. Nothing is kept between calls, but the process's
 * time zone shapes dates in both directions.
 */
#include "data/postgres/Values.h"

#include <libpq-fe.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "automation/conversion/Convert.h"
#include "automation/values/Error.h"
#include "data/DataError.h"

namespace data::internal::postgres {

using automation::Variant;

namespace {

// bytea in its hex ("\x0001ff") or escape form.
Variant ByteaValue(const char* text, int length) {
  // The hex form has two digits a byte after the prefix, so "\x0aff", length 6, gives the two
  // bytes 10 and 255, and a bare "\x" gives an empty array.
  if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
    auto nibble = [](char c) {
      // Setting bit 0x20 folds A-F onto a-f, so 'F' and 'f' both give 15.
      return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    std::vector<uint8_t> bytes((length - 2) / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(nibble(text[2 + 2 * i]) << 4 | nibble(text[3 + 2 * i]));
    return ByteArray(bytes);
  }
  size_t size = 0;
  // libpq allocates this buffer, so it must go back through PQfreemem. The call reads up to the
  // terminating NUL and takes no length.
  std::unique_ptr<unsigned char, decltype(&PQfreemem)> bytes(
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size), &PQfreemem);
  if (!bytes) throw automation::Error(automation::kOutOfMemory);
  return ByteArray({bytes.get(), size});
}

// Money comes in the server's lc_monetary form ("$1,234.56", "-1.234,56 €",
// "(¥1,234)"): the digits are the amount in minor units, `money_digits` of
// them after the separator. Exact; beyond Currency raises kOverflow.
automation::Currency Money(const char* text, int length, int money_digits) {
  // Separators and currency signs are skipped, so no locale is needed. "$1,234.56" with two money
  // digits gives 123456, then 12345600 at Currency's four decimals.
  uint64_t minor = 0;
  bool negative = false, overflow = false;
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '-' || c == '(') negative = true;
    if (c < '0' || c > '9') continue;
    // Tested before multiplying, with room left for a digit of 9. The flag sticks, so the loop may
    // run on with a wrapped number that is never returned.
    overflow = overflow || minor > (UINT64_MAX - 9) / 10;
    minor = minor * 10 + static_cast<uint64_t>(c - '0');
  }
  for (int d = money_digits; d < 4; ++d) {
    overflow = overflow || minor > UINT64_MAX / 10;
    minor *= 10;
  }
  for (int d = money_digits; d > 4; --d) {  // rounded half to even
    uint64_t rest = minor % 10;
    minor /= 10;
    if (rest > 5 || (rest == 5 && minor % 2 == 1)) ++minor;
  }
  // A negative amount may reach 2^63, one more than a positive one. Negating it while still
  // unsigned keeps that case from overflowing int64_t.
  if (overflow || minor > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0))
    throw automation::Error(automation::kOverflow);
  int64_t scaled = negative ? static_cast<int64_t>(0 - minor) : static_cast<int64_t>(minor);
  return automation::Currency::FromScaled(scaled);
}

}  // namespace

std::string LocalTimeText(automation::Date date) {
  std::string text = IsoDateText(date);
  std::optional<automation::DateParts> p = automation::SplitDate(date);
  if (text.empty() || !p) return text;
  std::optional<int> zone = automation::LocalUtcOffset(*p);
  if (!zone) return text;  // beyond what the zone rules cover
  int offset = *zone;
  // The sign is written before the offset is made positive: -1800 seconds divides to 0 hours,
  // which would lose it. An offset of -17762 comes out as "-04:56:02".
  text += offset < 0 ? '-' : '+';
  offset = std::abs(offset);
  auto two = [&text](int v) {
    text += static_cast<char>('0' + v / 10 % 10);
    text += static_cast<char>('0' + v % 10);
  };
  two(offset / 3600);
  text += ':';
  two(offset / 60 % 60);
  if (offset % 60 != 0) {
    text += ':';
    two(offset % 60);
  }
  return text;
}

std::optional<automation::Date> LocalTime(std::string_view text) {
  std::optional<int> zone;
  std::optional<automation::DateParts> p = ParseIsoDateParts(text, &zone);
  if (!p) return std::nullopt;
  // Without a zone in the text, the parts are taken as local already.
  if (!zone) return automation::MakeDate(*p);
  struct tm utc {};
  utc.tm_year = p->year - 1900;
  utc.tm_mon = p->month - 1;
  utc.tm_mday = p->day;
  utc.tm_hour = p->hour;
  utc.tm_min = p->minute;
  utc.tm_sec = p->second;
  // timegm reads the parts as UTC, so taking off the offset gives the instant: 12:00 at +02:00
  // (7200) is 10:00 UTC.
  time_t instant = timegm(&utc) - *zone;
  struct tm local {};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  p->year = local.tm_year + 1900;
  p->month = local.tm_mon + 1;
  p->day = local.tm_mday;
  p->hour = local.tm_hour;
  p->minute = local.tm_min;
  // A leap second can come back as 60, which is held at 59 to stay within the minute.
  p->second = std::min(local.tm_sec, 59);
  return automation::MakeDate(*p);
}

std::string ParamText(const Variant& v) {
  switch (v.type()) {
    case automation::VarType::Boolean:
      return *v.get_if<bool>() ? "1" : "0";
    case automation::VarType::Integer:
      return std::to_string(*v.get_if<int16_t>());
    case automation::VarType::Long:
      return std::to_string(*v.get_if<int32_t>());
    case automation::VarType::LongLong:
      return std::to_string(*v.get_if<int64_t>());
    case automation::VarType::Decimal:
      return v.get_if<automation::Decimal>()->ToText();
    case automation::VarType::Byte:
      return std::to_string(*v.get_if<uint8_t>());
    case automation::VarType::Single:
      return DoubleText(*v.get_if<float>());
    case automation::VarType::Double:
      return DoubleText(*v.get_if<double>());
    case automation::VarType::Currency: {
      int64_t s = v.get_if<automation::Currency>()->scaled();
      std::string sign = s < 0 ? "-" : "";
      // Adding 1 before negating keeps INT64_MIN from overflowing. The sign is kept apart because
      // the whole part can be 0: -5 gives "-0.0005".
      uint64_t a = s < 0 ? static_cast<uint64_t>(-(s + 1)) + 1 : static_cast<uint64_t>(s);
      std::string frac = std::to_string(a % 10000);
      return sign + std::to_string(a / 10000) + "." + std::string(4 - frac.size(), '0') + frac;
    }
    case automation::VarType::Date:
      return LocalTimeText(*v.get_if<automation::Date>());
    case automation::VarType::String: {
      std::string text = automation::ToUtf8(*v.get_if<std::u16string>());
      if (text.find('\0') != std::string::npos)
        Raise(kBadArgument,
              u"A text holds a NUL character, which PostgreSQL text cannot store; nothing was "
              u"written");
      return text;
    }
    case automation::VarType::Array:
      return BytesOf(*v.array());  // sent in binary
    default:
      Raise(kBadArgument, u"This value cannot be stored in a database column");
  }
}

Variant OtherCell(const char* text, int length, const Column& column, int money_digits) {
  switch (column.type) {
    case adSingle:
      return static_cast<float>(Real(text, length));
    case adCurrency:
      return Money(text, length, money_digits);
    case adNumeric: {
      // Exact: a Decimal when it holds the value, NaN and the infinities as
      // Doubles, and a value beyond a Decimal as its text, never rounded.
      std::string_view s(text, length);
      if (std::optional<automation::Decimal> d = automation::Decimal::FromExactText(s)) return *d;
      if (s == "NaN" || s == "Infinity" || s == "-Infinity") return Real(text, length);
      break;
    }
    case adLongVarBinary:
      return ByteaValue(text, length);
    case adDate: {
      std::string_view s(text, length);
      // A time without a zone gets the day 1899-12-30, the zero of Automation dates, so only the
      // time of day counts in the value.
      std::optional<automation::Date> d = column.engine_type == kTimestampTz
                                              ? LocalTime(s)
                                              : ParseIsoDate("1899-12-30 " + std::string(s));
      if (d) return *d;
      break;  // infinity, BC, beyond year 9999: shown as the server writes it
    }
  }
  // Column types without a case above end here too, as do the numerics and dates that broke out of
  // the switch.
  return automation::FromUtf8(std::string_view(text, length));
}

}  // namespace data::internal::postgres
