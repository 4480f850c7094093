// Numeric text: the locale-aware reading of a whole text as a number (as a
// Double or a Single, or exactly as a Currency, a Decimal or a whole number), and the
// leading-number value that reads as much of a text as it can. Both readers take a number apart
// into its digits and exponent first; only then is the value built for the target.

#include <charconv>
#include <cstdint>
#include <string>

#include "automation/conversion/Convert.h"
#include "automation/conversion/internal/TextScan.h"
#include "automation/platform/Locale.h"
#include "automation/values/Error.h"

namespace automation {

namespace {

using internal::IsBlank;
using internal::IsDigit;

// A number taken apart: its digits without separators and its exponent.
struct DecimalText {
  bool negative = false;
  std::string integer_digits;
  std::string fraction_digits;
  int64_t exponent = 0;
};

// Exponents beyond this are out of every range whatever the digits (texts are
// far shorter than this many digits).
constexpr int64_t kExponentLimit = 1'000'000'000;

bool IsGroupSeparator(char16_t c, char16_t separator) {
  if (separator == 0) return false;  // no grouping
  // A locale that groups with a space accepts any of the spaces.
  if (separator == u' ') return c == u' ' || c == 0x00A0 || c == 0x202F;
  return c == separator;
}

// Reads the digits before the exponent from text[i]: integer digits, grouped
// by `group` unless that is 0, then `decimal` and fraction digits. False when
// there are no digits at all or the grouping is irregular (1 to 3 digits, then
// groups of exactly 3, so that "1,5" is not read as fifteen).
bool ReadDigits(std::u16string_view text, size_t& i, char16_t decimal, char16_t group,
                DecimalText& number) {
  const size_t n = text.size();
  size_t group_length = 0;
  bool grouped = false;
  while (i < n) {
    if (IsDigit(text[i])) {
      number.integer_digits += static_cast<char>(text[i]);
      ++group_length;
      ++i;
    } else if (IsGroupSeparator(text[i], group) && i + 1 < n && IsDigit(text[i + 1]) &&
               group_length > 0 && group_length <= 3 && (!grouped || group_length == 3)) {
      grouped = true;
      group_length = 0;
      ++i;
    } else {
      break;
    }
  }
  if (grouped && group_length != 3) return false;
  if (i < n && text[i] == decimal) {
    ++i;
    while (i < n && IsDigit(text[i])) number.fraction_digits += static_cast<char>(text[i++]);
  }
  return !number.integer_digits.empty() || !number.fraction_digits.empty();
}

// Reads an exponent ("e", an optional sign, digits) at text[i]. An incomplete
// one ("e", "e+") is left unread.
void ReadExponent(std::u16string_view text, size_t& i, DecimalText& number) {
  const size_t n = text.size();
  if (i >= n || (text[i] != u'e' && text[i] != u'E')) return;
  size_t j = i + 1;
  bool negative = false;
  if (j < n && (text[j] == u'+' || text[j] == u'-')) negative = text[j++] == u'-';
  if (j >= n || !IsDigit(text[j])) return;
  for (; j < n && IsDigit(text[j]); ++j) {
    if (number.exponent < kExponentLimit) number.exponent = number.exponent * 10 + (text[j] - u'0');
  }
  if (negative) number.exponent = -number.exponent;
  i = j;
}

// Reads a currency symbol at `i`, if the locale has one there.
bool SkipSymbol(std::u16string_view text, size_t& i, std::u16string_view symbol) {
  if (symbol.empty() || text.substr(i, symbol.size()) != symbol) return false;
  i += symbol.size();
  return true;
}

// Takes a whole text apart as numeric text under the current locale: blanks
// around it, a sign, the currency symbol before or after the digits, the
// locale's separators, an exponent. False when the text is not numeric.
bool ScanNumericText(std::u16string_view text, DecimalText& number) {
  std::shared_ptr<const Locale> locale = Locale::Current();
  const std::u16string symbol = locale->currency_symbol();
  const size_t n = text.size();
  size_t i = 0;

  const auto skip_blanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  const auto read_sign = [&] {
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
      number.negative = text[i] == u'-';
      ++i;
      return true;
    }
    return false;
  };
  skip_blanks();
  const bool signed_ = read_sign();
  const bool leading_symbol = SkipSymbol(text, i, symbol);
  if (leading_symbol) {
    skip_blanks();
    if (!signed_) read_sign();
  }
  if (!ReadDigits(text, i, locale->decimal_separator(), locale->thousands_separator(), number)) {
    return false;
  }
  ReadExponent(text, i, number);
  skip_blanks();
  if (!leading_symbol && SkipSymbol(text, i, symbol)) skip_blanks();
  return i == n;
}

// The Double (or Single) nearest to `number`, rounded once from the digits;
// a value too small for the type is 0, one too large raises kOverflow.
template <class Real>
Real Nearest(const DecimalText& number) {
  std::string text;
  text.reserve(number.integer_digits.size() + number.fraction_digits.size() + 16);
  if (number.negative) text += '-';
  const size_t first = number.integer_digits.find_first_not_of('0');
  if (first == std::string::npos) {
    text += '0';
  } else {
    text.append(number.integer_digits, first);
  }
  if (!number.fraction_digits.empty()) {
    text += '.';
    text += number.fraction_digits;
  }
  if (number.exponent != 0) {
    text += 'e';
    text += std::to_string(number.exponent);
  }
  Real value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the position of the first significant
    // digit relative to the decimal point.
    int64_t position;
    if (first != std::string::npos) {
      position = static_cast<int64_t>(number.integer_digits.size() - first);
    } else {
      const size_t significant = number.fraction_digits.find_first_not_of('0');
      position = significant == std::string::npos ? 0 : -static_cast<int64_t>(significant);
    }
    if (position + number.exponent > 0) throw Error(kOverflow);
    value = number.negative ? -Real{0} : Real{0};
  }
  return value;
}

