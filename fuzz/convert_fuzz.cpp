// Every conversion between automation values: ChangeType to each type and
// Compare of two values. Invariant: every failure is an automation Error.
#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"
#include "automation/values/Error.h"
#include "fuzz/FuzzInput.h"

using automation::Variant;
using automation::VarType;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::MaybeSwitchLocale(in);
  Variant a = fuzzing::AnyValue(in);
  Variant b = fuzzing::AnyValue(in);
  for (VarType target :
       {VarType::Empty, VarType::Null, VarType::Integer, VarType::Long, VarType::Single,
        VarType::Double, VarType::Currency, VarType::Date, VarType::String, VarType::Boolean,
        VarType::Variant, VarType::Byte, VarType::Object, VarType::Error}) {
    try {
      automation::ChangeType(a, target);
    } catch (const automation::Error&) {
    }
  }
  try {
    automation::Compare(a, b, in.ConsumeBool());
  } catch (const automation::Error&) {
  }
  return 0;
}
