/*
 * Checks both SQL text helpers against tables of inputs and exact results. Two apostrophes must
 * become four, so text that is already doubled is doubled again.
 */
#include "automation/SqlText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace automation {
namespace {

TEST(SqlTextTest, DoublesApostrophesOnly) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"O'Brien", u"O''Brien"},
      {u"''", u"''''"},
      {u"", u""},
      {u"'", u"''"},
      {u"\u2019a\u2019 \"b\" \\", u"\u2019a\u2019 \"b\" \\"}};
  for (auto [in, out] : cases) EXPECT_EQ(DoubleApostrophes(in), out);
}

// The 64-bit minimum is the hard case: its magnitude, 9223372036854775808, does not fit in
// int64_t.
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

}  // namespace
}  // namespace automation
