/*
 * Checks the UTF-16 and UTF-8 conversions on well-formed, ill-formed and long texts, and the
 * ASCII-only name comparison. Well-formed text must survive the round trip unchanged, while broken
 * input turns into U+FFFD without swallowing the valid characters around it.
 */
#include "automation/values/Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace automation {
namespace {

using namespace std::string_literals;

TEST(UnicodeTest, RoundTripsWellFormedText) {
  // U+FFFF and U+E000 are three-byte characters outside the surrogate range, so they must not be
  // replaced. The s suffix keeps the text after an embedded NUL, which a plain literal would cut
  // off.
  const std::u16string cases[] = {
      u"",      u"plain ASCII",  u"Stra\u00dfe \u20ac", u"\U0001F600 and \U0010FFFF",
      u"a\0b"s, u"\uFFFF\uE000",
  };
  for (const std::u16string& text : cases) EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(u"\u00e9\U0001F600"), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(ToUtf8(u"x\0y"s), "x\0y"s);
}

TEST(UnicodeTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  // In the last row the first high surrogate is followed by another high one, so it is replaced
  // alone and the second still pairs up as U+10000.
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"a\xD800"s, u"a\uFFFD"},
      {u"\xDC00z"s, u"\uFFFDz"},
      {u"\xDC00\xD800"s, u"\uFFFD\uFFFD"},  // reversed pair
      {u"\xD800\xD800\xDC00"s, u"\uFFFD\U00010000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(ToUtf8(c.in)), c.out);
}

TEST(UnicodeTest, InvalidUtf8BecomesReplacementCharacters) {
  // The number of replacements follows DecodeUtf8's bad_length. E2 82 is a valid start, so both
  // bytes share one U+FFFD; after E0 the byte 80 is already out of range, so E0, 80 and AF get one
  // each.
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xff", u"\uFFFD"},
      {"a\x80z", u"a\uFFFDz"},
      {"\xc3", u"\uFFFD"},                                // truncated at the end
      {"\xe2\x82", u"\uFFFD"},                            // truncated three-byte form
      {"\xe2\x82z", u"\uFFFDz"},                          // the next character survives
      {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong '/'
      {"\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.in), c.out) << c.in.size();
}

TEST(UnicodeTest, LongTextsConvertWhole) {
  // The first unit is already non-ASCII, so the whole text takes the general path in both
  // directions.
  const std::u16string text(1 << 20, u'\u00e9');
  const std::string utf8 = ToUtf8(text);
  EXPECT_EQ(utf8.size(), text.size() * 2);
  EXPECT_EQ(FromUtf8(utf8), text);
}

TEST(UnicodeTest, EqualsIgnoreCaseAsciiFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EqualsIgnoreCaseAscii(u"GetItemData", u"getitemDATA"));
  EXPECT_TRUE(EqualsIgnoreCaseAscii(u"", u""));
  EXPECT_FALSE(EqualsIgnoreCaseAscii(u"Item", u"Items"));
  // These two also differ by 32, yet lie outside A to Z and so stay distinct.
  EXPECT_FALSE(EqualsIgnoreCaseAscii(u"\u00e9", u"\u00c9"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii(u"[", u"{"));  // 0x5B vs 0x7B differ by 32 too
  EXPECT_FALSE(EqualsIgnoreCaseAscii(u"@", u"`"));
}

}  // namespace
}  // namespace automation
