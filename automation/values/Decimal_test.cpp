/*
 * Checks Decimal from its ways in (digits with a scale, exact text, doubles) through to its ways
 * out (text, Currency, whole numbers, doubles), along with its ordering. Expected results are
 * mostly compared as text, which shows the scale as well as the value, so a missing or extra
 * trailing zero fails too. Cases that cannot be held run inside RaisedNumber, and the number it
 * returns is compared with kOverflow.
 */
#include "automation/values/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"

namespace automation {
namespace {

using testing::RaisedNumber;

constexpr const char* kMax = "79228162514264337593543950335";  // 2^96 - 1

// Digits beyond what a Decimal holds are rounded, halves to even; a whole part
// beyond 96 bits is an overflow.
TEST(DecimalTest, DigitsRoundToWhatFits) {
  // The rows around kMax test the order of rounding and range check.
  // 792281625142643375935439503355 at scale 1 is a tie above an odd digit, so it rounds up to 2^96
  // and overflows, while the row ending in 3345 ties above an even digit and stays at ...334. The
  // row of nines is 28 nines and .95: keeping one decimal would take 29 nines, more than 96 bits
  // hold, so it carries to 10^28.
  const struct {
    const char* digits;
    int64_t scale;
    const char* text;  // nullptr: overflow
  } cases[] = {
      {kMax, 0, kMax},
      {"79228162514264337593543950336", 0, nullptr},
      {"000079228162514264337593543950335", 0, kMax},
      {kMax, 28, "7.9228162514264337593543950335"},
      {"1", 28, "0.0000000000000000000000000001"},
      {"5", 29, "0.0000000000000000000000000000"},   // a tie, to even
      {"15", 29, "0.0000000000000000000000000002"},  // a tie, to even
      {"51", 30, "0.0000000000000000000000000001"},
      {"150", 2, "1.50"},
      {"1", -28, "10000000000000000000000000000"},
      {"1", -29, nullptr},
      // 29 digits of a whole part leave no decimals; rounding up may carry.
      {"792281625142643375935439503355", 1, nullptr},
      {"792281625142643375935439503345", 1, "79228162514264337593543950334"},
      {"999999999999999999999999999995", 2, "10000000000000000000000000000"},
      {"", 3, "0.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + " scale " + std::to_string(c.scale));
    if (c.text == nullptr) {
      EXPECT_EQ(RaisedNumber([&] { Decimal::FromDigits(false, c.digits, c.scale); }), kOverflow);
      continue;
    }
    EXPECT_EQ(Decimal::FromDigits(false, c.digits, c.scale).ToText(), c.text);
    // A negative input whose text is only zeros and a point must print without a minus sign: "5"
    // at scale 29 rounds to zero, and so gives the same text for both signs.
    EXPECT_EQ(Decimal::FromDigits(true, c.digits, c.scale).ToText(),
              std::string(c.text).find_first_not_of("0.") == std::string::npos
                  ? std::string(c.text)
                  : '-' + std::string(c.text));
  }
}

TEST(DecimalTest, ExactTextIsTakenOnlyWhenNothingIsLost) {
  // Zeros past the capacity may be dropped, since the value stays the same, but a nonzero digit
  // there makes the text unholdable instead of being rounded. Zeros that fit are kept, as in
  // "1.50".
  const struct {
    const char* text;
    const char* held;  // nullptr: not held exactly
  } cases[] = {
      {"12345678901234.5678", "12345678901234.5678"},
      {"-0.12345", "-0.12345"},
      {"1.50", "1.50"},
      {kMax, kMax},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"79228162514264337593543950336", nullptr},
      {"1.00000000000000000000000000000000", "1"},
      {"0.00000000000000000000000000001", nullptr},
      {"1234567890.12345678901234567891", nullptr},
      {"NaN", nullptr},
      {"1e5", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"-", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Decimal> d = Decimal::FromExactText(c.text);
    // ASSERT ends the test at the first mismatch, so c.held is known to be non-null when it is
    // compared below.
    ASSERT_EQ(d.has_value(), c.held != nullptr);
    if (d) {
      EXPECT_EQ(d->ToText(), c.held);
    }
  }
}

TEST(DecimalTest, ComparesByValueWhateverTheScale) {
  // value() throws when a literal is not held exactly, so a mistyped number fails the test instead
  // of being compared in rounded form.
  const auto d = [](const char* text) { return Decimal::FromExactText(text).value(); };
  EXPECT_EQ(d("1.5"), d("1.50000"));
  EXPECT_EQ(d("0"), d("-0.00"));
  EXPECT_LT(d("-2"), d("-1.9999999999999999999999999999"));
  // These differ only in the 29th significant digit, which a comparison by way of double would
  // lose.
  EXPECT_LT(d("7.9228162514264337593543950334"), d("7.9228162514264337593543950335"));
  EXPECT_GT(d(kMax), d("79228162514264337593543950334"));
  EXPECT_LT(d("0.0000000000000000000000000001"), d("0.0000000000000000000000000002"));
}

TEST(DecimalTest, RoundsToFewerDecimalsHalvesToEven) {
  const auto d = [](const char* text) { return Decimal::FromExactText(text).value(); };
  // FromScaled counts ten-thousandths: 0.00015 is 1.5 of them and 0.00025 is 2.5, and both ties go
  // to the even 2.
  EXPECT_EQ(d("0.00015").ToCurrency(), Currency::FromScaled(2));
  EXPECT_EQ(d("0.00025").ToCurrency(), Currency::FromScaled(2));
  EXPECT_EQ(d("-0.000250001").ToCurrency(), Currency::FromScaled(-3));
  EXPECT_EQ(d("922337203685477.58074999").ToCurrency(), Currency::FromScaled(INT64_MAX));
  EXPECT_EQ(d("-922337203685477.5808").ToCurrency(), Currency::FromScaled(INT64_MIN));
  // 5807.5 ten-thousandths in the fraction is a tie that goes to the even 5808, one past
  // INT64_MAX; the 5807.4999 above still rounds down into range.
  EXPECT_EQ(RaisedNumber([&] { d("922337203685477.58075").ToCurrency(); }), kOverflow);
  EXPECT_EQ(d("2.5").RoundedInteger(), 2);
  EXPECT_EQ(d("-3.5").RoundedInteger(), -4);
  EXPECT_EQ(d("9223372036854775807.49").RoundedInteger(), INT64_MAX);
  // The same half behaves differently at the two ends: here the tie goes to the even INT64_MIN,
  // while 9223372036854775807.5 goes up to a value that int64_t lacks.
  EXPECT_EQ(d("-9223372036854775808.5").RoundedInteger(), INT64_MIN);
  EXPECT_EQ(RaisedNumber([&] { d("9223372036854775807.5").RoundedInteger(); }), kOverflow);
  EXPECT_EQ(d("1.25").Rounded(1).ToText(), "1.2");
  // Asking for more decimals than there are adds no zeros.
  EXPECT_EQ(d("1.25").Rounded(5).ToText(), "1.25");
}

TEST(DecimalTest, DoublesReadAsTheirShortestDecimal) {
  EXPECT_EQ(Decimal::FromDouble(0.1).ToText(), "0.1");
  EXPECT_EQ(Decimal::FromDouble(-1234.5).ToText(), "-1234.5");
  EXPECT_EQ(Decimal::FromDouble(1e28).ToText(), "10000000000000000000000000000");
  // Too small a double rounds to zero with all 28 decimals and is not an error, unlike one that is
  // too large.
  EXPECT_EQ(Decimal::FromDouble(1e-30).ToText(), "0.0000000000000000000000000000");
  EXPECT_EQ(Decimal::FromDouble(0.1).ToDouble(), 0.1);
  // 2^53 + 1 lies halfway between two doubles, and the tie goes to the even 2^53.
  EXPECT_EQ(Decimal::FromExactText("9007199254740993")->ToDouble(), 9007199254740992.0);
  for (double beyond : {1e29, -1e29, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(RaisedNumber([&] { Decimal::FromDouble(beyond); }), kOverflow) << beyond;
  }
}

}  // namespace
}  // namespace automation
