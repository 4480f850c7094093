// Date is the automation date: a Double counting days since 30 December 1899,
// the fraction being the time of day, in local time. For dates before that
// day the fraction still counts forward from midnight (-1.25 is 29 December
// 1899, 06:00). A plain value type, safe to copy between threads.
#pragma once

#include <compare>
#include <optional>

namespace automation {

struct Date {
  double days = 0.0;
  constexpr auto operator<=>(const Date&) const = default;
};

struct DateParts {
  int year = 1899, month = 12, day = 30;  // Gregorian calendar, year 100..9999
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
};

// Fails (nullopt) for fields out of range or a year outside 100..9999.
std::optional<Date> MakeDate(const DateParts& parts);

// How finely SplitDate reads the time of day. The time is first rounded to the
// nearest millisecond, which absorbs the binary noise of a Double (a time
// made from whole milliseconds always splits back into them). For kSecond it
// is then rounded to the nearest second, a time exactly half a second past
// the second always going up to the next one, like the automation date
// routines (23:59:59.5 is midnight of the next day), and millisecond is 0.
// For kMillisecond the parts are the time to the millisecond, nothing rounded
// further: what writes a time for an engine or a file needs.
enum class DatePrecision { kSecond, kMillisecond };

// MakeDate(parts) gives the rounded time back, except that the end of
// 31 December 9999 stays on that day rather than rounding into a year that
// does not exist. Fails (nullopt) for NaN and values outside the Date range.
std::optional<DateParts> SplitDate(Date date, DatePrecision precision = DatePrecision::kSecond);

// MakeDate(*SplitDate(date, precision)) without the calendar parts in
// between; fails as SplitDate does.
std::optional<Date> RoundDate(Date date, DatePrecision precision);

// Whole-day part of a Date (towards 30 December 1899) and the time of day as a
// fraction in [0, 1).
Date DatePart(Date date);
double TimeOfDay(Date date);

// Seconds east of UTC that the process's time zone has in force at a local
// time (daylight saving decided by the zone's rules). Fails (nullopt) where
// the zone's rules do not reach that time.
std::optional<int> LocalUtcOffset(const DateParts& local);

}  // namespace automation
