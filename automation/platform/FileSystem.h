// The file primitives that components offer script authors. Paths arrive as scripts write them: "\"
// separates components as well as "/", and a leading drive prefix such as "C:" is dropped, so
// "C:\data\a.txt" names /data/a.txt and "C:a.txt" names a.txt in the current directory. Failures
// raise Error with the automation numbers: 52 bad file name (also for a name holding a null
// character, which the system would cut short), 53 file not found, 70 permission denied (also for
// a read-only file, judged by its mode bits so that root is refused too), 76 path not found.
//
// The functions are safe from any thread, but the current directory they
// change belongs to the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// The native (UTF-8, "/"-separated) form of a script's path; raises 52 for a
// path holding a null character.
std::string NativePath(std::u16string_view path);

// True when both paths name one existing file (the same file reached by
// another spelling or through a hard link).
bool SameFile(std::u16string_view a, std::u16string_view b);

// The length in bytes of a regular file; raises 53 for anything else (a
// missing name, a directory, a name with wildcards).
uint64_t FileLength(std::u16string_view path);

// Appends the file's text to `text`, decoded as UTF-8 with stray bytes read
// as CP1252, line breaks as stored. Raises 53, 70 or 76 when the file
// cannot be opened, 53 for anything but a regular file (a pipe could block
// for ever, a device never end), and 57 on a read error; what was read before
// a read error is still appended.
void ReadTextFile(std::u16string_view path, std::u16string& text);

// Deletes the file of that name, or every file matching a mask with "*" and
// "?" in its last component ("*.*" matches every name), in name order. Only
// regular files match. Raises 53 when nothing matches, 76 when the folder
// does not exist, and 70 at the first read-only file; files deleted before
// the error stay deleted.
void DeleteFiles(std::u16string_view name_or_mask);

// True when `name` matches `mask` ("*" any run, "?" one character).
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

// Copies a file to `destination` (a file name, or a folder when it ends in a
// separator). An existing file there is replaced when `overwrite` is set,
// else error 58; a read-only one, the source itself and a folder named
// without the trailing separator are refused with 70. Raises 53 when the
// source cannot be opened.
void CopyFile(std::u16string_view source, std::u16string_view destination, bool overwrite);

// Raise 76 when the directory cannot be made current or cannot be created
// (one level: its parent must exist).
void ChangeDirectory(std::u16string_view path);
void MakeDirectory(std::u16string_view path);

// The folder of the shared library (or executable) that contains
// `address_in_library`, as a native path; empty when it cannot be found.
std::string LibraryFolder(const void* address_in_library);
// Makes that folder the current directory; raises 76 when it cannot.
void ChangeToLibraryFolder(const void* address_in_library);

}  // namespace automation
