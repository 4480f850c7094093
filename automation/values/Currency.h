// Currency is the automation fixed-point money type: a 64-bit integer count of
// ten-thousandths. Arithmetic is exact; a result outside the 64-bit range
// raises Error(kOverflow). A plain value type, safe to copy between threads.
#pragma once

#include <compare>
#include <cstdint>

namespace automation {

class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t scaled) { return Currency(scaled); }
  // Rounds the shortest decimal form of the value to four decimals, halves to
  // even (0.00015 gives 0.0002); raises kOverflow for NaN, infinities and
  // values outside the range.
  static Currency FromDouble(double value);
  static Currency FromWhole(int64_t units);  // raises kOverflow when out of range

  constexpr int64_t scaled() const { return scaled_; }
  double ToDouble() const;

  Currency operator+(Currency other) const;  // all raise kOverflow on overflow
  Currency operator-(Currency other) const;
  Currency operator-() const;
  Currency operator*(int64_t factor) const;
  constexpr auto operator<=>(const Currency&) const = default;

 private:
  constexpr explicit Currency(int64_t scaled) : scaled_(scaled) {}
  int64_t scaled_ = 0;
};

}  // namespace automation
