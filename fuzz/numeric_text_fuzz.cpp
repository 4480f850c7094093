// Numeric text and the conversions of a text to every automation type, under
// the locales the platform supports. Invariants: a text read as a Currency, a
// Decimal or a whole number reads back the same from its text form; every
// failure is an automation Error.
#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/values/Error.h"
#include "fuzz/FuzzInput.h"

using automation::Variant;

// Builds one text from the fuzzer's bytes and sends it through each parser, then through the
// conversions of a string Variant. Each step catches only automation::Error, so a refusal moves on
// to the next step, while another exception type escapes and ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Drawn before the text, because the Typed branch below uses up all the remaining input.
  fuzzing::MaybeSwitchLocale(in);
  std::u16string text = in.ConsumeBool() ? fuzzing::Units(in, 64)
                                         : fuzzing::Typed(in.ConsumeRemainingBytesAsString());
  try {
    automation::ParseNumber(text);
  } catch (const automation::Error&) {
  }
  try {
    // An empty result means the text is no Currency, so there is nothing to read back.
    if (auto c = automation::ParseCurrency(text)) {
      std::u16string shown = automation::ToString(Variant(*c));
      auto again = automation::ParseCurrency(shown);
      // Values are compared, not spellings, so the shown text may differ from the input.
      if (!again || *again != *c) fuzzing::Broken("Currency does not read back its text form");
    }
  } catch (const automation::Error&) {
  }
  try {
    if (auto d = automation::ParseDecimal(text)) {
      std::u16string shown = automation::ToString(Variant(*d));
      auto again = automation::ParseDecimal(shown);
      if (!again || *again != *d) fuzzing::Broken("Decimal does not read back its text form");
    }
  } catch (const automation::Error&) {
  }
  try {
    if (auto n = automation::ParseWholeNumber(text)) {
      std::u16string shown = automation::ToString(Variant(*n));
      // Reads back through the Variant conversion instead of ParseWholeNumber, so the two must
      // agree.
      if (automation::ToLongLong(Variant(shown)) != *n) {
        fuzzing::Broken("LongLong does not read back its text form");
      }
    }
  } catch (const automation::Error&) {
  }
  try {
    automation::LeadingNumber(text);
  } catch (const automation::Error&) {
  }
  // These two stand outside any try: even an automation Error from them ends the run.
  automation::IsNumeric(Variant(text));
  automation::IsDate(Variant(text));
  const Variant v(text);
  // The unary plus turns each lambda into a plain function pointer; without it the list's elements
  // would have different types and the loop would not compile.
  for (auto convert : {+[](const Variant& x) { automation::ToInteger(x); },
                       +[](const Variant& x) { automation::ToLong(x); },
                       +[](const Variant& x) { automation::ToByte(x); },
                       +[](const Variant& x) { automation::ToSingle(x); },
                       +[](const Variant& x) { automation::ToDouble(x); },
                       +[](const Variant& x) { automation::ToCurrency(x); },
                       +[](const Variant& x) { automation::ToDecimal(x); },
                       +[](const Variant& x) { automation::ToLongLong(x); },
                       +[](const Variant& x) { automation::ToDate(x); },
                       +[](const Variant& x) { automation::ToBoolean(x); }}) {
    // Inside the loop, so one refused conversion does not skip the rest.
    try {
      convert(v);
    } catch (const automation::Error&) {
    }
  }
  return 0;
}
