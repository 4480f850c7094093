/*
 * Checks the value members of Utils: translating codes, testing for emptiness and leap years,
 * greeting, random numbers and waiting. The fixture installs a fixed clock before each test and
 * takes it out afterwards, so results that depend on the time are exact and Wait finishes without
 * real delay. Tests move that clock through clock_ or let Wait advance it, then compare its
 * reading. Conversion errors are part of what is checked: some members turn them into a plain
 * result, others let them reach the caller, where RaisedNumber picks up the number.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Common/Utils.h"
#include "Common/testing/TestCalls.h"
#include "automation/platform/Platform.h"
#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"

namespace kestrum {
namespace {

using automation::Date;
using automation::SafeArray;
using automation::Variant;
using automation::VarType;
using automation::testing::At;
using automation::testing::RaisedNumber;
using testing::CallByName;

// A time is a fraction of a day with no whole days: 12:00:00 gives 0.5 and 9:30:15 gives 34215 /
// 86400.
Date TimeOfDay(int hour, int minute, int second) {
  return Date{(hour * 3600 + minute * 60 + second) / 86400.0};
}

class UtilsValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reading falls in the morning, which the greeting test relies on until it sets another
    // time.
    clock_ = std::make_shared<automation::FixedClock>(At(2026, 12, 22, 9, 30, 15));
    automation::SetClock(clock_);
  }
  // Without this the fixed clock would stay installed for tests that run later.
  void TearDown() override { automation::SetClock(nullptr); }

  // Shared with the platform so that a test can still set and read the clock after installing it.
  std::shared_ptr<automation::FixedClock> clock_;
  Utils u;
};

bool SameAs(const Variant& v, const Variant& expected) {
  return automation::SameValue(v, expected);
}

TEST_F(UtilsValuesTest, DirectionAndGenderTranslateBothWays) {
  // Each input goes through both translators. Numeric values select a name, other text selects a
  // number, and the fallbacks differ: "Unknown" for numbers, 0 for text. Empty counts as 0 and
  // true as -1, so neither matches a code. "1e999" is numeric but overflows and is taken as
  // infinite. Direction compares whole words, so " in" fails, while GenderType looks at the first
  // letter, so "Mrs" gives 2.
  struct Case {
    Variant in, direction, gender;
  } cases[] = {
      {Variant(int16_t{1}), Variant(u"In"), Variant(u"Female")},
      {Variant(u"2"), Variant(u"Out"), Variant(u"Male")},
      {Variant(u"01"), Variant(u"In"), Variant(u"Female")},
      {Variant(3), Variant(u"Unknown"), Variant(u"Unknown")},
      {Variant(), Variant(u"Unknown"), Variant(u"Unknown")},
      {Variant(true), Variant(u"Unknown"), Variant(u"Unknown")},
      {Variant(u"1e999"), Variant(u"Unknown"), Variant(u"Unknown")},
      {Variant(u"on"), Variant(int16_t{1}), Variant(int16_t{0})},
      {Variant(u"IN"), Variant(int16_t{1}), Variant(int16_t{0})},
      {Variant(u"Off"), Variant(int16_t{2}), Variant(int16_t{0})},
      {Variant(u"out"), Variant(int16_t{2}), Variant(int16_t{0})},
      {Variant(u" in"), Variant(int16_t{0}), Variant(int16_t{0})},
      {Variant(u"north"), Variant(int16_t{0}), Variant(int16_t{0})},
      {Variant(automation::Null), Variant(int16_t{0}), Variant(int16_t{0})},
      {Variant(u"female"), Variant(int16_t{0}), Variant(int16_t{1})},
      {Variant(u"f"), Variant(int16_t{0}), Variant(int16_t{1})},
      {Variant(u"Mrs"), Variant(int16_t{0}), Variant(int16_t{2})},
      {Variant(u""), Variant(int16_t{0}), Variant(int16_t{0})},
      {Variant(u"x"), Variant(int16_t{0}), Variant(int16_t{0})},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameAs(u.Direction(c.in), c.direction));
    EXPECT_TRUE(SameAs(u.GenderType(c.in), c.gender));
  }
  // Nothing is neither numeric nor Null, so it reaches the text conversion, whose error is passed
  // on.
  EXPECT_EQ(RaisedNumber([&] { u.Direction(Variant::Nothing()); }), automation::kTypeMismatch);
}

TEST_F(UtilsValuesTest, FixNull) {
  EXPECT_EQ(u.FixNull(automation::Null), u"");
  EXPECT_EQ(u.FixNull(Variant(int16_t{12})), u"12");
  EXPECT_EQ(u.FixNull(Variant(u"abc")), u"abc");
  EXPECT_EQ(u.FixNull(Variant()), u"");
  // The same conversion error is swallowed here and becomes an empty text.
  EXPECT_EQ(u.FixNull(Variant::Nothing()), u"");
}

TEST_F(UtilsValuesTest, IsNothing) {
  const Variant three_empty_texts(
      SafeArray::FromVector({Variant(u""), Variant(u""), Variant(u"")}));
  const Variant zero_and_x(SafeArray::FromVector({Variant(0), Variant(u"x")}));
  // Index 0 does not exist in this array, so IsNothing finds its probe of 0 failing and starts the
  // walk at 1.
  SafeArray from_one({{1, 2}});
  from_one.At({1}) = Variant(0);
  from_one.At({2}) = Variant(u"");
  // Elements are tested by the same rules, so the 1 in the inner array makes the outer one count
  // as filled.
  SafeArray nested_array = SafeArray::FromVector({Variant(SafeArray::FromVector({Variant(1)}))});
  // Numeric text is judged by value, so " 0 " is nothing, while a lone space is neither empty nor
  // numeric and counts as something. An array without elements is nothing because the walk has no
  // index to visit.
  struct Case {
    Variant value;
    bool nothing;
  } cases[] = {
      {Variant(), true},
      {Variant(automation::Null), true},
      {Variant(u""), true},
      {Variant(0), true},
      {Variant(u"0"), true},
      {Variant(u" 0 "), true},
      {Variant(false), true},
      {Variant(0.0), true},
      {Variant::Nothing(), true},
      {three_empty_texts, true},
      {Variant(SafeArray::FromVector({})), true},
      {Variant(from_one), true},
      {Variant(u" "), false},
      {Variant(u"abc"), false},
      {Variant(u"-1e999"), false},
      {Variant(1), false},
      {Variant(true), false},
      {Variant(At(2001, 3, 7)), false},
      {Variant(std::make_shared<Utils>()), false},
      {zero_and_x, false},
      {Variant(nested_array), false},
      {Variant(automation::ErrorValue{5}), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(u.IsNothing(cases[i].value), cases[i].nothing) << "case " << i;
  }
}

TEST_F(UtilsValuesTest, IsNothingRaisesForArraysItCannotWalk) {
  // Each pair is a lower bound and an element count. The walk can start at 0 or 1 but not at 2, so
  // index 1 raises.
  SafeArray starts_at_two({{2, 2}});
  // One index cannot address two dimensions: the probe of 0 fails, and so does the first step of
  // the walk.
  SafeArray two_dimensions({{0, 2}, {0, 2}});
  SafeArray too_long({{0, 40000}});
  // The last index is -40000 + 5000 - 1 = -35001, below the 16-bit range. The bound is checked
  // before the walk, so this raises instead of passing as an empty loop.
  SafeArray far_below_zero({{-40000, 5000}});
  EXPECT_EQ(RaisedNumber([&] { u.IsNothing(Variant(starts_at_two)); }),
            automation::kSubscriptOutOfRange);
  EXPECT_EQ(RaisedNumber([&] { u.IsNothing(Variant(two_dimensions)); }),
            automation::kSubscriptOutOfRange);
  EXPECT_EQ(RaisedNumber([&] { u.IsNothing(Variant(SafeArray())); }),
            automation::kSubscriptOutOfRange);
  EXPECT_EQ(RaisedNumber([&] { u.IsNothing(Variant(too_long)); }), automation::kOverflow);
  EXPECT_EQ(RaisedNumber([&] { u.IsNothing(Variant(far_below_zero)); }), automation::kOverflow);
}

TEST_F(UtilsValuesTest, GreetingByTimeOfDay) {
  // The limits belong to the later greeting: 0.5 is already afternoon and 17/24 already evening. A
  // value with a date has a day count far above 1, so 9 o'clock on a given day is still evening.
  struct Case {
    Variant time;
    const char16_t* greeting;
  } cases[] = {
      {Variant(TimeOfDay(0, 0, 0)), u"Good morning"},
      {Variant(TimeOfDay(11, 59, 59)), u"Good morning"},
      {Variant(TimeOfDay(12, 0, 0)), u"Good afternoon"},
      {Variant(TimeOfDay(16, 59, 59)), u"Good afternoon"},
      {Variant(TimeOfDay(17, 0, 0)), u"Good evening"},
      {Variant(At(2001, 3, 7, 9, 0, 0)), u"Good evening"},
      {Variant(automation::Null), u"Good evening"},
      {Variant(u"9:15"), u"Good morning"},
      {Variant(u"3:00 PM"), u"Good afternoon"},
      {Variant(0.25), u"Good morning"},
  };
  // The rows are taken by non-const reference because Greeting may write to its argument.
  for (auto& c : cases) EXPECT_EQ(u.Greeting(c.time), c.greeting);
  Variant not_a_time(u"teatime");
  EXPECT_EQ(RaisedNumber([&] { u.Greeting(not_a_time); }), automation::kTypeMismatch);
}

TEST_F(UtilsValuesTest, GreetingWritesTheCurrentTimeIntoAnEmptyArgument) {
  Variant empty_text(u"");
  EXPECT_EQ(*CallByName(u, u"Greeting", {Variant::Ref(empty_text)}).get_if<std::u16string>(),
            u"Good morning");
  // The empty text has been replaced by a Date, so the caller's variable changes type as well as
  // value.
  ASSERT_EQ(empty_text.type(), VarType::Date);
  EXPECT_DOUBLE_EQ(empty_text.get_if<Date>()->days, TimeOfDay(9, 30, 15).days);

  // Moving the clock shows that the time is read at the call; the next argument is Empty instead
  // of an empty text.
  clock_->Set(At(2026, 12, 22, 18, 0, 0));
  Variant empty;
  EXPECT_EQ(u.Greeting(empty), u"Good evening");
  EXPECT_EQ(empty.type(), VarType::Date);
  // Left out, the argument still reads as the empty text.
  EXPECT_EQ(*CallByName(u, u"Greeting").get_if<std::u16string>(), u"Good evening");
  // Any other value is only read.
  Variant noon(TimeOfDay(12, 0, 0));
  CallByName(u, u"Greeting", {Variant::Ref(noon)});
  EXPECT_DOUBLE_EQ(noon.get_if<Date>()->days, 0.5);
}

TEST_F(UtilsValuesTest, IsLeapYear) {
  // Fractions round half to even before the test: 2002.5 becomes 2002 and 2003.5 becomes 2004.
  // Empty reads as year 0, which 400 divides. Null, "abc" and 40000, which is too large for an
  // Integer, fail to convert and give false.
  struct Case {
    Variant value;
    bool leap;
  } cases[] = {{Variant(int16_t{2000}), true},
               {Variant(2004), true},
               {Variant(1600), true},
               {Variant(0), true},
               {Variant(), true},
               {Variant(1900), false},
               {Variant(2001), false},
               {Variant(2100), false},
               {Variant(-4), true},
               {Variant(At(2004, 6, 1)), true},
               {Variant(u"2004-02-29"), true},
               {Variant(u"1996"), true},
               {Variant(2002.5), false},
               {Variant(2003.5), true},
               {Variant(automation::Null), false},
               {Variant(u"abc"), false},
               {Variant(40000), false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(u.IsLeapYear(cases[i].value), cases[i].leap) << "case " << i;
  }
}

TEST_F(UtilsValuesTest, RandomNumberStaysInItsRange) {
  for (int i = 0; i < 500; ++i) {
    // The upper bound comes first, and both ends can be returned.
    const int16_t n = u.RandomNumber(6, 1);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 6);
  }
  EXPECT_EQ(u.RandomNumber(5, 5), 5);
  for (int i = 0; i < 200; ++i) {
    // The span is 32001 values, within the 16-bit limit. At the end of the test it is 65535, which
    // raises although both bounds fit.
    const int16_t n = u.RandomNumber(16000, -16000);
    ASSERT_GE(n, -16000);
    ASSERT_LE(n, 16000);
  }
  // Calls within one clock tick still differ.
  bool varied = false;
  const int16_t first = u.RandomNumber(1000, 1);
  // The clock stands still here, so any change comes from the random value mixed into each new
  // seed. Several tries are allowed because two draws may be equal by chance.
  for (int i = 0; i < 20 && !varied; ++i) varied = u.RandomNumber(1000, 1) != first;
  EXPECT_TRUE(varied);
  EXPECT_EQ(RaisedNumber([&] { u.RandomNumber(32767, -32767); }), automation::kOverflow);
}

TEST_F(UtilsValuesTest, WaitSleepsUntilTheClockReachesTheEnd) {
  const double start = clock_->Now().days;
  // Zero and negative waits return at once and leave the clock where it was.
  u.Wait(Variant(0));
  u.Wait(Variant(-3));
  EXPECT_EQ(clock_->Now().days, start);
  // Seconds are rounded first, so 2.4 waits 2. The tolerance covers the rounding in day fractions.
  u.Wait(Variant(2.4));
  EXPECT_NEAR((clock_->Now().days - start) * 86400.0, 2.0, 1e-6);
  u.Wait(Variant(u"3"));
  // Measured from the first start: 2 seconds from the earlier wait plus these 3.
  EXPECT_NEAR((clock_->Now().days - start) * 86400.0, 5.0, 1e-6);
  EXPECT_EQ(RaisedNumber([&] { u.Wait(automation::Null); }), automation::kInvalidUseOfNull);
  EXPECT_EQ(RaisedNumber([&] { u.Wait(Variant(1e300)); }), automation::kOverflow);
}

// The clock must reach the end exactly when it reads that second, not one
// second later: the end equals the clock's own reading of it.
TEST_F(UtilsValuesTest, WaitEndsAtTheClocksReadingOfTheLastSecond) {
  // Trying every second of a minute catches sums that round differently at particular values;
  // second 59 also carries into the minute.
  for (int second = 0; second < 60; ++second) {
    clock_->Set(At(2025, 12, 9, 10, 0, second));
    u.Wait(Variant(1));
    EXPECT_EQ(clock_->Now(), At(2025, 12, 9, 10, second == 59 ? 1 : 0, (second + 1) % 60))
        << second;
  }
  // 86398 + 3 = 86401 seconds is one whole day and 1 second, so the end carries over day, month
  // and year.
  clock_->Set(At(2025, 12, 31, 23, 59, 58));
  u.Wait(Variant(3));
  EXPECT_EQ(clock_->Now(), At(2026, 1, 1, 0, 0, 1));
  EXPECT_EQ(RaisedNumber([&] { u.Wait(Variant(u"soon")); }), automation::kTypeMismatch);
}

}  // namespace
}  // namespace kestrum
