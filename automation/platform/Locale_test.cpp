/*
 * Checks locale behaviour against literal expected text: choosing the process-wide current locale
 * by name, formatting dates, times and money, listing month and day names, and mapping case. Tests
 * that need a particular locale get their own from Make(), while those about the current one go
 * through SetCurrent() and Current(). The current locale outlives a test, so the fixture puts it
 * back. The last test swaps it while other threads read from it.
 */
#include "automation/platform/Locale.h"

#include <gtest/gtest.h>

#include <thread>

#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"

namespace automation {
namespace {

using testing::At;

// Puts en-US back after each test, also when an assertion ended it early, so that a locale chosen
// in one test does not leak into the next.
class LocaleTest : public ::testing::Test {
 protected:
  void TearDown() override { Locale::SetCurrent("en-US"); }
};

// In declaration order this runs first and reads the start-up default; after another test of the
// fixture it reads what TearDown() put back.
TEST_F(LocaleTest, DefaultsToUnitedStatesEnglish) { EXPECT_EQ(Locale::Current()->name(), "en-US"); }

TEST_F(LocaleTest, SelectsByNameAndRefusesUnknownNames) {
  // Lower case and an underscore are accepted, and name() still reports the canonical "de-DE".
  Locale::SetCurrent("de_de");
  EXPECT_EQ(Locale::Current()->name(), "de-DE");
  using namespace std::string_view_literals;
  // The sv literals carry their length, so "de-DE\0x" arrives as seven characters. As a plain C
  // string it would end at the NUL and look like the valid name de-DE.
  for (std::string_view name : {""sv, "xx-YY"sv, "no such locale"sv, "de-DE\0x"sv, "C"sv}) {
    try {
      Locale::SetCurrent(name);
      ADD_FAILURE() << "accepted '" << name << "'";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kInvalidProcedureCall);
    }
  }
  EXPECT_EQ(Locale::Current()->name(), "de-DE");  // a refused name changes nothing
}

// One row of expected results. The sample date, 7 March 2001, has a one-digit day and month, which
// shows both field order and zero padding; midnight and the last second before noon show how the
// 12-hour clock turns over.
struct LocaleCase {
  const char* name;
  char16_t decimal, thousands, date_separator;
  std::u16string date_order, short_date, time, midnight, noon_before, currency, negative, large;
};

TEST_F(LocaleTest, FormatsPerLocale) {
  const LocaleCase cases[] = {
      {"en-US", u'.', u',', u'/', u"MDY", u"3/7/2001", u"2:05:09 PM", u"12:00:00 AM",
       u"11:59:59 AM", u"$12.50", u"($5.00)", u"$1,234.00"},
      {"en-GB", u'.', u',', u'/', u"DMY", u"07/03/2001", u"14:05:09", u"00:00:00", u"11:59:59",
       u"£12.50", u"-£5.00", u"£1,234.00"},
      {"de-DE", u',', u'.', u'.', u"DMY", u"07.03.2001", u"14:05:09", u"00:00:00", u"11:59:59",
       u"12,50 €", u"-5,00 €", u"1.234,00 €"},
      {"fr-FR", u',', u' ', u'/', u"DMY", u"07/03/2001", u"14:05:09", u"00:00:00", u"11:59:59",
       u"12,50 €", u"-5,00 €", u"1 234,00 €"},
  };
  for (const LocaleCase& c : cases) {
    // Adds the locale name to a failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto locale = Locale::Make(c.name);
    EXPECT_EQ(locale->decimal_separator(), c.decimal);
    EXPECT_EQ(locale->thousands_separator(), c.thousands);
    EXPECT_EQ(locale->date_separator(), c.date_separator);
    EXPECT_EQ(locale->date_order(), c.date_order);
    EXPECT_EQ(locale->FormatShortDate(At(2001, 3, 7, 14, 5, 9)), c.short_date);
    EXPECT_EQ(locale->FormatTime(At(2001, 3, 7, 14, 5, 9)), c.time);
    EXPECT_EQ(locale->FormatTime(At(2001, 3, 7)), c.midnight);
    EXPECT_EQ(locale->FormatTime(At(2001, 3, 7, 11, 59, 59)), c.noon_before);
    // FromScaled() counts ten-thousandths: 125000 is 12.50, and 12340000 is 1,234.00, large enough
    // to need a thousands separator.
    EXPECT_EQ(locale->FormatCurrency(Currency::FromScaled(125000)), c.currency);
    EXPECT_EQ(locale->FormatCurrency(Currency::FromScaled(-50000)), c.negative);
    EXPECT_EQ(locale->FormatCurrency(Currency::FromScaled(12340000)), c.large);
  }
}

TEST_F(LocaleTest, ShortDateAlwaysShowsFourDigitYears) {
  auto us = Locale::Make("en-US");
  EXPECT_EQ(us->FormatShortDate(At(1899, 12, 30)), u"12/30/1899");
  // Only the year is padded here: en-US leaves day and month at one digit but writes the year 100
  // as 0100.
  EXPECT_EQ(us->FormatShortDate(At(100, 1, 1)), u"1/1/0100");
  // The last second of the year 9999 must not round up into the next day, which would need a
  // five-digit year.
  EXPECT_EQ(us->FormatShortDate(At(9999, 12, 31, 23, 59, 59)), u"12/31/9999");
  EXPECT_EQ(Locale::Make("de-DE")->FormatShortDate(At(2029, 1, 5)), u"05.01.2029");
}

TEST_F(LocaleTest, FormattingOutOfRangeDatesRaisesOverflow) {
  auto us = Locale::Make("en-US");
  // NaN compares false with both ends of a range, so a check that only asks "too small or too
  // large" would let it through.
  for (double days : {1e12, -1e12, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(testing::RaisedNumber([&] { us->FormatShortDate(Date{days}); }), kOverflow) << days;
    EXPECT_EQ(testing::RaisedNumber([&] { us->FormatTime(Date{days}); }), kOverflow) << days;
  }
}

TEST_F(LocaleTest, CurrencyIsExactOverItsWholeRange) {
  auto us = Locale::Make("en-US");
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(INT64_MAX)), u"$922,337,203,685,477.58");
  // INT64_MIN has no positive counterpart in 64 bits, so the digits cannot come from simply
  // negating it. Both extremes, .5807 and .5808, round to 58 cents.
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(INT64_MIN)), u"($922,337,203,685,477.58)");
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(0)), u"$0.00");
  // Rounds to cents, halves to even.
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(125)), u"$0.01");
  // 150 is 1.5 cents and 250 is 2.5 cents, both exact ties that go to the even 2; 125 above is
  // 1.25 cents and simply rounds down.
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(150)), u"$0.02");
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(250)), u"$0.02");
  // Only an amount that shows a non-zero value shows a sign.
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(-50)), u"$0.00");
  // 0.51 cents rounds to a whole cent and keeps its sign, while the tie at 0.50 above goes to zero
  // and loses it.
  EXPECT_EQ(us->FormatCurrency(Currency::FromScaled(-51)), u"($0.01)");
  EXPECT_EQ(Locale::Make("de-DE")->FormatCurrency(Currency::FromScaled(-1)), u"0,00 €");
}

