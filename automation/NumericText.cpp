// Numeric text: the locale-aware reading of a whole text as a number, and the
// leading-number value that reads as much of a text as it can.

#include <charconv>
#include <cstdint>
#include <string>

#include "automation/Convert.h"
#include "automation/Error.h"
#include "automation/Locale.h"
#include "automation/internal/TextScan.h"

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

// Exponents beyond this are out of the Double range whatever the digits
// (texts are far shorter than this many digits).
constexpr int64_t kExponentLimit = 1'000'000'000;

void AddExponentDigit(int64_t& exponent, char16_t digit) {
  if (exponent < kExponentLimit) exponent = exponent * 10 + (digit - u'0');
}

enum class Range { Fits, TooLarge };

// The Double nearest to `number`; a value too small for a Double is 0, one
// too large is Range::TooLarge.
Range ToDouble(const DecimalText& number, double& value) {
  std::string text;
  text.reserve(number.integer_digits.size() + number.fraction_digits.size() + 16);
  if (number.negative) text += '-';
  size_t first = number.integer_digits.find_first_not_of('0');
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
  value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the position of the first significant
    // digit relative to the decimal point.
    int64_t position;
    if (first != std::string::npos) {
      position = static_cast<int64_t>(number.integer_digits.size() - first);
    } else {
      size_t significant = number.fraction_digits.find_first_not_of('0');
      position = significant == std::string::npos ? 0 : -static_cast<int64_t>(significant);
    }
    if (position + number.exponent > 0) return Range::TooLarge;
    value = number.negative ? -0.0 : 0.0;
  }
  return Range::Fits;
}

// Reads a currency symbol at `i`, if the locale has one there.
bool SkipSymbol(std::u16string_view text, size_t& i, std::u16string_view symbol) {
  if (symbol.empty() || text.substr(i, symbol.size()) != symbol) return false;
  i += symbol.size();
  return true;
}

bool IsGroupSeparator(char16_t c, char16_t separator) {
  // A locale that groups with a space accepts any of the spaces.
  if (separator == u' ') return c == u' ' || c == 0x00A0 || c == 0x202F;
  return c == separator;
}

}  // namespace

std::optional<double> ParseNumber(std::u16string_view text) {
  std::shared_ptr<const Locale> locale = Locale::Current();
  const char16_t decimal = locale->decimal_separator();
  const char16_t group = locale->thousands_separator();
  const std::u16string symbol = locale->currency_symbol();
  const size_t n = text.size();
  size_t i = 0;
  DecimalText number;

  while (i < n && IsBlank(text[i])) ++i;
  auto read_sign = [&] {
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
      number.negative = text[i] == u'-';
      ++i;
      return true;
    }
    return false;
  };
  bool signed_ = read_sign();
  bool leading_symbol = SkipSymbol(text, i, symbol);
  if (leading_symbol) {
    while (i < n && IsBlank(text[i])) ++i;
    if (!signed_) read_sign();
  }

  // Integer digits; grouping must be regular (1 to 3 digits, then groups of
  // exactly 3) so that "1,5" is not read as fifteen.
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
  if (grouped && group_length != 3) return std::nullopt;
  if (i < n && text[i] == decimal) {
    ++i;
    while (i < n && IsDigit(text[i])) number.fraction_digits += static_cast<char>(text[i++]);
  }
  if (number.integer_digits.empty() && number.fraction_digits.empty()) return std::nullopt;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative_exponent = text[i++] == u'-';
    if (i >= n || !IsDigit(text[i])) return std::nullopt;
    while (i < n && IsDigit(text[i])) AddExponentDigit(number.exponent, text[i++]);
    if (negative_exponent) number.exponent = -number.exponent;
  }
  while (i < n && IsBlank(text[i])) ++i;
  if (!leading_symbol && SkipSymbol(text, i, symbol)) {
    while (i < n && IsBlank(text[i])) ++i;
  }
  if (i != n) return std::nullopt;

  double value;
  if (ToDouble(number, value) == Range::TooLarge) return std::nullopt;
  return value;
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
    case VarType::Boolean:
      return true;
    case VarType::String:
      return ParseNumber(*v.get_if<std::u16string>()).has_value();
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
  while (i < n && IsDigit(text[i])) number.integer_digits += static_cast<char>(text[i++]);
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && IsDigit(text[i])) number.fraction_digits += static_cast<char>(text[i++]);
  }
  if (number.integer_digits.empty() && number.fraction_digits.empty()) return 0;
  // The exponent counts only when it is complete: "2e" and "2e+" read as 2.
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    size_t j = i + 1;
    bool negative_exponent = false;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) negative_exponent = text[j++] == u'-';
    if (j < n && IsDigit(text[j])) {
      while (j < n && IsDigit(text[j])) AddExponentDigit(number.exponent, text[j++]);
      if (negative_exponent) number.exponent = -number.exponent;
    }
  }
  double value;
  if (ToDouble(number, value) == Range::TooLarge) throw Error(kOverflow);
  return value;
}

}  // namespace automation
