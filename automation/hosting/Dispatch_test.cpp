/*
 * Calls the members of a sample object by name and compares results, errors and the caller's own
 * variables with what is expected. Most tests go through the fixture's Call; those about resolved
 * members and about the caller's argument list use Invoke directly, since they need the entry or
 * the list itself. Look-ups and named arguments are checked on the class tables without calling
 * anything. A last test resizes an ArgumentList across its stack limit on its own.
 */
#include "automation/hosting/Dispatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "automation/testing/SampleFixture.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using DispatchTest = testing::SampleFixture;

// For results the test knows to hold a Long; the dereference relies on that type.
int32_t AsLong(const Variant& v) { return *v.get_if<int32_t>(); }
std::u16string AsString(const Variant& v) { return *v.get_if<std::u16string>(); }

TEST_F(DispatchTest, FindsMembersIgnoringCaseAndReportsTheirSpelling) {
  ObjectRef sample = Sample();
  for (const char16_t* name : {u"Add", u"add", u"ADD", u"aDd"}) {
    EXPECT_EQ(AsLong(Call(sample, name, {Variant(2), Variant(3)})), 5) << ToUtf8(name);
    // The entry found gives the table's spelling, so each way of writing the name must lead back
    // to "Add".
    const MemberInfo* m = FindMember(sample->class_info(), name, MemberKind::Method);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, u"Add");
  }
  // One letter too many must not match: the whole name is compared, not a prefix.
  EXPECT_EQ(FindMember(sample->class_info(), u"Addd", MemberKind::Method), nullptr);
}

TEST_F(DispatchTest, OptionalArgumentsTakeTheirDefaultsOrMissing) {
  ObjectRef sample = Sample();
  // Each row is one call and its result. The sums show which B was used: 1 + 10 = 11 when B is
  // left out or Missing, 1 + 4 = 5 when the text "4" is passed.
  struct Case {
    const char16_t* name;
    std::vector<Variant> args;
    Variant expected;
  } cases[] = {
      {u"Add", {Variant(1)}, Variant(11)},                      // default B = 10
      {u"Add", {Variant(1), Variant::Missing()}, Variant(11)},  // Missing takes the default
      {u"Add", {Variant(1), Variant(u"4")}, Variant(5)},        // converted to Long
      {u"Describe", {}, Variant(u"missing")},                   // no default: Missing
      {u"Describe", {Variant::Missing()}, Variant(u"missing")},
      {u"Describe", {Variant(u"x")}, Variant(u"x")},
      {u"Pair", {}, Variant(u"0,")},  // typed, without default: the type's zero
      {u"Pair", {Variant::Missing(), Variant(u"b")}, Variant(u"0,b")},
  };
  for (Case& c : cases) {
    EXPECT_TRUE(SameValue(Call(sample, c.name, c.args), c.expected)) << ToUtf8(c.name);
  }
}

TEST_F(DispatchTest, ArgumentCountErrors) {
  ObjectRef sample = Sample();
  // Add has two parameters, the first required. No arguments and a lone Missing both leave A
  // unfilled, while three arguments exceed the count and are refused before any parameter is
  // looked at.
  struct Case {
    std::vector<Variant> args;
    int32_t number;
  } cases[] = {
      {{}, kArgumentNotOptional},
      {{Variant::Missing()}, kArgumentNotOptional},
      {{Variant(1), Variant(2), Variant(3)}, kWrongNumberOfArguments},
  };
  for (Case& c : cases) {
    try {
      Call(sample, u"Add", c.args);
      // ADD_FAILURE records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "no error for " << c.args.size() << " arguments";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number);
      // The error comes from laying out the arguments, before the member runs, and must still name
      // the object's class.
      EXPECT_EQ(e.source(), u"HostingSample.Sample");
    }
  }
}

TEST_F(DispatchTest, ByReferenceArgumentsReachTheCallersVariables) {
  ObjectRef sample = Sample();
  // Swap exchanges text, so the 16-bit 7 in b arrives in a as the string "7", not as a number.
  Variant a(u"left"), b(int16_t{7});
  Call(sample, u"Swap", {Variant::Ref(a), Variant::Ref(b)});
  EXPECT_TRUE(SameValue(a, Variant(u"7")));
  EXPECT_TRUE(SameValue(b, Variant(u"left")));

  // A typed by-reference parameter works on the caller's Long in place, and
  // on a converted copy that is written back for any other type.
  Variant count(int32_t{41});
  Call(sample, u"Increment", {Variant::Ref(count)});
  EXPECT_TRUE(SameValue(count, Variant(int32_t{42})));
  Variant text(u"9");
  Call(sample, u"Increment", {Variant::Ref(text)});
  EXPECT_TRUE(SameValue(text, Variant(int32_t{10})));
  // A converted copy the member leaves as it was is not written back, so the
  // caller's variable keeps its type: Swap puts "5" into a "5".
  Variant five(int32_t{5}), other(int32_t{5});
  Call(sample, u"Swap", {Variant::Ref(five), Variant::Ref(other)});
  EXPECT_TRUE(SameValue(five, Variant(int32_t{5})));
}

