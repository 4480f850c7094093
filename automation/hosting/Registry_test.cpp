/*
 * Exercises the registry from end to end: the file's exact bytes, look-ups, object creation
 * through a real component library, and the error numbers and texts of failures. The tests rely on
 * the fixture for a registry file at registry_ that already lists the sample component, and for a
 * scratch folder dir_. Many then overwrite, age, move or remove that file behind the registry's
 * back and check what the next look-up sees. The chosen path, the cached entries and the loaded
 * libraries belong to the process, so they are shared by tests that run in it.
 */
#include "automation/hosting/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "automation/testing/SampleFixture.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using RegistryTest = testing::SampleFixture;

// Binary mode keeps line breaks as they are for the byte for byte comparisons. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates and rewrites an existing file in place, so it stays the same file to a descriptor that
// watches it. The temporary stream is closed at the end of the statement, so the content is there
// for the next line.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST_F(RegistryTest, RegistrationWritesIdentifiersPathAndThreadingModel) {
  std::optional<ClassRegistration> reg = FindClassRegistration("hostingsample.sample");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->progid, "HostingSample.Sample");
  EXPECT_EQ(reg->clsid, "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b11}");
  EXPECT_EQ(reg->threading_model, "Apartment");
  // Both sides are resolved because registration stores an absolute path without following
  // symbolic links.
  EXPECT_EQ(std::filesystem::canonical(reg->library_path),
            std::filesystem::canonical(SAMPLE_COMPONENT_PATH));
  // By class identifier too, ignoring the case of its hex digits.
  EXPECT_TRUE(FindClassRegistration("{6F0D2C51-93B4-4C8E-9D6B-2F1E7A3C5B12}"));

  std::optional<LibraryRegistration> lib = FindLibraryRegistration("HostingSample");
  ASSERT_TRUE(lib);
  // This is the type library's major and minor number as stored in its registry line, not the
  // four-part version record checked in the last test.
  EXPECT_EQ(lib->version, "2.1");
  EXPECT_EQ(lib->libid, "{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b21}");
}

TEST_F(RegistryTest, RegisterThenUnregisterLeavesTheFileAsItWas) {
  // One line of each kind that must survive: a comment, another library's class, a blank line and
  // a line with too few fields.
  const std::string before =
      "# hand-written entries stay\n"
      "class\t{11111111-2222-3333-4444-555555555555}\tOther.Thing\tApartment\t/opt/other.so\n"
      "\n"
      "something else\twe do not know\n";
  WriteFile(registry_, before);
  RegisterLibraryFile(SAMPLE_COMPONENT_PATH);
  const std::string registered = ReadFile(registry_);
  EXPECT_NE(registered, before);
  // Searching backwards from position 0 can match only at the start, so this asserts that the old
  // content is an untouched prefix.
  EXPECT_EQ(registered.rfind(before, 0), 0u) << "entries are appended after the existing ones";
  // Registering again replaces the entries instead of adding more.
  RegisterLibraryFile(SAMPLE_COMPONENT_PATH);
  EXPECT_EQ(ReadFile(registry_), registered);

  UnregisterLibraryFile(SAMPLE_COMPONENT_PATH);
  EXPECT_EQ(ReadFile(registry_), before);
  EXPECT_FALSE(FindClassRegistration("HostingSample.Sample"));
  EXPECT_TRUE(FindClassRegistration("Other.Thing"));
}

TEST_F(RegistryTest, RoundTripKeepsAFileWithoutAFinalLineBreak) {
  // In the first two cases the new entries go in before the unterminated last line; appended after
  // it, they would run into its text. The empty file has no last line to protect and must end up
  // empty again.
  for (const std::string before :
       {"# no final line break", "class\t{1}\tOther.Thing\tApartment\t/opt/other.so", ""}) {
    WriteFile(registry_, before);
    RegisterLibraryFile(SAMPLE_COMPONENT_PATH);
    EXPECT_TRUE(FindClassRegistration("HostingSample.Sample")) << before;
    // Only the second text starts with 'c'; its entry must still be readable while it stands last
    // without a line break.
    EXPECT_EQ(FindClassRegistration("Other.Thing").has_value(),
              !before.empty() && before[0] == 'c');
    UnregisterLibraryFile(SAMPLE_COMPONENT_PATH);
    EXPECT_EQ(ReadFile(registry_), before);
  }
}

