/*
 * Carries out file operations for paths written with backslashes and drive letters on a POSIX
 * system. The public functions that take a path first pass it through NativePath and then work on
 * the resulting UTF-8 text. Failures are mostly thrown as Error with a number and a message
 * quoting the native path, while SameFile answers false and LibraryFolder returns an empty string.
 * Descriptors are plain integers here, so each is closed by hand before an error is raised.
 */
#include "automation/platform/FileSystem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "automation/values/CodePage.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

std::u16string QuotedForMessage(std::string_view native) { return u"'" + FromUtf8(native) + u"'"; }

[[noreturn]] void Raise(int32_t number, std::u16string_view what, std::string_view native) {
  throw Error(number, std::u16string(what) + u" " + QuotedForMessage(native), u"FileSystem");
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Looks at the owner's write bit only, not at whether this process could write the file.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Splits a native path into its folder ("." when none) and last component.
std::pair<std::string, std::string> SplitLast(const std::string& native) {
  // "/a.txt" gives "/" and "a.txt", "logs/a.txt" gives "logs" and "a.txt", and "logs/" gives
  // "logs" and an empty last component, which DeleteFiles rejects.
  const size_t slash = native.rfind('/');
  if (slash == std::string::npos) return {".", native};
  return {slash == 0 ? "/" : native.substr(0, slash), native.substr(slash + 1)};
}

bool IsDirectory(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void DeleteOne(const std::string& native) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Raise(kFileNotFound, u"File not found:", native);
  }
  // The check has to be explicit: unlink asks for write permission on the folder, not on the file,
  // so it would remove a read-only file.
  if (IsReadOnly(st)) Raise(kPermissionDenied, u"Permission denied: read-only file", native);
  if (::unlink(native.c_str()) != 0) {
    Raise(kPermissionDenied, u"Permission denied: cannot delete", native);
  }
}

}  // namespace

std::string NativePath(std::u16string_view path) {
  // The system reads a name up to its first null character: "a.txt\0.jpg"
  // would open a.txt.
  if (path.find(u'\0') != std::u16string_view::npos) {
    throw Error(kBadFileNameOrNumber, u"Bad file name: it holds a null character", u"FileSystem");
  }
  // Drops the drive letter, as there are no drives here: "C:\data\a.txt" becomes "/data/a.txt",
  // and "C:a.txt" becomes the relative "a.txt".
  if (path.size() >= 2 && path[1] == u':' &&
      ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
    path.remove_prefix(2);
  }
  std::string native = ToUtf8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

// Compares device and inode, so two different spellings or links that lead to one file count as
// the same. If either path cannot be examined the answer is false, even for equal texts.
bool SameFile(std::u16string_view a, std::u16string_view b) {
  struct stat sa, sb;
  return ::stat(NativePath(a).c_str(), &sa) == 0 && ::stat(NativePath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint64_t FileLength(std::u16string_view path) {
  const std::string native = NativePath(path);
  struct stat st;
  // A name with a wildcard is refused before the file system is asked, although POSIX allows such
  // characters in file names.
  if (HasWildcards(native) || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Raise(kFileNotFound, u"File not found:", native);
  }
  return static_cast<uint64_t>(st.st_size);
}

void ReadTextFile(std::u16string_view path, std::u16string& text) {
  const std::string native = NativePath(path);
  // Non-blocking, so that opening a pipe without a writer returns at once.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == EACCES) Raise(kPermissionDenied, u"Permission denied:", native);
    // ENOENT covers both a missing file and a missing folder. Testing the parent tells them apart,
    // so "logs/a.txt" reports the path when logs is absent and the file when only a.txt is.
    if (errno == ENOENT && !IsDirectory(SplitLast(native).first)) {
      Raise(kPathNotFound, u"Path not found:", native);
    }
    Raise(kFileNotFound, u"File not found:", native);
  }
  struct stat st;
  // Examines the opened descriptor rather than the path, so the check holds for the very file that
  // is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Raise(kFileNotFound, u"Not a file:", native);
  }
  std::string bytes;
  char buffer[65536];
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  // Appends to the caller's text instead of replacing it, and does so before a read error is
  // raised, so the part read up to then is kept. Decoding waits for all the bytes, since a buffer
  // may end in the middle of a character.
  text += DecodeUtf8OrWestern(bytes);
  if (failed) Raise(kDeviceIoError, u"Read error in", native);
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  // As a mask, "*.*" also has to match names without a dot.
  if (mask == u"*.*") mask = u"*";
  // Greedy match that backtracks only to the last star: linear for the
  // masks scripts use, never exponential.
  size_t n = 0, m = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      // The star first stands for nothing; resume remembers where in the name its match would
      // begin to grow.
      star = m++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // On a mismatch the last star takes one more character and matching restarts after it. With
      // mask "*ab" and name "aab", the first try fails at the second "a", the star then takes the
      // first "a", and "ab" matches.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  // The name is used up, so it matches only if nothing but stars was left in the mask.
  return m == mask.size();
}

void DeleteFiles(std::u16string_view name_or_mask) {
  const std::string native = NativePath(name_or_mask);
  const auto [folder, last] = SplitLast(native);
  // Wildcards are expanded in the last component only; the folder part is taken literally.
  if (!IsDirectory(folder)) Raise(kPathNotFound, u"Path not found:", native);
  if (last.empty()) Raise(kBadFileNameOrNumber, u"Bad file name:", native);
  if (!HasWildcards(last)) {
    DeleteOne(native);
    return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) Raise(kPathNotFound, u"Path not found:", native);
  const std::u16string mask = FromUtf8(last);
  // Names are gathered before any file is deleted, so the folder does not change while it is being
  // read.
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Both sides are compared as UTF-16, so that "?" stands for a code unit rather than one byte
    // of a UTF-8 sequence.
    if (!MatchesMask(FromUtf8(name), mask)) continue;
    const std::string full = folder == "." ? name : (folder == "/" ? "/" : folder + "/") + name;
    struct stat st;
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) matches.push_back(full);
  }
  ::closedir(dir);
  if (matches.empty()) Raise(kFileNotFound, u"No file matches", native);
  std::sort(matches.begin(), matches.end());
  // DeleteOne throws at the first file it cannot delete; files earlier in the sorted order are
  // gone by then, later ones remain.
  for (const std::string& full : matches) DeleteOne(full);
}

