/*
 * Runs the file helpers of Utils against real files in a temporary folder, mostly through
 * backslash paths as a script would pass them, and checks the outcome on disk with
 * std::filesystem. The fixture builds a new folder for each test. Because FileDir changes the
 * current directory of the whole process, the fixture restores that directory before it deletes
 * the folder. The last two tests cover pure text rules and need no fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Common/Kestrum.h"
#include "Common/Utils.h"
#include "Common/testing/TestCalls.h"
#include "automation/platform/FileSystem.h"
#include "automation/values/Unicode.h"

namespace kestrum {
namespace {

namespace fs = std::filesystem;
using automation::Variant;

// A fresh folder per test; the current directory is put back afterwards.
class UtilsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and neighbouring tests apart.
    dir_ = fs::temp_directory_path() /
           ("kestrum-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(cwd_);
    // Gives the owner full rights again on entries that a test made read-only, before they are
    // removed.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(dir_);
  }

  // The script's view of a path in the folder: backslashes, like "C:\…".
  std::u16string ScriptPath(const std::string& name) const {
    // The replacement covers the folder part as well as the name, so the result has no forward
    // slash left.
    std::u16string path = automation::FromUtf8((dir_ / name).string());
    for (char16_t& c : path) {
      if (c == u'/') c = u'\\';
    }
    return path;
  }
  // Writes the bytes unchanged, since binary mode leaves line ends alone. The temporary stream
  // closes at the end of its statement, so the data is on file before the mode becomes read-only.
  fs::path Write(const std::string& name, const std::string& bytes, bool read_only = false) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    if (read_only) ::chmod(path.c_str(), 0444);
    return path;
  }
  // Gives an empty string for a missing file too, so tests that care about absence ask fs::exists
  // instead.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_, cwd_;
  Utils u;
};

TEST_F(UtilsFilesTest, FileContentsKeepsLineBreaksAndDecodesLegacyBytes) {
  Write("crlf.txt", "a\r\nb");
  Write("empty.txt", "");
  Write("utf8.txt", "caf\xc3\xa9 \xe2\x82\xac");
  // A lone E9 byte followed by a space is not valid UTF-8, so the whole text is read as
  // Windows-1252: 80 becomes the euro sign, and 81, which has no character there, keeps its own
  // code.
  Write("legacy.txt", "caf\xe9 \x80 \x81");
  EXPECT_EQ(u.FileContents(ScriptPath("crlf.txt")), u"a\r\nb");
  EXPECT_EQ(u.FileContents(ScriptPath("empty.txt")), u"");
  EXPECT_EQ(u.FileContents(ScriptPath("missing.txt")), u"");
  EXPECT_EQ(u.FileContents(ScriptPath("")), u"");
  EXPECT_EQ(u.FileContents(ScriptPath("utf8.txt")), u"caf\u00e9 \u20ac");
  EXPECT_EQ(u.FileContents(ScriptPath("legacy.txt")), u"caf\u00e9 \u20ac \u0081");
}

TEST_F(UtilsFilesTest, FileExistsOnlyForNonEmptyFiles) {
  Write("full.txt", "x");
  Write("empty.txt", "");
  fs::create_directory(dir_ / "sub");
  EXPECT_TRUE(u.FileExists(Variant(ScriptPath("full.txt"))));
  EXPECT_TRUE(u.FileExists(Variant(automation::FromUtf8((dir_ / "full.txt").string()))));
  EXPECT_FALSE(u.FileExists(Variant(ScriptPath("empty.txt"))));
  EXPECT_FALSE(u.FileExists(Variant(ScriptPath("missing.txt"))));
  EXPECT_FALSE(u.FileExists(Variant(ScriptPath("sub"))));
  // The mask is not expanded, although full.txt would match it.
  EXPECT_FALSE(u.FileExists(Variant(ScriptPath("*.txt"))));
  // The conversion to text sits inside the helper's try block, so these values give False and
  // raise nothing.
  EXPECT_FALSE(u.FileExists(Variant(automation::Null)));
  EXPECT_FALSE(u.FileExists(Variant::Nothing()));
}

TEST_F(UtilsFilesTest, FileCopyThroughTheFileSystemObject) {
  Write("source.txt", "payload");
  Write("empty.txt", "");
  Write("old.txt", "old");
  Write("locked.txt", "locked", /*read_only=*/true);
  EXPECT_TRUE(u.FileCopy(ScriptPath("source.txt"), ScriptPath("copy.txt")));
  EXPECT_EQ(Read("copy.txt"), "payload");
  EXPECT_TRUE(u.FileCopy(ScriptPath("source.txt"), ScriptPath("old.txt")));
  EXPECT_EQ(Read("old.txt"), "payload");
  // FileExists wants at least one byte, so an empty source is refused before the target is
  // touched.
  EXPECT_FALSE(u.FileCopy(ScriptPath("empty.txt"), ScriptPath("from-empty.txt")));
  EXPECT_FALSE(fs::exists(dir_ / "from-empty.txt"));
  EXPECT_FALSE(u.FileCopy(ScriptPath("missing.txt"), ScriptPath("x.txt")));
  // An existing target is deleted before the copy. Here that deletion fails, and the error ends
  // the call with the old content still in place.
  EXPECT_FALSE(u.FileCopy(ScriptPath("source.txt"), ScriptPath("locked.txt")));
  EXPECT_EQ(Read("locked.txt"), "locked");
  EXPECT_FALSE(u.FileCopy(ScriptPath("source.txt"), ScriptPath("no-such-dir\\x.txt")));
}

