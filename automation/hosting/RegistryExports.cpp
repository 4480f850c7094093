// What a library's exports (DllRegisterServer, DllUnregisterServer,
// DllGetClassObject) do, on behalf of the library that calls them.
#include <dlfcn.h>

#include <functional>
#include <string>

#include "automation/hosting/Registry.h"
#include "automation/hosting/internal/RegistryState.h"
#include "automation/values/Unicode.h"

namespace automation {

using internal::AbsolutePath;
using internal::EqualsIgnoreCase;

namespace {

// One text per thread: Registering sets it and LastRegistrationError reads it, so the text must be
// asked for on the thread that made the failing call.
thread_local std::string last_registration_error;

// dladdr names the loaded file that contains the address, so the caller has to pass an address
// inside the library being registered.
std::string LibraryFileOf(const void* address_in_library) {
  Dl_info info{};
  if (::dladdr(address_in_library, &info) == 0 || info.dli_fname == nullptr) {
    throw Error(kRegistrationFailed, u"Cannot tell which file the library was loaded from");
  }
  return AbsolutePath(info.dli_fname);
}

// Turns an Error or standard exception into a status code and keeps its text. The text is cleared
// first, so after a success it is empty.
int32_t Registering(const std::function<void()>& work) {
  last_registration_error.clear();
  try {
    work();
    return kOk;
  } catch (const Error& e) {
    last_registration_error = ToUtf8(e.description());
  } catch (const std::exception& e) {
    last_registration_error = e.what();
  }
  return kRegistrationFailed;
}

}  // namespace

int32_t RegisterServer(const LibraryInfo& library, const void* address_in_library) {
  return Registering([&] { WriteRegistration(library, LibraryFileOf(address_in_library)); });
}

int32_t UnregisterServer(const LibraryInfo& library, const void*) {
  return Registering([&] { RemoveRegistration(library); });
}

// With a non-null factory pointer, each failing return leaves nullptr in it. A class without a
// create function is still found here; CreateObject tests for that itself.
int32_t GetClassObject(const LibraryInfo& library, const char* clsid, const ClassInfo** factory) {
  if (factory == nullptr) return kClassNotAvailable;
  *factory = nullptr;
  if (clsid == nullptr) return kClassNotAvailable;
  for (const ClassInfo* cls : library.classes) {
    if (EqualsIgnoreCase(cls->clsid, clsid)) {
      *factory = cls;
      return kOk;
    }
  }
  return kClassNotAvailable;
}

std::string LastRegistrationError() { return last_registration_error; }

}  // namespace automation
