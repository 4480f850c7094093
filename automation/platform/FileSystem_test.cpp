/*
 * Checks the file primitives against real files and error numbers. Two tests are plain tables, for
 * turning script paths into native ones and for masks. The others run in a fixture that gives each
 * test its own temporary folder and turns short names into full script paths. The last test
 * reaches copying through the scripting object instead of calling CopyFile, so it covers the route
 * a script takes. Within a test the steps build on files that earlier steps left behind.
 */
#include "automation/platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "automation/hosting/Registry.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using automation::testing::RaisedNumber;
namespace fs = std::filesystem;

TEST(FileSystemPaths, ScriptPathsBecomeNative) {
  struct Case {
    const char16_t* script;
    const char* native;
  } cases[] = {{u"C:\\data\\a.txt", "/data/a.txt"},
               {u"c:a.txt", "a.txt"},
               {u"dir\\sub/x", "dir/sub/x"},
               {u"\\\\server\\share", "//server/share"},
               {u"/tmp/x", "/tmp/x"},
               {u"1:\\x", "1:/x"},
               {u"caf\u00e9", "caf\xc3\xa9"}};
  for (const auto& c : cases) EXPECT_EQ(NativePath(c.script), c.native);
  // The length is given as 10 (five characters, the null, four more) because a plain literal would
  // stop at the null and the case would test nothing.
  EXPECT_EQ(RaisedNumber([] { NativePath(std::u16string(u"a.txt\0.jpg", 10)); }), 52);
}

TEST(FileSystemPaths, MasksMatchWholeNames) {
  struct Case {
    const char16_t *name, *mask;
    bool match;
  } cases[] = {{u"a.tmp", u"*.tmp", true},  {u"a.tmp.bak", u"*.tmp", false},
               {u"a.tmp", u"?.tmp", true},  {u"ab.tmp", u"?.tmp", false},
               {u"readme", u"*.*", true},   {u"x.y", u"*.*", true},
               {u"abcabd", u"*abd", true},  {u"abc", u"a*b*c*", true},
               {u"A.TMP", u"*.tmp", false}, {u"", u"*", true},
               {u"x", u"", false}};
  // "abcabd" against "*abd" needs a second try: the star first leaves "abc", which fails at its
  // third character, and must then take in more of the name.
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << ToUtf8(c.name) << " " << ToUtf8(c.mask);
  }
  // Repetitive names and masks stay fast.
  EXPECT_FALSE(MatchesMask(std::u16string(20000, u'a'), u"*a*a*a*a*b"));
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folders; remove_all then clears what an earlier run with the same id left.
    dir_ = fs::temp_directory_path() /
           ("automation-fs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Access is restored before the removal because a folder without owner write permission could
    // not be emptied.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(dir_);
  }
  std::u16string Path(const std::string& name) const { return FromUtf8((dir_ / name).string()); }
  void Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    // The unnamed stream closes at the end of this statement, so the bytes are on file before the
    // mode changes. The explicit chmod makes the mode exact whatever the umask.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    ::chmod((dir_ / name).c_str(), mode);
  }

  fs::path dir_;
};

TEST_F(FileSystemTest, DeletionRefusesReadOnlyFilesEvenForRoot) {
  Write("ro.txt", "x", 0444);
  // Mode 0464 lets the group write but not the owner, so a test for just any write bit would
  // wrongly allow the deletion.
  Write("group-writable.txt", "x", 0464);
  Write("a.log", "x");
  Write("b.log", "x");
  EXPECT_EQ(RaisedNumber([&] { DeleteFiles(Path("ro.txt")); }), kPermissionDenied);
  EXPECT_EQ(RaisedNumber([&] { DeleteFiles(Path("group-writable.txt")); }), kPermissionDenied);
  EXPECT_TRUE(fs::exists(dir_ / "ro.txt"));
  EXPECT_EQ(RaisedNumber([&] { DeleteFiles(Path("nothing.*")); }), kFileNotFound);
  EXPECT_EQ(RaisedNumber([&] { DeleteFiles(Path("gone.txt")); }), kFileNotFound);
  EXPECT_EQ(RaisedNumber([&] { DeleteFiles(Path("no-dir/x.txt")); }), kPathNotFound);
  EXPECT_EQ(RaisedNumber([&] { DeleteFiles(Path("*.log")); }), 0);
  EXPECT_FALSE(fs::exists(dir_ / "a.log"));
  EXPECT_FALSE(fs::exists(dir_ / "b.log"));
}