// `number` times 10^`decimals`, exactly, rounded half to even to a whole
// count; raises kOverflow outside the 64-bit range.
int64_t RoundedCount(const DecimalText& number, int decimals) {
  const std::string all = number.integer_digits + number.fraction_digits;
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  const std::string_view digits = std::string_view(all).substr(first);
  const int64_t size = static_cast<int64_t>(digits.size());
  // The count is `digits` * 10^shift; its whole part has `kept` digits (none,
  // or only zeros after the point, when negative).
  const int64_t shift =
      number.exponent - static_cast<int64_t>(number.fraction_digits.size()) + decimals;
  const int64_t kept = size + shift;
  constexpr int64_t kMaxCountDigits = 19;  // 2^63 has 19 digits
  if (kept > kMaxCountDigits) throw Error(kOverflow);
  using Magnitude = unsigned __int128;
  Magnitude magnitude = 0;
  for (int64_t k = 0; k < kept; ++k) magnitude = magnitude * 10 + (k < size ? digits[k] - '0' : 0);
  if (kept >= 0 && kept < size) {
    const char next = digits[kept];
    const bool beyond_half = digits.find_first_not_of('0', kept + 1) != std::string_view::npos;
    if (next > '5' || (next == '5' && (beyond_half || magnitude % 2 != 0))) ++magnitude;
  }
  const Magnitude limit = (Magnitude{1} << 63) - (number.negative ? 0 : 1);
  if (magnitude > limit) throw Error(kOverflow);
  const __int128 count =
      number.negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  return static_cast<int64_t>(count);
}

}  // namespace

std::optional<double> ParseNumber(std::u16string_view text) {
  DecimalText number;
  if (!ScanNumericText(text, number)) return std::nullopt;
  return Nearest<double>(number);
}

std::optional<float> ParseSingle(std::u16string_view text) {
  DecimalText number;
  if (!ScanNumericText(text, number)) return std::nullopt;
  return Nearest<float>(number);
}

std::optional<Currency> ParseCurrency(std::u16string_view text) {
  DecimalText number;
  if (!ScanNumericText(text, number)) return std::nullopt;
  return Currency::FromScaled(RoundedCount(number, 4));
}

std::optional<Decimal> ParseDecimal(std::u16string_view text) {
  DecimalText number;
  if (!ScanNumericText(text, number)) return std::nullopt;
  return Decimal::FromDigits(number.negative, number.integer_digits + number.fraction_digits,
                             static_cast<int64_t>(number.fraction_digits.size()) - number.exponent);
}

std::optional<int64_t> ParseWholeNumber(std::u16string_view text) {
  DecimalText number;
  if (!ScanNumericText(text, number)) return std::nullopt;
  return RoundedCount(number, 0);
}

bool IsNumeric(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Decimal:
    case VarType::LongLong:
    case VarType::Boolean:
      return true;
    case VarType::String: {
      DecimalText number;
      return ScanNumericText(*v.get_if<std::u16string>(), number);
    }
    default:
      return false;
  }
}

double LeadingNumber(std::u16string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  DecimalText number;
  while (i < n && IsBlank(text[i])) ++i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) number.negative = text[i++] == u'-';
  if (!ReadDigits(text, i, u'.', 0, number)) return 0;
  ReadExponent(text, i, number);
  return Nearest<double>(number);
}

}  // namespace automation
