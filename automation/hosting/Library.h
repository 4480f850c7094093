// A component library's description and its four exports.
//
// A library (libvendaro, libkestrum, …) describes itself once, declaratively:
// its type library (name, identifier, version, locale), its version record
// and its classes, each with the member tables of automation/hosting/MemberTable.h:
//
//   const automation::LibraryInfo& KestrumLibrary() {
//     static const automation::LibraryInfo kLibrary{
//         u"Kestrum", "{…libid…}", {7, 0}, 0x0409, AUTOMATION_COMPONENT_VERSION,
//         {&Utils::Class(), &adoUtils::Class(), &sqlUtils::Class()}};
//     return kLibrary;
//   }
//   AUTOMATION_LIBRARY_EXPORTS(KestrumLibrary)
//
// and builds with add_automation_component() (automation/hosting/Component.cmake),
// which sets the shared-library version and AUTOMATION_COMPONENT_VERSION from
// one VERSION argument and registers the library when it is built. The macro
// defines, with C linkage, DllRegisterServer, DllUnregisterServer,
// DllGetClassObject and DllCanUnloadNow, plus DllGetLibraryMetadata, through
// which hosts check the metadata revision and tools read the description.
// Nothing else is written per library.
//
// Results are the status codes of automation/values/Error.h: kOk, kFalse
// (DllCanUnloadNow: objects still alive), kClassNotAvailable,
// kRegistrationFailed (the reason is in LastRegistrationError()). Every
// export may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Object.h"
#include "automation/values/Error.h"
// The tools that read a library's description print it in this text.
#include "automation/hosting/TypeLibraryText.h"

namespace automation {

// The library's version resource: file and product version, and its text.
struct VersionRecord {
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
  std::u16string text;  // "1.01.0009"
};

struct LibraryInfo {
  std::u16string name;  // type library name, also the programmatic identifier prefix
  std::string libid;    // fixed globally unique identifier of the type library
  Version version;      // type library version
  uint32_t lcid = 0x0409;
  VersionRecord version_record;
  std::vector<const ClassInfo*> classes;
};

// The revision of what crosses dlopen between a host and a library: the
// layout and meaning of LibraryInfo and of the member tables it holds.
// Raised with every change to them, so that a host refuses a library built
// against another revision instead of misreading it.
inline constexpr uint32_t kMetadataRevision = 1;

// What DllGetLibraryMetadata hands over. Its layout never changes: the
// revision comes first, read before anything the library describes.
struct LibraryMetadata {
  uint32_t revision;
  const LibraryInfo* library;
};

// The implementations behind the exports; `address_in_library` is any
// address inside the library, from which its file is found.
int32_t RegisterServer(const LibraryInfo& library, const void* address_in_library);
int32_t UnregisterServer(const LibraryInfo& library, const void* address_in_library);
int32_t GetClassObject(const LibraryInfo& library, const char* clsid, const ClassInfo** factory);
// Why the last registration on this thread failed ("" when it did not).
std::string LastRegistrationError();

}  // namespace automation

// The version record given to add_automation_component(VERSION … VERSION_TEXT …).
#define AUTOMATION_COMPONENT_VERSION                                                \
  (::automation::VersionRecord{COMPONENT_VERSION_MAJOR, COMPONENT_VERSION_MINOR,    \
                               COMPONENT_VERSION_BUILD, COMPONENT_VERSION_REVISION, \
                               u"" COMPONENT_VERSION_TEXT})

#define AUTOMATION_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the library's exports from `library_function`, a function
// returning its const LibraryInfo&.
#define AUTOMATION_LIBRARY_EXPORTS(library_function)                                            \
  AUTOMATION_EXPORT int32_t DllRegisterServer() {                                               \
    return ::automation::RegisterServer(library_function(),                                     \
                                        reinterpret_cast<const void*>(&DllRegisterServer));     \
  }                                                                                             \
  AUTOMATION_EXPORT int32_t DllUnregisterServer() {                                             \
    return ::automation::UnregisterServer(library_function(),                                   \
                                          reinterpret_cast<const void*>(&DllUnregisterServer)); \
  }                                                                                             \
  AUTOMATION_EXPORT int32_t DllGetClassObject(const char* clsid,                                \
                                              const ::automation::ClassInfo** factory) {        \
    return ::automation::GetClassObject(library_function(), clsid, factory);                    \
  }                                                                                             \
  AUTOMATION_EXPORT int32_t DllCanUnloadNow() {                                                 \
    return ::automation::LiveObjects() == 0 ? ::automation::kOk : ::automation::kFalse;         \
  }                                                                                             \
  AUTOMATION_EXPORT const ::automation::LibraryMetadata* DllGetLibraryMetadata() {              \
    static const ::automation::LibraryMetadata kMetadata{::automation::kMetadataRevision,       \
                                                         &library_function()};                  \
    return &kMetadata;                                                                          \
  }
