// The readers of numeric and date text against random texts built from the
// characters they care about: none may crash or give an unusable value, and
// every date they read must read back from its written form.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"
#include "automation/testing/TestDates.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

std::u16string RandomText(std::mt19937& random) {
  static const std::u16string_view kPieces[] = {
      u"0",      u"1",      u"2",      u"3",    u"7",    u"12",     u"29",   u"30",
      u"2001",   u"99999",  u" ",      u".",    u",",    u"/",      u"-",    u":",
      u"+",      u"e",      u"E",      u"T",    u"AM",   u"PM",     u"$",    u"€",
      u"March",  u"Mar",    u"März",   u"mars", u"Wed",  u"x",      u"\0",   u"\xD800",
      u"\xDC00", u"\u00A0", u"\u202F", u"\t",   u"e999", u"1e-400", u"p. m."};
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 12);
  std::u16string text;
  for (int i = length(random); i > 0; --i) {
    std::u16string_view p = kPieces[piece(random)];
    text.append(p.empty() ? std::u16string_view(u"\0", 1) : p);
  }
  return text;
}

TEST(TextReadingTest, RandomTextsGiveUsableValuesOrNone) {
  SetClock(std::make_shared<FixedClock>(testing::At(2026, 6, 15)));
  std::mt19937 random(2001);
  int numbers = 0, dates = 0;
  for (const char* name : {"en-US", "de-DE", "fr-FR", "en-GB", "es-US"}) {
    Locale::SetCurrent(name);
    auto locale = Locale::Current();
    for (int i = 0; i < 20000; ++i) {
      std::u16string text = RandomText(random);
      SCOPED_TRACE(std::string(name) + " '" + ToUtf8(text) + "'");
      // Both readings of a whole text agree on whether it is numeric, and on
      // its value wherever both ranges hold it; beyond a range they overflow.
      const bool numeric = IsNumeric(Variant(text));
      std::optional<double> value;
      try {
        value = ParseNumber(text);
        ASSERT_EQ(value.has_value(), numeric);
        if (value) {
          ASSERT_TRUE(std::isfinite(*value));
          ++numbers;
        }
      } catch (const Error& e) {
        ASSERT_EQ(e.number(), kOverflow);
        ASSERT_TRUE(numeric);
      }
      try {
        std::optional<Currency> amount = ParseCurrency(text);
        ASSERT_EQ(amount.has_value(), numeric);
        if (amount) {
          ASSERT_TRUE(value.has_value());
          ASSERT_NEAR(amount->ToDouble(), *value, 0.5e-4 + 1e-15 * std::fabs(*value));
        }
      } catch (const Error& e) {
        ASSERT_EQ(e.number(), kOverflow);
        ASSERT_TRUE(numeric);
      }
      try {
        ASSERT_TRUE(std::isfinite(LeadingNumber(text)));
      } catch (const Error& e) {
        ASSERT_EQ(e.number(), kOverflow);
      }
      if (std::optional<Date> date = ParseDate(text)) {
        ++dates;
        ASSERT_TRUE(SplitDate(*date).has_value());
        std::u16string written = locale->FormatTime(*date);
        if (DatePart(*date).days != 0) written = locale->FormatShortDate(*date) + u" " + written;
        std::optional<Date> again = ParseDate(written);
        ASSERT_TRUE(again.has_value()) << ToUtf8(written);
        ASSERT_NEAR(again->days, date->days, 1e-9) << ToUtf8(written);
      }
    }
  }
  // The pieces are chosen so that both readers accept a fair share.
  EXPECT_GT(numbers, 1000);
  EXPECT_GT(dates, 100);
  Locale::SetCurrent("en-US");
  SetClock(nullptr);
}

}  // namespace
}  // namespace automation
