// What the registry's units share: the registry as last read and the class
// factories of loaded libraries, kept by Registry.cpp (the file) and used by
// RegistryLoading.cpp (loading, CreateObject) and RegistryExports.cpp (what
// a library's exports do). Everything in RegistryState is guarded by its
// mutex.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/hosting/Registry.h"

namespace automation::internal {

// What a registry file was when it was read: a change through any program
// changes one of these (a rewrite in place changes the times, a replacement
// the inode).
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  static FileIdentity Of(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileIdentity& o) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           same(modified, o.modified) && same(changed, o.changed);
  }
};

struct CachedClass {
  ClassRegistration registration;
  std::u16string progid, clsid;        // for look-ups ignoring case
  const ClassInfo* factory = nullptr;  // once its library has been asked
};

// The registry read when none was chosen (SetRegistryPath).
const std::string& DefaultRegistryPath();

// The registry as last read, and the class factories of loaded libraries.
// Everything here is guarded by `mutex`.
struct RegistryState {
  std::mutex mutex;
  std::string chosen_path;

  bool read = false;
  // Written too recently to trust the file times: a rewrite within the same
  // clock tick could keep them, so the next look-up reads again.
  bool racy = false;
  std::string read_path;
  FileIdentity identity;
  int watch_fd = -1;  // the file read, kept open to watch it
  std::vector<CachedClass> classes;
  std::vector<LibraryRegistration> libraries;

  // By library path and class identifier; libraries stay loaded, so the
  // pointers stay valid whatever the registry file does.
  std::map<std::pair<std::string, std::string>, const ClassInfo*> factories;

  const std::string& Path() const {
    return chosen_path.empty() ? DefaultRegistryPath() : chosen_path;
  }
};

RegistryState& State();

// The entry for a programmatic identifier (ignoring case) or a class
// identifier in braces, or nullptr; the lock held.
CachedClass* FindCached(RegistryState& state, std::u16string_view progid_or_clsid);

// ASCII letters ignoring case, in UTF-8 texts.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string AbsolutePath(const std::string& path);

}  // namespace automation::internal
