/*
 * Checks English in three ways: a table of chosen amounts, calls by name with arguments that are
 * not yet Currency, and a sweep over the whole numbers 1 to 999. The table concentrates on signs,
 * fractions, skipped groups and the two ends of the 64-bit range. The sweep reaches GroupToWords
 * through English and compares it with a second spelling built in the test.
 */
#include <gtest/gtest.h>

#include "Common/Utils.h"
#include "Common/testing/TestCalls.h"

namespace kestrum {
namespace {

using automation::Currency;

// Takes the raw scaled integer, so amounts are exact and free of floating-point rounding. The
// digit separators in the table stand where the decimal point would be: 1234'5600 is 1234.56.
Currency Scaled(int64_t ten_thousandths) { return Currency::FromScaled(ten_thousandths); }

// The INT64_MIN row ends in 5808 where INT64_MAX ends in 5807, because the negative range reaches
// one step further; it would break if the sign were removed with a signed negation.
TEST(UtilsNumberWords, EnglishWritesChequeAmounts) {
  Utils u;
  struct Case {
    int64_t scaled;
    const char16_t* words;
  } cases[] = {
      {0, u"zero"},
      {5'0000, u"five exactly"},
      {21'0000, u"twenty-one exactly"},
      {115'0000, u"one hundred fifteen exactly"},
      {-7'0000, u"negative seven exactly"},
      {1234'5600, u"one thousand two hundred thirty-four and 56/100"},
      {1000'5000, u"one thousand and 50/100"},
      {12'3450, u"twelve and 3450/10000"},
      {500, u"05/100"},
      {-500, u"negative 05/100"},
      {1, u"0001/10000"},
      {1000000'0000, u"one million exactly"},
      {1001'0000, u"one thousand one exactly"},
      {1000000001'0000, u"one billion one exactly"},
      {100000'0000, u"one hundred thousand exactly"},
      {1000000000000'2500, u"one trillion and 25/100"},
      {40'0000, u"forty exactly"},
      {110'0000, u"one hundred ten exactly"},
      {999'1250, u"nine hundred ninety-nine and 1250/10000"},
      {INT64_MAX,
       u"nine hundred twenty-two trillion three hundred thirty-seven billion two hundred three "
       u"million six hundred eighty-five thousand four hundred seventy-seven and 5807/10000"},
      {INT64_MIN,
       u"negative nine hundred twenty-two trillion three hundred thirty-seven billion two hundred "
       u"three million six hundred eighty-five thousand four hundred seventy-seven and "
       u"5808/10000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u.English(Scaled(c.scaled)), c.words) << c.scaled;
  }
}

TEST(UtilsNumberWords, EnglishLateBoundConvertsItsArgumentToCurrency) {
  Utils u;
  // A Double and a text are passed here, so the conversion to Currency has to happen inside the
  // call by name.
  EXPECT_EQ(
      *testing::CallByName(u, u"English", {automation::Variant(1234.56)}).get_if<std::u16string>(),
      u"one thousand two hundred thirty-four and 56/100");
  EXPECT_EQ(
      *testing::CallByName(u, u"English", {automation::Variant(u"42")}).get_if<std::u16string>(),
      u"forty-two exactly");
}

// Every group of three digits reads back to its value.
TEST(UtilsNumberWords, EveryGroupIsSpelledWithoutAnd) {
  // The word lists are repeated on purpose of independence: a wrong entry in the tables behind
  // English cannot also change the expected text.
  Utils u;
  const std::u16string units[] = {u"",        u"one",     u"two",       u"three",    u"four",
                                  u"five",    u"six",     u"seven",     u"eight",    u"nine",
                                  u"ten",     u"eleven",  u"twelve",    u"thirteen", u"fourteen",
                                  u"fifteen", u"sixteen", u"seventeen", u"eighteen", u"nineteen"};
  const std::u16string tens[] = {u"",      u"",      u"twenty",  u"thirty", u"forty",
                                 u"fifty", u"sixty", u"seventy", u"eighty", u"ninety"};
  for (int n = 1; n <= 999; ++n) {
    std::u16string expected;
    if (n >= 100) expected = units[n / 100] + u" hundred";
    const int rest = n % 100;
    if (rest != 0) {
      if (!expected.empty()) expected += u' ';
      // Numbers below 20 have words of their own; from 20 on the tens word takes a hyphen and a
      // unit, unless the unit is zero, as in "forty".
      if (rest < 20) {
        expected += units[rest];
      } else {
        expected += tens[rest / 10];
        if (rest % 10 != 0) expected += u"-" + units[rest % 10];
      }
    }
    // ASSERT stops at the first wrong number, so one faulty word does not produce hundreds of
    // failures.
    ASSERT_EQ(u.English(Currency::FromWhole(n)), expected + u" exactly") << n;
  }
}

}  // namespace
}  // namespace kestrum
