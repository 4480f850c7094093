#include "automation/values/Date.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace automation {

namespace {

// Day numbers of 1 January 100 and 31 December 9999 relative to 30 December 1899.
constexpr int64_t kFirstDay = -657434;
constexpr int64_t kLastDay = 2958465;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMillisecondsPerDay = kSecondsPerDay * 1000;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kEpochOffset = -25569;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 of a Gregorian date, and back (the usual
// era-based formulas, exact for every year).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// A Date as its whole day and the milliseconds into it.
struct DayAndTime {
  int64_t day;
  int64_t ms;
};

Date DateOf(DayAndTime t) {
  const double fraction = static_cast<double>(t.ms) / kMillisecondsPerDay;
  // Before 30 December 1899 the day count is negative but the time still
  // counts forward from midnight, so it is subtracted.
  const double day = static_cast<double>(t.day);
  return Date{t.day < 0 ? day - fraction : day + fraction};
}

std::optional<DayAndTime> Rounded(Date date, DatePrecision precision) {
  if (!(date.days > static_cast<double>(kFirstDay - 1) &&
        date.days < static_cast<double>(kLastDay + 1))) {
    return std::nullopt;
  }
  int64_t day = static_cast<int64_t>(std::trunc(date.days));
  const double fraction = std::fabs(date.days - static_cast<double>(day));
  // Whole milliseconds first, so that the second is rounded from an exact
  // count and half a second goes the same way whatever the noise below it.
  int64_t ms = std::llround(fraction * kMillisecondsPerDay);
  const int64_t unit = precision == DatePrecision::kSecond ? 1000 : 1;
  ms = (ms + unit / 2) / unit * unit;
  if (ms >= kMillisecondsPerDay) {
    // The time rounded up to the next midnight.
    if (day == kLastDay) {
      ms = kMillisecondsPerDay - unit;
    } else {
      ms = 0;
      ++day;
    }
  }
  return DayAndTime{day, ms};
}

// Seconds east of UTC in force at `instant`, by the zone rules localtime_r
// applies.
std::optional<int> OffsetAt(std::time_t instant) {
  std::tm t{};
  if (localtime_r(&instant, &t) == nullptr) return std::nullopt;
  return static_cast<int>(t.tm_gmtoff);
}

}  // namespace

std::optional<Date> MakeDate(const DateParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
    return std::nullopt;
  }
  const int64_t day = DaysFromCivil(p.year, p.month, p.day) - kEpochOffset;
  const int64_t ms = ((p.hour * 60 + p.minute) * 60 + p.second) * int64_t{1000} + p.millisecond;
  return DateOf({day, ms});
}

std::optional<DateParts> SplitDate(Date date, DatePrecision precision) {
  const std::optional<DayAndTime> t = Rounded(date, precision);
  if (!t) return std::nullopt;
  const int64_t ms = t->ms;
  DateParts parts;
  CivilFromDays(t->day + kEpochOffset, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(ms / 3600000);
  parts.minute = static_cast<int>(ms / 60000 % 60);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.millisecond = static_cast<int>(ms % 1000);
  return parts;
}

std::optional<Date> RoundDate(Date date, DatePrecision precision) {
  const std::optional<DayAndTime> t = Rounded(date, precision);
  if (!t) return std::nullopt;
  return DateOf(*t);
}

Date DatePart(Date date) { return Date{std::trunc(date.days)}; }

std::optional<int> LocalUtcOffset(const DateParts& local) {
  // mktime rereads the zone's file on every call (a stat, some 2 µs); a
  // database parameter pays that for each Date. localtime_r does not, and
  // away from a change of offset it finds the one instant a local time
  // names. Near a change, where a local time may name no instant or two,
  // mktime decides. No offset is more than 26 hours from another, so any
  // other instant that names the local time lies within two days; and no
  // zone's rules change the offset and back within four days, so an offset
  // unchanged at both ends is unchanged between.
  const std::time_t as_utc =
      static_cast<std::time_t>(DaysFromCivil(local.year, local.month, local.day) * kSecondsPerDay +
                               (local.hour * 60 + local.minute) * 60 + local.second);
  if (const std::optional<int> guess = OffsetAt(as_utc)) {
    const std::time_t instant = as_utc - *guess;
    const std::time_t two_days = 2 * kSecondsPerDay;
    if (OffsetAt(instant) == guess && OffsetAt(instant - two_days) == guess &&
        OffsetAt(instant + two_days) == guess)
      return guess;
  }
  std::tm t{};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;
  // mktime's -1 is also a real instant; an untouched weekday tells failure.
  t.tm_wday = -1;
  std::mktime(&t);
  if (t.tm_wday < 0) return std::nullopt;
  return static_cast<int>(t.tm_gmtoff);
}

double TimeOfDay(Date date) {
  const double fraction = std::fabs(date.days - std::trunc(date.days));
  return std::isnan(fraction) ? 0.0 : fraction;
}

}  // namespace automation
