/*
 * Reaches components by name alone: an object is created from a programmatic identifier or taken
 * out of a Variant, and member access on it funnels through Invoke, which refuses an empty
 * reference. The recordset helpers below are chains of such calls, so a step that yields no object
 * stops the chain with an error.
 */
#include "tools/auction/LateBound.h"

#include "automation/Convert.h"
#include "automation/Error.h"
#include "automation/Registry.h"

namespace auction_tool {

LateBound LateBound::Create(std::u16string_view progid) {
  return LateBound(automation::CreateObject(progid));
}

LateBound LateBound::From(const automation::Variant& value) {
  // A null pointer here means the value is no object at all; an object value that is Nothing
  // passes and fails only when used.
  const automation::ObjectRef* object = value.object();
  if (object == nullptr) throw automation::Error(automation::kTypeMismatch);
  return LateBound(*object);
}

automation::Variant LateBound::Invoke(std::u16string_view name, automation::MemberKind kind,
                                      std::span<automation::Variant> args) const {
  if (!object_) {
    throw automation::Error(automation::kObjectRequired,
                            u"Object required to reach '" + std::u16string(name) + u"'");
  }
  return automation::Invoke(*object_, name, kind, args);
}

bool AtEnd(const LateBound& recordset) { return automation::ToBoolean(recordset.Get(u"EOF")); }

automation::Variant FieldValue(const LateBound& recordset, std::u16string_view name) {
  return recordset.GetObject(u"Fields").GetObject(u"Item", std::u16string(name)).Get(u"Value");
}

std::vector<std::u16string> FieldNames(const LateBound& recordset) {
  const LateBound fields = recordset.GetObject(u"Fields");
  const int32_t count = automation::ToLong(fields.Get(u"Count"));
  std::vector<std::u16string> names;
  // Item takes the zero-based position here, not a name.
  for (int32_t i = 0; i < count; ++i) {
    names.push_back(automation::ToString(fields.GetObject(u"Item", i).Get(u"Name")));
  }
  return names;
}

}  // namespace auction_tool
