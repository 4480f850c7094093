// The automation conversion rules, in one place: one routine per target type,
// called by every layer. Each either returns the converted value or raises
// Error: kInvalidUseOfNull (94) for Null, kTypeMismatch (13) for a value that
// cannot become the target, kOverflow (6) for one outside its range.
// Conversions to Integer, Long and Byte round halves to the even neighbour.
// Texts are read with the current Locale (automation/platform/Locale.h).
//
// Pure functions of their arguments and the process-wide locale; safe from
// any thread. An object argument stands for the value of its default member
// (AsDefault in automation/hosting/MemberTable.h) when that takes no required
// arguments, read under the object's thread rule; otherwise, and for
// Nothing, it is a type mismatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/values/Variant.h"

namespace automation {

// Empty is 0 for every number type and for Date; True is -1. Error values,
// Missing included, are a type mismatch; a NaN or infinite Double raises
// kOverflow for Integer, Long, LongLong, Byte, Currency and Decimal. Texts go
// through ParseNumber (ToSingle: ParseSingle; ToCurrency: ParseCurrency;
// ToDecimal: ParseDecimal; ToInteger, ToLong, ToLongLong and ToByte:
// ParseWholeNumber; ToDate: ParseDate), so a numeric text out of range raises
// kOverflow and any other text kTypeMismatch. Integers, Currency and Decimal
// convert among themselves exactly, rounding halves to even where the target
// holds fewer decimals.
int16_t ToInteger(const Variant& v);
int32_t ToLong(const Variant& v);
int64_t ToLongLong(const Variant& v);
uint8_t ToByte(const Variant& v);
float ToSingle(const Variant& v);
double ToDouble(const Variant& v);
Currency ToCurrency(const Variant& v);
Decimal ToDecimal(const Variant& v);
Date ToDate(const Variant& v);
// Numbers: nonzero is True. Texts: "True" or "False" in any case, else a
// numeric text.
bool ToBoolean(const Variant& v);
// The plain text form: text unchanged; Empty is ""; numbers in decimal with the
// locale's decimal separator (no grouping); a Date as the locale's short date,
// then a space and the time unless midnight (the time alone on 30 December
// 1899); Booleans "True"/"False"; Null raises 94. A Double shows up to 15
// significant digits and a Single up to 7, in the exponent form ("1E+20",
// "1.5E-07") when the exponent is below -4 or reaches the digit count;
// Currency and Decimal show their decimals without trailing zeros. Error values,
// arrays and objects without a default value raise 13.
std::u16string ToString(const Variant& v);

// Converts to the given type. For the targets Empty, Null and Variant the
// value passes unchanged; Object, Error and Array accept only a value of that
// type.
Variant ChangeType(const Variant& v, VarType target);

// Rounds halves to the even neighbour (the rounding of ToInteger and ToLong).
double RoundHalfEven(double value);

// ---- numeric text ----

// The locale-aware reading of a text as a Double: surrounding spaces, a sign,
// digits with the locale's decimal and thousands separators, an exponent. The
// empty text and texts with other letters give nullopt; a numeric text beyond
// the Double range ("1e999") raises kOverflow, one too small for a Double
// gives 0. Thousands separators must group regularly ("1,234,567", not
// "1,5"); the locale's currency symbol may stand before the digits or after
// them ("$12.50", "12,50 €"). No hexadecimal, no parentheses for negatives.
std::optional<double> ParseNumber(std::u16string_view text);
// The same reading, rounded once to the nearest Single (through a Double a
// text could round twice); beyond the Single range raises kOverflow.
std::optional<float> ParseSingle(std::u16string_view text);
// The same reading, exact: the value of the digits rounded half to even to
// four decimals, so that every Currency reads back from its text form.
// nullopt when the text is not numeric; raises kOverflow outside the Currency
// range.
std::optional<Currency> ParseCurrency(std::u16string_view text);
// The same reading, exact, rounded half to even to the most decimals a
// Decimal holds (28, fewer for a long whole part). nullopt when the text is
// not numeric; raises kOverflow beyond the Decimal range.
std::optional<Decimal> ParseDecimal(std::u16string_view text);
// The same reading, exact, rounded half to even to a whole number (what
// Integer, Long and Byte read from a text). nullopt when the text is not
// numeric; raises kOverflow outside the 64-bit range.
std::optional<int64_t> ParseWholeNumber(std::u16string_view text);
// True for numbers, Booleans, Empty and numeric texts; False for Null, Dates,
// objects and other texts. Whether a text is numeric does not depend on its
// size: "1e999" is numeric, though converting it to a number overflows.
bool IsNumeric(const Variant& v);
// The value of the longest leading part of the text that reads as a number
// with "." as decimal separator (sign, digits, exponent; leading spaces
// skipped); 0 when the text does not begin with a number. An exponent counts
// only when complete ("2e" reads as 2). Raises kOverflow when the value is
// beyond the Double range ("1e999"); one too small for a Double gives 0.
double LeadingNumber(std::u16string_view text);

// ---- dates ----

// Reads a text as a date, a time or both, the way the current locale's date
// conversion does (its short date order, month names, 24-hour and AM/PM
// times, ISO yyyy-mm-dd). nullopt when the text is not a date.
std::optional<Date> ParseDate(std::u16string_view text);
// The date test: a Date value, or a text that ParseDate reads.
bool IsDate(const Variant& v);

// ---- comparison ----

enum class Comparison { Less, Equal, Greater, Null };
// The comparison automation clients expect: numbers by value across types, a
// number with a numeric text by value, texts by character code (or ignoring
// case), Empty as 0 or "", and Null with anything gives Comparison::Null.
// Raises kTypeMismatch for values that cannot be compared (a number with a
// non-numeric text, objects, arrays).
// A text beside a Date is read as a date first, beside a Boolean "True" and
// "False" count; ignoring case uses the locale's lower case. NaN equals NaN
// and sorts below every other number, so that sorting stays a total order.
Comparison Compare(const Variant& a, const Variant& b, bool ignore_case = false);

}  // namespace automation
