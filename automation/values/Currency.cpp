#include "automation/values/Currency.h"

#include <cmath>

#include "automation/values/Decimal.h"
#include "automation/values/Error.h"

namespace automation {

Currency Currency::FromDouble(double value) {
  // A value that is some n/10000 exactly as a double (a stored MONEY, say)
  // is that n: the shortest decimal text lies within one unit in the last
  // place of n/10000, which below 1e11 is under half a ten-thousandth, so
  // the text below would round to n too.
  if (std::fabs(value) < 1e11) {
    const double scaled = std::nearbyint(value * kScale);
    if (scaled / kScale == value) return Currency(static_cast<int64_t>(scaled));
  }
  // Through the shortest decimal text of the value rather than its binary
  // expansion, so that 0.00015 rounds like the decimal the user wrote (to
  // 0.0002) and not like 0.000149999...
  return Decimal::FromDouble(value).ToCurrency();
}

Currency Currency::FromWhole(int64_t units) {
  int64_t scaled;
  if (__builtin_mul_overflow(units, kScale, &scaled)) throw Error(kOverflow);
  return Currency(scaled);
}

double Currency::ToDouble() const {
  // long double keeps all 64 bits of the count, so only the final step rounds.
  return static_cast<double>(static_cast<long double>(scaled_) / kScale);
}

Currency Currency::operator+(Currency other) const {
  int64_t sum;
  if (__builtin_add_overflow(scaled_, other.scaled_, &sum)) throw Error(kOverflow);
  return Currency(sum);
}

Currency Currency::operator-(Currency other) const {
  int64_t difference;
  if (__builtin_sub_overflow(scaled_, other.scaled_, &difference)) throw Error(kOverflow);
  return Currency(difference);
}

Currency Currency::operator-() const {
  int64_t negated;
  if (__builtin_sub_overflow(int64_t{0}, scaled_, &negated)) throw Error(kOverflow);
  return Currency(negated);
}

Currency Currency::operator*(int64_t factor) const {
  int64_t product;
  if (__builtin_mul_overflow(scaled_, factor, &product)) throw Error(kOverflow);
  return Currency(product);
}

}  // namespace automation
