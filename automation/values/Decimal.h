// Decimal is the automation exact decimal type: a 96-bit unsigned magnitude,
// a sign and a scale of 0 to 28 decimals, the value being
// magnitude / 10^scale. It keeps the scale it was given (1.50 holds two
// decimals) while comparing by value (1.50 equals 1.5). Building one from
// more digits than it holds rounds halves to even; a whole part beyond 96
// bits raises Error(kOverflow). A plain value type, safe to copy between
// threads.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/values/Currency.h"

namespace automation {

class Decimal {
 public:
  static constexpr int kMaxScale = 28;

  constexpr Decimal() = default;  // 0
  // Raises kOverflow for a magnitude of 2^96 or more or a scale beyond 28.
  static Decimal FromParts(bool negative, unsigned __int128 magnitude, int scale);
  // The value of the decimal `digits` (ASCII, leading zeros allowed) times
  // 10^-scale, rounded half to even to the most decimals that fit.
  static Decimal FromDigits(bool negative, std::string_view digits, int64_t scale);
  static Decimal FromInteger(int64_t value);
  static Decimal FromCurrency(Currency value);  // four decimals
  // The shortest decimal form of the value (as Currency reads a Double);
  // raises kOverflow for NaN, infinities and values beyond the range.
  static Decimal FromDouble(double value);
  // The value of `digits` times 10^-scale only when a Decimal holds it
  // exactly (trailing zeros beyond 28 decimals are no loss), else nullopt.
  static std::optional<Decimal> FromExactDigits(bool negative, std::string_view digits,
                                                int64_t scale);
  // A plain text ("-12.50", digits with at most one '.'), only when a Decimal
  // holds its value exactly: nullopt for anything else, so that a caller can
  // keep the text rather than round it.
  static std::optional<Decimal> FromExactText(std::string_view text);

  bool negative() const { return negative_; }
  unsigned __int128 magnitude() const { return static_cast<unsigned __int128>(high_) << 64 | low_; }
  int scale() const { return scale_; }

  // Rounded half to even to `decimals` (never more decimals than it has).
  Decimal Rounded(int decimals) const;
  // The whole value rounded half to even; raises kOverflow beyond 64 bits.
  int64_t RoundedInteger() const;
  // Rounded half to even to four decimals; raises kOverflow beyond the range.
  Currency ToCurrency() const;
  double ToDouble() const;  // the nearest Double
  // "-12.50": every held decimal, '.' as separator, no exponent.
  std::string ToText() const;

  friend bool operator==(const Decimal& a, const Decimal& b) { return Order(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return Order(a, b) <=> 0;
  }

 private:
  static int Order(const Decimal& a, const Decimal& b);
  uint64_t low_ = 0;
  uint32_t high_ = 0;
  uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace automation
