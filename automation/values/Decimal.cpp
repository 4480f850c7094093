#include "automation/values/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "automation/values/Error.h"

namespace automation {

namespace {

using Magnitude = unsigned __int128;

constexpr Magnitude kLimit = Magnitude{1} << 96;  // magnitudes stay below
// A digit count alone does not prove a fit, since 29 nines exceed 2^96; but 29 digits cannot
// overflow 128 bits, so the sum can be built first and compared with kLimit afterwards.
constexpr int kMaxDigits = 29;                    // 2^96 has 29 digits

// Exact up to n = 38, the largest power of ten below 2^128.
constexpr Magnitude Pow10(int n) {
  Magnitude p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Halves go to the even neighbour.
Magnitude RoundQuotient(Magnitude value, Magnitude divisor) {
  Magnitude quotient = value / divisor;
  const Magnitude rest = value % divisor;
  // 25 / 10 leaves a tie on the even 2 and stays there; 35 / 10 leaves one on 3 and becomes 4.
  if (rest * 2 > divisor || (rest * 2 == divisor && quotient % 2 != 0)) ++quotient;
  return quotient;
}

// Digits that are all zeros give an empty view, which the callers take as zero. Stripping comes
// first because the later size checks count significant digits.
std::string_view WithoutLeadingZeros(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// The digits kept whole: nullopt unless they fit without rounding.
std::optional<Decimal> Exactly(bool negative, std::string_view digits, int64_t scale) {
  digits = WithoutLeadingZeros(digits);
  if (scale < 0 || scale > Decimal::kMaxScale || digits.size() > kMaxDigits) return std::nullopt;
  Magnitude magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<Magnitude>(c - '0');
  // FromParts would throw for this magnitude; here it has to be a nullopt.
  if (magnitude >= kLimit) return std::nullopt;
  return Decimal::FromParts(negative, magnitude, static_cast<int>(scale));
}

}  // namespace

Decimal Decimal::FromParts(bool negative, unsigned __int128 magnitude, int scale) {
  if (magnitude >= kLimit || scale < 0 || scale > kMaxScale) throw Error(kOverflow);
  Decimal d;
  d.low_ = static_cast<uint64_t>(magnitude);
  d.high_ = static_cast<uint32_t>(magnitude >> 64);
  d.scale_ = static_cast<uint8_t>(scale);
  // Zero has no sign, since Order compares signs first and would put a negative zero below zero.
  d.negative_ = negative && magnitude != 0;
  return d;
}

Decimal Decimal::FromDigits(bool negative, std::string_view digits, int64_t scale) {
  digits = WithoutLeadingZeros(digits);
  const int64_t size = static_cast<int64_t>(digits.size());
  if (size == 0) {
    return FromParts(false, 0, static_cast<int>(std::clamp<int64_t>(scale, 0, kMaxScale)));
  }
  // Digits before the point: 3 for "12345" at scale 2. It is negative for small values, -2 for "5"
  // at scale 3 (0.005).
  const int64_t whole_digits = size - scale;
  if (whole_digits > kMaxDigits) throw Error(kOverflow);
  if (scale <= 0) {
    Magnitude magnitude = 0;
    for (char c : digits) magnitude = magnitude * 10 + static_cast<Magnitude>(c - '0');
    // At most 29 digits remain after the zeros are appended, so the product fits in 128 bits and
    // FromParts makes the final range check.
    return FromParts(negative, magnitude * Pow10(static_cast<int>(-scale)), 0);
  }
  // Keep as many decimals as fit, one fewer while the rounded digits do not.
  for (int64_t decimals = std::min<int64_t>({scale, kMaxScale, kMaxDigits - whole_digits});
       decimals >= 0; --decimals) {
    // Leading digits used in this attempt, at most `size` because decimals never exceeds scale.
    // Below zero, the value is under a tenth of the last place and becomes 0.
    const int64_t kept = whole_digits + decimals;
    Magnitude magnitude = 0;
    for (int64_t k = 0; k < kept; ++k) magnitude = magnitude * 10 + (digits[k] - '0');
    if (kept >= 0 && kept < size) {
      const char next = digits[kept];
      const bool beyond_half =
          digits.find_first_not_of('0', static_cast<size_t>(kept) + 1) != std::string_view::npos;
      if (next > '5' || (next == '5' && (beyond_half || magnitude % 2 != 0))) ++magnitude;
    }
    // Each attempt rounds the original digits afresh, so nothing is rounded twice. 29 nines at
    // scale 28 are too large; with 27 decimals they round up to 10^28, which fits and reads as 10.
    if (magnitude < kLimit) return FromParts(negative, magnitude, static_cast<int>(decimals));
  }
  throw Error(kOverflow);
}

Decimal Decimal::FromInteger(int64_t value) {
  // Negates in unsigned arithmetic, because the lowest int64_t has no positive counterpart: it
  // becomes 2^63.
  const Magnitude magnitude = value < 0 ? Magnitude{~static_cast<uint64_t>(value) + 1}
                                        : Magnitude{static_cast<uint64_t>(value)};
  return FromParts(value < 0, magnitude, 0);
}

Decimal Decimal::FromCurrency(Currency value) {
  const int64_t scaled = value.scaled();
  const Decimal whole = FromInteger(scaled);
  return FromParts(whole.negative(), whole.magnitude(), 4);
}

Decimal Decimal::FromDouble(double value) {
  if (!std::isfinite(value)) throw Error(kOverflow);
  char text[64];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const bool negative = text[0] == '-';
  std::string digits;
  const char* p = text + (negative ? 1 : 0);
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  int exponent = 0;
  // from_chars accepts no leading '+', so it is skipped. 1234.5 is written 1.2345e+03, giving
  // digits 12345 and scale 5 - 1 - 3 = 1.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  return FromDigits(negative, digits, static_cast<int64_t>(digits.size()) - 1 - exponent);
}

std::optional<Decimal> Decimal::FromExactDigits(bool negative, std::string_view digits,
                                                int64_t scale) {
  digits = WithoutLeadingZeros(digits);
  if (digits.empty()) {
    return FromParts(false, 0, static_cast<int>(std::clamp<int64_t>(scale, 0, kMaxScale)));
  }
  if (scale < 0) {
    // A negative scale stands for trailing zeros of the whole part.
    if (static_cast<int64_t>(digits.size()) - scale > kMaxDigits) return std::nullopt;
    return Exactly(negative, std::string(digits) + std::string(-scale, '0'), 0);
  }
  // The given scale is tried first, so 1.50 keeps its two decimals; zeros are dropped only when
  // that fails.
  if (std::optional<Decimal> d = Exactly(negative, digits, scale)) return d;
  // Trailing zeros after the point are no part of the value.
  const size_t last = digits.find_last_not_of('0');
  // Capped at the scale, so that zeros of the whole part are not removed.
  const int64_t zeros = std::min<int64_t>(
      scale, static_cast<int64_t>(digits.size() - (last == std::string_view::npos ? 0 : last + 1)));
  if (zeros <= 0) return std::nullopt;
  return Exactly(negative, digits.substr(0, digits.size() - zeros), scale - zeros);
}

std::optional<Decimal> Decimal::FromExactText(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // "5." and ".5" pass, "." and "-" do not. A second point ends up in `fraction` and fails the
  // digit check.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  return FromExactDigits(negative, std::string(whole) + std::string(fraction),
                         static_cast<int64_t>(fraction.size()));
}

Decimal Decimal::Rounded(int decimals) const {
  if (decimals >= scale_) return *this;
  return FromParts(negative_, RoundQuotient(magnitude(), Pow10(scale_ - decimals)), decimals);
}

int64_t Decimal::RoundedInteger() const {
  const Magnitude whole = Rounded(0).magnitude();
  // A negative result may reach 2^63, a positive one only 2^63 - 1. The negation below runs in 128
  // bits, where 2^63 is still in range.
  const Magnitude limit = (Magnitude{1} << 63) - (negative_ ? 0 : 1);
  if (whole > limit) throw Error(kOverflow);
  return negative_ ? static_cast<int64_t>(-static_cast<__int128>(whole))
                   : static_cast<int64_t>(whole);
}

Currency Decimal::ToCurrency() const {
  const Decimal four = Rounded(4);
  // Rounded may leave fewer than four decimals: 1.5 has magnitude 15 and becomes 15 * 1000 =
  // 15000.
  const Magnitude count = four.magnitude() * Pow10(4 - four.scale());
  const Magnitude limit = (Magnitude{1} << 63) - (negative_ ? 0 : 1);
  if (count > limit) throw Error(kOverflow);
  return Currency::FromScaled(negative_ ? static_cast<int64_t>(-static_cast<__int128>(count))
                                        : static_cast<int64_t>(count));
}

double Decimal::ToDouble() const {
  // Parsing the text rounds once, to the nearest Double; converting the magnitude and then
  // dividing could round twice.
  const std::string text = ToText();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string Decimal::ToText() const {
  // Lowest digit first, padded to one more than the scale so that a digit stands before the point:
  // magnitude 5 at scale 2 gives "0.05".
  std::string digits;
  for (Magnitude m = magnitude(); m != 0; m /= 10) digits += static_cast<char>('0' + m % 10);
  while (digits.size() < static_cast<size_t>(scale_) + 1) digits += '0';
  std::string text = negative_ ? "-" : "";
  text.append(digits.rbegin(), digits.rend() - scale_);
  if (scale_ > 0) {
    text += '.';
    text.append(digits.rend() - scale_, digits.rend());
  }
  return text;
}

int Decimal::Order(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;
  // Whole parts first, then the fractions at 28 decimals: both fit in 128
  // bits, where the values scaled to a common scale might not.
  const auto parts = [](const Decimal& d) {
    const Magnitude unit = Pow10(d.scale_);
    return std::pair(d.magnitude() / unit, d.magnitude() % unit * Pow10(kMaxScale - d.scale_));
  };
  const auto order = parts(a) <=> parts(b);
  const int magnitude_order = order < 0 ? -1 : (order > 0 ? 1 : 0);
  // Among negatives the larger magnitude is the smaller value, so the order is reversed.
  return a.negative_ ? -magnitude_order : magnitude_order;
}

}  // namespace automation
