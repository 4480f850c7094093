// A program from outside the project, built against an installed copy: it
// creates components by programmatic identifier through the registry
// installed with them and calls them through the installed LateBound, and
// must load nothing from outside the prefix.
//
//   consumer PREFIX
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/conversion/Convert.h"
#include "automation/hosting/LateBound.h"
#include "automation/hosting/Registry.h"
#include "automation/values/Currency.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace {

bool Inside(const std::filesystem::path& file, const std::filesystem::path& prefix) {
  const std::string f = std::filesystem::weakly_canonical(file).string();
  const std::string p = std::filesystem::weakly_canonical(prefix).string() + "/";
  return f.compare(0, p.size(), p) == 0;
}

// Every one of our libraries mapped into the process, from /proc/self/maps,
// must be the prefix's copy.
int CheckMappedLibraries(const std::filesystem::path& prefix) {
  std::ifstream maps("/proc/self/maps");
  int outside = 0;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    const std::string name = std::filesystem::path(file).filename().string();
    for (const char* ours : {"libautomation.", "libdata.", "libvendaro.", "libkestrum."}) {
      if (name.rfind(ours, 0) == 0 && !Inside(file, prefix)) {
        std::fprintf(stderr, "loaded from outside the prefix: %s\n", file.c_str());
        ++outside;
      }
    }
  }
  return outside;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PREFIX\n", argv[0]);
    return 2;
  }
  const std::filesystem::path prefix = argv[1];
  using automation::ToUtf8;
  try {
    const std::string registry = automation::RegistryPath();
    if (!Inside(registry, prefix)) {
      std::fprintf(stderr, "registry outside the prefix: %s\n", registry.c_str());
      return 1;
    }
    const auto utils = automation::LateBound::Create(u"Kestrum.Utils");
    const std::string words = ToUtf8(
        automation::ToString(utils.Call(u"English", automation::Currency::FromScaled(12345600))));
    const auto auction = automation::LateBound::Create(u"Vendaro.Auction");
    const std::string version = ToUtf8(automation::ToString(auction.Get(u"Version")));
    std::printf("%s\n%s\n", words.c_str(), version.c_str());
    if (words != "one thousand two hundred thirty-four and 56/100" || version != "1.1.9") return 1;
  } catch (const automation::Error& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), ToUtf8(e.description()).c_str());
    return 1;
  }
  return CheckMappedLibraries(prefix) == 0 ? 0 : 1;
}
