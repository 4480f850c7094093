// The file-system scripting object, "Scripting.FileSystemObject": GetFile
// gives a file object whose Copy copies it, replacing an existing file. Both
// wrap the primitives of automation/platform/FileSystem.h. They live in a component
// library of their own (libscripting, type library "Scripting"), so that
// scripts and components create them by programmatic identifier. Like every
// automation object they are used on the thread that created them.
#pragma once

#include <memory>
#include <string>

#include "automation/hosting/Library.h"
#include "automation/hosting/MemberTable.h"
#include "automation/hosting/Object.h"

namespace automation {

// A file of the file-system object: GetFile's result.
class ScriptingFile : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& class_info() const override { return Class(); }

  explicit ScriptingFile(std::u16string path) : path_(std::move(path)) {}

  std::u16string Path() { return path_; }
  // CopyFile (automation/platform/FileSystem.h) from this file.
  void Copy(const std::u16string& Destination, bool OverWriteFiles);

 private:
  std::u16string path_;
};

// "Scripting.FileSystemObject".
class FileSystemObject : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& class_info() const override { return Class(); }

  // Raises 53 unless `FilePath` names an existing regular file.
  std::shared_ptr<ScriptingFile> GetFile(const std::u16string& FilePath);
};

// The description of libscripting.
const LibraryInfo& ScriptingLibrary();

}  // namespace automation
