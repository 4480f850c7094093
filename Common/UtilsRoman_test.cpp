/*
 * Tests the two Roman numeral conversions separately and then against each other. Writing is
 * checked for subtractive forms and for values with no numeral; reading is checked for irregular
 * numerals and unknown characters.
 */
#include <gtest/gtest.h>

#include "Common/Utils.h"

namespace kestrum {
namespace {

TEST(UtilsRoman, WritesSubtractiveForms) {
  Utils u;
  struct Case {
    int32_t value;
    const char16_t* roman;
  } cases[] = {
      {1994, u"MCMXCIV"}, {3999, u"MMMCMXCIX"}, {49, u"XLIX"}, {444, u"CDXLIV"}, {4000, u"MMMM"},
      {1, u"I"},          {8, u"VIII"},         {0, u""},      {-5, u""},        {INT32_MIN, u""}};
  for (const auto& c : cases) EXPECT_EQ(u.RomanFromNumeric(c.value), c.roman) << c.value;
  EXPECT_EQ(u.RomanFromNumeric(2000000), std::u16string(2000, u'M'));
}

// Order is not policed: a symbol is subtracted whenever the next one is larger, so "IC" reads as
// 100 - 1 = 99. One unknown character, such as a lower-case letter or a space, makes the whole
// result 0.
TEST(UtilsRoman, ReadsSymbolsAsTheyCome) {
  Utils u;
  struct Case {
    const char16_t* roman;
    int32_t value;
  } cases[] = {{u"MCMXCIV", 1994}, {u"XLII", 42}, {u"IV", 4},  {u"XIV", 14},
               {u"MMMM", 4000},    {u"IIII", 4},  {u"VV", 10}, {u"IC", 99},
               {u"iv", 0},         {u"X I", 0},   {u"", 0},    {u"MDCLXVI", 1666}};
  for (const auto& c : cases) EXPECT_EQ(u.RomanToNumeric(c.roman), c.value);
}

TEST(UtilsRoman, RoundTripsUpToTheLengthLimit) {
  Utils u;
  for (int32_t n = 1; n <= 3999; ++n) ASSERT_EQ(u.RomanToNumeric(u.RomanFromNumeric(n)), n);
  // 32,767 characters: 32,766 thousands and "I".
  const std::u16string longest = u.RomanFromNumeric(32766001);
  ASSERT_EQ(longest.size(), 32767u);
  EXPECT_EQ(u.RomanToNumeric(longest), 32766001);
  // Past the limit a numeral is refused like any other unusable text.
  EXPECT_EQ(u.RomanToNumeric(longest + u"I"), 0);
}

}  // namespace
}  // namespace kestrum
