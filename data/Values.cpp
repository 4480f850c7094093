/*
 * Translates between the field type codes of a column, the Variants a caller sees and the text
 * form of dates and doubles. ConvertForField looks up the target type with FieldVarType and then
 * converts, with exceptions for integer and numeric columns whose values may exceed the usual
 * type. The date functions work to the millisecond, and the parser reads the text IsoDateText
 * writes as well as shorter forms and zone suffixes. The functions share no state; unreadable text
 * gives nullopt, while a Date out of range raises kOverflow.
 */
#include "data/internal/Values.h"

#include <charconv>
#include <cmath>

#include "automation/conversion/Convert.h"
#include "automation/values/Date.h"
#include "automation/values/Error.h"
#include "data/Constants.h"

namespace data::internal {

using automation::Variant;
using automation::VarType;

std::optional<VarType> FieldVarType(int32_t t) {
  switch (t) {
    case adSmallInt:
    case adTinyInt:
      return VarType::Integer;
    case adInteger:
      return VarType::Long;
    case adSingle:
      return VarType::Single;
    case adDouble:
      return VarType::Double;
    case adBigInt:
      return VarType::LongLong;
    case adNumeric:
    case adDecimal:
      return VarType::Decimal;
    case adCurrency:
      return VarType::Currency;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
      return VarType::Date;
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
      return VarType::String;
    case adBoolean:
      return VarType::Boolean;
    case adUnsignedTinyInt:
      return VarType::Byte;
    case adChapter:
      return VarType::Object;
    case adVariant:
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
      return VarType::Variant;
  }
  // An unknown code gives nothing, which ConvertForField treats like a Variant column: the value
  // passes unchanged.
  return std::nullopt;
}

int32_t FixedSizeOf(int32_t t) {
  switch (t) {
    case adTinyInt:
    case adUnsignedTinyInt:
      return 1;
    case adSmallInt:
    case adBoolean:
      return 2;
    case adInteger:
    case adSingle:
      return 4;
    case adDouble:
    case adCurrency:
    case adDate:
    case adBigInt:
    case adChapter:
      return 8;
    case adNumeric:
    case adDecimal:
      return 19;
    case adDBDate:
      return 6;
    case adDBTime:
      return 6;
    case adDBTimeStamp:
      return 16;
    case adVariant:
      return 16;
  }
  // 0 stands for "no fixed size": text and binary types as well as unknown codes end here.
  return 0;
}

Variant ConvertForField(const Variant& value, int32_t field_type) {
  const Variant& v = value.Deref();
  const VarType type = v.type();
  // Empty is stored as Null, whatever the field type, so this comes before any conversion.
  if (type == VarType::Empty || type == VarType::Null) return automation::Null;
  std::optional<VarType> target = FieldVarType(field_type);
  if (!target || *target == VarType::Variant || *target == VarType::Object) return v;
  if (field_type == adInteger || field_type == adBigInt) {
    // Such columns can hold more than a Long (an SQLite INTEGER holds 64
    // bits): a Long when it fits, as they read, else a LongLong.
    if (type == VarType::Long) return v;
    // Text and other numeric types go through 64 bits first: "5" comes back as a Long, 3000000000
    // stays a LongLong.
    const int64_t whole = automation::ToLongLong(v);
    if (whole >= INT32_MIN && whole <= INT32_MAX) return static_cast<int32_t>(whole);
    return whole;
  }
  if (*target == VarType::Decimal) {
    // A numeric column may hold more than a Decimal: a Double goes to the
    // engine as it is (its shortest text is exact), and so does a numeric
    // text beyond a Decimal, which is how such a value reads.
    if (type == VarType::Double || type == VarType::Single) return v;
    try {
      return automation::ToDecimal(v);
    } catch (const automation::Error& e) {
      // Only overflow of a text is let through; text that is no number, or overflow from another
      // type, still raises.
      if (e.number() == automation::kOverflow && type == VarType::String) return v;
      throw;
    }
  }
  if (type == *target) return v;
  return automation::ChangeType(v, *target);
}

std::string IsoDateText(automation::Date date) {
  std::optional<automation::DateParts> p =
      automation::SplitDate(date, automation::DatePrecision::kMillisecond);
  if (!p) throw automation::Error(automation::kOverflow, u"The Date is outside the range of dates");
  // The digits are written over this template in place, so its separators stay where they are.
  std::string out = "0000-00-00 00:00:00";
  auto put = [&out](size_t at, int value, int width) {
    // Fills from the right, which pads with zeros: month 7 in width 2 becomes "07".
    for (int i = width - 1; i >= 0; --i, value /= 10)
      out[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, p->year, 4);
  put(5, p->month, 2);
  put(8, p->day, 2);
  put(11, p->hour, 2);
  put(14, p->minute, 2);
  put(17, p->second, 2);
  // The fraction appears only when there is one: 7 milliseconds add ".007", a whole second adds
  // nothing.
  if (p->millisecond != 0) {
    out += ".000";
    put(20, p->millisecond, 3);
  }
  return out;
}

automation::Date DateToTheMillisecond(automation::Date date) {
  std::optional<automation::Date> rounded =
      automation::RoundDate(date, automation::DatePrecision::kMillisecond);
  if (!rounded)
    throw automation::Error(automation::kOverflow, u"The Date is outside the range of dates");
  return *rounded;
}

std::optional<automation::Date> ParseIsoDate(std::string_view text) {
  // A zone suffix must still be well formed, but its offset is dropped: the Date holds the clock
  // time as written.
  std::optional<automation::DateParts> parts = ParseIsoDateParts(text, nullptr);
  if (!parts) return std::nullopt;
  return automation::MakeDate(*parts);
}

// Reads "YYYY-MM-DD", optionally followed by a space or "T" and hh:mm, then seconds, a fraction
// and a zone. The parts are returned as written, not shifted by the zone; the offset in seconds
// goes to zone_offset, which is left untouched when the text has no suffix. Anything left over at
// the end makes the whole text unreadable.
std::optional<automation::DateParts> ParseIsoDateParts(std::string_view s,
                                                       std::optional<int>* zone_offset) {
  auto digits = [&s](size_t at, size_t n, int& out) {
    if (at + n > s.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + n; ++i) {
      // Unsigned subtraction turns characters below '0' into huge values, so the one comparison
      // rejects both sides.
      unsigned digit = static_cast<unsigned char>(s[i]) - unsigned{'0'};
      if (digit > 9) return false;
      value = value * 10 + static_cast<int>(digit);
    }
    out = value;
    return true;
  };
  automation::DateParts p;
  // The length is tested before s[4] and s[7] are read.
  if (!digits(0, 4, p.year) || s.size() < 10 || s[4] != '-' || !digits(5, 2, p.month) ||
      s[7] != '-' || !digits(8, 2, p.day)) {
    return std::nullopt;
  }
  size_t i = 10;
  if (i < s.size()) {
    if ((s[i] != ' ' && s[i] != 'T') || !digits(i + 1, 2, p.hour) || i + 3 >= s.size() ||
        s[i + 3] != ':' || !digits(i + 4, 2, p.minute)) {
      return std::nullopt;
    }
    i += 6;
    if (i < s.size() && s[i] == ':') {
      if (!digits(i + 1, 2, p.second)) return std::nullopt;
      i += 3;
      if (i < s.size() && s[i] == '.') {
        ++i;
        // Each digit counts a tenth of the one before: ".5" gives 500. From the fourth digit on
        // the scale is 0, so ".1239" is cut to 123, not rounded.
        int scale = 100;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          p.millisecond += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
      }
    }
    // A zone suffix: "Z", or a sign and hh[:mm[:ss]] (PostgreSQL timestamptz).
    if (i < s.size()) {
      int offset = 0;
      if (s[i] == '+' || s[i] == '-') {
        int sign = s[i] == '+' ? 1 : -1, part = 0;
        size_t at = i + 1;
        // Hours, minutes and seconds weigh 3600, 60 and 1, with the colons optional: "+05:30" and
        // "+0530" both give 5 * 3600 + 30 * 60 = 19800. A colon with nothing after it fails in
        // digits.
        for (int scale = 3600;; scale /= 60) {
          if (!digits(at, 2, part)) return std::nullopt;
          offset += part * scale;
          at += 2;
          if (at == s.size() || scale == 1) break;
          if (s[at] == ':') ++at;
        }
        if (at != s.size()) return std::nullopt;
        offset *= sign;
      } else if (s[i] != 'Z' || i + 1 != s.size()) {
        return std::nullopt;
      }
      if (zone_offset) *zone_offset = offset;
    }
  }
  // Two digits can spell up to 99, so the clock is checked here; 24:00 and a second of 60 are
  // refused.
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return p;
}

std::string DoubleText(double value) {
  char buf[32];
  // Whole numbers in plain digits, so that an integer column takes them
  // ("1.7664e+12" is not an integer to PostgreSQL).
  bool whole = std::trunc(value) == value && std::fabs(value) < 1e19;
  char* end = whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr
                    : std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

}  // namespace data::internal
