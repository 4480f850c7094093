/*
 * Runs CheckMemberTable on real tables, where an empty list is expected, and on a table written
 * wrong on purpose, where the exact messages are expected. The first test loads the sample
 * component and each registered library and visits their classes. The second needs no object, only
 * the class description of Mismatched, whose table departs from the functions of
 * MismatchedInterface.
 */
#include "automation/hosting/MemberTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/hosting/Registry.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

// Every library the build registered (the component libraries, the data and
// scripting objects) and the sample component.
TEST(MemberTableTest, TablesOfEveryLibraryAgreeWithTheBoundFunctions) {
  std::vector<std::string> files{SAMPLE_COMPONENT_PATH};
  for (const LibraryRegistration& library : RegisteredLibraries()) {
    files.push_back(library.library_path);
  }
  // The sample is in the list from the start, so a size of 1 means the registry gave nothing and
  // the libraries would go unchecked.
  ASSERT_GT(files.size(), 1u) << "nothing is registered in " << RegistryPath();
  for (const std::string& file : files) {
    for (const ClassInfo* cls : LoadLibraryInfo(file).classes) {
      EXPECT_EQ(CheckMemberTable(*cls), std::vector<std::string>{})
          << file << ": " << ToUtf8(cls->name);
    }
  }
}

// A table that disagrees with its functions is caught.
class MismatchedInterface {
 public:
  virtual ~MismatchedInterface() = default;
  virtual int32_t A(std::u16string& text, int32_t n) = 0;
  virtual void Skipped() = 0;
  virtual int32_t B() = 0;
  virtual void C(int32_t) = 0;
  virtual void D(int32_t) = 0;
  // Declared last, so it leaves no gap between listed members; only the count of functions gives
  // it away.
  virtual void NotListed() = 0;
};

class Mismatched : public Object, public MismatchedInterface {
 public:
  static const ClassInfo& Class();
  const ClassInfo& class_info() const override { return Class(); }
  int32_t A(std::u16string& text, int32_t n) override {
    return static_cast<int32_t>(text.size()) + n;
  }
  void Skipped() override {}
  int32_t B() override { return 0; }
  void C(int32_t) override {}
  void D(int32_t) override {}
  void NotListed() override {}
};

// A takes text by reference but the table says by value, n has a string default for an int32_t, B
// and D name an object type for a number, Skipped is left out, and D stands before C, which lacks
// its parameter.
const ClassInfo& Mismatched::Class() {
  static const InterfaceInfo kInterface{
      u"_Mismatched",
      "{00000000-0000-0000-0000-000000000001}",
      {1, 0},
      {Method(u"A", &MismatchedInterface::A, {In(u"text"), Opt(u"n", Variant(u"1"))}),
       Method(u"B", &MismatchedInterface::B, Obj(u"Item")),
       Sub(u"D", &MismatchedInterface::D, {In(u"value", Obj(u"Item"))}),
       Sub(u"C", &MismatchedInterface::C)}};
  static const ClassInfo kClass{u"Mismatched",
                                "{00000000-0000-0000-0000-000000000002}",
                                u"Test.Mismatched",
                                {&kInterface},
                                nullptr};
  return kClass;
}

TEST(MemberTableTest, ReportsEveryDisagreement) {
  // The order of messages counts here: they follow the table, with the interface's count last.
  // Taking A's slot as 0, B is 2, D is 4 and C is 3.
  EXPECT_EQ(CheckMemberTable(Mismatched::Class()),
            (std::vector<std::string>{
                "_Mismatched.A(text): declared by value, bound by reference",
                "_Mismatched.A(n): a default of type String for Long",
                "_Mismatched.B: object type Item named for a result of Long",
                "_Mismatched.B: the C++ interface declares a function between it and the member "
                "before it",
                "_Mismatched.D(value): object type Item named for Long",
                "_Mismatched.D: the C++ interface declares a function between it and the member "
                "before it",
                "_Mismatched.C: the table has 0 parameters, the function 1",
                "_Mismatched.C: out of slot order in the C++ interface",
                "_Mismatched: the C++ interface declares 6 functions, the table lists 4",
            }));
}

}  // namespace
}  // namespace automation
