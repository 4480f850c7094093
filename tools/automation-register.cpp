// Registers or unregisters component libraries in the component registry,
// by loading each one and calling its DllRegisterServer or
// DllUnregisterServer.
//
//   automation-register [--registry FILE] [--unregister] LIBRARY…
//
// Without --registry the default registry of libautomation is used.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "automation/hosting/Registry.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

int main(int argc, char** argv) {
  bool unregister = false;
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--registry" && i + 1 < argc) {
      automation::SetRegistryPath(argv[++i]);
    } else if (arg == "--unregister" || arg == "-u") {
      unregister = true;
    } else if (arg == "--help" || arg == "-h" || (!arg.empty() && arg[0] == '-')) {
      std::fprintf(stderr, "usage: %s [--registry FILE] [--unregister] LIBRARY...\n", argv[0]);
      return arg == "--help" || arg == "-h" ? 0 : 2;
    } else {
      libraries.push_back(arg);
    }
  }
  if (libraries.empty()) {
    std::fprintf(stderr, "usage: %s [--registry FILE] [--unregister] LIBRARY...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (const std::string& library : libraries) {
    try {
      if (unregister) {
        automation::UnregisterLibraryFile(library);
      } else {
        automation::RegisterLibraryFile(library);
      }
      std::printf("%s %s in %s\n", unregister ? "Unregistered" : "Registered", library.c_str(),
                  automation::RegistryPath().c_str());
    } catch (const automation::Error& e) {
      std::fprintf(stderr, "%s: %s\n", argv[0], automation::ToUtf8(e.description()).c_str());
      status = 1;
    }
  }
  return status;
}
