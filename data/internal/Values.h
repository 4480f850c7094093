// Value helpers shared by the providers and the recordset: the automation
// type a field data type holds, its usual defined size, and the ISO-8601 text
// of a Date. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/values/Date.h"
#include "automation/values/Variant.h"

namespace data::internal {

// The automation type a field of this data type holds (Variant: any), or
// nullopt for an unknown code.
std::optional<automation::VarType> FieldVarType(int32_t field_type);
// The size in bytes of a fixed-size data type, 0 for texts and the like.
int32_t FixedSizeOf(int32_t field_type);
// Converts `value` for storage in a field of `field_type`: Empty becomes Null,
// Null stays Null, everything else goes through the automation conversions;
// an integer field takes a whole number beyond a Long as a Double, the type
// it reads back as.
automation::Variant ConvertForField(const automation::Variant& value, int32_t field_type);

// "yyyy-mm-dd hh:mm:ss", with ".mmm" when there are milliseconds: the time
// to the millisecond, never rounded to the second. Raises kOverflow for a
// Date outside the calendar (NaN, beyond 9999).
std::string IsoDateText(automation::Date date);
// `date` as ParseIsoDate reads back IsoDateText's text of it (to the
// millisecond), without the text. Raises as IsoDateText does.
automation::Date DateToTheMillisecond(automation::Date date);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff…]]" (or with "T"); nullopt
// otherwise. A zone suffix is ignored.
std::optional<automation::Date> ParseIsoDate(std::string_view text);
// The same, as fields; a zone suffix ("Z", "+05:30", "-04:56:02", "+00") is
// stored in `zone_offset` as seconds east of UTC, when it is given.
std::optional<automation::DateParts> ParseIsoDateParts(std::string_view text,
                                                       std::optional<int>* zone_offset);
// The shortest text that reads back as exactly `value`; whole numbers below
// 1e19 in plain digits.
std::string DoubleText(double value);

}  // namespace data::internal
