/*
 * Checks SoundsLike for the keys it builds, for the accuracy it clamps and writes back through its
 * reference, and for the overflow raised by an overlong word. Direct calls go through the Key
 * helper when the written-back value does not matter. Calls by name show that the write-back also
 * reaches a caller's Variant.
 */
#include <gtest/gtest.h>

#include "Common/Utils.h"
#include "Common/testing/TestCalls.h"
#include "automation/values/Error.h"

namespace kestrum {
namespace {

using automation::Variant;
using testing::CallByName;

// SoundsLike needs a byte it can change, so a local copy is passed and its new value dropped. The
// accuracy given here must fit 0 to 255 to survive the cast.
std::u16string Key(Utils& u, const std::u16string& word, int accuracy = 4) {
  uint8_t a = static_cast<uint8_t>(accuracy);
  return u.SoundsLike(word, a);
}

// Equal digits collapse even across vowels, and a coded first letter gives up its own digit.
// "Pfister" yields 1236 because P and f share class 1; dropping the leading 1 gives "P236".
TEST(UtilsPhonetic, KeysOfNames) {
  Utils u;
  struct Case {
    const char16_t* word;
    const char16_t* key;
  } cases[] = {{u"Robert", u"R163"},
               {u"Rupert", u"R163"},
               {u"Rubin", u"R150"},
               {u"Pfister", u"P236"},
               {u"Ashcraft", u"A261"},
               {u"Euler", u"E460"},
               {u"Gutierrez", u"G362"},
               {u"Lee", u"L000"},
               {u"Lloyd", u"L300"},
               {u"smith", u"S530"},
               {u"SMITH", u"S530"},
               {u"Schmidt", u"S530"},
               {u"Tymczak", u"T520"},
               {u"Jackson", u"J500"},
               {u"Honeyman", u"H500"},
               {u"Papa", u"P000"},
               {u"O'Brien", u"O165"},
               {u"A", u"A000"},
               {u"'Brien", u"'165"},
               {u"b\u00e9b\u00e9", u"B000"},
               {u"", u""}};
  for (const auto& c : cases) EXPECT_EQ(Key(u, c.word), c.key);
}

TEST(UtilsPhonetic, AccuracyIsClampedAndWrittenBack) {
  Utils u;
  // Ten is the longest key: the lead and nine digits, padded with zeros. W has no digit class, so
  // none of 25235 is dropped.
  EXPECT_EQ(Key(u, u"Washington", 10), u"W252350000");
  EXPECT_EQ(Key(u, u"Robert", 10), u"R163000000");
  for (int accuracy : {0, 3}) EXPECT_EQ(Key(u, u"Robert", accuracy), u"R163");
  for (int accuracy : {11, 255}) EXPECT_EQ(Key(u, u"Robert", accuracy), u"R163000000");

  struct Case {
    Variant passed;
    uint8_t after;
  } cases[] = {{Variant(uint8_t{4}), 3},
               {Variant(uint8_t{200}), 9},
               {Variant(int32_t{6}), 5},
               {Variant(int16_t{0}), 3}};
  // The value written back is the clamped length less one: 200 becomes 10 and leaves 9, and 0
  // becomes 4 and leaves 3.
  for (auto& c : cases) {
    CallByName(u, u"SoundsLike", {Variant(u"Robert"), Variant::Ref(c.passed)});
    EXPECT_EQ(automation::ToByte(c.passed), c.after);
  }
  // The variable left at 3 gives the same key again.
  Variant accuracy(uint8_t{4});
  const Variant first = CallByName(u, u"SoundsLike", {Variant(u"Robert"), Variant::Ref(accuracy)});
  const Variant second = CallByName(u, u"SoundsLike", {Variant(u"Robert"), Variant::Ref(accuracy)});
  EXPECT_EQ(*first.get_if<std::u16string>(), *second.get_if<std::u16string>());
  EXPECT_EQ(*CallByName(u, u"SoundsLike", {Variant(u"Tymczak")}).get_if<std::u16string>(), u"T520");
}

// The accuracy is clamped and stored before the word's length is checked, so 8 has already become
// 7 when the error is thrown.
TEST(UtilsPhonetic, OverlongWordOverflowsAfterTheWriteBack) {
  Utils u;
  uint8_t accuracy = 8;
  try {
    u.SoundsLike(std::u16string(32768, u'a'), accuracy);
    ADD_FAILURE() << "no overflow";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::kOverflow);
  }
  EXPECT_EQ(accuracy, 7);
}

}  // namespace
}  // namespace kestrum