TEST_F(LocaleTest, CurrencyOfADoubleReachesBeyondCurrency) {
  auto us = Locale::Make("en-US");
  // Currency ends near 9.2e14, so the last two amounts exist only as doubles; 2.5e18 counted in
  // cents would not even fit 64 bits. -0.125 is exact in binary, hence a true tie that goes to the
  // even 12 cents.
  const std::pair<double, std::u16string> cases[] = {
      {12.5, u"$12.50"},
      {-0.125, u"($0.12)"},
      {1e15, u"$1,000,000,000,000,000.00"},
      {-2.5e18, u"($2,500,000,000,000,000,000.00)"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(us->FormatCurrency(amount), text) << amount;
  EXPECT_EQ(Locale::Make("de-DE")->FormatCurrency(1e15), u"1.000.000.000.000.000,00 €");
  for (double odd :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(testing::RaisedNumber([&] { us->FormatCurrency(odd); }), kOverflow);
}

TEST_F(LocaleTest, NamesMonthsAndDesignators) {
  auto us = Locale::Make("en-US");
  // Stops the test here if the list is short, before the indexing below could run past its end.
  ASSERT_EQ(us->month_names().size(), 12u);
  EXPECT_EQ(us->month_names()[2], u"March");
  EXPECT_EQ(us->month_abbreviations()[2], u"Mar");
  EXPECT_EQ(us->am_designator(), u"AM");
  EXPECT_EQ(us->pm_designator(), u"PM");
  auto de = Locale::Make("de-DE");
  EXPECT_EQ(de->month_names()[2], u"März");
  EXPECT_EQ(Locale::Make("fr-FR")->month_names()[1], u"février");
  // Day lists start on Sunday, so index 3 is Wednesday and 6 is Saturday.
  EXPECT_EQ(us->day_names()[0], u"Sunday");
  EXPECT_EQ(us->day_abbreviations()[3], u"Wed");
  EXPECT_EQ(de->day_names()[6], u"Samstag");
}

TEST_F(LocaleTest, MapsCaseWithTheLocaleRules) {
  auto us = Locale::Make("en-US");
  // ß becomes SS, so the result can be longer than the input.
  EXPECT_EQ(us->ToUpper(u"straße éa"), u"STRASSE ÉA");
  EXPECT_EQ(us->ToLower(u"ÀB C"), u"àb c");
  // Turkish pairs i with a dotted capital, so the same letter gives another result than in en-US.
  EXPECT_EQ(Locale::Make("tr-TR")->ToUpper(u"i"), u"İ");
  // Unpaired surrogates and NULs pass through untouched.
  std::u16string odd =
      u"a\xD800"
      u"b";
  // The literal above is split because b is a hex digit and would join the \xD800 escape. The NUL
  // is appended separately because construction from a bare literal stops at it; the expected
  // string passes its length, 4, for the same reason.
  odd += u'\0';
  EXPECT_EQ(us->ToUpper(odd), std::u16string(u"A\xD800"
                                             u"B\0",
                                             4));
  EXPECT_EQ(us->ToUpper(u""), u"");
}

TEST_F(LocaleTest, SwitchesSafelyWhileOtherThreadsRead) {
  // Tells the readers to finish; atomic because they poll it while the main thread writes it.
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // Holding the result in a local keeps this locale alive for the read below, even if the
        // main thread replaces it in between.
        auto locale = Locale::Current();
        char16_t d = locale->decimal_separator();
        EXPECT_TRUE(d == u'.' || d == u',');
      }
    });
  }
  for (int i = 0; i < 50; ++i) Locale::SetCurrent(i % 2 ? "de-DE" : "en-US");
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
}

}  // namespace
}  // namespace automation
