// The text forms of values on a PostgreSQL connection: parameters sent as
// text (byte arrays in binary) and result cells read from text, with the
// type OIDs that pick the form. Pure, apart from the process's time zone
// for time stamps with a zone; safe from any thread.
#pragma once

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "automation/values/Date.h"
#include "automation/values/Unicode.h"
#include "automation/values/Variant.h"
#include "data/Constants.h"
#include "data/internal/Provider.h"
#include "data/internal/Values.h"

namespace data::internal::postgres {

enum Oid : unsigned {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kMoney = 790,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kNumeric = 1700,
  kText = 25,
  kVarchar = 1043,
  kBpchar = 1042,
};

// The text a parameter is sent as; raises kBadArgument for a value no
// column can store.
std::string ParamText(const automation::Variant& v);

inline double Real(const char* text, int length) {
  double d = 0;
  if (std::from_chars(text, text + length, d).ec != std::errc()) d = std::strtod(text, nullptr);
  return d;  // NaN and Infinity come through strtod
}

// A local Date as text with its offset from UTC at that time ("+01:00",
// "-04:56:02"): a timestamptz column takes the instant it is, and the other
// date and time types ignore the offset.
std::string LocalTimeText(automation::Date date);
// A timestamptz text as the local time of the process.
std::optional<automation::Date> LocalTime(std::string_view text);

// The value of a cell of the less common types (money, bytea, float4, time,
// timestamptz, and anything read as text).
automation::Variant OtherCell(const char* text, int length, const Column& column, int money_digits);

// Hands the value of one cell, not Null, to `put`: the argument of a
// Variant's constructor, so that the caller builds it where it is kept. A
// fetch makes one per cell it reads, so it is inlined.
template <typename Put>
[[gnu::always_inline]] inline void DecodeCell(const char* text, int length, const Column& column,
                                              int money_digits, Put&& put) {
  switch (column.type) {
    case adBoolean:
      put(text[0] == 't' || (text[0] >= '1' && text[0] <= '9') || text[0] == '-');
      return;
    case adSmallInt: {
      int16_t i = 0;
      std::from_chars(text, text + length, i);
      put(i);
      return;
    }
    case adInteger:
    case adBigInt: {
      int64_t i = 0;
      std::from_chars(text, text + length, i);
      if (i >= INT32_MIN && i <= INT32_MAX) {
        put(static_cast<int32_t>(i));
      } else {
        put(i);
      }
      return;
    }
    case adDouble:
      put(Real(text, length));
      return;
    case adVarWChar:
      // Through a Variant: built in place, GCC 12 warns falsely of an
      // uninitialized string.
      put(automation::Variant(automation::FromUtf8(std::string_view(text, length))));
      return;
    case adDate:
      if (column.engine_type == kTimestamp || column.engine_type == kDate) {
        if (std::optional<automation::Date> d = ParseIsoDate(std::string_view(text, length))) {
          put(*d);
          return;
        }
      }
      break;
  }
  put(OtherCell(text, length, column, money_digits));
}

// Appends the value of one cell, not Null, to `row`, built in place.
[[gnu::always_inline]] inline void AppendCell(Row& row, const char* text, int length,
                                              const Column& column, int money_digits) {
  DecodeCell(text, length, column, money_digits,
             [&row](auto&& value) { row.emplace_back(std::forward<decltype(value)>(value)); });
}

}  // namespace data::internal::postgres
