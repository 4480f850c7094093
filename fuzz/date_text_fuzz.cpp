// Date recognition and the plain text form of Dates. Invariants: a text read
// as a date shows as text without failing, and a Date that splits into parts
// has fields in range.
#include "automation/Convert.h"
#include "automation/Date.h"
#include "automation/Error.h"
#include "automation/Locale.h"
#include "fuzz/FuzzInput.h"

using automation::Variant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::MaybeSwitchLocale(in);
  double days = in.ConsumeFloatingPoint<double>();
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
    try {
      automation::ToString(Variant(automation::Date{days}));
    } catch (const automation::Error&) {
    }
  }
  return 0;
}
