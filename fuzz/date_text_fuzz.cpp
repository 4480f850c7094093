// Date recognition and the plain text form of Dates. Invariants: a text read
// as a date shows as text without failing, a Date that splits into parts has
// fields in range, and its plain text form reads back as the same Date.
#include <cmath>

#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/values/Date.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "fuzz/FuzzInput.h"

using automation::Variant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::MaybeSwitchLocale(in);
  // Mostly within the Date range (years 100 to 9999), where a Date has a text.
  double days = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(-657434.0, 2958465.99)
                                 : in.ConsumeFloatingPoint<double>();
  std::u16string text = fuzzing::Typed(in.ConsumeRemainingBytesAsString());
  try {
    if (auto date = automation::ParseDate(text)) automation::ToString(Variant(*date));
  } catch (const automation::Error&) {
  }
  if (auto parts = automation::SplitDate(automation::Date{days})) {
    if (parts->month < 1 || parts->month > 12 || parts->day < 1 || parts->day > 31 ||
        parts->hour < 0 || parts->hour > 23 || parts->minute < 0 || parts->minute > 59 ||
        parts->second < 0 || parts->second > 59 || parts->millisecond < 0 ||
        parts->millisecond > 999) {
      fuzzing::Broken("SplitDate gave a field out of range");
    }
    // The plain text form reads back as the same Date, to the second it
    // shows.
    std::u16string shown;
    try {
      shown = automation::ToString(Variant(automation::Date{days}));
    } catch (const automation::Error&) {
      return 0;
    }
    automation::DateParts whole = *parts;
    whole.millisecond = 0;
    const std::optional<automation::Date> expected = automation::MakeDate(whole);
    const std::optional<automation::Date> again = automation::ParseDate(shown);
    if (expected && (!again || std::abs(again->days - expected->days) > 1e-7)) {
      fuzzing::Broken("the Date " + std::to_string(days) + " shows as \"" +
                      automation::ToUtf8(shown) + "\", which reads back as " +
                      (again ? std::to_string(again->days) : std::string("no date")));
    }
  }
  return 0;
}
