/*
 * Checks what a Variant reports and keeps as it is read, copied, moved and referenced, and how
 * SafeArray lays out and bounds its elements. The Variant tests cover type codes, writes through
 * references, ownership of arrays and the strict equality of SameValue. The other tests lean on
 * that equality, since it tells an Integer 1 from a Long 1. The SafeArray tests give each
 * dimension as a lower bound and a count, then check the bounds, the element order and the error
 * numbers, which RaisedNumber takes from the call it runs.
 */
#include "automation/values/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"

namespace automation {
namespace {

using testing::RaisedNumber;

TEST(VariantTest, TypeCodesFollowTheHeldValue) {
  // Declared before the table because the last case refers to this variable and must not outlive
  // it.
  Variant array(SafeArray::FromVector({Variant(1.0)}));
  const struct {
    Variant value;
    VarType type;
    int16_t script_code;  // what a script's VarType() shows
  } cases[] = {
      {Variant(), VarType::Empty, 0},
      {Variant(Null), VarType::Null, 1},
      {Variant(int16_t{1}), VarType::Integer, 2},
      {Variant(int32_t{1}), VarType::Long, 3},
      {Variant(uint8_t{1}), VarType::Byte, 17},
      {Variant(1.0f), VarType::Single, 4},
      {Variant(1.0), VarType::Double, 5},
      {Variant(Currency::FromScaled(1)), VarType::Currency, 6},
      {Variant(Date{1.0}), VarType::Date, 7},
      {Variant(true), VarType::Boolean, 11},
      {Variant(u"x"), VarType::String, 8},
      {Variant(ErrorValue{5}), VarType::Error, 10},
      {Variant::Missing(), VarType::Error, 10},
      {Variant::Nothing(), VarType::Object, 9},
      {Variant(SafeArray::FromVector({})), VarType::Array, 0x200C},
      {Variant(SafeArray({{1, 2}, {0, 3}})), VarType::Array, 0x200C},
      {Variant::Ref(array), VarType::Array, 0x200C},
  };
  for (const auto& c : cases) {
    // The script code is printed on failure to show which row of the table broke.
    EXPECT_EQ(c.value.type(), c.type) << c.script_code;
    EXPECT_EQ(c.value.vartype(), c.script_code);
    EXPECT_EQ(c.value.IsArray(), c.type == VarType::Array) << c.script_code;
  }
  // Missing and ErrorValue{5} share the Error type and code 10, so IsMissing has to look at the
  // error held and not at the type.
  EXPECT_TRUE(Variant::Missing().IsMissing());
  EXPECT_FALSE(Variant(ErrorValue{5}).IsMissing());
  EXPECT_TRUE(Variant::Nothing().IsNothing());
  EXPECT_FALSE(Variant().IsNothing());
}

TEST(VariantTest, ByReferenceWritesReachTheCallersVariable) {
  Variant caller(int16_t{1});
  Variant ref = Variant::Ref(caller);
  EXPECT_TRUE(ref.is_by_ref());
  EXPECT_EQ(ref.type(), VarType::Integer);
  // The write replaces the type as well as the value: the caller's Integer becomes a String.
  ref.Deref() = Variant(u"written");
  EXPECT_TRUE(SameValue(caller, Variant(u"written")));
  // A reference to a reference reaches the same variable, and so does a copy.
  Variant ref_of_ref = Variant::Ref(ref);
  // Copying a reference yields another reference to caller, not a snapshot of its value, as the
  // address check below proves.
  Variant copy = ref;
  ref_of_ref.Deref() = Variant(2.5);
  EXPECT_EQ(*caller.get_if<double>(), 2.5);
  EXPECT_EQ(&copy.Deref(), &caller);
  EXPECT_EQ(*copy.get_if<double>(), 2.5);
}

TEST(VariantTest, CopiesOwnTheirArrays) {
  Variant original(SafeArray::FromVector({Variant(int32_t{1}), Variant(u"two")}));
  Variant copy = original;
  // Were the elements shared, this write would also change the Long 1 in original.
  copy.array()->At({0}) = Variant(u"changed");
  EXPECT_TRUE(SameValue(original.array()->At({0}), Variant(int32_t{1})));
  Variant assigned;
  assigned = original;
  EXPECT_TRUE(SameValue(assigned, original));
  EXPECT_FALSE(SameValue(assigned, copy));
  assigned = assigned;  // self-assignment keeps the value
  EXPECT_TRUE(SameValue(assigned, original));
  // A moved-from array Variant is Empty, safe to read and copy.
  Variant moved = std::move(assigned);
  EXPECT_TRUE(assigned.IsEmpty());
  EXPECT_EQ(assigned.array(), nullptr);
  EXPECT_TRUE(SameValue(Variant(assigned), Variant()));
  EXPECT_TRUE(SameValue(moved, original));
  copy = std::move(moved);
  EXPECT_TRUE(moved.IsEmpty());
  EXPECT_TRUE(SameValue(copy, original));
}

TEST(VariantTest, SameValueNeedsSameTypeAndValue) {
  const Variant nested(SafeArray::FromVector({Variant(SafeArray::FromVector({Variant(1.0)}))}));
  EXPECT_TRUE(SameValue(nested, Variant(nested)));
  // NaN counts as the same value as NaN here, unlike with the == of doubles.
  EXPECT_TRUE(SameValue(Variant(std::nan("")), Variant(std::nan(""))));
  EXPECT_TRUE(SameValue(Variant(), Variant()));
  EXPECT_TRUE(SameValue(Variant::Nothing(), Variant::Nothing()));
  // Each pair differs in one respect. The bounds {0, 2} and {1, 2} both hold two elements but run
  // 0 to 1 and 1 to 2; the last pair holds two elements on each side in a different number of
  // dimensions.
  const std::pair<Variant, Variant> different[] = {
      {Variant(int16_t{1}), Variant(int32_t{1})},
      {Variant(1.0), Variant(1.0f)},
      {Variant(), Variant(Null)},
      {Variant(u"a"), Variant(u"A")},
      {Variant(ErrorValue{5}), Variant::Missing()},
      {Variant(SafeArray({{0, 2}})), Variant(SafeArray({{1, 2}}))},
      {Variant(SafeArray({{0, 2}, {0, 1}})), Variant(SafeArray({{0, 2}}))},
  };
  for (const auto& [a, b] : different) {
    EXPECT_FALSE(SameValue(a, b)) << static_cast<int>(a.type());
  }
}

TEST(SafeArrayTest, BoundsAndLayoutOfSeveralDimensions) {
  // Like Dim a(1 To 3, -1 To 0): the first index varies fastest.
  SafeArray array({{1, 3}, {-1, 2}});
  // A dimension is given as lower bound and count, so {-1, 2} ends at -1 + 2 - 1 = 0. LowerBound
  // and UpperBound number the dimensions from 1.
  EXPECT_EQ(array.dimensions(), 2);
  EXPECT_EQ(array.LowerBound(1), 1);
  EXPECT_EQ(array.UpperBound(1), 3);
  EXPECT_EQ(array.LowerBound(2), -1);
  EXPECT_EQ(array.UpperBound(2), 0);
  ASSERT_EQ(array.elements().size(), 6u);
  for (int32_t j = -1; j <= 0; ++j) {
    for (int32_t i = 1; i <= 3; ++i) array.At({i, j}) = Variant(int32_t{i * 10 + j});
  }
  // The position is (i - 1) + 3 * (j + 1), so (1, 0) lands at 3, and its value is 1 * 10 + 0 = 10.
  EXPECT_TRUE(SameValue(array.elements()[0], Variant(int32_t{9})));   // (1, -1)
  EXPECT_TRUE(SameValue(array.elements()[1], Variant(int32_t{19})));  // (2, -1)
  EXPECT_TRUE(SameValue(array.elements()[3], Variant(int32_t{10})));  // (1, 0)
  const SafeArray& constant = array;
  EXPECT_TRUE(SameValue(constant.At({3, 0}), Variant(int32_t{30})));
}

TEST(SafeArrayTest, SubscriptsOutOfRangeRaiseNine) {
  SafeArray array({{1, 3}, {-1, 2}});
  // One step outside each bound, too few and too many subscripts, and the int32 extremes, where
  // subtracting the lower bound in 32 bits could wrap: the minimum less 1 does not fit.
  const std::vector<int32_t> bad[] = {
      {0, -1},
      {4, -1},
      {1, -2},
      {1, 1},
      {1},
      {1, 0, 0},
      {},
      {std::numeric_limits<int32_t>::min(), 0},
      {std::numeric_limits<int32_t>::max(), 0},
  };
  for (const auto& indices : bad) {
    EXPECT_EQ(RaisedNumber([&] { array.At(indices); }), kSubscriptOutOfRange)
        << ::testing::PrintToString(indices);
  }
  EXPECT_EQ(RaisedNumber([&] { array.LowerBound(0); }), kSubscriptOutOfRange);
  EXPECT_EQ(RaisedNumber([&] { array.UpperBound(3); }), kSubscriptOutOfRange);
  // A negative count is refused, and so is an upper bound past int32: the maximum plus 2 - 1 is
  // one too large.
  EXPECT_EQ(RaisedNumber([] { SafeArray({{0, -1}}); }), kSubscriptOutOfRange);
  EXPECT_EQ(RaisedNumber([] {
              SafeArray({{std::numeric_limits<int32_t>::max(), 2}});
            }),
            kSubscriptOutOfRange);
  // Each dimension fits on its own, but the element count of 2^90 exceeds 64 bits, which raises
  // overflow instead of a subscript error.
  EXPECT_EQ(RaisedNumber([] { SafeArray({{0, 1 << 30}, {0, 1 << 30}, {0, 1 << 30}}); }), kOverflow);
  // An empty dimension is allowed: upper bound is one below the lower.
  SafeArray empty({{0, 0}});
  EXPECT_EQ(empty.UpperBound(1), -1);
  EXPECT_EQ(RaisedNumber([&] { empty.At({0}); }), kSubscriptOutOfRange);
  // An array without dimensions has no element, so even an empty subscript list, which matches its
  // dimension count, raises.
  SafeArray none;
  EXPECT_EQ(RaisedNumber([&] { none.At({}); }), kSubscriptOutOfRange);
}

}  // namespace
}  // namespace automation
