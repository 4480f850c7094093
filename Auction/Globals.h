// Vendaro's module-level helpers and its library description (type library
// Vendaro 4.0, its classes and version record), from which the library's
// exports are generated. The helpers read the installed clock; all are safe
// from any thread, and a recordset is used on its own thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "automation/hosting/Library.h"
#include "automation/values/Date.h"
#include "automation/values/Variant.h"

namespace vendaro {

// The time left until `Closes` as text ("1 day, 2 hrs, 5 mins"; "-5 mins"
// once it has passed), counted in minute boundaries from now.
std::u16string FormatTimeToClose(automation::Date Closes);
// True when the recordset's BOF and EOF are both True (BOF read first). Raises
// kObjectRequired (424) when `recordset` holds no recordset, and the data
// layer's error for a closed one.
bool IsEmptyRecordset(automation::Variant& recordset);

// The number of boundaries of `unit_seconds` seconds crossed from `from` to
// `to` (negative when `to` is earlier), each date taken to the nearest second
// as the automation date routines take it. nullopt when either date is not a
// finite date.
std::optional<int64_t> BoundariesBetween(automation::Date from, automation::Date to,
                                         int64_t unit_seconds);

// `date` plus `days` calendar days at the same time of day, across 30
// December 1899 too (where a Date's fraction keeps counting forward).
automation::Date AddDays(automation::Date date, int days);

const automation::LibraryInfo& VendaroLibrary();

}  // namespace vendaro
