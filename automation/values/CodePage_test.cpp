/*
 * Checks decoding against fixed byte strings, valid and broken, then checks encoding by known
 * characters and by a round trip that ties the two functions together.
 */
#include "automation/values/CodePage.h"

#include <gtest/gtest.h>

namespace automation {
namespace {

TEST(CodePage, Utf8WithStrayBytesReadAsWestern) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"plain", u"plain"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"caf\xe9", u"caf\u00e9"},                // a lone Latin-1 byte
      {"\x80\x9f\x81", u"\u20ac\u0178\u0081"},  // stray continuation bytes
      {"\xe2\x82", u"\u00e2\u201a"},            // a sequence cut short
      {"\xc0\xaf", u"\u00c0\u00af"},            // overlong
      {"\xed\xa0\x80", u"\u00ed\u00a0\u20ac"},  // an encoded surrogate
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8OrWestern(c.bytes), c.text);
}

TEST(CodePage, WesternCodes) {
  EXPECT_EQ(WesternCode(u'A'), 65);
  EXPECT_EQ(WesternCode(u'\u00e9'), 0xE9);
  EXPECT_EQ(WesternCode(u'\u20ac'), 0x80);
  EXPECT_EQ(WesternCode(u'\u0178'), 0x9F);
  EXPECT_EQ(WesternCode(u'\u4e2d'), '?');
  // A byte from 0x80 up is never a whole UTF-8 sequence, so it takes the Western path and must
  // yield one character. The trip back covers the five undefined codes too, which only the table's
  // C1 entries keep from becoming '?'.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u16string decoded = DecodeUtf8OrWestern(byte);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(WesternCode(decoded[0]), b);
  }
}

}  // namespace
}  // namespace automation
