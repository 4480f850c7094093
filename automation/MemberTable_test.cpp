#include "automation/MemberTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/Registry.h"
#include "automation/Unicode.h"

namespace automation {
namespace {

// Every library the build registered (the component libraries, the data and
// scripting objects) and the sample component.
TEST(MemberTableTest, TablesOfEveryLibraryAgreeWithTheBoundFunctions) {
  std::vector<std::string> files{SAMPLE_COMPONENT_PATH};
  for (const LibraryRegistration& library : RegisteredLibraries()) {
    files.push_back(library.library_path);
  }
  ASSERT_GT(files.size(), 1u) << "nothing is registered in " << RegistryPath();
  for (const std::string& file : files) {
    for (const ClassInfo* cls : LoadLibraryInfo(file).classes) {
      EXPECT_EQ(CheckMemberTable(*cls), std::vector<std::string>{})
          << file << ": " << ToUtf8(cls->name);
    }
  }
}

// A table that disagrees with its functions is caught.
class Mismatched : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& class_info() const override { return Class(); }
  virtual int32_t First(std::u16string& text) { return static_cast<int32_t>(text.size()); }
  virtual void Second() {}
};

const ClassInfo& Mismatched::Class() {
  static const InterfaceInfo kInterface{
      u"_Mismatched",
      "{00000000-0000-0000-0000-000000000001}",
      {1, 0},
      {Sub(u"Second", &Mismatched::Second),
       Method(u"First", &Mismatched::First, VarType::String, {In(u"text", VarType::Long)})}};
  static const ClassInfo kClass{u"Mismatched",
                                "{00000000-0000-0000-0000-000000000002}",
                                u"Test.Mismatched",
                                {&kInterface},
                                nullptr};
  return kClass;
}

TEST(MemberTableTest, ReportsEveryDisagreement) {
  std::vector<std::string> problems = CheckMemberTable(Mismatched::Class());
  ASSERT_EQ(problems.size(), 4u) << ::testing::PrintToString(problems);
  EXPECT_EQ(problems[0], "_Mismatched.First(text): declared Long, bound to String");
  EXPECT_EQ(problems[1], "_Mismatched.First(text): declared by value, bound by reference");
  EXPECT_EQ(problems[2], "_Mismatched.First: declared result String, bound to Long");
  EXPECT_EQ(problems[3], "_Mismatched.First: out of slot order in the C++ interface");
}

}  // namespace
}  // namespace automation
