/*
 * Pins the exact wording of signatures and type names. The signature cases look members up in the
 * sample object's class table and compare the whole generated line, so a change to the sample's
 * members or to the formatting shows up here. The type name cases call the function directly.
 */
#include "automation/hosting/TypeLibraryText.h"

#include <gtest/gtest.h>

#include "automation/hosting/Dispatch.h"
#include "automation/testing/SampleFixture.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using TypeLibraryTextTest = testing::SampleFixture;

TEST_F(TypeLibraryTextTest, SignaturesReadAsScriptAuthorsWriteThem) {
  const ClassInfo& cls = Sample()->class_info();
  struct Case {
    const char16_t* name;
    MemberKind kind;
    const char16_t* signature;
  } cases[] = {
      {u"Add", MemberKind::Method, u"Function Add(A As Long, [B As Long = 10]) As Long"},
      {u"Describe", MemberKind::Method, u"Function Describe([Extra As Variant]) As String"},
      {u"Swap", MemberKind::Method, u"Sub Swap(ByRef A As String, ByRef B As Variant)"},
      {u"Name", MemberKind::PropertyGet, u"Property Get Name As String"},
      {u"Name", MemberKind::PropertyPut, u"Property Let Name(value As String)"},
      {u"Child", MemberKind::PropertyPutRef, u"Property Set Child(value As Child)"},
      {u"MakeChild", MemberKind::Method, u"Function MakeChild(Label As String) As Child"},
      {u"Pair", MemberKind::Method,
       u"Function Pair([A As Long = 0], [B As String = \"\"]) As String"},
  };
  // The look-up needs the kind as well as the name, because Name is listed both as a Property Get
  // and as a Property Let.
  for (const Case& c : cases) {
    const MemberInfo* m = FindMember(cls, c.name, c.kind);
    // Stops the test at a missing member, since the next line dereferences the pointer.
    ASSERT_NE(m, nullptr) << ToUtf8(c.name);
    EXPECT_EQ(ToUtf8(MemberSignature(*m)), ToUtf8(c.signature));
  }
}

TEST(TypeDisplayNameTest, ExactTypesHaveTheirUsualNames) {
  EXPECT_EQ(TypeDisplayName(VarType::Decimal, u""), u"Decimal");
  EXPECT_EQ(TypeDisplayName(VarType::LongLong, u""), u"LongLong");
  EXPECT_EQ(TypeDisplayName(VarType::Currency, u""), u"Currency");
}

}  // namespace
}  // namespace automation
