/*
 * Pins Currency's arithmetic and its conversions from and to other number types. Most amounts are
 * built from raw ten-thousandths, so the limits of int64_t can be reached exactly; overflows are
 * checked by the number raised.
 */
#include "automation/values/Currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "automation/testing/TestErrors.h"
#include "automation/values/Decimal.h"
#include "automation/values/Error.h"

namespace automation {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

Currency C(int64_t scaled) { return Currency::FromScaled(scaled); }

TEST(CurrencyTest, ArithmeticIsExactAcrossTheWholeRange) {
  EXPECT_EQ((C(kMax - 1) + C(1)).scaled(), kMax);
  EXPECT_EQ((C(kMin + 1) - C(1)).scaled(), kMin);
  EXPECT_EQ((C(kMax) + C(kMin)).scaled(), -1);
  EXPECT_EQ((C(kMin) - C(kMin)).scaled(), 0);
  EXPECT_EQ((-C(kMax)).scaled(), kMin + 1);
  EXPECT_EQ((C(kMax) * 1).scaled(), kMax);
  EXPECT_EQ((C(kMin) * 1).scaled(), kMin);
  // kMax is odd, so halving drops a unit and doubling gives kMax - 1. One more than the half, as
  // in the overflow test, doubles to 2^63, just past the limit.
  EXPECT_EQ((C(kMax / 2) * 2).scaled(), kMax - 1);
  EXPECT_EQ((C(-3) * -3).scaled(), 9);
  // 0.1 + 0.2 is exactly 0.3 here, unlike in binary floating point.
  EXPECT_EQ(C(1000) + C(2000), C(3000));
}

TEST(CurrencyTest, OverflowRaisesSix) {
  // kMin has no positive counterpart, so negating it and multiplying it by -1 both overflow. NaN
  // and infinity fail the 1e11 comparison in FromDouble, which leaves it to the Decimal path to
  // refuse them.
  const std::function<void()> overflows[] = {
      [] { (void)(C(kMax) + C(1)); },
      [] { (void)(C(kMin) + C(-1)); },
      [] { (void)(C(kMin) - C(1)); },
      [] { (void)(C(kMax) - C(-1)); },
      [] { (void)(-C(kMin)); },
      [] { (void)(C(kMin) * -1); },
      [] { (void)(C(kMax / 2 + 1) * 2); },
      [] { (void)Currency::FromWhole(kMax / Currency::kScale + 1); },
      [] { (void)Currency::FromWhole(kMin / Currency::kScale - 1); },
      [] { (void)Currency::FromDouble(1e15); },
      [] { (void)Currency::FromDouble(-1e15); },
      [] { (void)Currency::FromDouble(std::nan("")); },
      [] { (void)Currency::FromDouble(std::numeric_limits<double>::infinity()); },
  };
  for (size_t i = 0; i < std::size(overflows); ++i) {
    EXPECT_EQ(testing::RaisedNumber(overflows[i]), kOverflow) << "case " << i;
  }
}

TEST(CurrencyTest, FromDoubleRoundsToFourDecimalsHalfToEven) {
  const struct {
    double value;
    int64_t scaled;
  } cases[] = {
      {0.0, 0},
      {1.5, 15000},
      {12.3456, 123456},
      {-12.3456, -123456},
      {0.00005, 0},
      {0.00015, 2},
      {0.00025, 2},
      {0.000051, 1},
      {0.000049, 0},
      {1e-300, 0},
      {-0.00035, -4},
      {-0.00025, -2},
      {0.1, 1000},
      {2.00004999, 20000},
      {922337203685477.0, 9223372036854770000},  // near the top, exactly representable
      {-922337203685477.0, -9223372036854770000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Currency::FromDouble(c.value).scaled(), c.scaled) << c.value;
  // Amounts with four decimals or fewer, as a stored MONEY reads back, give
  // what their decimal text gives, up to the largest ones.
  for (int64_t n :
       {int64_t{1}, int64_t{-3}, int64_t{123456789}, int64_t{999999999999999},
        int64_t{-999999999999999}, int64_t{1000000000000001}, int64_t{4503599627370497}}) {
    for (int64_t k = 0; k < 50; ++k) {
      // The counts stay below 2^53, so the cast is exact and only the division rounds. From
      // 999999999999999, k = 0 lies just under the 1e11 limit of FromDouble's shortcut and k = 1
      // over it, so both paths are met.
      const double value = static_cast<double>(n + k * 7919) / 10000;
      EXPECT_EQ(Currency::FromDouble(value).scaled(),
                Decimal::FromDouble(value).ToCurrency().scaled())
          << value;
    }
  }
  EXPECT_EQ(Currency::FromWhole(-7).scaled(), -70000);
  // Division truncates toward zero, giving -922337203685477, the lowest whole amount that fits.
  EXPECT_EQ(Currency::FromWhole(kMin / Currency::kScale).scaled(), kMin / Currency::kScale * 10000);
}

TEST(CurrencyTest, ToDoubleIsNearest) {
  EXPECT_EQ(C(123456).ToDouble(), 12.3456);
  EXPECT_EQ(C(-1).ToDouble(), -0.0001);
  // Doubles this large are 0.125 apart, so the literal itself rounds to 922337203685477.625, and
  // the result must be that same double.
  EXPECT_EQ(C(kMax).ToDouble(), 922337203685477.5807);
  EXPECT_EQ(C(kMin).ToDouble(), -922337203685477.5808);
}

}  // namespace
}  // namespace automation