TEST_F(DispatchTest, PropertiesGetPutAndPutByReference) {
  ObjectRef sample = Sample();
  EXPECT_EQ(AsString(Call(sample, u"Name", {}, MemberKind::PropertyGet)), u"");
  Call(sample, u"name", {Variant(u"Ann")}, MemberKind::PropertyPut);
  EXPECT_EQ(AsString(Call(sample, u"NAME", {}, MemberKind::PropertyGet)), u"Ann");

  // The object is copied out of the result within this statement, because the Variant that holds
  // it is a temporary.
  ObjectRef child = *Call(sample, u"MakeChild", {Variant(u"kid")}).object();
  Call(sample, u"Child", {Variant(child)}, MemberKind::PropertyPutRef);
  Variant got = Call(sample, u"Child", {}, MemberKind::PropertyGet);
  EXPECT_EQ(*got.object(), child);
  // The child's default member is its Label.
  EXPECT_EQ(AsString(Call(child, u"", {}, MemberKind::PropertyGet)), u"kid");
  // Nothing is a valid value for an object property: it clears Child, and the get then gives
  // Nothing instead of an error.
  Call(sample, u"Child", {Variant::Nothing()}, MemberKind::PropertyPutRef);
  EXPECT_TRUE(Call(sample, u"Child", {}, MemberKind::PropertyGet).IsNothing());
  // A property without a put refuses assignment.
  EXPECT_EQ(testing::RaisedNumber(
                [&] { Call(sample, u"Version", {Variant(u"x")}, MemberKind::PropertyPut); }),
            kObjectDoesNotSupportMember);
}

TEST_F(DispatchTest, MethodsAndPropertyGetsStandInForEachOther) {
  ObjectRef sample = Sample();
  EXPECT_EQ(AsString(Call(sample, u"Version", {}, MemberKind::Method)), u"2.03.0005");
  EXPECT_EQ(AsLong(Call(sample, u"Add", {Variant(1), Variant(1)}, MemberKind::PropertyGet)), 2);
}

TEST_F(DispatchTest, ErrorsPassThroughWithNumberDescriptionAndSource) {
  ObjectRef sample = Sample();
  try {
    // The member raises the number and text it is given, which must arrive unchanged.
    Call(sample, u"Fail", {Variant(10001), Variant(u"The Contact that was specified is inValid.")});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 10001);
    EXPECT_EQ(e.description(), u"The Contact that was specified is inValid.");
    EXPECT_EQ(e.source(), u"HostingSample.Sample");
  }
  try {
    Call(sample, u"NoSuchMember");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kObjectDoesNotSupportMember);
    // The description names the missing member, so a script's author can tell which call failed.
    EXPECT_NE(e.description().find(u"NoSuchMember"), std::u16string::npos);
  }
  // A conversion failure of an argument is the conversion's error.
  try {
    // Laying out the arguments converts nothing, so "abc" fails only inside the bound function,
    // and that error must come through Invoke with its own number.
    Call(sample, u"Add", {Variant(u"abc")});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kTypeMismatch);
  }
}

TEST_F(DispatchTest, AResolvedMemberIsCalledAsByName) {
  ObjectRef sample = Sample();
  const ClassInfo& cls = sample->class_info();
  // Method and PropertyGet stand in for each other here too.
  const MemberInfo* version = ResolveMember(cls, u"version", MemberKind::Method);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->kind, MemberKind::PropertyGet);
  EXPECT_EQ(AsString(Invoke(*sample, *version, {})), u"2.03.0005");
  // Child has only a put by reference, so asking for a plain put gives that entry, and the entry
  // keeps its own kind.
  const MemberInfo* put = ResolveMember(cls, u"Child", MemberKind::PropertyPut);
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(put->kind, MemberKind::PropertyPutRef);
  EXPECT_EQ(ResolveMember(cls, u"Nothing", MemberKind::Method), nullptr);

  // The error is caught inside the thread, since an exception that leaves a thread's function ends
  // the program.
  std::thread other([&] {
    try {
      // Calling by entry skips the overload by name, so this shows that the thread is checked on
      // this path too.
      Invoke(*sample, *version, {});
      ADD_FAILURE() << "called from another thread";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kWrongThread);
    }
  });
  // Joined before the end of the test, because the thread uses sample and version by reference.
  other.join();
}

