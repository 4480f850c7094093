// Vendaro's module-level helpers and its library description (type library
// Vendaro 4.0, its classes and version record), from which the library's
// exports are generated. Pure functions; safe from any thread.
#pragma once

#include <string>

#include "automation/Date.h"
#include "automation/Library.h"
#include "automation/Variant.h"

namespace vendaro {

// The time left until `Closes` as text ("1 day, 2 hrs, 5 mins").
std::u16string FormatTimeToClose(automation::Date Closes);
// True when the recordset's BOF and EOF are both True.
bool IsEmptyRecordset(automation::Variant& recordset);

const automation::LibraryInfo& VendaroLibrary();

}  // namespace vendaro
