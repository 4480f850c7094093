// Pieces of SQL text made from typed values, for the components that build
// statements by joining fixed text with values: a text to stand between
// single quotes (every apostrophe doubled, nothing else touched), an integer
// in plain decimal and an amount of Currency with "." before its decimals.
// Used by Vendaro's gateway and query builders and by Kestrum's sqlUtils.
// None depends on the locale. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/values/Currency.h"
#include "automation/values/Date.h"

namespace data {

// Every "'" becomes "''", compared exactly; nothing else is escaped.
std::u16string DoubleApostrophes(std::u16string_view text);

// Plain decimal: a leading "-" when negative, no spaces, no grouping, whatever
// the locale.
std::u16string PlainDecimal(int64_t value);

// The amount exactly, as SQL reads a number: PlainDecimal's form of the
// whole units, then "." and the decimals without trailing zeros, if any.
std::u16string SqlCurrency(automation::Currency amount);

// A date-time literal both engines read, in quotes: 'yyyy-mm-dd hh:mm:ss',
// with .mmm when there are milliseconds. Raises kOverflow (6) for a Date
// outside the calendar.
std::u16string SqlDateTime(automation::Date date);

}  // namespace data
