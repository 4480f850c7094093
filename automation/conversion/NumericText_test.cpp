/*
 * Checks the two ways of reading numbers from text. ParseNumber and IsNumeric take the whole text
 * under the current locale, so one character left over makes it not numeric, while LeadingNumber
 * ignores the locale and keeps what it could read. Both ways raise kOverflow for a number too
 * large for a Double and give 0 for one too small. The current locale is shared state, so tests
 * that change it set it back to en-US.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using namespace std::string_literals;

class NumericTextTest : public ::testing::Test {
 protected:
  void TearDown() override { Locale::SetCurrent("en-US"); }
};

struct NumberCase {
  std::u16string text;
  std::optional<double> value;  // nullopt: not numeric
};

// ParseNumber raises an error on overflow instead of returning, so such texts do not belong in
// these tables; they are tested through ParseRaises.
void ExpectParses(const char* locale, const std::vector<NumberCase>& cases) {
  Locale::SetCurrent(locale);
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(locale) + " case of length " + std::to_string(c.text.size()));
    std::optional<double> got = ParseNumber(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.value);
    }
  }
}

// Refusals arise in two ways. In "1,5" and "1,2345" the comma is taken as grouping, and the last
// group then has 1 or 4 digits instead of 3, so ReadDigits fails. In "1,,234", "1e" and "0x10" a
// number is read, but the scan stops before the end of the text. "1e-400" is numeric and rounds to
// 0.
TEST_F(NumericTextTest, ReadsUnitedStatesText) {
  ExpectParses("en-US", {
                            {u"12", 12},
                            {u" -3e2 ", -300},
                            {u"+4.5E-1", 0.45},
                            {u"1,234.5", 1234.5},
                            {u"1,234,567", 1234567},
                            {u".5", 0.5},
                            {u"5.", 5},
                            {u"\t7\n", 7},
                            {u"$12.50", 12.5},
                            {u"-$5", -5},
                            {u"0001", 1},
                            {u"1e-400", 0},
                            {u"1.7976931348623157e308", 1.7976931348623157e308},
                            {u"", std::nullopt},
                            {u"   ", std::nullopt},
                            {u"12abc", std::nullopt},
                            {u"abc", std::nullopt},
                            {u".", std::nullopt},
                            {u"-", std::nullopt},
                            {u"1e", std::nullopt},
                            {u"1e+", std::nullopt},
                            {u"1,5", std::nullopt},
                            {u"1,2345", std::nullopt},
                            {u",123", std::nullopt},
                            {u"1,,234", std::nullopt},
                            {u"1.234,5", std::nullopt},
                            {u"1 2", std::nullopt},
                            {u"--1", std::nullopt},
                            {u"0x10", std::nullopt},
                            {u"€5", std::nullopt},
                            {std::u16string(u"1\0", 2), std::nullopt},
                            {u"1\xD800", std::nullopt},
                        });
}

// The separators swap roles: in "1.5" the point is grouping followed by one digit, so the text is
// refused, not read as fifteen or one and a half.
TEST_F(NumericTextTest, ReadsGermanAndFrenchText) {
  ExpectParses("de-DE", {
                            {u"1.234,5", 1234.5},
                            {u" -3e2 ", -300},
                            {u"0,25", 0.25},
                            {u"12,50 €", 12.5},
                            {u"1,234.5", std::nullopt},
                            {u"1.5", std::nullopt},
                            {u"12abc", std::nullopt},
                            {u"", std::nullopt},
                        });
  // Grouping by a space accepts the plain, the no-break and the narrow no-break space. A space
  // counts as grouping only before a digit, so the one after "3,5" is just a trailing blank, while
  // "1 23" fails for its group of two.
  ExpectParses("fr-FR", {
                            {u"1 234,5", 1234.5},
                            {u"1\u00A0234,5", 1234.5},
                            {u"1\u202F234", 1234},
                            {u"3,5 ", 3.5},
                            {u"1 23", std::nullopt},
                        });
}

// The number of the error that reading `text` raises, 0 for none.
int32_t ParseRaises(std::u16string_view text) {
  // A text that is not numeric raises nothing either, so 0 does not mean that it was read.
  return testing::RaisedNumber([&] { ParseNumber(text); });
}

// IsNumeric only scans the text and never builds the value, so it answers true for numbers that
// ParseNumber cannot hold.
TEST_F(NumericTextTest, NumericTextBeyondTheDoubleRangeOverflows) {
  const std::u16string nines(400, u'9');
  for (const char* locale : {"en-US", "de-DE"}) {
    Locale::SetCurrent(locale);
    // The 20-digit exponent checks that it cannot wrap: ReadExponent stops adding digits once it
    // reaches kExponentLimit, here at 9999999999. The 400 nines overflow without an exponent, by
    // their 400 integer digits alone.
    for (const std::u16string& text :
         {u"1e999"s, u" -1E400 "s, u"1e99999999999999999999"s, nines, u"+" + nines,
          Locale::Current()->currency_symbol() + u"1e309"}) {
      SCOPED_TRACE(std::string(locale) + " case of length " + std::to_string(text.size()));
      EXPECT_EQ(ParseRaises(text), kOverflow);
      EXPECT_TRUE(IsNumeric(Variant(text)));
    }
    // Not numeric, however large: the error is the type mismatch of any such text.
    for (const std::u16string& text : {u"1e999x"s, nines + u"e"}) {
      // The scan must reach the end of the text before a value is built, so the leftover x or e
      // gives nullopt and the overflow is never raised.
      EXPECT_FALSE(ParseNumber(text).has_value());
      EXPECT_FALSE(IsNumeric(Variant(text)));
    }
  }
}

TEST_F(NumericTextTest, LongTextsAreReadInFull) {
  std::u16string digits(100000, u'9');
  EXPECT_EQ(ParseRaises(digits), kOverflow);  // 1e100000 is beyond a Double
  // The first significant digit comes after 100000 zeros, which puts its position at -100000.
  // Nearest therefore takes the range error as underflow and returns 0.
  std::u16string small = u"0." + std::u16string(100000, u'0') + u"1";
  EXPECT_EQ(ParseNumber(small), 0.0);
  std::u16string blanks(100000, u' ');
  std::u16string padded = blanks;
  padded += u'1';
  padded += blanks;
  EXPECT_EQ(ParseNumber(padded), 1.0);
  EXPECT_FALSE(ParseNumber(blanks + u"x").has_value());
  // The result must be exactly 1, which holds because digits and exponent are converted together
  // with one rounding; 1e300 is never built and scaled down.
  EXPECT_EQ(ParseNumber(u"1" + std::u16string(300, u'0') + u"e-300"), 1.0);
}

// Without digits the result is 0, as in "- 1", where a blank follows the sign. An incomplete
// exponent is dropped, so "2e+" is 2, and a comma ends the number because no grouping is read.
TEST(LeadingNumberTest, ReadsTheLongestLeadingNumber) {
  const struct {
    std::u16string text;
    double value;
  } cases[] = {
      {u"12abc", 12},
      {u" -3.5e2x", -350},
      {u"abc", 0},
      {u"", 0},
      {u"  42", 42},
      {u"1,234", 1},
      {u"2e", 2},
      {u"2e+", 2},
      {u"2e+1", 20},
      {u".5.5", 0.5},
      {u"-.25", -0.25},
      {u"+7 8", 7},
      {u"- 1", 0},
      {u"1e-400", 0},
      {u"0x1F", 0},
      {u"192", 192},
      {u"007", 7},
      {u"3\0"
       u"4",
       3},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.value;
  }
}

// The point is the decimal separator even under de-DE, where ParseNumber refuses "1.5".
TEST(LeadingNumberTest, IgnoresTheLocale) {
  Locale::SetCurrent("de-DE");
  EXPECT_DOUBLE_EQ(LeadingNumber(u"1,5"), 1);
  EXPECT_DOUBLE_EQ(LeadingNumber(u"1.5"), 1.5);
  Locale::SetCurrent("en-US");
}

// The x after -1e400 is ignored, but the number before it still overflows; ParseNumber would
// return nullopt for that text.
TEST(LeadingNumberTest, RaisesOverflowBeyondTheDoubleRange) {
  for (const char16_t* text : {u"1e999", u"-1e400x", u"9e99999999999999999999"}) {
    EXPECT_EQ(testing::RaisedNumber([&] { LeadingNumber(text); }), kOverflow) << ToUtf8(text);
  }
}

}  // namespace
}  // namespace automation

namespace automation {
namespace {

// Empty counts as numeric but Null does not. A Date is refused although it holds a day count, and
// 1e999 passes because its value is never built.
TEST(IsNumericTest, AcceptsNumbersBooleansEmptyAndNumericTexts) {
  Variant text(u" 12 ");
  const struct {
    Variant value;
    bool numeric;
  } cases[] = {
      {Variant(), true},
      {Variant(int16_t{1}), true},
      {Variant(int32_t{-5}), true},
      {Variant(uint8_t{255}), true},
      {Variant(1.5f), true},
      {Variant(2.5), true},
      {Variant(Currency::FromScaled(1)), true},
      {Variant(false), true},
      {Variant(u"1,234.5"), true},
      {Variant::Ref(text), true},
      {Variant(Null), false},
      {Variant(Date{36957}), false},
      {Variant(u""), false},
      {Variant(u"12abc"), false},
      {Variant(u"1e999"), true},
      {Variant(u"1e"), false},
      {Variant::Nothing(), false},
      {Variant(ErrorValue{5}), false},
      {Variant::Missing(), false},
  };
  int row = 0;
  for (const auto& c : cases) {
    // The row, counted from 0, identifies the failing case in the table.
    EXPECT_EQ(IsNumeric(c.value), c.numeric) << "row " << row;
    ++row;
  }
}

}  // namespace
}  // namespace automation
