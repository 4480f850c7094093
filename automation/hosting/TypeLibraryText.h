// The text a type library shows of its members, as a script author reads it:
// type names and member signatures. The type-library dump, the Python
// client's member help and CheckMemberTable's messages use it.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "automation/hosting/MemberTable.h"
#include "automation/values/Variant.h"

namespace automation {

// "Long", "String", "Recordset", … as the dump and messages show a type.
std::u16string TypeDisplayName(VarType type, std::u16string_view type_name = {});

// A member's signature as a script author reads it:
//   Function Execute(SQL As String, [UseCursors As Boolean = False]) As Recordset
//   Property Get AuctionTypeName([LongName As Boolean = True]) As String
//   Sub Swap(ByRef A As String, ByRef B As Variant)
std::u16string MemberSignature(const MemberInfo& member);

}  // namespace automation