TEST_F(RegistryTest, CreatesObjectsByProgrammaticOrClassIdentifier) {
  for (const char16_t* id : {u"HostingSample.Sample", u"HOSTINGSAMPLE.SAMPLE",
                             u"{6f0d2c51-93b4-4c8e-9d6b-2f1e7a3c5b11}"}) {
    ObjectRef object = CreateObject(id);
    ASSERT_TRUE(object) << ToUtf8(id);
    EXPECT_EQ(object->class_info().progid, u"HostingSample.Sample");
  }
}

TEST_F(RegistryTest, CreateObjectFailuresAreError429NamingTheCause) {
  std::u16string description;
  // First cause: no entry matches, so the failure comes from the look-up and no library is loaded.
  EXPECT_EQ(testing::RaisedNumber([] { CreateObject(u"Nobody.Home"); }, &description),
            kCannotCreateObject);
  EXPECT_NE(description.find(u"Nobody.Home"), std::u16string::npos) << ToUtf8(description);

  // Second cause: the entry is found but its file does not exist. The message has to carry both
  // the path and the loader's own text.
  WriteFile(registry_, "class\t{11111111-2222-3333-4444-555555555555}\tBroken.Thing\tApartment\t" +
                           (dir_ / "missing.so").string() + "\n");
  EXPECT_EQ(testing::RaisedNumber([] { CreateObject(u"Broken.Thing"); }, &description),
            kCannotCreateObject);
  EXPECT_NE(description.find(FromUtf8((dir_ / "missing.so").string())), std::u16string::npos)
      << ToUtf8(description);
  EXPECT_NE(description.find(u"No such file"), std::u16string::npos) << ToUtf8(description);

  // A library that loads but does not provide the registered class.
  WriteFile(registry_, "class\t{11111111-2222-3333-4444-555555555555}\tStray.Thing\tApartment\t" +
                           std::string(SAMPLE_COMPONENT_PATH) + "\n");
  // The look-up and the load succeed; the failure comes from DllGetClassObject, which is asked for
  // the class identifier in the registry line and has no such class.
  EXPECT_EQ(testing::RaisedNumber([] { CreateObject(u"Stray.Thing"); }), kCannotCreateObject);
}

// A library of another metadata revision is refused before anything it
// describes is read, whether an object of it is created or its description
// asked for.
TEST_F(RegistryTest, RefusesALibraryOfAnotherMetadataRevision) {
  WriteFile(registry_, "class\t{11111111-2222-3333-4444-555555555555}\tNewer.Thing\tApartment\t" +
                           std::string(OTHER_REVISION_COMPONENT_PATH) + "\n");
  // The component at OTHER_REVISION_COMPONENT_PATH has to be built with exactly one revision more
  // than this program's.
  const std::u16string expected = u"' describes its classes in metadata revision " +
                                  FromUtf8(std::to_string(kMetadataRevision + 1)) +
                                  u", and this program reads revision " +
                                  FromUtf8(std::to_string(kMetadataRevision)) +
                                  u": rebuild the library against this automation library";
  // Both calls go through the same check. The first refusal closes the library and keeps nothing,
  // so the second call loads it afresh and has to be refused again.
  for (auto load :
       std::vector<std::function<void()>>{[] { CreateObject(u"Newer.Thing"); },
                                          [] { LoadLibraryInfo(OTHER_REVISION_COMPONENT_PATH); }}) {
    std::u16string description;
    EXPECT_EQ(testing::RaisedNumber(load, &description), kCannotCreateObject);
    EXPECT_NE(description.find(expected), std::u16string::npos) << ToUtf8(description);
  }
}

