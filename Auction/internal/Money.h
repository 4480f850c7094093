// Money amounts are Doubles, as they are stored and typed, but every sum and
// comparison the auction rules make on them is done in Currency units (four
// decimals), so that 49.99 + 0.01 is 50 and lands in the 50 band rather than
// one unit in the last place below it. Pure functions; safe from any thread.
#pragma once

#include <cmath>
#include <optional>

#include "automation/Currency.h"
#include "automation/Error.h"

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

// a == b in Currency units; NaN equals nothing.
inline bool MoneyEquals(double a, double b) {
  std::optional<automation::Currency> x = AsMoney(a), y = AsMoney(b);
  if (x && y) return *x == *y;
  return a == b;
}

// a + b in Currency units, as a Double. Raises kOverflow (6) when an amount or
// the sum is not a Currency value: a price that is not a number must not let
// any bid through.
inline double AddMoney(double a, double b) {
  return (automation::Currency::FromDouble(a) + automation::Currency::FromDouble(b)).ToDouble();
}

}  // namespace vendaro::internal
