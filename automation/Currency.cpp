#include "automation/Currency.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "automation/Error.h"

namespace automation {

Currency Currency::FromDouble(double value) {
  if (!std::isfinite(value)) throw Error(kOverflow);
  // Rounds the shortest decimal text of the value rather than its binary
  // expansion, so that 0.00015 rounds like the decimal the user wrote (to
  // 0.0002) and not like 0.000149999...
  char text[64];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const bool negative = text[0] == '-';
  __int128 digits = 0;
  int digit_count = 0;
  const char* p = text + (negative ? 1 : 0);
  for (; p != end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    digits = digits * 10 + (*p - '0');
    ++digit_count;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  // The count of ten-thousandths is digits * 10^shift; at most 17 digits.
  const int shift = exponent - (digit_count - 1) + 4;
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
  __int128 scaled = digits;
  if (shift >= 0) {
    for (int i = 0; i < shift && scaled != 0; ++i) {
      scaled *= 10;
      if (scaled > kLimit) throw Error(kOverflow);
    }
  } else if (shift < -18) {
    scaled = 0;  // far below a ten-thousandth
  } else {
    __int128 divisor = 1;
    for (int i = 0; i < -shift; ++i) divisor *= 10;
    scaled = digits / divisor;
    const __int128 rest = digits % divisor;
    if (rest * 2 > divisor || (rest * 2 == divisor && scaled % 2 != 0)) ++scaled;
  }
  if (negative) scaled = -scaled;
  if (scaled >= kLimit || scaled < -kLimit) throw Error(kOverflow);
  return Currency(static_cast<int64_t>(scaled));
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