// What was read is kept, but a change by another program is seen: a rewrite
// in place that keeps the size, a replacement, a removal. The times are set
// back so that the file is not one changed just now (those are read again
// whatever their times say).
TEST_F(RegistryTest, ChangesByOtherProgramsAreSeen) {
  auto age = [&](std::chrono::minutes minutes) {
    std::filesystem::last_write_time(registry_,
                                     std::filesystem::file_time_type::clock::now() - minutes);
  };
  const std::string original = ReadFile(registry_);
  std::string renamed = original;
  // Both names are 20 characters long, so the file keeps its size. The new name no longer matches
  // the search, which ends the loop.
  for (size_t at; (at = renamed.find("HostingSample.Sample")) != std::string::npos;) {
    renamed.replace(at, 20, "HostingSample.Sampla");
  }
  // An hour is well past the two seconds in which a file counts as just changed, so the next read
  // is one that may be kept.
  age(std::chrono::minutes(60));
  EXPECT_TRUE(CreateObject(u"HostingSample.Sample"));

  WriteFile(registry_, renamed);  // in place, the same size
  age(std::chrono::minutes(50));
  EXPECT_EQ(testing::RaisedNumber([] { CreateObject(u"HostingSample.Sample"); }),
            kCannotCreateObject);
  // The new name works although the library does not know it: the class identifier in the line is
  // unchanged, and that is what selects the factory.
  EXPECT_TRUE(CreateObject(u"HostingSample.Sampla"));

  const std::string replacement = registry_ + ".new";
  WriteFile(replacement, original);
  // Renaming over the registry leaves the watched descriptor on a file with no link left, which is
  // how the replacement is noticed.
  std::filesystem::rename(replacement, registry_);
  age(std::chrono::minutes(50));
  EXPECT_TRUE(CreateObject(u"HostingSample.Sample"));

  std::filesystem::remove(registry_);
  EXPECT_EQ(testing::RaisedNumber([] { CreateObject(u"HostingSample.Sample"); }),
            kCannotCreateObject);
  // Reading does not create the file, so a removed registry is simply an empty one, and factories
  // kept from earlier do not bring its classes back.
  EXPECT_TRUE(RegisteredLibraries().empty());
}

