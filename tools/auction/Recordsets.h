// How the auction tool walks the recordsets the components hand back: by
// member name through automation::LateBound, as a script does. Used on the
// thread that created the recordset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/hosting/LateBound.h"
#include "automation/values/Variant.h"

namespace auction_tool {

using automation::LateBound;

bool AtEnd(const LateBound& recordset);  // EOF
// rs.Fields(name).Value
automation::Variant FieldValue(const LateBound& recordset, std::u16string_view name);
// The names of the recordset's fields, in order.
std::vector<std::u16string> FieldNames(const LateBound& recordset);

}  // namespace auction_tool
