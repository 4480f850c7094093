/*
 * Reads recordsets purely by member name: AtEnd tests for the end, FieldValue fetches one value
 * through the Fields collection, and FieldNames walks that collection by position.
 */
#include "tools/auction/Recordsets.h"

#include "automation/conversion/Convert.h"

namespace auction_tool {

bool AtEnd(const LateBound& recordset) { return automation::ToBoolean(recordset.Get(u"EOF")); }

automation::Variant FieldValue(const LateBound& recordset, std::u16string_view name) {
  return recordset.GetObject(u"Fields").GetObject(u"Item", std::u16string(name)).Get(u"Value");
}

std::vector<std::u16string> FieldNames(const LateBound& recordset) {
  const LateBound fields = recordset.GetObject(u"Fields");
  const int32_t count = automation::ToLong(fields.Get(u"Count"));
  std::vector<std::u16string> names;
  // Positions run from 0 to Count - 1; a count of zero gives an empty list.
  for (int32_t i = 0; i < count; ++i) {
    names.push_back(automation::ToString(fields.GetObject(u"Item", i).Get(u"Name")));
  }
  return names;
}

}  // namespace auction_tool