// A registry moved away, with or without another file put in its place: what
// counts is the file at the registry's path, not the one read before and
// still watched (the move changes its change time). The files are aged so
// that none is one changed just now (those are read again whatever happens).
TEST_F(RegistryTest, ARegistryMovedAwayIsNoLongerRead) {
  auto age = [&] {
    std::filesystem::last_write_time(
        registry_, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(60));
  };
  std::string other = ReadFile(registry_);
  for (size_t at; (at = other.find("HostingSample.Sample")) != std::string::npos;) {
    other.replace(at, 20, "HostingSample.Sampla");
  }
  const std::string moved = registry_ + ".old";
  struct Case {
    // The order matters: the second case starts from the file that the first one put in place, so
    // it reads the changed name before the move.
    const char* what;
    const char16_t* read_before;
    const std::string* in_its_place;  // nullptr: nothing
  } cases[] = {{"another file in its place", u"HostingSample.Sample", &other},
               {"nothing in its place", u"HostingSample.Sampla", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    age();
    EXPECT_TRUE(CreateObject(c.read_before));
    std::filesystem::rename(registry_, moved);
    if (c.in_its_place != nullptr) {
      WriteFile(registry_, *c.in_its_place);
      age();
    }
    // The old file still exists under its new name and is still open, so a check of the link count
    // alone would go on accepting it.
    EXPECT_EQ(testing::RaisedNumber([&] { CreateObject(c.read_before); }), kCannotCreateObject);
    if (c.in_its_place != nullptr) {
      EXPECT_TRUE(CreateObject(u"HostingSample.Sampla"));
    }
    std::filesystem::remove(moved);
  }
}

TEST_F(RegistryTest, AMissingOrCorruptRegistryRegistersNothing) {
  // No line here splits into exactly five fields: the first and last have two, and the middle one
  // has six because it starts with a tab.
  static const char kJunk[] = "\xff\xfe\0class\t{\n\tclass\t\t\t\t\n\x80\x81typelib\t";
  // The length is given because the text holds a zero byte, at which a plain conversion would
  // stop; the 1 taken off is the literal's own terminator.
  const std::string junk(kJunk, sizeof kJunk - 1);
  // The third path is a folder: it can be opened for reading, but reading from it fails, which
  // leaves the content empty.
  for (const std::string& path :
       {(dir_ / "missing.txt").string(), (dir_ / "junk.txt").string(), dir_.string()}) {
    if (path.ends_with("junk.txt")) WriteFile(path, junk);
    SetRegistryPath(path);
    std::u16string description;
    EXPECT_EQ(testing::RaisedNumber([] { CreateObject(u"HostingSample.Sample"); }, &description),
              kCannotCreateObject)
        << path;
    EXPECT_NE(description.find(u"HostingSample.Sample"), std::u16string::npos);
    EXPECT_TRUE(RegisteredLibraries().empty()) << path;
  }
}

TEST_F(RegistryTest, RefusesToStoreFieldsItCouldNotReadBack) {
  // A tab in the name would shift the fields that follow it, and a line break in the path below
  // would split the entry in two. Both are refused while the lines are being built, before the
  // registry file is opened.
  LibraryInfo library{u"Bad\tName", "{1}", {1, 0}, 0x0409, {}, {}};
  EXPECT_EQ(testing::RaisedNumber([&] { WriteRegistration(library, "/x.so"); }),
            kInvalidProcedureCall);
  LibraryInfo good{u"Good", "{1}", {1, 0}, 0x0409, {}, {}};
  EXPECT_EQ(testing::RaisedNumber([&] { WriteRegistration(good, "/x\n.so"); }),
            kInvalidProcedureCall);
}

// GCC 12 at -O3 takes the cleanup of a throw midway for reading strings
// never set (a false positive).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(RegistryTest, ClassesWithoutAFactoryAreNotRegistered) {
  // The null last member is the missing factory. The other class has one that returns an empty
  // reference, which is enough because registration tests only that it is there.
  const ClassInfo described{u"File", "{22222222-0000-0000-0000-000000000001}", u"", {}, nullptr};
  const ClassInfo creatable{
      u"Thing", "{22222222-0000-0000-0000-000000000002}", u"Lib.Thing", {}, [] {
        return ObjectRef();
      }};
  LibraryInfo library{u"Lib", "{22222222-0000-0000-0000-000000000003}",
                      {1, 0}, 0x0409,
                      {},     {&described, &creatable}};
  // The library path is stored as text and never opened, so no such file is needed.
  WriteRegistration(library, "/opt/lib.so");
  EXPECT_TRUE(FindClassRegistration("Lib.Thing"));
  EXPECT_FALSE(FindClassRegistration("{22222222-0000-0000-0000-000000000001}"));
}
#pragma GCC diagnostic pop

TEST_F(RegistryTest, CanUnloadOnlyWhenTheLastObjectIsGone) {
  EXPECT_TRUE(LibraryCanUnload(SAMPLE_COMPONENT_PATH));
  ObjectRef first = Sample();
  EXPECT_FALSE(LibraryCanUnload(SAMPLE_COMPONENT_PATH));
  // After first is released, this child is the only object left, so the library has to count
  // objects it made itself as well as those created through its factory.
  ObjectRef child = *Call(first, u"MakeChild", {Variant(u"c")}).object();
  first.reset();
  EXPECT_FALSE(LibraryCanUnload(SAMPLE_COMPONENT_PATH))
      << "the child made inside the library still counts";
  child.reset();
  EXPECT_TRUE(LibraryCanUnload(SAMPLE_COMPONENT_PATH));
}

TEST_F(RegistryTest, LibraryCarriesItsVersionRecord) {
  const LibraryInfo& info = LoadLibraryInfo(SAMPLE_COMPONENT_PATH);
  EXPECT_EQ(info.name, u"HostingSample");
  const VersionRecord& v = info.version_record;
  EXPECT_EQ((std::vector<int>{v.major, v.minor, v.build, v.revision}),
            (std::vector<int>{2, 3, 4, 5}));
  // The text has a form of its own: 2, then 3 as 03, then revision 5 as 0005, with build 4 left
  // out. It is therefore checked apart from the numbers.
  EXPECT_EQ(v.text, u"2.03.0005");
  // The shared library's file name carries the same version.
  EXPECT_NE(std::filesystem::canonical(SAMPLE_COMPONENT_PATH).string().find(".so.2.3.4.5"),
            std::string::npos);
}

}  // namespace
}  // namespace automation
