// Utils: whole-file reading, copying, deletion by name or mask, directory
// test and creation, and the text rules of file names (backslash-separated).
#include "Common/Utils.h"
#include "Common/internal/Text.h"
#include "automation/conversion/Convert.h"
#include "automation/hosting/LateBound.h"
#include "automation/platform/FileSystem.h"
#include "automation/values/Error.h"

namespace kestrum {
namespace {

// Any function of this library: its address tells which file we were loaded from.
void LibraryAnchor() {}

}  // namespace

std::u16string Utils::FileContents(const std::u16string& OSFilename) {
  std::u16string text;
  try {
    automation::ReadTextFile(OSFilename, text);
  } catch (const automation::Error&) {
    // What was read before the failure is the result.
  }
  return text;
}

bool Utils::FileCopy(const std::u16string& SourceFile, const std::u16string& TargetFile) {
  try {
    const automation::LateBound file_system =
        automation::LateBound::Create(u"Scripting.FileSystemObject");
    if (!FileExists(Variant(SourceFile))) return false;
    // Deleting the target first would delete the source itself.
    if (automation::SameFile(SourceFile, TargetFile)) return false;
    if (FileExists(Variant(TargetFile))) automation::DeleteFiles(TargetFile);
    const automation::LateBound file = file_system.GetObject(u"GetFile", SourceFile);
    if (file.IsNothing()) return false;
    file.Call(u"Copy", TargetFile);
    return FileExists(Variant(TargetFile));
  } catch (const automation::Error&) {
    return false;
  }
}

bool Utils::FileDelete(const Variant& FullPathAndFile) {
  // A name or mask that matches nothing deleted nothing: False, unlike
  // FileKill, whose callers only want the files gone.
  try {
    automation::DeleteFiles(automation::ToString(FullPathAndFile));
    return true;
  } catch (const automation::Error&) {
    return false;
  }
}

bool Utils::FileDir(const std::u16string& osPath, const bool& MakeIt) {
  bool result = false;
  try {
    automation::ChangeDirectory(osPath);
    result = true;
  } catch (const automation::Error&) {
    try {
      if (MakeIt) automation::MakeDirectory(osPath);
      automation::ChangeDirectory(osPath);
      result = true;
    } catch (const automation::Error&) {
      result = false;
    }
  }
  try {
    automation::ChangeToLibraryFolder(reinterpret_cast<const void*>(&LibraryAnchor));
  } catch (const automation::Error&) {
    // The answer about osPath stands even if the library's folder has gone.
  }
  return result;
}

bool Utils::FileExists(const Variant& FullPathAndFile) {
  try {
    return automation::FileLength(automation::ToString(FullPathAndFile)) > 0;
  } catch (const automation::Error&) {
    return false;
  }
}

std::u16string Utils::FileExtension(const std::u16string& FileName) {
  const size_t begin = FileName.find_first_not_of(u' ');
  if (begin == std::u16string::npos) return {};
  const size_t end = FileName.find_last_not_of(u' ') + 1;
  if (end - begin > internal::kMaxPosition) return {};
  const std::u16string_view name = std::u16string_view(FileName).substr(begin, end - begin);
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == u'\\') return {};
    if (name[i] == u'.') return std::u16string(name.substr(i + 1));
  }
  return {};
}

bool Utils::FileKill(const std::u16string& FileMask) {
  try {
    automation::DeleteFiles(FileMask);
    return true;
  } catch (const automation::Error& e) {
    return e.number() == automation::kFileNotFound;
  }
}

std::u16string Utils::NormalizePath(const std::u16string& path) {
  if (path.empty() || path.back() == u'\\') return path;
  return path + u'\\';
}

}  // namespace kestrum
