/*
 * Pins down the string handling of Utils: the results, what is written back to the caller and
 * which error number is raised. Several tests walk a table of inputs and expected results. Calls
 * made straight on the object check return values, while calls through CallByName with
 * Variant::Ref arguments show whether the caller's variable changes. RaisedNumber runs a lambda
 * and yields the number of the error raised in it; many of those cases sit just past 32767, the
 * largest 16-bit length or position. The random sequence, the locale and the beep counter live
 * outside the object, so the tests seed, restore or take a baseline of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Utils.h"
#include "Common/testing/TestCalls.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"

namespace kestrum {
namespace {

using automation::Error;
using automation::Variant;
using automation::testing::RaisedNumber;
using testing::CallByName;

// The Variant must hold a string: get_if gives a pointer that is dereferenced unchecked. Returning
// a copy lets the argument be a temporary.
std::u16string Text(const Variant& v) { return *v.get_if<std::u16string>(); }

// With false as second argument, letters become keypad digits and digits stay. FLOWERS gives
// 3569377, and quiz gives 0840 because q and z both map to 0.
TEST(UtilsText, AlphaNumbersKeypadDigits) {
  Utils u;
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"1-800-FLOWERS", u"18003569377"},
               {u"quiz", u"0840"},
               {u"", u""},
               {u"ab c\u00e9!9", u"2229"},         // non-ASCII and punctuation are dropped
               {u"pqrstuvwxyz", u"70778889990"}};  // Q and Z are 0
  for (const auto& c : cases) {
    const Variant result = u.AlphaNumbers(c.in, false);
    ASSERT_EQ(result.type(), automation::VarType::String);
    // Narrowing each UTF-16 unit to a char is good enough here, since the text just labels a
    // failure.
    EXPECT_EQ(Text(result), c.out) << std::string(c.in.begin(), c.in.end());
  }
}

TEST(UtilsText, AlphaNumbersToCharsPicksOneKeypadLetterPerDigit) {
  Utils u;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    automation::SeedRandom(seed);
    // Spaces are dropped, which leaves nine characters: 2222, 0, 7, 1, x and 3.
    const std::u16string out = Text(u.AlphaNumbers(u"2222 0 7 1 x 3", true));
    ASSERT_EQ(out.size(), 9u);
    EXPECT_TRUE(out[0] >= u'A' && out[0] <= u'C');
    // One letter is drawn per digit value and call, so the four 2s must all become the same
    // letter.
    EXPECT_EQ(out.substr(0, 4), std::u16string(4, out[0]));
    // Q and Z belong to 0, which is why the choices for 7 on the next line leave out Q.
    EXPECT_TRUE(out[4] == u'Q' || out[4] == u'Z');
    EXPECT_TRUE(out[5] == u'P' || out[5] == u'R' || out[5] == u'S');
    // 1 has no letters and stays a digit; the letter x is upper-cased.
    EXPECT_EQ(out.substr(6, 2), u"1X");
    EXPECT_TRUE(out[8] >= u'D' && out[8] <= u'F');
  }
  // The same seed gives the same letters: exactly nine draws, whatever the text.
  automation::SeedRandom(7);
  const std::u16string first = Text(u.AlphaNumbers(u"0123456789", true));
  // The number after the call marks how far the sequence has advanced. The empty text below must
  // leave it at the same place, or later random values would depend on what was translated.
  const double after_first = automation::NextRandom();
  automation::SeedRandom(7);
  Text(u.AlphaNumbers(u"", true));
  EXPECT_EQ(automation::NextRandom(), after_first);
  automation::SeedRandom(7);
  EXPECT_EQ(Text(u.AlphaNumbers(u"0123456789", true)), first);
}

// The result is the upper-case character's code minus 65, the code of A: z gives 90 - 65 = 25 and
// ! gives 33 - 65 = -32. It is therefore not confined to 0 to 25. The argument shrinks to that one
// character.
TEST(UtilsText, AscSeqWritesBackTheUpperCaseFirstCharacter) {
  Utils u;
  struct Case {
    std::u16string in;
    int16_t result;
    std::u16string left;
  } cases[] = {{u"bravo", 1, u"B"}, {u"A", 0, u"A"},   {u"z", 25, u"Z"},
               {u"7", 0, u"7"},     {u"!", -32, u"!"}, {u"\u00e9", 201 - 65, u"\u00c9"}};
  for (const auto& c : cases) {
    Variant var(c.in);
    EXPECT_EQ(ToInteger(CallByName(u, u"AscSeq", {Variant::Ref(var)})), c.result);
    EXPECT_EQ(Text(var), c.left);
  }
  Variant empty(u"");
  // There is no first character to take, so the call raises and the variable stays empty.
  EXPECT_EQ(RaisedNumber([&] { CallByName(u, u"AscSeq", {Variant::Ref(empty)}); }),
            automation::kInvalidProcedureCall);
  EXPECT_EQ(Text(empty), u"");
}

TEST(UtilsText, CapitaliseWords) {
  Utils u;
  // message_after differs from result: the caller's message gets its spaces trimmed and collapsed
  // but keeps its old capitals. An empty delimiter comes back as a space. With min_length 3, "the"
  // and "fox" keep their form while the longer "QUICK" and "brown" are recased, so a word must
  // exceed the minimum.
  struct Case {
    std::u16string message, delimiter;
    int16_t min_length;
    std::u16string result, message_after, delimiter_after;
  } cases[] = {
      {u"  the QUICK   brown fox ", u"", 0, u"The Quick Brown Fox", u"the QUICK brown fox", u" "},
      {u"  the QUICK   brown fox ", u" ", 3, u"the Quick Brown fox", u"the QUICK brown fox", u" "},
      {u"ann,BOB,,cy", u",", 0, u"Ann,Bob,,Cy", u"ann,BOB,,cy", u","},
      {u"a::BB::ccc", u"::", 0, u"A::Bb::Ccc", u"a::BB::ccc", u"::"},
      {u"", u"", 0, u"", u"", u" "},
      {u"\u00e9COLE \u00c9T\u00c9", u"", 0, u"\u00c9cole \u00c9t\u00e9",
       u"\u00e9COLE \u00c9T\u00c9", u" "},
  };
  for (const auto& c : cases) {
    // Fresh Variants per row keep the write-back of one case out of the next.
    Variant message(c.message), delimiter(c.delimiter);
    const Variant result =
        CallByName(u, u"CapitaliseWords",
                   {Variant::Ref(message), Variant::Ref(delimiter), Variant(c.min_length)});
    EXPECT_EQ(Text(result), c.result);
    EXPECT_EQ(Text(message), c.message_after);
    EXPECT_EQ(Text(delimiter), c.delimiter_after);
  }
  // The delimiter left out reads as empty: a space, written into nothing of the caller's.
  Variant message(u"x y");
  EXPECT_EQ(Text(CallByName(u, u"CapitaliseWords", {Variant::Ref(message)})), u"X Y");
}

// Under a Turkish locale "i" and "I" are not case partners; ASCII text must
// still read as ASCII, while other letters follow the locale.
TEST(UtilsText, AsciiLettersKeepTheirCaseUnderEveryLocale) {
  // The destructor puts en-US back on any exit from the test, so later tests do not run under
  // Turkish rules.
  struct RestoreLocale {
    ~RestoreLocale() { automation::Locale::SetCurrent("en-US"); }
  } restore;
  automation::Locale::SetCurrent("tr-TR");
  Utils u;
  std::u16string letter = u"i", message = u"istanbul IZMIR \u00e7ok", delimiter;
  EXPECT_EQ(u.AscSeq(letter), 8);
  EXPECT_EQ(letter, u"I");
  EXPECT_EQ(u.CapitaliseWords(message, delimiter, 0), u"Istanbul Izmir \u00c7ok");
  uint8_t accuracy = 4;
  // The first letter is kept, l gives 4 and n gives 5, and a zero pads the code to the four
  // characters asked for.
  EXPECT_EQ(u.SoundsLike(u"ilhan", accuracy), u"I450");
  EXPECT_EQ(u.IsValidIPHost(u"mail.server.it"), true);
  EXPECT_EQ(u.IsValidIPHost(u"x.int"), true);
  // Direction upper-cases its text before comparing it with "IN". A dotted capital would miss that
  // match and give 0 instead of 1.
  EXPECT_TRUE(automation::SameValue(u.Direction(Variant(u"in")), Variant(int16_t{1})));
}

// One character beyond 32767 is enough to raise, and the failed call must not leave a
// half-rewritten message with the caller.
TEST(UtilsText, CapitaliseWordsLeavesTheMessageWhenItOverflows) {
  Utils u;
  Variant message(std::u16string(32768, u'a')), delimiter(u"");
  EXPECT_EQ(RaisedNumber([&] {
              CallByName(u, u"CapitaliseWords", {Variant::Ref(message), Variant::Ref(delimiter)});
            }),
            automation::kOverflow);
  EXPECT_EQ(Text(message).size(), 32768u);
}

TEST(UtilsText, ConvertTranslatesEachCharacterOnce) {
  Utils u;
  // Characters pair up by position in old_chars and new_chars. "an" with "A" turns a into A and
  // deletes n, which has no partner. For a repeated old character the first pair wins, so "aa"
  // with "12" gives 1. Swapping "ab" for "ba" works because a translated character is not looked
  // up again.
  struct Case {
    std::u16string message, old_chars, new_chars, result;
  } cases[] = {{u"hello", u"lo", u"LO", u"heLLO"},
               {u"banana", u"an", u"A", u"bAAA"},
               {u"abc", u"c", u"x", u"abx"},
               {u"aab", u"a", u"", u"b"},
               {u"abc", u"ab", u"ba", u"bac"},
               {u"aXa", u"aa", u"12", u"1X1"},
               {u"", u"a", u"b", u""},
               {u"abc", u"", u"xyz", u"abc"}};
  for (const auto& c : cases) {
    EXPECT_EQ(u.Convert(c.message, c.old_chars, c.new_chars), c.result);
  }
  // Only retained characters count towards the 16-bit limit.
  const std::u16string long_text = std::u16string(32767, u'a') + std::u16string(100, u'b');
  // The 100 b's are deleted, leaving exactly 32767 characters. Translating them to c instead keeps
  // 32867, which is too many.
  EXPECT_EQ(u.Convert(long_text, u"b", u"").size(), 32767u);
  EXPECT_EQ(RaisedNumber([&] { u.Convert(long_text, u"b", u"c"); }), automation::kOverflow);
}

// A non-empty text starts a new split and returns its first token; an empty text continues with
// the remainder held by that object.
TEST(UtilsText, GetTokenKeepsARemainderPerObject) {
  Utils u, other;
  EXPECT_EQ(u.GetToken(u"a,b,,c", u","), u"a");
  EXPECT_EQ(other.GetToken(u"x;y", u";"), u"x");
  // The remainder is "b,,c": the doubled comma yields an empty token, and once the text is used up
  // further calls keep giving empty text. A caller cannot tell these two apart from the result.
  for (const char16_t* expected : {u"b", u"", u"c", u"", u""}) {
    EXPECT_EQ(u.GetToken(u"", u","), expected);
  }
  // The calls on u in between have not disturbed the remainder held here.
  EXPECT_EQ(other.GetToken(u"", u";"), u"y");

  EXPECT_EQ(u.GetToken(u"a::b", u"::"), u"a");
  EXPECT_EQ(u.GetToken(u"", u"::"), u"b");
  // A delimiter found where a partial match has to restart inside itself.
  EXPECT_EQ(u.GetToken(u"1aaab2", u"aab"), u"1a");
  EXPECT_EQ(u.GetToken(u"", u"aab"), u"2");

  // An empty delimiter gives nothing and keeps the remainder.
  EXPECT_EQ(u.GetToken(u"p q", u" "), u"p");
  EXPECT_EQ(u.GetToken(u"", u""), u"");
  EXPECT_EQ(u.GetToken(u"", u" "), u"q");
  // A new text restarts the tokeniser.
  EXPECT_EQ(u.GetToken(u"m n", u" "), u"m");
  // The unread "n" of the previous text is discarded.
  EXPECT_EQ(u.GetToken(u"k l", u" "), u"k");
}

TEST(UtilsText, GetTokenOverflowsOnADelimiterPastThe16BitLimit) {
  Utils u;
  const std::u16string far = std::u16string(32766, u'a') + u",b";
  // The comma is character 32767 counting from one, the last position that fits. The text below
  // has one more a, which pushes it to 32768.
  EXPECT_EQ(u.GetToken(far, u",").size(), 32766u);
  std::u16string too_far(32767, u'a');
  too_far += u",b";
  EXPECT_EQ(RaisedNumber([&] { u.GetToken(too_far, u","); }), automation::kOverflow);
  // No delimiter at all: the whole long text is the token.
  EXPECT_EQ(u.GetToken(std::u16string(40000, u'a'), u",").size(), 40000u);
}

TEST(UtilsText, CountsTokensAndWords) {
  Utils u;
  // Despite the name, the result is the number of tokens between runs of white space, here two,
  // words, and, more. Leading and trailing blanks add nothing.
  EXPECT_EQ(u.NumberOfSpaces(u"  two words\tand\r\nmore "), 4);
  EXPECT_EQ(u.NumberOfSpaces(u""), 0);
  EXPECT_EQ(u.NumberOfSpaces(u" \t\r\n"), 0);
  // Anything but an ASCII letter ends a word: don, t, stop, now and x make five.
  EXPECT_EQ(u.NumberOfWords(u"don't stop-now 42x"), 5);
  EXPECT_EQ(u.NumberOfWords(u"42 ..."), 0);
  EXPECT_EQ(u.NumberOfWords(u"\u00e9t\u00e9"), 1);  // only ASCII letters make words
  // Both members share a signature, so one loop of member pointers checks the same length limit
  // for each.
  for (auto call : {&Utils::NumberOfSpaces, &Utils::NumberOfWords}) {
    EXPECT_EQ((u.*call)(std::u16string(32767, u'a')), 1);
    EXPECT_EQ(RaisedNumber([&] { (u.*call)(std::u16string(32768, u'a')); }), automation::kOverflow);
  }
}

TEST(UtilsText, KeystrokeFilters) {
  Utils u;
  // The counter is not reset between tests, so the check below uses the difference from this
  // baseline.
  const uint64_t beeps = automation::BeepCount();
  struct Case {
    int16_t key, numbers_only;
  } cases[] = {{53, 53}, {48, 48}, {57, 57}, {8, 8},  {46, 46}, {37, 37},
               {39, 39}, {36, 36}, {35, 35}, {65, 0}, {47, 0},  {58, 0}};
  // An accepted key comes back unchanged and a refused one as 0. Codes 47 and 58 lie just outside
  // the digits, 48 to 57.
  for (const auto& c : cases) {
    EXPECT_EQ(*u.NumbersOnly(c.key, 0).get_if<int16_t>(), c.numbers_only);
  }
  // The three refused keys, 65, 47 and 58, beep once each.
  EXPECT_EQ(automation::BeepCount() - beeps, 3u);
  EXPECT_EQ(*u.UpperCaseOnly(97).get_if<int16_t>(), 65);
  EXPECT_EQ(*u.UpperCaseOnly(122).get_if<int16_t>(), 90);
  EXPECT_EQ(*u.UpperCaseOnly(65).get_if<int16_t>(), 65);
  // 123 is one past the code of z and must pass through untouched.
  EXPECT_EQ(*u.UpperCaseOnly(123).get_if<int16_t>(), 123);
  // pLength is accepted and ignored, and KeyAscii is not written back.
  Variant key(int16_t{97}), length(uint8_t{3});
  EXPECT_EQ(ToInteger(CallByName(u, u"UpperCaseOnly", {Variant::Ref(key)})), 65);
  EXPECT_EQ(ToInteger(CallByName(u, u"NumbersOnly", {Variant::Ref(key), Variant::Ref(length)})), 0);
  EXPECT_EQ(*key.get_if<int16_t>(), 97);
}

TEST(UtilsText, RemoveChars) {
  Utils u;
  EXPECT_EQ(u.RemoveChars(u"(555) 123-4567", u"()- "), u"5551234567");
  EXPECT_EQ(u.RemoveChars(u"abc", u""), u"abc");
  EXPECT_EQ(u.RemoveChars(u"\u00e9a\u20acb", u"\u20ac\u00e9"), u"ab");
  // The input's length counts here, even though removing every a would leave nothing. Convert
  // differs: it counts what it keeps.
  EXPECT_EQ(RaisedNumber([&] { u.RemoveChars(std::u16string(32768, u'a'), u"a"); }),
            automation::kOverflow);
}

TEST(UtilsText, SwapResumesOneCharacterAfterEachReplacement) {
  Utils u;
  // Replaced text can take part in the next match. In "aaa" the first step gives "xaa", the search
  // goes on at the second character, finds "aa" again and ends with "xxa". After a deletion the
  // search does not step forward, so "aab" loses both a's.
  struct Case {
    std::u16string message, old_text, new_text, result;
  } cases[] = {
      {u"hello world", u"o", u"0", u"hell0 w0rld"},
      {u"aaa", u"aa", u"xa", u"xxa"},
      {u"abcabc", u"abc", u"", u""},  // deleting leaves no adjacent occurrence behind
      {u"aab", u"a", u"", u"b"},
      {u"abab", u"ab", u"b", u"bb"},
      {u"nothing here", u"xyz", u"!", u"nothing here"},
      {u"same", u"", u"x", u"same"},  // nothing to search for
      {u"aaaa", u"aa", u"aa", u"aaaa"},
      {u"abcd", u"bc", u"BCX", u"aBCXd"},
      {u"aaab", u"aab", u"X", u"aX"},  // a partial match restarts inside itself
      {u"abacabab", u"abab", u"-", u"abac-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u.Swap(c.message, c.old_text, c.new_text), c.result)
        << std::string(c.message.begin(), c.message.end());
  }
  // A replacement that keeps recreating the search text ends with overflow.
  EXPECT_EQ(RaisedNumber([&] { u.Swap(u"a", u"a", u"aa"); }), automation::kOverflow);
  // A long replacement that recreates the text it replaces is inserted some
  // 32767 times before the check ends the call; nothing as long as all of
  // them together (here 3E+10 characters) is ever built.
  EXPECT_EQ(RaisedNumber([&] { u.Swap(u"a", u"a", std::u16string(1'000'000, u'a')); }),
            automation::kOverflow);
  // The match is at position 32768. The next case has it at 32767 and succeeds.
  EXPECT_EQ(RaisedNumber([&] { u.Swap(std::u16string(32767, u'-') + u"x", u"x", u"y"); }),
            automation::kOverflow);
  EXPECT_EQ(u.Swap(std::u16string(32766, u'-') + u"x", u"x", u"y").back(), u'y');
}

TEST(UtilsText, TrimSpaces) {
  Utils u;
  // Spaces alone are trimmed and collapsed; tabs are kept and separate one run of spaces from the
  // next.
  EXPECT_EQ(u.TrimSpaces(u"  a   b  "), u"a b");
  EXPECT_EQ(u.TrimSpaces(u"a\t\tb"), u"a\t\tb");
  EXPECT_EQ(u.TrimSpaces(u"    "), u"");
  EXPECT_EQ(u.TrimSpaces(u" \ta  \t b"), u"\ta \t b");
  EXPECT_EQ(RaisedNumber([&] { u.TrimSpaces(std::u16string(32768, u' ')); }),
            automation::kOverflow);
}

TEST(UtilsText, ReadOnlyByReferenceArgumentsAreNotWrittenBack) {
  Utils u;
  // The padded message would visibly change if TrimSpaces or RemoveChars stored its working copy
  // in the caller's variable, unlike CapitaliseWords, which does write back.
  Variant message(u"  a  b "), removable(u"a"), old_text(u"a"), new_text(u"b"), txt(u"x y");
  CallByName(u, u"TrimSpaces", {Variant::Ref(message)});
  CallByName(u, u"RemoveChars", {Variant::Ref(message), Variant::Ref(removable)});
  CallByName(u, u"Swap", {Variant(u"a"), Variant::Ref(old_text), Variant::Ref(new_text)});
  CallByName(u, u"Convert", {Variant(u"a"), Variant::Ref(old_text), Variant::Ref(new_text)});
  CallByName(u, u"NumberOfWords", {Variant::Ref(txt)});
  CallByName(u, u"NumberOfSpaces", {Variant::Ref(txt)});
  EXPECT_EQ(Text(message), u"  a  b ");
  EXPECT_EQ(Text(removable), u"a");
  EXPECT_EQ(Text(old_text), u"a");
  EXPECT_EQ(Text(new_text), u"b");
  EXPECT_EQ(Text(txt), u"x y");
}

}  // namespace
}  // namespace kestrum
