// Money amounts are Doubles, as they are stored and typed, but every sum and
// comparison the auction rules make on them is done in Currency units (four
// decimals), so that 49.99 + 0.01 is 50 and lands in the 50 band rather than
// one unit in the last place below it. Pure functions; safe from any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "automation/values/Currency.h"
#include "automation/values/Error.h"

namespace vendaro::internal {

// The amount in Currency units; nullopt for NaN, infinities and amounts
// beyond the Currency range.
inline std::optional<automation::Currency> AsMoney(double amount) {
  try {
    return automation::Currency::FromDouble(amount);
  } catch (const automation::Error&) {
    return std::nullopt;
  }
}

// a < b in Currency units; amounts beyond Currency compare as Doubles (no
// rounding can matter there), and NaN is below nothing.
inline bool MoneyBelow(double a, double b) {
  std::optional<automation::Currency> x = AsMoney(a), y = AsMoney(b);
  if (x && y) return *x < *y;
  return a < b;
}

// One unit of Currency below `amount` rounded to Currency: every amount above
// it in Currency units is above this as a Double. Nullopt beyond Currency.
inline std::optional<automation::Currency> MoneyUnitBelow(double amount) {
  std::optional<automation::Currency> x = AsMoney(amount);
  if (!x || x->scaled() == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return automation::Currency::FromScaled(x->scaled() - 1);
}

// a == b in Currency units; NaN equals nothing.
inline bool MoneyEquals(double a, double b) {
  std::optional<automation::Currency> x = AsMoney(a), y = AsMoney(b);
  if (x && y) return *x == *y;
  return a == b;
}

// a + b in Currency units; nullopt when an amount or the sum is not a
// Currency value.
inline std::optional<automation::Currency> SumMoney(double a, double b) {
  std::optional<automation::Currency> x = AsMoney(a), y = AsMoney(b);
  if (!x || !y) return std::nullopt;
  try {
    return *x + *y;
  } catch (const automation::Error&) {
    return std::nullopt;
  }
}

// a + b in Currency units, as a Double; beyond Currency the Double sum, as
// amounts there compare (NaN stays NaN, so it lets no bid through).
inline double AddMoney(double a, double b) {
  std::optional<automation::Currency> sum = SumMoney(a, b);
  return sum ? sum->ToDouble() : a + b;
}

}  // namespace vendaro::internal
