/*
 * Runs CheckMemberTable over real libraries and over one class made to disagree. The first test
 * expects an empty problem list for each class it loads; the second expects an exact list from
 * Mismatched, whose table departs on purpose from its virtual functions.
 */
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
  // The sample component is already in the list, so more than one file proves that the registry
  // supplied something. Without this check an empty registry would go unnoticed.
  ASSERT_GT(files.size(), 1u) << "nothing is registered in " << RegistryPath();
  for (const std::string& file : files) {
    for (const ClassInfo* cls : LoadLibraryInfo(file).classes) {
      // Comparing with an empty vector, rather than testing empty(), makes a failure print the
      // problems themselves.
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
  // The writable reference is deliberate: the table lists `text` with In, which declares it by
  // value.
  virtual int32_t A(std::u16string& text, int32_t n) {
    return static_cast<int32_t>(text.size()) + n;
  }
  virtual void Skipped() {}
  virtual int32_t B() { return 0; }
  // C stands before D here but after it in the table, which puts C out of slot order. The table
  // also gives C no parameters although the function takes one.
  virtual void C(int32_t) {}
  virtual void D(int32_t) {}
};

const ClassInfo& Mismatched::Class() {
  // Both tables are static because kClass keeps a pointer to kInterface and callers keep a
  // reference to kClass.
  static const InterfaceInfo kInterface{
      u"_Mismatched",
      "{00000000-0000-0000-0000-000000000001}",
      {1, 0},
      {Method(u"A", &Mismatched::A, {In(u"text"), Opt(u"n", Variant(u"1"))}),
       Method(u"B", &Mismatched::B, Obj(u"Item")),
       Sub(u"D", &Mismatched::D, {In(u"value", Obj(u"Item"))}), Sub(u"C", &Mismatched::C)}};
  static const ClassInfo kClass{u"Mismatched",
                                "{00000000-0000-0000-0000-000000000002}",
                                u"Test.Mismatched",
                                {&kInterface},
                                nullptr};
  return kClass;
}

TEST(MemberTableTest, ReportsEveryDisagreement) {
  // The comparison is order-sensitive. Problems follow the table, so D comes before C, and within
  // C the parameter count comes before the slot.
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
            }));
}

}  // namespace
}  // namespace automation
