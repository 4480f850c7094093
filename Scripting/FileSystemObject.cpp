/*
 * Implements the file objects and the tables through which scripts reach them. A script creates
 * FileSystemObject by its programmatic identifier, gets a ScriptingFile from GetFile and calls
 * Copy on it. The file object holds a path and no open handle, so each Copy works on whatever is
 * at that path at that moment.
 */
#include "Scripting/FileSystemObject.h"

#include "automation/platform/FileSystem.h"

namespace automation {

void ScriptingFile::Copy(const std::u16string& Destination, bool OverWriteFiles) {
  CopyFile(path_, Destination, OverWriteFiles);
}

std::shared_ptr<ScriptingFile> FileSystemObject::GetFile(const std::u16string& FilePath) {
  // Called only for the error it raises; the length is dropped.
  FileLength(FilePath);  // raises 53 unless it is a regular file
  return std::make_shared<ScriptingFile>(FilePath);
}

const ClassInfo& ScriptingFile::Class() {
  // OverWriteFiles defaults to True for late-bound callers only; C++ callers must pass it.
  static const InterfaceInfo kInterface{
      u"IFile",
      "{F7B7DBC5-1326-45AA-87A3-77BAC645B518}",
      {1, 0},
      {PropertyGet(u"Path", &ScriptingFile::Path),
       Sub(u"Copy", &ScriptingFile::Copy,
           {In(u"Destination"), Opt(u"OverWriteFiles", Variant(true))})}};
  // With an empty programmatic identifier and no factory, this class offers no way to create it by
  // name; scripts get one from GetFile.
  static const ClassInfo kClass{
      u"File", "{B2593BE7-B556-49D5-A71D-96299DC01DBF}", {}, {&kInterface}, nullptr};
  return kClass;
}

const ClassInfo& FileSystemObject::Class() {
  static const InterfaceInfo kInterface{
      u"IFileSystem",
      "{A864688A-CDE3-4331-9B5B-33280245F78F}",
      {1, 0},
      {Method(u"GetFile", &FileSystemObject::GetFile, Obj(u"File"), {In(u"FilePath")})}};
  static const ClassInfo kClass{u"FileSystemObject",
                                "{2C3EFA50-161A-4DEF-954A-7A201C257E29}",
                                u"Scripting.FileSystemObject",
                                {&kInterface},
                                [] { return ObjectRef(std::make_shared<FileSystemObject>()); }};
  return kClass;
}

// Lists only the class that scripts create directly. ScriptingFile is left out because it has no
// factory.
const LibraryInfo& ScriptingLibrary() {
  static const LibraryInfo kLibrary{u"Scripting",
                                    "{EF9902DE-5CE9-4DB6-9C1F-2A93ABBA59DB}",
                                    {1, 0},
                                    0x0409,
                                    AUTOMATION_COMPONENT_VERSION,
                                    {&FileSystemObject::Class()}};
  return kLibrary;
}

}  // namespace automation

AUTOMATION_LIBRARY_EXPORTS(automation::ScriptingLibrary)
