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
// Hour, minute and second are rounded to the nearest second, like the
// automation date routines do (23:59:59.6 is midnight of the next day);
// millisecond is kept separately as the exact time's milliseconds past its
// whole second, not to be added to the rounded time. Fails (nullopt) for NaN
// and values outside the Date range.
std::optional<DateParts> SplitDate(Date date);

// Whole-day part of a Date (towards 30 December 1899) and the time of day as a
// fraction in [0, 1).
Date DatePart(Date date);
double TimeOfDay(Date date);

}  // namespace automation