TEST_F(FileSystemTest, LengthsAndDirectories) {
  Write("five.txt", "12345");
  EXPECT_EQ(FileLength(Path("five.txt")), 5u);
  // An empty name joined to the fixture's folder names that folder itself, so this is the
  // directory case.
  EXPECT_EQ(RaisedNumber([&] { FileLength(Path("")); }), kFileNotFound);
  EXPECT_EQ(RaisedNumber([&] { FileLength(Path("f*.txt")); }), kFileNotFound);
  MakeDirectory(Path("new"));
  EXPECT_TRUE(fs::is_directory(dir_ / "new"));
  EXPECT_EQ(RaisedNumber([&] { MakeDirectory(Path("new")); }), kPathNotFound);
  EXPECT_EQ(RaisedNumber([&] { ChangeDirectory(Path("absent")); }), kPathNotFound);
}

TEST_F(FileSystemTest, ScriptingObjectGetFileAndCopy) {
  Write("src.txt", "data");
  Write("ro.txt", "keep", 0444);
  fs::create_directory(dir_ / "into");
  const ObjectRef fso = CreateObject(u"Scripting.FileSystemObject");
  const Variant file = CallMember(*fso, u"GetFile", Path("src.txt"));
  // Both the pointer and the reference behind it are tested, since the calls below dereference
  // twice.
  ASSERT_TRUE(file.object() && *file.object());
  CallMember(**file.object(), u"Copy", Path("dst.txt"));
  EXPECT_EQ(FileLength(Path("dst.txt")), 4u);
  CallMember(**file.object(), u"Copy", Path("into/"));
  EXPECT_EQ(FileLength(Path("into/src.txt")), 4u);
  // Five bytes instead of the source's four, so the length shows whether the refused copy below
  // replaced this file.
  Write("into/src.txt", "other");
  EXPECT_EQ(RaisedNumber([&] { CallMember(**file.object(), u"Copy", Path("into")); }),
            kPermissionDenied);
  EXPECT_EQ(FileLength(Path("into/src.txt")), 5u);
  EXPECT_EQ(RaisedNumber([&] { CallMember(**file.object(), u"Copy", Path("dst.txt"), false); }),
            58);
  EXPECT_EQ(RaisedNumber([&] { CallMember(**file.object(), u"Copy", Path("ro.txt")); }),
            kPermissionDenied);
  // The source itself, by another spelling or through a hard link, is
  // refused and keeps its contents.
  fs::create_hard_link(dir_ / "src.txt", dir_ / "link.txt");
  for (const char* same : {"src.txt", "into/../src.txt", "link.txt"}) {
    EXPECT_TRUE(SameFile(Path("src.txt"), Path(same))) << same;
    EXPECT_EQ(RaisedNumber([&] { CallMember(**file.object(), u"Copy", Path(same)); }),
              kPermissionDenied)
        << same;
    // Opening the destination for writing before noticing it is the source would have cut the file
    // to 0 bytes.
    EXPECT_EQ(FileLength(Path("src.txt")), 4u);
  }
  EXPECT_FALSE(SameFile(Path("src.txt"), Path("dst.txt")));
  EXPECT_FALSE(SameFile(Path("src.txt"), Path("missing.txt")));
  EXPECT_EQ(RaisedNumber([&] { CallMember(*fso, u"GetFile", Path("missing.txt")); }),
            kFileNotFound);
  EXPECT_EQ(RaisedNumber([&] { CallMember(*fso, u"GetFile", Path("into")); }), kFileNotFound);
}

}  // namespace
}  // namespace automation
