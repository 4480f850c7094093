// Test helper: calls a member by name through the late-binding path, the way
// a script does. Pass automation::Variant::Ref(variable) for a by-reference
// argument. Same thread rule as the object called.
#pragma once

#include <string_view>
#include <vector>

#include "automation/hosting/Dispatch.h"

namespace kestrum::testing {

inline automation::Variant CallByName(automation::Object& object, std::u16string_view name,
                                      std::vector<automation::Variant> args = {}) {
  return automation::Invoke(object, name, automation::MemberKind::Method, args);
}

}  // namespace kestrum::testing
