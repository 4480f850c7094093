#include "automation/hosting/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include "automation/hosting/internal/RegistryState.h"
#include "automation/platform/FileSystem.h"
#include "automation/values/Unicode.h"

#ifndef AUTOMATION_DEFAULT_REGISTRY
#define AUTOMATION_DEFAULT_REGISTRY "registry.txt"
#endif
#ifndef AUTOMATION_BUILD_LIBRARY_DIR
#define AUTOMATION_BUILD_LIBRARY_DIR ""
#endif
#ifndef AUTOMATION_INSTALLED_REGISTRY
#define AUTOMATION_INSTALLED_REGISTRY "automation/registry.txt"
#endif

namespace automation {

using internal::CachedClass;
using internal::EqualsIgnoreCase;
using internal::FileIdentity;
using internal::FindCached;
using internal::RegistryState;
using internal::State;

namespace {

constexpr char kThreadingModel[] = "Apartment";

// After a registration through this process, the next look-up reads again.
void ForgetRegistry() {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.read = false;
}

// ---- the file ----

// A file descriptor that is closed (and so unlocked) when it goes.
class LockedFile {
 public:
  LockedFile(const std::string& path, int flags, int lock) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, lock) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Gives up the lock and hands over the descriptor.
  int Unlock() {
    ::flock(fd_, LOCK_UN);
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  FileIdentity Identity() const {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? FileIdentity::Of(st) : FileIdentity{};
  }

  std::string ReadAll() const {
    std::string content;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
      ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      content.append(buffer, static_cast<size_t>(n));
      offset += n;
    }
    return content;
  }

