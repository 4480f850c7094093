/*
 * Uses a handle on a sample component as a C++ program would: it creates the object by identifier,
 * follows object results and passes arguments by value and by reference. Errors are compared as
 * number and full text, so rewording a message breaks these tests.
 */
#include "automation/hosting/LateBound.h"

#include <gtest/gtest.h>

#include "automation/conversion/Convert.h"
#include "automation/testing/SampleFixture.h"
#include "automation/testing/TestErrors.h"

namespace automation {
namespace {

using testing::RaisedText;
using LateBoundTest = testing::SampleFixture;

// What GetObject makes of each kind of result: an object, Nothing, or a
// value that is not an object.
TEST_F(LateBoundTest, ChecksThatAnObjectResultIsAnObject) {
  const LateBound sample = LateBound::Create(u"HostingSample.Sample");
  const LateBound kid = sample.GetObject(u"MakeChild", u"kid");
  ASSERT_FALSE(kid.IsNothing());
  EXPECT_EQ(ToString(kid.Get(u"Label")), u"kid");
  // Echo returns its argument, so one member can give every kind of result: first the same object
  // back, below Nothing and plain values.
  EXPECT_EQ(sample.GetObject(u"Echo", kid.ref()).ref(), kid.ref());
  EXPECT_TRUE(sample.GetObject(u"Child").IsNothing());
  EXPECT_TRUE(sample.GetObject(u"Echo", Variant::Nothing()).IsNothing());

  // Empty and Null are values, not objects, so unlike Nothing they are refused.
  struct Case {
    Variant result;
    const char* raised;
  } cases[] = {
      {Variant(1.5), "13 - Type mismatch: 'Echo' gave a value that is not an object"},
      {Variant(), "13 - Type mismatch: 'Echo' gave a value that is not an object"},
      {Variant(NullValue{}), "13 - Type mismatch: 'Echo' gave a value that is not an object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedText([&] { sample.GetObject(u"Echo", c.result); }), c.raised);
  }
  // From has no member to name, so its message is the general one.
  EXPECT_EQ(RaisedText([] { LateBound::From(Variant(u"text")); }),
            "13 - Type mismatch: an object was expected");
}

TEST_F(LateBoundTest, EveryCallOnNothingRaisesObjectRequired) {
  Variant nothing = Variant::Nothing();
  // A default handle and one made from a Nothing value must behave alike.
  for (const LateBound& handle : {LateBound(), LateBound::From(nothing)}) {
    ASSERT_TRUE(handle.IsNothing());
    EXPECT_EQ(RaisedText([&] { handle.Call(u"Add", 1); }), "424 - Object required to reach 'Add'");
    EXPECT_EQ(RaisedText([&] { handle.GetObject(u"Child"); }),
              "424 - Object required to reach 'Child'");
  }
}

TEST_F(LateBoundTest, ByReferenceArgumentsAreWrittenBack) {
  const LateBound sample = LateBound::Create(u"HostingSample.Sample");
  Variant count(int32_t{41});
  std::vector<Variant> args{Variant::Ref(count)};
  sample.Invoke(u"Increment", MemberKind::Method, args);
  EXPECT_EQ(ToLong(count), 42);
  // By value, the caller's variable stays as it was.
  sample.Call(u"Increment", count);
  EXPECT_EQ(ToLong(count), 42);
}

}  // namespace
}  // namespace automation
