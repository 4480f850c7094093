/*
 * Compares the text made for apostrophes, integers and currency amounts with exact expected
 * strings, one table of cases per test. The tables concentrate on edges: empty text, zero,
 * negatives and the limits of the integer types.
 */
#include "data/SqlText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace data {
namespace {

TEST(SqlTextTest, DoublesApostrophesOnly) {
  // The last case holds typographic apostrophes, double quotes and a backslash, which must all
  // come through unchanged.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"O'Brien", u"O''Brien"},
      {u"''", u"''''"},
      {u"", u""},
      {u"'", u"''"},
      {u"\u2019a\u2019 \"b\" \\", u"\u2019a\u2019 \"b\" \\"}};
  for (auto [in, out] : cases) EXPECT_EQ(DoubleApostrophes(in), out);
}

TEST(SqlTextTest, DecimalIsPlainWhateverTheValue) {
  const std::pair<int64_t, const char16_t*> cases[] = {
      {0, u"0"},
      {7, u"7"},
      {-5, u"-5"},
      {1234567, u"1234567"},
      {std::numeric_limits<int32_t>::min(), u"-2147483648"},
      {std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},
      {std::numeric_limits<int64_t>::max(), u"9223372036854775807"}};
  for (auto [in, out] : cases) EXPECT_EQ(PlainDecimal(in), out) << in;
}

// Whatever the locale's decimal separator, an amount is SQL's number.
TEST(SqlTextTest, CurrencyIsExactWithAPoint) {
  using automation::Currency;
  // Inputs are scaled integers, ten thousand to the unit. For -5000 the whole part is 0, so
  // SqlCurrency must supply the sign; for -123450000 it comes from PlainDecimal and must not
  // appear twice.
  const std::pair<int64_t, const char16_t*> cases[] = {
      {0, u"0"},
      {125000, u"12.5"},
      {10001, u"1.0001"},
      {-5000, u"-0.5"},
      {-1, u"-0.0001"},
      {-123450000, u"-12345"},
      {std::numeric_limits<int64_t>::max(), u"922337203685477.5807"},
      {std::numeric_limits<int64_t>::min(), u"-922337203685477.5808"}};
  for (auto [scaled, out] : cases) EXPECT_EQ(SqlCurrency(Currency::FromScaled(scaled)), out);
}

}  // namespace
}  // namespace data