void ChangeDirectory(std::u16string_view path) {
  const std::string native = NativePath(path);
  if (native.empty() || ::chdir(native.c_str()) != 0) {
    Raise(kPathNotFound, u"Path not found:", native);
  }
}

void MakeDirectory(std::u16string_view path) {
  const std::string native = NativePath(path);
  if (native.empty() || ::mkdir(native.c_str(), 0777) != 0) {
    Raise(kPathNotFound, u"Cannot create directory", native);
  }
}

// Finds the folder of the loaded module that contains the address, with symbolic links resolved
// where possible. An empty result means it could not be determined, which ChangeToLibraryFolder
// turns into an error.
std::string LibraryFolder(const void* address_in_library) {
  Dl_info info{};
  if (::dladdr(address_in_library, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string file = info.dli_fname;
  if (file.find('/') == std::string::npos) {
    // The main program is reported by its bare name; its folder is /proc's.
    char self[4096];
    const ssize_t got = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (got <= 0) return {};
    // readlink does not end its result with a null character, so the length is passed along.
    file.assign(self, static_cast<size_t>(got));
  }
  char resolved[PATH_MAX];
  if (::realpath(file.c_str(), resolved) != nullptr) file = resolved;
  const size_t slash = file.rfind('/');
  return slash == 0 ? "/" : file.substr(0, slash);
}

void ChangeToLibraryFolder(const void* address_in_library) {
  const std::string folder = LibraryFolder(address_in_library);
  if (folder.empty() || ::chdir(folder.c_str()) != 0) {
    Raise(kPathNotFound, u"Cannot change to the library folder", folder);
  }
}

void CopyFile(std::u16string_view source_path, std::u16string_view destination, bool overwrite) {
  const std::string source = NativePath(source_path);
  std::string target = NativePath(destination);
  if (target.empty()) Raise(kBadFileNameOrNumber, u"Bad file name:", target);
  // Only a trailing separator copies into a folder: a bare folder name is
  // refused, so a copy never lands on a file the caller did not name.
  if (target.back() == '/') {
    // Copying "in\a.txt" to "out\" writes "out/a.txt".
    target += SplitLast(source).second;
  } else if (IsDirectory(target)) {
    Raise(kPermissionDenied, u"Permission denied: the destination is a folder", target);
  }
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Raise(kFileNotFound, u"File not found:", source);
  struct stat source_st, st;
  // These checks must come before the target is opened, because O_TRUNC empties it at once. A
  // target that does not exist skips them and is created.
  if (::stat(target.c_str(), &st) == 0) {
    // Truncating the target would empty the source.
    if (::fstat(in, &source_st) == 0 && source_st.st_dev == st.st_dev &&
        source_st.st_ino == st.st_ino) {
      ::close(in);
      Raise(kPermissionDenied, u"Permission denied: a file cannot be copied onto itself", target);
    }
    if (!overwrite || !S_ISREG(st.st_mode)) {
      ::close(in);
      Raise(kFileAlreadyExists, u"File already exists:", target);
    }
    if (IsReadOnly(st)) {
      ::close(in);
      Raise(kPermissionDenied, u"Permission denied: read-only file", target);
    }
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    Raise(kPathNotFound, u"Cannot write", target);
  }
  char buffer[65536];
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    // write may accept fewer bytes than asked: if 40000 of 65536 are taken, the next round sends
    // the remaining 25536.
    for (ssize_t done = 0; done < got && !failed;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        failed = true;
      else
        done += put;
    }
    if (failed) break;
  }
  ::close(in);
  // Some file systems report a failed write only on close, so its result counts towards the
  // outcome too.
  if (::close(out) != 0) failed = true;
  if (failed) Raise(kDeviceIoError, u"Copy failed to", target);
}

}  // namespace automation
