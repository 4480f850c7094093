// Test helper: a Date from its calendar fields, for readable expectations.
// Pure function; safe from any thread.
#pragma once

#include "automation/values/Date.h"

namespace automation::testing {

// Fails the calling test (by throwing) when the fields are not a valid date.
inline Date At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  DateParts parts;
  parts.year = year, parts.month = month, parts.day = day;
  parts.hour = hour, parts.minute = minute, parts.second = second;
  return MakeDate(parts).value();
}

}  // namespace automation::testing
