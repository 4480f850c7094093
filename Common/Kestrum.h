// The identity of the Kestrum library: its type library, the fixed
// identifiers of its three classes and their default interfaces, and its
// version record. The class tables themselves live next to each class
// (Utils.cpp, adoUtils.cpp, sqlUtils.cpp). Constants only; safe from any
// thread. The library's exports (DllRegisterServer, DllGetClassObject, …)
// are generated from KestrumLibrary().
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/hosting/Library.h"

namespace kestrum {

inline constexpr std::u16string_view kTypeLibraryName = u"Kestrum";
inline constexpr const char* kTypeLibraryId = "{A912E7C7-F3ED-402C-96EF-9F62796BC51C}";
inline constexpr automation::Version kTypeLibraryVersion{7, 0};
inline constexpr uint32_t kTypeLibraryLocale = 0x0409;

inline constexpr const char* kUtilsClassId = "{4C74ADAC-851E-4BDE-ABA6-D17EA83A7DC4}";
inline constexpr const char* kUtilsInterfaceId = "{76393499-8297-46CC-B49F-42664C6D9F79}";
inline constexpr const char* kAdoUtilsClassId = "{B921ABD2-0429-4DA8-9BD7-E5236E45302D}";
inline constexpr const char* kAdoUtilsInterfaceId = "{6426DBFD-DBF8-4090-BDCE-4F5342E17743}";
inline constexpr const char* kSqlUtilsClassId = "{29AF2B65-53FD-4E40-8107-49A76EE4C40E}";
inline constexpr const char* kSqlUtilsInterfaceId = "{E3D3BD59-8CC8-42F0-AA30-D9DDD78554F8}";

// The library's description: the type library, its version record (1.0.0.15,
// "1.00.0015", from the build) and the three creatable classes.
const automation::LibraryInfo& KestrumLibrary();

}  // namespace kestrum