  bool Replace(const std::string& content) const {
    if (::ftruncate(fd_, 0) != 0) return false;
    size_t done = 0;
    while (done < content.size()) {
      ssize_t n =
          ::pwrite(fd_, content.data() + done, content.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// Lines with their terminators, so that the file is rebuilt byte for byte.
std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    end = end == std::string::npos ? content.size() : end + 1;
    lines.push_back(content.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string> Fields(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The registry line's kind and key ("class", "{…}"), or empty ones.
std::pair<std::string, std::string> KeyOf(const std::string& line) {
  std::vector<std::string> f = Fields(line);
  if (f.size() != 5 || (f[0] != "class" && f[0] != "typelib")) return {};
  return {f[0], f[1]};
}

// Brings the state up to date with the registry file (the lock held): reads
// it only when it is not the file last read as it was then.
void Refresh(RegistryState& state) {
  const std::string& path = state.Path();
  if (state.read && !state.racy && state.read_path == path) {
    struct stat st;
    if (state.watch_fd >= 0) {
      // The file read is watched through its descriptor, which is cheaper
      // than a path; a file replaced or removed since has no link left.
      if (::fstat(state.watch_fd, &st) == 0 && st.st_nlink > 0 &&
          FileIdentity::Of(st) == state.identity) {
        return;
      }
    } else if ((::stat(path.c_str(), &st) == 0 ? FileIdentity::Of(st) : FileIdentity{}) ==
               state.identity) {
      return;
    }
  }

  if (state.watch_fd >= 0) ::close(state.watch_fd);
  state.watch_fd = -1;
  std::string content;
  FileIdentity identity;
  {
    LockedFile file(path, O_RDONLY, LOCK_SH);
    if (file.ok()) {
      identity = file.Identity();
      content = file.ReadAll();
      state.watch_fd = file.Unlock();
    } else {
      // Missing or unreadable: read again once that changes.
      struct stat st;
      if (::stat(path.c_str(), &st) == 0) identity = FileIdentity::Of(st);
    }
  }
  state.classes.clear();
  state.libraries.clear();
  for (const std::string& line : SplitLines(content)) {
    std::vector<std::string> f = Fields(line);
    if (f.size() != 5) continue;
    if (f[0] == "class") {
      CachedClass entry{{f[1], f[2], f[3], f[4]}, FromUtf8(f[2]), FromUtf8(f[1]), nullptr};
      auto known = state.factories.find({f[4], f[1]});
      if (known != state.factories.end()) entry.factory = known->second;
      state.classes.push_back(std::move(entry));
    } else if (f[0] == "typelib") {
      state.libraries.push_back({f[1], f[2], f[3], f[4]});
    }
  }
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  state.racy = identity.exists && clock.tv_sec - identity.modified.tv_sec < 2;
  state.read = true;
  state.read_path = path;
  state.identity = identity;
}

void CheckStorable(const std::string& text) {
  if (text.empty() || text.find_first_of("\t\r\n") != std::string::npos) {
    throw Error(kInvalidProcedureCall, u"Cannot register '" + FromUtf8(text) +
                                           u"': a registry field is empty or holds "
                                           u"a tab or line break");
  }
}

std::vector<std::pair<std::string, std::string>> EntriesOf(const LibraryInfo& library,
                                                           const std::string& library_path) {
  std::vector<std::pair<std::string, std::string>> entries;  // key, line
  auto add = [&](const char* kind, const std::string& key, const std::string& name,
                 const std::string& detail) {
    for (const std::string* text : {&key, &name, &detail, &library_path}) CheckStorable(*text);
    entries.emplace_back(key, std::string(kind) + "\t" + key + "\t" + name + "\t" + detail + "\t" +
                                  library_path + "\n");
  };
  add("typelib", library.libid, ToUtf8(library.name),
      std::to_string(library.version.major) + "." + std::to_string(library.version.minor));
  for (const ClassInfo* cls : library.classes) {
    // Classes that scripts cannot create (no factory) are described, not registered.
    if (cls->create) add("class", cls->clsid, ToUtf8(cls->progid), kThreadingModel);
  }
  return entries;
}

}  // namespace

std::string RegistryPath() {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.Path();
}

void SetRegistryPath(std::string path) {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.chosen_path = std::move(path);
}

void WriteRegistration(const LibraryInfo& library, const std::string& library_path) {
  const auto entries = EntriesOf(library, library_path);
  // Declared before the file, so that it runs once the file is closed (and
  // unlocked): a look-up waiting for the file's lock holds the state's.
  struct ForgetAfterwards {
    ~ForgetAfterwards() { ForgetRegistry(); }
  } forget;
  const std::string path = RegistryPath();
  LockedFile file(path, O_RDWR | O_CREAT, LOCK_EX);
  if (!file.ok()) {
    throw Error(kPermissionDenied, u"Cannot open the registry '" + FromUtf8(path) +
                                       u"' for writing: " + FromUtf8(std::strerror(errno)));
  }
  std::vector<std::string> lines = SplitLines(file.ReadAll());
  for (const auto& [key, line] : entries) {
    const std::string kind = line.substr(0, line.find('\t'));
    bool replaced = false;
    for (std::string& existing : lines) {
      auto [k, existing_key] = KeyOf(existing);
      if (k == kind && EqualsIgnoreCase(existing_key, key)) {
        existing = line;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // New entries go before a last line that has no line break, so that
      // unregistering gives back the file byte for byte.
      const bool unterminated = !lines.empty() && lines.back().back() != '\n';
      lines.insert(unterminated ? lines.end() - 1 : lines.end(), line);
    }
  }
  std::string content;
  for (const std::string& line : lines) content += line;
  if (!file.Replace(content)) {
    throw Error(kPermissionDenied, u"Cannot write the registry '" + FromUtf8(path) + u"': " +
                                       FromUtf8(std::strerror(errno)));
  }
}

void RemoveRegistration(const LibraryInfo& library) {
  // Declared before the file, so that it runs once the file is closed (and
  // unlocked): a look-up waiting for the file's lock holds the state's.
  struct ForgetAfterwards {
    ~ForgetAfterwards() { ForgetRegistry(); }
  } forget;
  const std::string path = RegistryPath();
  LockedFile file(path, O_RDWR, LOCK_EX);
  if (!file.ok()) {
    if (errno == ENOENT) return;
    throw Error(kPermissionDenied, u"Cannot open the registry '" + FromUtf8(path) +
                                       u"' for writing: " + FromUtf8(std::strerror(errno)));
  }
  std::vector<std::pair<std::string, std::string>> keys{{"typelib", library.libid}};
  for (const ClassInfo* cls : library.classes) keys.emplace_back("class", cls->clsid);
  std::string content;
  for (const std::string& line : SplitLines(file.ReadAll())) {
    auto [kind, key] = KeyOf(line);
    bool ours = false;
    for (const auto& [k, v] : keys) ours = ours || (k == kind && EqualsIgnoreCase(v, key));
    if (!ours) content += line;
  }
  if (!file.Replace(content)) {
    throw Error(kPermissionDenied, u"Cannot write the registry '" + FromUtf8(path) + u"': " +
                                       FromUtf8(std::strerror(errno)));
  }
}

std::optional<ClassRegistration> FindClassRegistration(std::string_view progid_or_clsid) {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const CachedClass* entry = FindCached(state, FromUtf8(progid_or_clsid));
  if (entry == nullptr) return std::nullopt;
  return entry->registration;
}

std::vector<LibraryRegistration> RegisteredLibraries() {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  Refresh(state);
  return state.libraries;
}

std::optional<LibraryRegistration> FindLibraryRegistration(std::string_view name_or_libid) {
  for (LibraryRegistration& lib : RegisteredLibraries()) {
    if (EqualsIgnoreCase(lib.name, name_or_libid) || EqualsIgnoreCase(lib.libid, name_or_libid)) {
      return std::move(lib);
    }
  }
  return std::nullopt;
}

namespace internal {

// The same binary serves the build tree and an installed copy: run from the
// folder the build put it in, it reads the build's registry; copied anywhere
// else, the registry installed beside it, so that an installed program never
// reaches into a build tree.
const std::string& DefaultRegistryPath() {
  static const std::string path = [] {
    const std::string folder = LibraryFolder(reinterpret_cast<const void*>(&DefaultRegistryPath));
    std::error_code error;
    if (folder.empty() ||
        std::filesystem::equivalent(folder, AUTOMATION_BUILD_LIBRARY_DIR, error)) {
      return std::string(AUTOMATION_DEFAULT_REGISTRY);
    }
    const std::filesystem::path installed(AUTOMATION_INSTALLED_REGISTRY);
    return installed.is_absolute() ? installed.string()
                                   : (std::filesystem::path(folder) / installed).string();
  }();
  return path;
}

RegistryState& State() {
  static RegistryState state;
  return state;
}

// The entry for a programmatic identifier (ignoring case) or a class
// identifier in braces, or nullptr; the lock held.
CachedClass* FindCached(RegistryState& state, std::u16string_view progid_or_clsid) {
  Refresh(state);
  const bool by_clsid = !progid_or_clsid.empty() && progid_or_clsid.front() == u'{';
  for (CachedClass& entry : state.classes) {
    if (EqualsIgnoreCaseAscii(by_clsid ? entry.clsid : entry.progid, progid_or_clsid)) {
      return &entry;
    }
  }
  return nullptr;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return EqualsIgnoreCaseAscii(FromUtf8(a), FromUtf8(b));
}

std::string AbsolutePath(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace internal
}  // namespace automation
