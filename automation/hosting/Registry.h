// The component registry and CreateObject.
//
// The registry is a plain text file, one entry a line, fields separated by a
// tab:
//   class    {clsid}  ProgID            ThreadingModel  /path/to/library.so
//   typelib  {libid}  LibraryName       4.0             /path/to/library.so
// Lines starting with '#', blank lines and lines of other kinds are kept as
// they are. Registering a library adds or replaces its lines (new ones at the
// end); unregistering removes exactly them, so registering and then
// unregistering leaves the file byte for byte as it was. Writers hold an
// exclusive lock on the file, readers a shared one.
//
// Which file: RegistryPath(), the file SetRegistryPath() chose, else the
// default. A libautomation loaded from the build's library folder reads the
// build's registry (AUTOMATION_DEFAULT_REGISTRY, build/registry.txt, so that
// what the build registers is found); an installed copy reads the registry
// installed with it (AUTOMATION_INSTALLED_REGISTRY, relative to its own
// folder unless absolute: lib/automation/registry.txt). Nothing here reads
// environment variables.
//
// What was read is kept: the file is read again only when it is another file,
// when the file read (watched through a descriptor kept open) has changed its
// size, modification or change time or has been replaced or removed, after a
// registration through this process, and for two seconds after it last
// changed (a rewrite within one tick of the file clock can leave the times as
// they were). A file moved away changes its change time, so the file then at
// the path is read. CreateObject loads the registered library once per
// process (libraries stay loaded) and keeps the class factory its
// DllGetClassObject gives. Safe to call from any thread; the object belongs
// to the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/hosting/Dispatch.h"
#include "automation/hosting/Library.h"

namespace automation {

std::string RegistryPath();
// An empty path restores the default.
void SetRegistryPath(std::string path);

struct ClassRegistration {
  std::string clsid;
  std::string progid;
  std::string threading_model;
  std::string library_path;
};

struct LibraryRegistration {
  std::string libid;
  std::string name;
  std::string version;  // "4.0"
  std::string library_path;
};

// Adds or replaces the library's entries in the registry at RegistryPath():
// its type library and every class that has a factory.
// Raises Error(kInvalidProcedureCall) for texts that cannot be stored (a tab
// or a line break) and Error(kPermissionDenied) when the file cannot be
// written.
void WriteRegistration(const LibraryInfo& library, const std::string& library_path);
void RemoveRegistration(const LibraryInfo& library);

// Look-ups: a programmatic identifier (ignoring case) or a class identifier
// in braces; a type library by name (ignoring case) or identifier.
std::optional<ClassRegistration> FindClassRegistration(std::string_view progid_or_clsid);
std::optional<LibraryRegistration> FindLibraryRegistration(std::string_view name_or_libid);
std::vector<LibraryRegistration> RegisteredLibraries();

// Creates an object by programmatic identifier or class identifier. Raises
// Error(kCannotCreateObject) (429) naming the identifier when it is not
// registered, and naming the library and the loader's message when the
// library does not load, is of another metadata revision (kMetadataRevision
// in automation/hosting/Library.h) or does not provide the class.
ObjectRef CreateObject(std::u16string_view progid_or_clsid);

// Loads a library file and returns its description (DllGetLibraryMetadata);
// raises Error(kCannotCreateObject) naming the file when that fails or the
// library is of another metadata revision.
const LibraryInfo& LoadLibraryInfo(const std::string& library_path);

// Loads a library file and calls its DllRegisterServer or
// DllUnregisterServer. Raises Error(kCannotCreateObject) when it does not
// load and Error(kRegistrationFailed) with the reason when the call fails.
void RegisterLibraryFile(const std::string& library_path);
void UnregisterLibraryFile(const std::string& library_path);

// Loads a library file and asks its DllCanUnloadNow: true when none of its
// objects is alive.
bool LibraryCanUnload(const std::string& library_path);

}  // namespace automation
