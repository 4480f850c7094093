/*
 * Checks the conversions between a day count and calendar parts, the rounding of the time of day,
 * and the zone offset of a local time. The first test compares with literal day numbers, the next
 * ones sweep the range in prime steps and feed the result of one direction into the other.
 * Rounding is probed at the half second, the half millisecond, midnight and both ends of the
 * range. The offset tests put a zone in force for each case; one expects literal offsets, the
 * other takes mktime's answer as the reference.
 */
#include "automation/values/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/testing/TimeZone.h"

namespace automation {
namespace {

// Leaves millisecond out, so a test that cares about it has to compare it separately.
bool SameParts(const DateParts& a, const DateParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

TEST(DateTest, MakesAndSplitsKnownDates) {
  const struct {
    DateParts parts;
    double days;
  } cases[] = {
      {{1899, 12, 30}, 0.0},
      {{1899, 12, 31}, 1.0},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // the time counts forward even before day 0
      {{1899, 12, 30, 12, 0, 0}, 0.5},
      {{1900, 1, 1}, 2.0},
      {{1900, 3, 1}, 61.0},  // 1900 is not a leap year
      {{2000, 2, 29}, 36585.0},
      {{2001, 3, 7, 14, 5, 9}, 36957.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0},
      {{100, 1, 1}, -657434.0},
      {{9999, 12, 31}, 2958465.0},
      {{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399 / 86400.0},
      {{100, 1, 1, 18, 0, 0}, -657434.75},
  };
  for (const auto& c : cases) {
    const std::optional<Date> made = MakeDate(c.parts);
    ASSERT_TRUE(made) << c.days;
    // 1e-9 days is about 86 microseconds, far below the half millisecond that would change a
    // split, yet about two steps of a Double near day 2958465.
    EXPECT_NEAR(made->days, c.days, 1e-9) << c.days;
    // Splits the literal, not `made`, so that an error in MakeDate cannot be cancelled by its
    // mirror image in SplitDate.
    const std::optional<DateParts> split = SplitDate(Date{c.days});
    ASSERT_TRUE(split) << c.days;
    EXPECT_TRUE(SameParts(*split, c.parts))
        << c.days << ": " << split->year << "-" << split->month << "-" << split->day << " "
        << split->hour << ":" << split->minute << ":" << split->second;
  }
}

TEST(DateTest, EverySecondOfADayRoundTrips) {
  for (int year : {100, 1899, 1900, 2024, 9999}) {
    // 7 shares no factor with 60, so the sweep meets all 60 values of the second and of the
    // minute. The years 100 and 1899 give negative day counts, where the time is subtracted.
    for (int s = 0; s < 86400; s += 7) {
      const DateParts parts{year, 6, 15, s / 3600, s / 60 % 60, s % 60};
      const std::optional<Date> made = MakeDate(parts);
      ASSERT_TRUE(made);
      const std::optional<DateParts> split = SplitDate(*made);
      ASSERT_TRUE(split);
      ASSERT_TRUE(SameParts(*split, parts)) << year << " " << s;
    }
  }
}

TEST(DateTest, EveryDayRoundTripsThroughItsParts) {
  for (int64_t day = -657434; day <= 2958465; day += 17) {
    const std::optional<DateParts> split = SplitDate(Date{static_cast<double>(day)});
    ASSERT_TRUE(split) << day;
    const std::optional<Date> made = MakeDate(*split);
    ASSERT_TRUE(made) << day;
    // Exact equality holds because whole days are exact in a Double and a time of zero adds
    // nothing.
    ASSERT_EQ(made->days, static_cast<double>(day));
  }
}

TEST(DateTest, RoundsToTheNearestSecond) {
  const double second = 1.0 / 86400;
  // 59600 ms plus half a second is 60100, cut down to 60000: the carry must reach the minute.
  const std::optional<DateParts> up = SplitDate(Date{36957.0 + 59.6 * second});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->minute, 1);
  EXPECT_EQ(up->second, 0);
  EXPECT_EQ(up->millisecond, 0);
  // Just before midnight rounds into the next day, also for negative dates.
  const std::optional<DateParts> next = SplitDate(Date{36957.0 + 86399.7 * second});
  ASSERT_TRUE(next);
  EXPECT_TRUE(SameParts(*next, {2001, 3, 8}));
  // Day -1 at 23:59:59.7. Truncation gives day -1, and the carry adds one to reach day 0, although
  // the Double itself moves from almost -2 up to 0.
  const std::optional<DateParts> negative = SplitDate(Date{-1.0 - 86399.7 * second});
  ASSERT_TRUE(negative);
  EXPECT_TRUE(SameParts(*negative, {1899, 12, 30}));
  // The last second of 9999 does not roll into a year that does not exist.
  const std::optional<DateParts> last = SplitDate(Date{2958465.0 + 86399.9 * second});
  ASSERT_TRUE(last);
  EXPECT_TRUE(SameParts(*last, {9999, 12, 31, 23, 59, 59}));
}

// Exactly half a second always rounds up, whether the Date was made from
// parts or computed, and whatever the day (the noise below the millisecond
// differs from one day to the next).
TEST(DateTest, HalfASecondAlwaysRoundsUp) {
  const double second = 1.0 / 86400;
  int checked = 0;
  // 3627 days, five times and two ways of building each make 36270 checks; the count after the
  // loop shows that the sweep really ran.
  for (int64_t day = -657434; day < 2958465; day += 997) {
    // The largest value is 86398 so that rounding up gives 86399, still on the same day, and the
    // comparison with s + 1 needs no wrap. 9 and 3599 carry into the tens and into the hour.
    for (int s : {0, 9, 10, 3599, 86398}) {
      const DateParts at{1899, 12, 30, s / 3600, s / 60 % 60, s % 60, 500};
      const std::optional<Date> base = MakeDate(at);
      ASSERT_TRUE(base);
      const double time = base->days;  // the time of day alone, on day 0
      // Before day 0 the time is subtracted, as MakeDate does it; adding it would name another
      // time of the day before.
      const Date made{day < 0 ? day - time : day + time};
      const Date computed{day < 0 ? day - (s + 0.5) * second : day + (s + 0.5) * second};
      for (Date d : {made, computed}) {
        const std::optional<DateParts> split = SplitDate(d);
        ASSERT_TRUE(split);
        const int got = (split->hour * 60 + split->minute) * 60 + split->second;
        ASSERT_EQ(got, s + 1) << day << " " << s;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 30000);
  // Into the next day and the next year.
  const std::optional<DateParts> year_end = SplitDate(*MakeDate({1999, 12, 31, 23, 59, 59, 500}));
  ASSERT_TRUE(year_end);
  EXPECT_TRUE(SameParts(*year_end, {2000, 1, 1}));
  const std::optional<DateParts> below = SplitDate(*MakeDate({1999, 12, 31, 23, 59, 59, 499}));
  ASSERT_TRUE(below);
  EXPECT_TRUE(SameParts(*below, {1999, 12, 31, 23, 59, 59}));
}

// To the millisecond nothing is rounded beyond it: the second is the whole
// second the time is in, and the parts make the same Date again.
TEST(DateTest, SplitsToTheMillisecond) {
  const DateParts cases[] = {
      {2026, 12, 31, 23, 59, 59, 700}, {2026, 12, 31, 23, 59, 59, 999},
      {2001, 3, 7, 14, 5, 9, 500},     {1899, 12, 29, 6, 0, 0, 1},
      {100, 1, 1, 0, 0, 0, 999},       {9999, 12, 31, 23, 59, 59, 999},
  };
  for (const DateParts& c : cases) {
    const std::optional<Date> made = MakeDate(c);
    ASSERT_TRUE(made);
    const std::optional<DateParts> split = SplitDate(*made, DatePrecision::kMillisecond);
    ASSERT_TRUE(split);
    EXPECT_TRUE(SameParts(*split, c) && split->millisecond == c.millisecond)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second << "." << c.millisecond << " split as " << split->hour << ":" << split->minute
        << ":" << split->second << "." << split->millisecond;
    // The parts equal those of `c`, so MakeDate repeats the same arithmetic and the Doubles must
    // match to the last bit.
    EXPECT_EQ(MakeDate(*split)->days, made->days);
  }
  // Within half a millisecond of midnight, the next day begins.
  const std::optional<DateParts> next =
      SplitDate(Date{36957.0 + 86399.9996 / 86400}, DatePrecision::kMillisecond);
  ASSERT_TRUE(next);
  EXPECT_TRUE(SameParts(*next, {2001, 3, 8}));
  EXPECT_EQ(next->millisecond, 0);
}

TEST(DateTest, RoundDateIsSplitThenMade) {
  // Noise below a millisecond, half a millisecond, times before day 0 (and
  // the negative zero of -0.5), the carry into the next day, and both ends.
  const double days[] = {46013.5,
                         36957.0 + 86399.9996 / 86400,
                         36957.0 + 0.5004 / 86400000,
                         2001.123456789,
                         -0.5,
                         -1.25,
                         -1.99999999999,
                         -657434.75,
                         -657434.0,
                         2958465.0 + 86399.9999 / 86400,
                         2958465.999999999,
                         -657435.0,
                         2958466.0,
                         std::nan("")};
  for (DatePrecision precision : {DatePrecision::kSecond, DatePrecision::kMillisecond}) {
    for (double d : days) {
      const std::optional<DateParts> split = SplitDate(Date{d}, precision);
      const std::optional<Date> rounded = RoundDate(Date{d}, precision);
      // The last three values lie outside the range or are NaN, so both functions must refuse them
      // alike.
      ASSERT_EQ(rounded.has_value(), split.has_value()) << d;
      if (split) {
        // For -0.5 both sides give +0.5: truncation leaves day 0, which is not negative, so the
        // half day is added.
        EXPECT_EQ(rounded->days, MakeDate(*split)->days) << d;
      }
    }
  }
}

TEST(DateTest, RefusesFieldsAndValuesOutOfRange) {
  // Each entry has one field out of range, so a refusal can be traced to that field's check.
  const DateParts bad[] = {
      {99, 12, 31},           {10000, 1, 1},          {2001, 0, 1},
      {2001, 13, 1},          {2001, 2, 29},          {1900, 2, 29},
      {2001, 4, 31},          {2001, 1, 0},           {2001, 1, 1, 24, 0, 0},
      {2001, 1, 1, 0, 60, 0}, {2001, 1, 1, 0, 0, 60}, {2001, 1, 1, 0, 0, 0, 1000},
      {2001, 1, 1, -1, 0, 0},
  };
  for (const DateParts& p : bad)
    EXPECT_FALSE(MakeDate(p)) << p.year << "-" << p.month << "-" << p.day;
  // The first two are the nearest whole days outside the range; -657434.75 and 2958465.99 still
  // belong to its end days. The huge values must be refused before the conversion to an integer,
  // which is undefined for them.
  const double bad_days[] = {-657435.0, 2958466.0,    1e300,
                             -1e300,    std::nan(""), std::numeric_limits<double>::infinity()};
  for (double days : bad_days) EXPECT_FALSE(SplitDate(Date{days})) << days;
}

TEST(DateTest, DatePartAndTimeOfDay) {
  EXPECT_EQ(DatePart(Date{36957.75}).days, 36957.0);
  // Truncation goes towards zero: rounding down would give -2, the day before the right one.
  EXPECT_EQ(DatePart(Date{-1.25}).days, -1.0);
  EXPECT_EQ(TimeOfDay(Date{36957.75}), 0.75);
  EXPECT_EQ(TimeOfDay(Date{-1.25}), 0.25);
  EXPECT_EQ(TimeOfDay(Date{0.0}), 0.0);
}

TEST(DateTest, LocalUtcOffsetFollowsTheZoneRules) {
  // A POSIX zone string counts hours west of UTC, so EST5 is five hours behind and -5:30 is ahead,
  // the opposite sign of the expected offset.
  const struct {
    const char* zone;
    DateParts local;
    int offset;
  } cases[] = {
      {"UTC0", {2001, 7, 1, 12, 0, 0}, 0},
      {"EST5EDT,M3.2.0,M11.1.0", {2001, 1, 15, 12, 0, 0}, -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", {2001, 7, 15, 12, 0, 0}, -4 * 3600},
      {"<+0530>-5:30", {1850, 1, 1, 0, 0, 0}, 5 * 3600 + 30 * 60},
      {"<+011520>-1:15:20", {2001, 1, 1, 0, 0, 0}, 3600 + 15 * 60 + 20},
  };
  for (const auto& c : cases) {
    testing::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(LocalUtcOffset(c.local), c.offset) << c.zone << " " << c.local.year;
  }
}

// Local times in and around changes of offset (a gap, an overlap, a whole
// day skipped) get the offset mktime gives them, every 20 minutes for three
// days either side.
TEST(DateTest, LocalUtcOffsetNearAChangeIsMktimes) {
  const struct {
    const char* zone;
    DateParts change;
  } cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", {2001, 3, 11, 2, 0, 0}},
      {"EST5EDT,M3.2.0,M11.1.0", {2001, 11, 4, 1, 0, 0}},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", {2001, 10, 7, 2, 0, 0}},
      {"Pacific/Apia", {2011, 12, 30, 0, 0, 0}},  // where tzdata is installed
  };
  for (const auto& c : cases) {
    testing::ScopedTimeZone zone(c.zone);
    // Three days reach beyond the two-day margin of LocalUtcOffset, so the sweep crosses both its
    // quick path and its mktime path. Steps of 20 minutes also land inside the half-hour gap of
    // the third zone.
    for (int minutes = -3 * 24 * 60; minutes <= 3 * 24 * 60; minutes += 20) {
      std::tm t{};
      t.tm_year = c.change.year - 1900;
      t.tm_mon = c.change.month - 1;
      t.tm_mday = c.change.day;
      t.tm_hour = c.change.hour;
      // Negative or several thousand minutes; timegm carries them into the other fields, so -20
      // from 02:00 becomes 01:40.
      t.tm_min = minutes;
      t.tm_isdst = 0;
      timegm(&t);  // normalised, without a zone
      DateParts local{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, 0};
      // A separate copy, because mktime may move the fields of a time in a gap, while `local` must
      // keep the time as asked.
      std::tm asked{};
      asked.tm_year = t.tm_year;
      asked.tm_mon = t.tm_mon;
      asked.tm_mday = t.tm_mday;
      asked.tm_hour = t.tm_hour;
      asked.tm_min = t.tm_min;
      // Leaves the choice of daylight saving to mktime, as LocalUtcOffset does; another value
      // could pick the other offset in an overlap.
      asked.tm_isdst = -1;
      std::mktime(&asked);
      EXPECT_EQ(LocalUtcOffset(local), static_cast<int>(asked.tm_gmtoff))
          << c.zone << " " << local.year << "-" << local.month << "-" << local.day << " "
          << local.hour << ":" << local.minute;
    }
  }
}

}  // namespace
}  // namespace automation
