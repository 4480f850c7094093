// Prints the type library of registered component libraries: the library's
// identity and version record, then each class with its interfaces and their
// members in slot order with their signatures. It is also the reference a
// script author reads.
//
//   automation-typelib [--registry FILE] [NAME | LIBRARY-FILE]…
//
// A NAME is a registered type library (Vendaro, Kestrum); without arguments
// every registered library is printed.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/Dispatch.h"
#include "automation/Error.h"
#include "automation/Library.h"
#include "automation/Registry.h"
#include "automation/Unicode.h"

namespace {

using automation::ToUtf8;

void Print(const automation::LibraryInfo& library, const std::string& path) {
  const automation::VersionRecord& v = library.version_record;
  std::printf("Library %s %d.%d %s lcid 0x%04x\n", ToUtf8(library.name).c_str(),
              library.version.major, library.version.minor, library.libid.c_str(), library.lcid);
  std::printf("  file %s\n", path.c_str());
  std::printf("  version %d.%d.%d.%d \"%s\"\n", v.major, v.minor, v.build, v.revision,
              ToUtf8(v.text).c_str());
  for (const automation::ClassInfo* cls : library.classes) {
    std::printf("\nClass %s %s %s\n", ToUtf8(cls->name).c_str(), cls->clsid.c_str(),
                ToUtf8(cls->progid).c_str());
    bool first = true;
    for (const automation::InterfaceInfo* iface : cls->interfaces) {
      std::printf("  Interface %s %d.%d %s%s\n", ToUtf8(iface->name).c_str(), iface->version.major,
                  iface->version.minor, iface->iid.c_str(), first ? " (default, dual)" : " (dual)");
      first = false;
      int slot = automation::kFirstMemberSlot;
      for (const automation::MemberInfo& member : iface->members) {
        std::printf("    %3d  %s\n", slot++, ToUtf8(automation::MemberSignature(member)).c_str());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--registry" && i + 1 < argc) {
      automation::SetRegistryPath(argv[++i]);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "usage: %s [--registry FILE] [NAME | LIBRARY-FILE]...\n", argv[0]);
      return arg == "--help" || arg == "-h" ? 0 : 2;
    } else {
      wanted.push_back(arg);
    }
  }
  std::vector<std::string> paths;
  int status = 0;
  if (wanted.empty()) {
    for (const automation::LibraryRegistration& lib : automation::RegisteredLibraries()) {
      paths.push_back(lib.library_path);
    }
    if (paths.empty()) {
      std::fprintf(stderr, "%s: no library is registered in %s\n", argv[0],
                   automation::RegistryPath().c_str());
      return 1;
    }
  }
  for (const std::string& name : wanted) {
    if (auto lib = automation::FindLibraryRegistration(name)) {
      paths.push_back(lib->library_path);
    } else if (name.find('/') != std::string::npos) {
      paths.push_back(name);
    } else {
      std::fprintf(stderr, "%s: no library named %s is registered in %s\n", argv[0], name.c_str(),
                   automation::RegistryPath().c_str());
      status = 1;
    }
  }
  bool first = true;
  for (const std::string& path : paths) {
    try {
      const automation::LibraryInfo& library = automation::LoadLibraryInfo(path);
      if (!first) std::printf("\n");
      first = false;
      Print(library, path);
    } catch (const automation::Error& e) {
      std::fprintf(stderr, "%s: %s\n", argv[0], ToUtf8(e.description()).c_str());
      status = 1;
    }
  }
  return status;
}
