// The seam through which conversions read the value an object stands for
// (its default member). Member tables belong to the hosting layer, above the
// conversions, so hosting installs the reader when libautomation loads
// (hosting/Dispatch.cpp); until then every object is a type mismatch.
#pragma once

#include "automation/values/Variant.h"

namespace automation::internal {

using DefaultValueReader = Variant (*)(Object& object);
// Called once, during libautomation's static initialisation.
void SetDefaultValueReader(DefaultValueReader reader);

}  // namespace automation::internal
