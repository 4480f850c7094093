// Loading component libraries and creating objects from what the registry
// names.
#include <dlfcn.h>

#include <map>
#include <mutex>

#include "automation/hosting/Registry.h"
#include "automation/hosting/internal/RegistryState.h"
#include "automation/values/Unicode.h"

namespace automation {

using internal::AbsolutePath;
using internal::CachedClass;
using internal::EqualsIgnoreCase;
using internal::FindCached;
using internal::RegistryState;
using internal::State;

namespace {

// Reads nothing a library describes before its metadata revision is this
// program's; a library of another revision is closed again.
void CheckMetadataRevision(void* handle, const std::string& path, std::u16string_view for_what) {
  // A library without this export counts as revision 0 and is refused like one of another
  // revision; the null pointer later chooses the message.
  auto get_metadata =
      reinterpret_cast<const LibraryMetadata* (*)()>(::dlsym(handle, "DllGetLibraryMetadata"));
  const uint32_t revision = get_metadata != nullptr ? get_metadata()->revision : 0;
  if (revision == kMetadataRevision) return;
  ::dlclose(handle);
  std::u16string why = get_metadata == nullptr
                           ? u"' has no DllGetLibraryMetadata"
                           : u"' describes its classes in metadata revision " +
                                 FromUtf8(std::to_string(revision)) +
                                 u", and this program reads revision " +
                                 FromUtf8(std::to_string(kMetadataRevision)) +
                                 u": rebuild the library against this automation library";
  throw Error(kCannotCreateObject, u"Cannot create object '" + std::u16string(for_what) +
                                       u"': library '" + FromUtf8(path) + why);
}

// Loads each path at most once and keeps the handle in the map for good. The mutex is held across
// the look-up and dlopen, so two threads asking for the same path cannot both load it. A failure
// is not remembered: the next call tries again.
void* LoadLibrary(const std::string& path, std::u16string_view for_what) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(path);
  if (it != loaded.end()) return it->second;
  // Drops an error left by an earlier dl call, so that the text read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
  // later call. RTLD_LOCAL keeps the exports, which have the same names in each component library,
  // from resolving one another's symbols.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw Error(kCannotCreateObject, u"Cannot create object '" + std::u16string(for_what) +
                                         u"': library '" + FromUtf8(path) + u"' failed to load: " +
                                         FromUtf8(why ? why : "unknown error"));
  }
  // This must come before the handle is stored: on refusal it closes the handle and throws, so the
  // map never holds a closed one.
  CheckMetadataRevision(handle, path, for_what);
  loaded.emplace(path, handle);
  return handle;
}

void* Export(void* handle, const char* name, const std::string& path,
             std::u16string_view for_what) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    throw Error(kCannotCreateObject, u"Cannot create object '" + std::u16string(for_what) +
                                         u"': library '" + FromUtf8(path) + u"' has no " +
                                         FromUtf8(name));
  }
  return symbol;
}

}  // namespace

// Works in two locked steps with the loading between them: the first finds the entry and perhaps a
// factory kept from before, the second stores a newly found factory. With a known factory the
// library is not touched until create runs.
ObjectRef CreateObject(std::u16string_view progid_or_clsid) {
  RegistryState& state = State();
  const ClassInfo* factory = nullptr;
  ClassRegistration reg;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    const CachedClass* entry = FindCached(state, progid_or_clsid);
    if (entry == nullptr) {
      throw Error(kCannotCreateObject, u"Cannot create object '" + std::u16string(progid_or_clsid) +
                                           u"': it is not registered in '" +
                                           FromUtf8(state.Path()) + u"'");
    }
    factory = entry->factory;
    // Copied because the entry lives in state.classes, which another thread's refresh may clear as
    // soon as the lock is released.
    if (factory == nullptr) reg = entry->registration;
  }
  if (factory == nullptr) {
    // Loading runs the library's static initialisers: outside the lock.
    void* handle = LoadLibrary(reg.library_path, progid_or_clsid);
    using GetClassObjectFn = int32_t (*)(const char*, const ClassInfo**);
    auto get_class_object = reinterpret_cast<GetClassObjectFn>(
        Export(handle, "DllGetClassObject", reg.library_path, progid_or_clsid));
    if (get_class_object(reg.clsid.c_str(), &factory) != kOk || factory == nullptr ||
        !factory->create) {
      throw Error(kCannotCreateObject, u"Cannot create object '" + std::u16string(progid_or_clsid) +
                                           u"': library '" + FromUtf8(reg.library_path) +
                                           u"' does not provide class " + FromUtf8(reg.clsid));
    }
    // The list may have been rebuilt since the first step, so the entry is searched for again by
    // path and class identifier. The factories map survives a rebuild, and Refresh fills new
    // entries from it.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.factories[{reg.library_path, reg.clsid}] = factory;
    for (CachedClass& entry : state.classes) {
      if (entry.registration.library_path == reg.library_path &&
          entry.registration.clsid == reg.clsid) {
        entry.factory = factory;
      }
    }
  }
  // Runs without the registry lock, so a component may itself look up or create other objects
  // while it is being created.
  ObjectRef object = factory->create();
  if (!object) {
    throw Error(kCannotCreateObject,
                u"Cannot create object '" + std::u16string(progid_or_clsid) + u"'");
  }
  return object;
}

// The reference points into the library's own data. It stays valid because an accepted library is
// never closed.
const LibraryInfo& LoadLibraryInfo(const std::string& library_path) {
  const std::string path = AbsolutePath(library_path);
  const std::u16string what = FromUtf8(path);
  void* handle = LoadLibrary(path, what);
  auto get_metadata = reinterpret_cast<const LibraryMetadata* (*)()>(
      Export(handle, "DllGetLibraryMetadata", path, what));
  return *get_metadata()->library;
}

namespace {

// The path doubles as the name of what was asked for, so a load error quotes it in both places.
// The export runs on this thread, which is why its error text can be fetched right after it
// returns.
void CallRegistrationExport(const std::string& library_path, const char* name) {
  const std::string path = AbsolutePath(library_path);
  const std::u16string what = FromUtf8(path);
  void* handle = LoadLibrary(path, what);
  auto fn = reinterpret_cast<int32_t (*)()>(Export(handle, name, path, what));
  if (fn() != kOk) {
    throw Error(kRegistrationFailed, FromUtf8(std::string(name) + " of '" + path +
                                              "' failed: " + LastRegistrationError()));
  }
}

}  // namespace

void RegisterLibraryFile(const std::string& library_path) {
  CallRegistrationExport(library_path, "DllRegisterServer");
}

void UnregisterLibraryFile(const std::string& library_path) {
  CallRegistrationExport(library_path, "DllUnregisterServer");
}

// Asking loads the library if it is not loaded yet, and nothing is unloaded whatever the answer. A
// result other than kOk counts as no.
bool LibraryCanUnload(const std::string& library_path) {
  const std::string path = AbsolutePath(library_path);
  const std::u16string what = FromUtf8(path);
  void* handle = LoadLibrary(path, what);
  auto can_unload = reinterpret_cast<int32_t (*)()>(Export(handle, "DllCanUnloadNow", path, what));
  return can_unload() == kOk;
}

}  // namespace automation