TEST_F(UtilsFilesTest, FileCopyOntoItselfKeepsTheFile) {
  Write("only.txt", "precious");
  // A hard link has a different path but is the same file, so comparing path texts would not catch
  // it.
  fs::create_hard_link(dir_ / "only.txt", dir_ / "link.txt");
  for (const std::u16string& target :
       {ScriptPath("only.txt"), ScriptPath(".\\only.txt"), ScriptPath("link.txt")}) {
    EXPECT_FALSE(u.FileCopy(ScriptPath("only.txt"), target)) << automation::ToUtf8(target);
    EXPECT_EQ(Read("only.txt"), "precious");
  }
}

// The system would read such a name only up to its null character.
TEST_F(UtilsFilesTest, NamesWithANullCharacterNameNoFile) {
  Write("a.txt", "secret");
  // The null is added as a single character; inside a literal it would end the text there and .jpg
  // would be lost.
  const std::u16string cut = ScriptPath("a.txt") + u'\0' + u".jpg";
  EXPECT_FALSE(u.FileExists(Variant(cut)));
  EXPECT_EQ(u.FileContents(cut), u"");
  EXPECT_FALSE(u.FileDelete(Variant(cut)));
  // FileKill turns "file not found" into True, so False here means that the name was refused with
  // a different error.
  EXPECT_FALSE(u.FileKill(ScriptPath("a.txt") + u'\0' + u"*"));
  EXPECT_FALSE(u.FileCopy(cut, ScriptPath("b.txt")));
  EXPECT_EQ(Read("a.txt"), "secret");
}

// A pipe without a writer would block the read for ever.
TEST_F(UtilsFilesTest, FileContentsReadsOnlyRegularFiles) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  fs::create_directory(dir_ / "sub");
  EXPECT_EQ(u.FileContents(ScriptPath("pipe")), u"");
  EXPECT_EQ(u.FileContents(ScriptPath("sub")), u"");
}