TEST_F(DispatchTest, NamedArgumentsFindTheirParameter) {
  const ClassInfo& cls = Sample()->class_info();
  // positional is how many arguments came by position. For Add(A, B) with one of them, B is still
  // free at index 1, while A at index 0 is taken. A put's value is left out of the search, so no
  // name reaches it.
  struct Case {
    const char16_t* member;
    MemberKind kind;
    const char16_t* name;
    size_t positional;
    size_t index;    // when found
    int32_t number;  // else the error
  } cases[] = {
      {u"Add", MemberKind::Method, u"B", 1, 1, 0},
      {u"Add", MemberKind::Method, u"b", 0, 1, 0},
      {u"Add", MemberKind::Method, u"A", 0, 0, 0},
      {u"Add", MemberKind::Method, u"a", 1, 0, kInvalidProcedureCall},  // also by position
      {u"Add", MemberKind::Method, u"C", 0, 0, kNamedArgumentNotFound},
      {u"Name", MemberKind::PropertyPut, u"value", 0, 0, kNamedArgumentNotFound},
  };
  for (const Case& c : cases) {
    const MemberInfo* m = ResolveMember(cls, c.member, c.kind);
    ASSERT_NE(m, nullptr);
    try {
      EXPECT_EQ(NamedArgumentIndex(*m, c.name, c.positional), c.index) << ToUtf8(c.name);
      // Reached only when nothing was raised, so a row that expects an error fails here.
      EXPECT_EQ(c.number, 0) << ToUtf8(c.name);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << ToUtf8(c.name);
      EXPECT_NE(e.description().find(c.name), std::u16string::npos) << ToUtf8(e.description());
    }
  }
}

TEST_F(DispatchTest, TheCallersArgumentsAreAsTheyWereAfterTheCall) {
  ObjectRef sample = Sample();
  // Text of this length lives on the heap, so a move takes it away and an argument not moved back
  // would show as changed.
  const std::u16string long_text(100, u'x');
  struct Case {
    const char16_t* member;
    std::vector<Variant> args;
  } cases[] = {
      {u"Pair", {Variant(u"7")}},                           // B filled in
      {u"Pair", {Variant::Missing(), Variant(long_text)}},  // A filled in
      {u"Add", {Variant(long_text)}},                       // fails converting
      {u"Increment", {Variant(int32_t{1})}},                // by reference, given a value
      {u"Swap", {Variant(long_text), Variant(u"b")}},       // both by reference
      {u"Echo", {Variant(long_text)}},                      // nothing to fill
  };
  for (Case& c : cases) {
    // Copied before the call, as the call works on c.args itself.
    const std::vector<Variant> before = c.args;
    // Errors are ignored, since only the arguments matter here. In the row where Add fails to
    // convert, they must be back even though the call ended in an exception.
    try {
      Invoke(*sample, c.member, MemberKind::Method, c.args);
    } catch (const Error&) {
    }
    ASSERT_EQ(c.args.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_TRUE(SameValue(c.args[i], before[i])) << ToUtf8(c.member) << " argument " << i;
    }
  }
  // A property put's value too.
  std::vector<Variant> put{Variant(long_text)};
  Invoke(*sample, u"Name", MemberKind::PropertyPut, put);
  EXPECT_TRUE(SameValue(put[0], Variant(long_text)));
  // The property and the caller both hold the text afterwards, so storing it must not empty the
  // argument.
  EXPECT_EQ(AsString(Call(sample, u"Name", {}, MemberKind::PropertyGet)), long_text);
}

TEST(ArgumentListTest, KeepsItsElementsWhenItOutgrowsTheStack) {
  ArgumentList list(2);
  EXPECT_TRUE(list[1].IsMissing());
  list[0] = Variant(u"first");
  // 8 + 3 = 11 elements do not fit on the stack, so the two existing ones move to the heap and
  // nine new ones are Missing.
  list.resize(ArgumentList::kInline + 3);
  ASSERT_EQ(list.span().size(), ArgumentList::kInline + 3);
  EXPECT_TRUE(SameValue(list[0], Variant(u"first")));
  EXPECT_TRUE(list[ArgumentList::kInline + 2].IsMissing());
  // Shrinking below kInline leaves the remaining element on the heap; it must still read the same.
  list.resize(1);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(SameValue(list[0], Variant(u"first")));
  // Made beyond the stack at once, and back.
  ArgumentList many(ArgumentList::kInline + 3);
  for (Variant& v : many.span()) EXPECT_TRUE(v.IsMissing());
  // Size 0 empties the heap vector, which puts the list back on its stack storage. The next resize
  // must therefore construct two fresh elements there.
  many.resize(0);
  many.resize(2);
  EXPECT_TRUE(many[1].IsMissing());
}

}  // namespace
}  // namespace automation
