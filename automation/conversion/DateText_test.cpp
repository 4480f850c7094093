/*
 * Checks how ParseDate and IsDate read text as a date, a time or both, and that the short date and
 * time a locale writes read back to the same value. The table tests hand a locale and a list of
 * texts to ExpectDates, which makes that locale current before it parses, because the result
 * depends on this shared setting. A fixed clock supplies the year for texts that leave it out.
 * Tests that set no locale themselves rely on en-US having been put back by the ones before them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "automation/testing/TestDates.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using testing::At;

// Day zero of a Date is 30 December 1899, so a time without a date is stored as just its fraction
// of a day: 14:05 is minute 845 of 1440, about 0.5868.
Date TimeAlone(int hour, int minute, int second = 0) {
  return At(1899, 12, 30, hour, minute, second);
}

class DateTextTest : public ::testing::Test {
 protected:
  // Texts without a year take it from this clock, so 3/7 in en-US gives 7 March 2026 on whatever
  // day the tests run.
  void SetUp() override { SetClock(std::make_shared<FixedClock>(At(2026, 6, 15, 9, 30))); }
  // The locale and the clock outlast a single test. GoogleTest calls this even after a failed
  // ASSERT has ended the test body, so the next test does not inherit either setting.
  void TearDown() override {
    Locale::SetCurrent("en-US");
    SetClock(nullptr);
  }
};

struct DateCase {
  std::u16string text;
  std::optional<Date> date;  // nullopt: not a date
};

// The table and the reader must agree on whether a text is a date, and then on its value. A failed
// ASSERT leaves only this function: the rest of this table is skipped, but the calling test goes
// on to its next locale.
void ExpectDates(const char* locale, const std::vector<DateCase>& cases) {
  Locale::SetCurrent(locale);
  for (const DateCase& c : cases) {
    std::optional<Date> got = ParseDate(c.text);
    // The texts are UTF-16, and some hold a null character or a lone surrogate, so a failing case
    // is identified by its length in char16_t units.
    SCOPED_TRACE(std::string(locale) + ", text of length " + std::to_string(c.text.size()));
    ASSERT_EQ(got.has_value(), c.date.has_value()) << (got ? got->days : 0.0);
    if (got) {
      // Times are binary fractions of a day, hence the tolerance. 1e-9 days is less than 0.0001
      // seconds, while one second is about 1.16e-5 days, so a result that is one second off still
      // fails.
      EXPECT_NEAR(got->days, c.date->days, 1e-9);
    }
  }
}

// The cases fix several choices. Two-digit years split between 29, read as 2029, and 30, read as
// 1930. A leading four-digit year means year, month, day, although en-US otherwise puts the month
// first. A month and year without a day give the first of the month. 12 AM is hour 0, while 12:30
// PM stays 12:30.
TEST_F(DateTextTest, ReadsUnitedStatesForms) {
  const Date march7 = At(2001, 3, 7);
  ExpectDates("en-US", {
                           {u"3/7/2001", march7},
                           {u" 3/7/2001 ", march7},
                           {u"03/07/2001", march7},
                           {u"3-7-2001", march7},
                           {u"3.7.2001", march7},
                           {u"3/7/01", march7},
                           {u"3/7/29", At(2029, 3, 7)},
                           {u"3/7/30", At(1930, 3, 7)},
                           {u"3/7/99", At(1999, 3, 7)},
                           {u"2001-03-07", march7},
                           {u"2001/3/7", march7},
                           {u"March 7, 2001", march7},
                           {u"march 7 2001", march7},
                           {u"Mar 7 2001", march7},
                           {u"Mar. 7, 2001", march7},
                           {u"MARCH 7,2001", march7},
                           {u"7 March 2001", march7},
                           {u"7-Mar-01", march7},
                           {u"2001-Mar-07", march7},
                           {u"Sept 7, 2001", At(2001, 9, 7)},
                           {u"March 2001", At(2001, 3, 1)},
                           {u"Wednesday, March 7, 2001", march7},
                           {u"Wed 3/7/2001 2:05 PM", At(2001, 3, 7, 14, 5)},
                           {u"2/29/2000", At(2000, 2, 29)},
                           {u"12/31/9999", At(9999, 12, 31)},
                           // Day and month alone take the clock's year.
                           {u"3/7", At(2026, 3, 7)},
                           {u"March 7", At(2026, 3, 7)},
                           {u"7 Mar", At(2026, 3, 7)},
                           // Times.
                           {u"14:05:09", TimeAlone(14, 5, 9)},
                           {u"14:05", TimeAlone(14, 5)},
                           {u"2:05 PM", TimeAlone(14, 5)},
                           {u"2:05:09pm", TimeAlone(14, 5, 9)},
                           {u"2 PM", TimeAlone(14, 0)},
                           {u"12 AM", TimeAlone(0, 0)},
                           {u"12:30 PM", TimeAlone(12, 30)},
                           {u"0:00", TimeAlone(0, 0)},
                           {u"23:59:59", TimeAlone(23, 59, 59)},
                           // Date and time.
                           {u"3/7/2001 14:05:09", At(2001, 3, 7, 14, 5, 9)},
                           {u"2001-03-07 14:05:09", At(2001, 3, 7, 14, 5, 9)},
                           {u"2001-03-07T14:05:09", At(2001, 3, 7, 14, 5, 9)},
                           {u"March 7, 2001 2:05 PM", At(2001, 3, 7, 14, 5)},
                       });
}

// The whole text must fit: a weekday may only lead, a time must follow its date, and separators
// may not be mixed. 13/7/2001 is refused, not retried with the day first. Without a year, 3/7 is a
// date but 3-7 and 3.5 are not. The text with an embedded null is built with an explicit length of
// 9, since the constructor would otherwise stop after the eight visible characters.
TEST_F(DateTextTest, RefusesTextsThatAreNotDates) {
  ExpectDates("en-US", {
                           {u"hello", std::nullopt},
                           {u"", std::nullopt},
                           {u"   ", std::nullopt},
                           {u"36957", std::nullopt},
                           {u"2001", std::nullopt},
                           {u"3.5", std::nullopt},
                           {u"3-7", std::nullopt},
                           {u"2/30/2001", std::nullopt},
                           {u"2/29/2001", std::nullopt},
                           {u"13/7/2001", std::nullopt},
                           {u"0/7/2001", std::nullopt},
                           {u"3/7/2001/5", std::nullopt},
                           {u"3/7-2001", std::nullopt},
                           {u"/3/7/2001", std::nullopt},
                           {u"3/7/2001/", std::nullopt},
                           {u"3/7/10000", std::nullopt},
                           {u"3/7/0099", std::nullopt},
                           {u"003/7/2001", std::nullopt},
                           {u"Marchy 7, 2001", std::nullopt},
                           {u"Ma 7 2001", std::nullopt},
                           {u"March April 2001", std::nullopt},
                           {u"March 32, 2001", std::nullopt},
                           {u"24:00", std::nullopt},
                           {u"14:60", std::nullopt},
                           {u"13 PM", std::nullopt},
                           {u"14", std::nullopt},
                           {u"PM", std::nullopt},
                           {u":05", std::nullopt},
                           {u"14:05:09:01", std::nullopt},
                           {u"14:05 3/7/2001", std::nullopt},
                           {u"3/7/2001T", std::nullopt},
                           {u"T14:05", std::nullopt},
                           {u"3/7/2001 hello", std::nullopt},
                           {u"3/7/2001 14", std::nullopt},
                           {u"12abc", std::nullopt},
                           {u"Wednesday", std::nullopt},
                           {u"March 7, 2001 Wednesday", std::nullopt},
                           {u"Wednesday March", std::nullopt},
                           {u"Wednesday,, 14:05", std::nullopt},
                           {u"März 7, 2001", std::nullopt},
                           {std::u16string(u"3/7/2001\0", 9), std::nullopt},
                           {u"3/7/2001\xD800", std::nullopt},
                       });
}

// The locale decides the order of day and month, so 3/7/2001 is 3 July here but 7 March in en-US;
// a text that starts with the year keeps its order. Month names are the locale's own, in either
// case, so the English March is refused.
TEST_F(DateTextTest, ReadsTheLocaleOrderAndNames) {
  const Date march7 = At(2001, 3, 7);
  ExpectDates("de-DE", {
                           {u"07.03.2001", march7},
                           {u"7.3.01", march7},
                           {u"7/3/2001", march7},
                           {u"2001-03-07", march7},
                           {u"7. März 2001", march7},
                           {u"7 märz 2001", march7},
                           {u"7. Okt. 2001", At(2001, 10, 7)},
                           {u"07.03.2001 14:05:09", At(2001, 3, 7, 14, 5, 9)},
                           {u"7.3.", std::nullopt},
                           {u"7.3", At(2026, 3, 7)},
                           {u"14:05:09", TimeAlone(14, 5, 9)},
                           {u"March 7, 2001", std::nullopt},
                           {u"3/7/2001", At(2001, 7, 3)},
                           {u"hallo", std::nullopt},
                       });
  // Month names match en-US but the day comes first, so 3/7 becomes 3 July of the clock's year.
  ExpectDates("en-GB", {
                           {u"07/03/2001", march7},
                           {u"7 March 2001", march7},
                           {u"3/7", At(2026, 7, 3)},
                           {u"2:05 pm", TimeAlone(14, 5)},
                       });
  // A shortened month must fit one name only, as juil does. In "mar. 7 mars 2001" the first word
  // is short for mardi, Tuesday, while the date is a Wednesday: the weekday is accepted without
  // being compared with the date.
  ExpectDates("fr-FR", {
                           {u"07/03/2001", march7},
                           {u"7 mars 2001", march7},
                           {u"7 févr. 2001", At(2001, 2, 7)},
                           {u"mar. 7 mars 2001", march7},
                           {u"mercredi 7 mars 2001", march7},
                           {u"1 juil 2001", At(2001, 7, 1)},
                           {u"1 jui 2001", std::nullopt},  // juin or juillet
                           {u"14:05", TimeAlone(14, 5)},
                       });
}

// No time is measured. A reader whose work grew with the square of the length would show up as a
// test that takes far too long.
TEST_F(DateTextTest, LongAndOddTextsAreRefusedQuickly) {
  std::u16string long_text;
  for (int i = 0; i < 100000; ++i) long_text += u"3/7/2001 ";
  EXPECT_FALSE(ParseDate(long_text).has_value());
  EXPECT_FALSE(ParseDate(std::u16string(1000000, u'1')).has_value());
  EXPECT_FALSE(ParseDate(std::u16string(1000000, u'a')).has_value());
  // Length alone is no reason to refuse: 100000 blanks on each side still leave a valid date.
  std::u16string padded(100000, u' ');
  padded += u"3/7/2001";
  padded.append(100000, u' ');
  EXPECT_TRUE(ParseDate(padded).has_value());
  // The first field is too large for a 32-bit integer and must not wrap round into a year that
  // looks valid.
  EXPECT_FALSE(ParseDate(u"99999999999/1/1").has_value());
}

TEST_F(DateTextTest, DateTestAcceptsDatesAndDateTextsOnly) {
  EXPECT_TRUE(IsDate(Variant(At(2001, 3, 7))));
  EXPECT_TRUE(IsDate(Variant(u"3/7/2001")));
  EXPECT_TRUE(IsDate(Variant(u"2:05 PM")));
  EXPECT_FALSE(IsDate(Variant(u"hello")));
  EXPECT_FALSE(IsDate(Variant(u"36957")));
  // 36957 is the day count of 7 March 2001, yet neither the number nor its digits as text pass:
  // the value must already be a Date or read as date text.
  EXPECT_FALSE(IsDate(Variant(36957.0)));
  EXPECT_FALSE(IsDate(Variant(int32_t{1})));
  EXPECT_FALSE(IsDate(Variant(true)));
  EXPECT_FALSE(IsDate(Variant()));
  EXPECT_FALSE(IsDate(Variant(Null)));
  EXPECT_FALSE(IsDate(Variant::Nothing()));
  // A reference is judged by the variable it refers to, which therefore has to stay alive during
  // the call.
  Variant text(u"2001-03-07");
  EXPECT_TRUE(IsDate(Variant::Ref(text)));
}

}  // namespace
}  // namespace automation

namespace automation {
namespace {

using testing::At;

// What the plain text form writes (short date, blank, time) reads back.
TEST(DateTextRoundTripTest, ReadsWhatTheLocaleWrites) {
  // These are edge values: one second into day zero, the first and last years, and 1929, which
  // would come back as 2029 if a locale wrote its year with two digits.
  const Date dates[] = {At(2001, 3, 7, 14, 5, 9), At(1899, 12, 30, 0, 0, 1),
                        At(1900, 1, 1, 12, 0, 0), At(1929, 11, 30, 23, 59, 59),
                        At(100, 1, 1, 0, 0, 0),   At(9999, 12, 31, 11, 59, 59)};
  for (const char* name : {"en-US", "en-GB", "de-DE", "fr-FR", "it-IT", "ja-JP", "es-US"}) {
    Locale::SetCurrent(name);
    auto locale = Locale::Current();
    for (Date date : dates) {
      std::u16string text = locale->FormatShortDate(date) + u" " + locale->FormatTime(date);
      std::optional<Date> read = ParseDate(text);
      ASSERT_TRUE(read.has_value()) << name << " " << ToUtf8(text);
      EXPECT_NEAR(read->days, date.days, 1e-9) << name << " " << ToUtf8(text);
      // A time read without a date falls on day zero, so the expected value is the time of day,
      // not the full date.
      read = ParseDate(locale->FormatTime(date));
      ASSERT_TRUE(read.has_value()) << name;
      EXPECT_NEAR(read->days, TimeOfDay(date), 1e-9) << name;
    }
  }
  // There is no fixture here to restore the locale, so the test does it itself.
  Locale::SetCurrent("en-US");
}

}  // namespace
}  // namespace automation