TEST_F(UtilsFilesTest, FileDeleteAndFileKill) {
  Write("one.txt", "1");
  Write("locked.txt", "l", /*read_only=*/true);
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp", "keep.txt"}) Write(name, "x");
  fs::create_directory(dir_ / "folder.tmp");

  EXPECT_TRUE(u.FileDelete(Variant(ScriptPath("one.txt"))));
  EXPECT_FALSE(fs::exists(dir_ / "one.txt"));
  EXPECT_FALSE(u.FileDelete(Variant(ScriptPath("locked.txt"))));
  EXPECT_TRUE(fs::exists(dir_ / "locked.txt"));
  EXPECT_FALSE(u.FileDelete(Variant(ScriptPath("one.txt"))));  // nothing matches
  EXPECT_FALSE(u.FileDelete(Variant(automation::Null)));

  // The mask also fits folder.tmp, which has to survive.
  EXPECT_TRUE(u.FileKill(ScriptPath("*.tmp")));
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp"}) EXPECT_FALSE(fs::exists(dir_ / name));
  EXPECT_TRUE(fs::exists(dir_ / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.tmp"));  // files only
  EXPECT_TRUE(u.FileKill(ScriptPath("*.tmp")));        // nothing left to match
  // A missing folder is a different error from a mask without matches, so even FileKill answers
  // False.
  EXPECT_FALSE(u.FileKill(ScriptPath("no-such-dir\\*.tmp")));
  EXPECT_FALSE(u.FileKill(ScriptPath("locked.*")));
  EXPECT_TRUE(fs::exists(dir_ / "locked.txt"));
}

TEST_F(UtilsFilesTest, FileDirEndsInTheLibraryFolder) {
  // Any function of the library will do as the address; FileDir uses a private one of its own and
  // has to arrive at the same folder.
  const std::string library_folder =
      automation::LibraryFolder(reinterpret_cast<const void*>(&KestrumLibrary));
  ASSERT_FALSE(library_folder.empty());
  fs::create_directory(dir_ / "exists");
  // The last row shows that MakeIt creates one level only: the parent is missing, so nothing is
  // made.
  struct Case {
    std::string name;
    bool make_it, result, exists_after;
  } cases[] = {{"exists", false, true, true},
               {"missing", false, false, false},
               {"made", true, true, true},
               {"no-parent/child", true, false, false}};
  for (const auto& c : cases) {
    // The previous call left the process in the library folder. Without this reset, the check on
    // the current directory could pass even if FileDir had not moved.
    fs::current_path(cwd_);
    EXPECT_EQ(u.FileDir(ScriptPath(c.name), c.make_it), c.result) << c.name;
    EXPECT_EQ(fs::is_directory(dir_ / c.name), c.exists_after) << c.name;
    EXPECT_EQ(fs::current_path(), fs::path(library_folder)) << c.name;
  }
  // MakeIt left out reads as False.
  EXPECT_FALSE(*testing::CallByName(u, u"FileDir", {Variant(ScriptPath("other"))}).get_if<bool>());
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST_F(UtilsFilesTest, NormalizedFolderJoinsWithAName) {
  // The folder does not exist yet, which is fine because NormalizePath works on the text alone.
  const std::u16string folder = u.NormalizePath(ScriptPath("inner"));
  fs::create_directory(dir_ / "inner");
  Write("inner/name.txt", "joined");
  EXPECT_EQ(u.FileContents(folder + u"name.txt"), u"joined");
}

TEST(UtilsFileNames, FileExtension) {
  Utils u;
  // The scan runs from the end and stops at a backslash, so the dot in dir.d is not reached. A
  // forward slash does not stop it, which gives tar/x. Outer spaces are cut off first.
  struct Case {
    const char16_t* name;
    const char16_t* extension;
  } cases[] = {{u"C:\\dir\\report.final.TXT", u"TXT"},
               {u"C:\\dir.d\\readme", u""},
               {u"archive.", u""},
               {u".profile", u"profile"},
               {u"  name.ext  ", u"ext"},
               {u"", u""},
               {u"   ", u""},
               {u"dir/file.tar/x", u"tar/x"},
               {u"noext", u""}};
  for (const auto& c : cases) EXPECT_EQ(u.FileExtension(c.name), c.extension);
  // With the four characters of .txt this makes 32767, the longest name accepted; one more
  // character gives an empty result.
  EXPECT_EQ(u.FileExtension(std::u16string(32763, u'a') + u".txt"), u"txt");
  EXPECT_EQ(u.FileExtension(std::u16string(32764, u'a') + u".txt"), u"");
}

TEST(UtilsFileNames, NormalizePath) {
  Utils u;
  EXPECT_EQ(u.NormalizePath(u"C:\\temp"), u"C:\\temp\\");
  EXPECT_EQ(u.NormalizePath(u"C:\\temp\\"), u"C:\\temp\\");
  EXPECT_EQ(u.NormalizePath(u""), u"");
  // A forward slash does not count as a separator here, and spaces are kept.
  EXPECT_EQ(u.NormalizePath(u"C:/temp"), u"C:/temp\\");
  EXPECT_EQ(u.NormalizePath(u" x "), u" x \\");
}

}  // namespace
}  // namespace kestrum
