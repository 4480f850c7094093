/*
 * Checks the conversion, text-reading and comparison routines mostly with tables: a row holds an
 * input and either the expected value or the number of the error that must be raised, and a loop
 * runs the rows through the routine. Errors are caught by RaisedNumber, so one row can fail
 * without hiding the others. The tests share one piece of state, the process-wide locale: those
 * that switch it put "en-US" back at the end, and those that do not touch it rely on English
 * separators. Near the end, three small object classes with hand-written type information show how
 * an object is replaced by its default value.
 */
#include "automation/conversion/Convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "automation/hosting/Dispatch.h"
#include "automation/hosting/Object.h"
#include "automation/platform/Locale.h"
#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {
namespace {

using namespace std::string_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the amount in ten-thousandths, the unit Currency stores: Cur(25000) is 2.5 and Cur(1) is
// 0.0001.
Currency Cur(int64_t scaled) { return Currency::FromScaled(scaled); }

using testing::At;
using testing::RaisedNumber;

// Runs one set of inputs through both ToInteger and ToLong, so the rows show where the rounding is
// the same and only the range differs.
TEST(ConvertTest, IntegerTargetsRoundHalvesToEven) {
  const struct {
    Variant in;
    int32_t integer;  // 0 with integer_error set when ToInteger raises
    int32_t integer_error;
    // The ToLong result. It has no error column because each input in the table fits a Long after
    // rounding.
    int32_t along;
  } cases[] = {
      {Variant(0.5), 0, 0, 0},
      {Variant(1.5), 2, 0, 2},
      {Variant(2.5), 2, 0, 2},
      {Variant(-2.5), -2, 0, -2},
      {Variant(-0.5), 0, 0, 0},
      {Variant(-1.5), -2, 0, -2},
      {Variant(2.4999999), 2, 0, 2},
      {Variant(2.5000001), 3, 0, 3},
      {Variant(32766.5), 32766, 0, 32766},
      {Variant(32767.5), 0, kOverflow, 32768},
      {Variant(-32768.5), -32768, 0, -32768},
      {Variant(-32769.0), 0, kOverflow, -32769},
      {Variant(2.5f), 2, 0, 2},
      {Variant(Cur(25000)), 2, 0, 2},
      {Variant(Cur(35000)), 4, 0, 4},
      {Variant(Cur(-25000)), -2, 0, -2},
      {Variant(Cur(-25001)), -3, 0, -3},
      {Variant(Date{1.5}), 2, 0, 2},
      {Variant(u" 2.5 "), 2, 0, 2},
      {Variant(u"-3e2"), -300, 0, -300},
      {Variant(true), -1, 0, -1},
      {Variant(false), 0, 0, 0},
      {Variant(), 0, 0, 0},
      {Variant(uint8_t{255}), 255, 0, 255},
      {Variant(int32_t{40000}), 0, kOverflow, 40000},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(ToDouble(c.in));
    if (c.integer_error) {
      EXPECT_EQ(RaisedNumber([&] { ToInteger(c.in); }), c.integer_error) << label;
    } else {
      EXPECT_EQ(ToInteger(c.in), c.integer) << label;
    }
    // Also runs for the rows where ToInteger overflows: 32767.5 is a tie that goes to the even
    // 32768, too large for an Integer but a valid Long.
    EXPECT_EQ(ToLong(c.in), c.along) << label;
  }
  // The range is tested after rounding, not before. 2147483647.4 lies above the largest Long yet
  // rounds down to it, while 2147483647.5 is a tie that goes to the even 2147483648 and overflows.
  EXPECT_EQ(ToLong(Variant(2147483647.4)), 2147483647);
  EXPECT_EQ(RaisedNumber([] { ToLong(Variant(2147483647.5)); }), kOverflow);
  // At the lower end the tie goes the other way: the even neighbour of -2147483648.5 is
  // -2147483648, which is still in range.
  EXPECT_EQ(ToLong(Variant(-2147483648.5)), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(RaisedNumber([] { ToLong(Variant(Cur(std::numeric_limits<int64_t>::max()))); }),
            kOverflow);
  // The Byte limits follow the same pattern: 254.5 goes down to the even 254, and 255.5 goes up to
  // 256 and overflows.
  EXPECT_EQ(ToByte(Variant(254.5)), 254);
  // A negative input is not refused for its sign: -0.5 rounds to zero first and then fits.
  EXPECT_EQ(ToByte(Variant(-0.5)), 0);
  EXPECT_EQ(RaisedNumber([] { ToByte(Variant(255.5)); }), kOverflow);
  EXPECT_EQ(RaisedNumber([] { ToByte(Variant(int16_t{-1})); }), kOverflow);
}

TEST(ConvertTest, RoundHalfEvenTable) {
  const struct {
    double in, out;
  } cases[] = {
      {0.5, 0},  {1.5, 2},   {2.5, 2},       {3.5, 4},
      {-0.5, 0}, {-1.5, -2}, {-2.5, -2},     {0.49999, 0},
      {1.2, 1},  {-1.7, -2}, {1e300, 1e300}, {4503599627370497.0, 4503599627370497.0},
  };
  // The comparison is exact, and a negative zero equals 0, so the -0.5 row accepts either zero.
  // 4503599627370497 is 2^52 + 1, where a Double has no fraction bits left: adding 0.5 and taking
  // the floor would turn it into 4503599627370498.
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
  // NaN is unequal to itself, so it cannot be a row of the table and needs isnan.
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::nan(""))));
  EXPECT_EQ(RoundHalfEven(-kInf), -kInf);
}

TEST(ConvertTest, NullMissingAndOtherNonValuesRaiseTheirErrors) {
  // Wrapping the calls drops their differing return types, so they fit one array. A failure
  // message gives the position in this list, counted from 0.
  const std::function<void(const Variant&)> targets[] = {
      [](const Variant& v) { ToInteger(v); }, [](const Variant& v) { ToLong(v); },
      [](const Variant& v) { ToByte(v); },    [](const Variant& v) { ToSingle(v); },
      [](const Variant& v) { ToDouble(v); },  [](const Variant& v) { ToCurrency(v); },
      [](const Variant& v) { ToDate(v); },    [](const Variant& v) { ToBoolean(v); },
      [](const Variant& v) { ToString(v); },
  };
  const struct {
    Variant in;
    int32_t error;
  } cases[] = {
      {Variant(Null), kInvalidUseOfNull},
      {Variant::Missing(), kTypeMismatch},
      {Variant(ErrorValue{5}), kTypeMismatch},
      {Variant::Nothing(), kTypeMismatch},
      {Variant(SafeArray::FromVector({Variant(1.0)})), kTypeMismatch},
  };
  for (const auto& c : cases) {
    for (size_t t = 0; t < std::size(targets); ++t) {
      // Crosses the 5 inputs with the 9 targets. The expected error depends on the input alone, so
      // a target with its own idea of Null or Missing shows up here.
      EXPECT_EQ(RaisedNumber([&] { targets[t](c.in); }), c.error)
          << "type " << static_cast<int>(c.in.type()) << ", target " << t;
    }
  }
  // A reference is read through to the variable behind it, so the Null found there decides the
  // error, not the fact that the argument is a reference.
  Variant null_value(Null);
  EXPECT_EQ(RaisedNumber([&] { ToLong(Variant::Ref(null_value)); }), kInvalidUseOfNull);
}

TEST(ConvertTest, BadTextAndOutOfRangeValues) {
  // 100,000 digits followed by a letter. The digits alone overflow, as a later row shows, but the
  // whole text is not numeric, so the mismatch must win: the range counts only once the full text
  // has been recognised.
  std::u16string long_text(100000, u'9');
  long_text += u'x';
  // In "1\0002"s the escape takes three octal digits, so the text is "1", a NUL and "2", and the s
  // suffix keeps what follows the NUL. "\xD800"s is half of a surrogate pair. "1e999" overflows
  // for the number targets and Boolean but is a mismatch for a Date, since it does not read as a
  // date.
  const struct {
    // Takes no argument, so different conversions fit one column. Two rows capture by reference
    // and use long_text, which therefore has to outlive the loop below.
    std::function<void()> operation;
    int32_t error;
  } cases[] = {
      {[] { ToDouble(Variant(u"12abc")); }, kTypeMismatch},
      {[] { ToDouble(Variant(u"")); }, kTypeMismatch},
      {[] { ToDouble(Variant(u"1\0002"s)); }, kTypeMismatch},
      {[] { ToDouble(Variant(u"\xD800"s)); }, kTypeMismatch},
      {[&] { ToDouble(Variant(long_text)); }, kTypeMismatch},
      {[] { ToLong(Variant(u"hello")); }, kTypeMismatch},
      {[] { ToCurrency(Variant(u"abc")); }, kTypeMismatch},
      {[] { ToDate(Variant(u"hello")); }, kTypeMismatch},
      {[] { ToDate(Variant(u"1e999")); }, kTypeMismatch},
      {[] { ToDouble(Variant(u"1e999")); }, kOverflow},
      {[] { ToDouble(Variant(u"-1E400")); }, kOverflow},
      {[] { ToSingle(Variant(u"1e999")); }, kOverflow},
      {[] { ToSingle(Variant(u"1e39")); }, kOverflow},
      {[] { ToInteger(Variant(u"1e999")); }, kOverflow},
      {[] { ToLong(Variant(u"-1e999")); }, kOverflow},
      {[] { ToByte(Variant(u"1e999")); }, kOverflow},
      {[] { ToCurrency(Variant(u"1e999")); }, kOverflow},
      {[] { ToBoolean(Variant(u"1e999")); }, kOverflow},
      {[&] { ToDouble(Variant(std::u16string(100000, u'9'))); }, kOverflow},
      {[] { ToBoolean(Variant(u"yes")); }, kTypeMismatch},
      {[] { ToInteger(Variant(std::nan(""))); }, kOverflow},
      {[] { ToLong(Variant(kInf)); }, kOverflow},
      {[] { ToByte(Variant(-kInf)); }, kOverflow},
      {[] { ToLong(Variant(1e300)); }, kOverflow},
      {[] { ToLong(Variant(u"1e10")); }, kOverflow},
      {[] { ToCurrency(Variant(std::nan(""))); }, kOverflow},
      {[] { ToCurrency(Variant(1e16)); }, kOverflow},
      {[] { ToSingle(Variant(1e300)); }, kOverflow},
      {[] { ToSingle(Variant(-1e39)); }, kOverflow},
      {[] { ToDate(Variant(1e7)); }, kOverflow},
      {[] { ToDate(Variant(-657435.0)); }, kOverflow},
      {[] { ToDate(Variant(std::nan(""))); }, kOverflow},
      {[] { ToString(Variant(Date{1e10})); }, kOverflow},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RaisedNumber(cases[i].operation), cases[i].error) << "case " << i;
  }
}

TEST(ConvertTest, WideningConversionsKeepTheValue) {
  // EXPECT_EQ on Doubles allows no tolerance, so 123456 ten-thousandths must give the very Double
  // that the literal 12.3456 stands for.
  EXPECT_EQ(ToDouble(Variant(Cur(123456))), 12.3456);
  EXPECT_EQ(ToDouble(Variant(true)), -1.0);
  EXPECT_EQ(ToDouble(Variant(Date{36957.5})), 36957.5);
  // The comma counts as a thousands separator only while the current locale is English, which this
  // test expects to find and does not set.
  EXPECT_EQ(ToDouble(Variant(u"1,234.5")), 1234.5);
  EXPECT_EQ(ToDouble(Variant()), 0.0);
  EXPECT_EQ(ToSingle(Variant(0.1)), 0.1f);
  // Infinity passes through to a Single. Overflow is for finite values beyond the Single range,
  // such as 1e300 in the table of the previous test.
  EXPECT_TRUE(std::isinf(ToSingle(Variant(kInf))));
  EXPECT_EQ(ToCurrency(Variant(int32_t{-7})), Cur(-70000));
  EXPECT_EQ(ToCurrency(Variant(u"0.00015")), Cur(2));
  EXPECT_EQ(ToCurrency(Variant(12.34567)), Cur(123457));
  EXPECT_EQ(ToCurrency(Variant(true)), Cur(-10000));
  EXPECT_EQ(ToDate(Variant(int16_t{2})).days, 2.0);
  EXPECT_EQ(ToDate(Variant(Cur(15000))).days, 1.5);
  EXPECT_EQ(ToDate(Variant(u"2001-03-07")), At(2001, 3, 7));
  EXPECT_EQ(ToDate(Variant()).days, 0.0);
}

// Texts become Currency exactly, not through a Double: every digit of the
// range counts, and rounding to four decimals is half to even on the digits.
TEST(ConvertTest, CurrencyFromTextIsExact) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The limits are exact in both directions: "$922,337,203,685,477.58" is 7 ten-thousandths below
  // the maximum. 0.00025 is a tie and stays at the even 2, while 0.000250000000000000001 lies just
  // above it and gives 3, so far digits may not be dropped before rounding. The exponent
  // 999999999999 does not fit 32 bits, yet with a zero in front the value is 0 and with a minus
  // sign it vanishes, both without an error.
  const struct {
    const char* locale;
    std::u16string text;
    int64_t scaled;  // when error is 0
    int32_t error;
  } cases[] = {
      {"en-US", u"922337203685477.5807", kMax, 0},
      {"en-US", u"-922337203685477.5808", kMin, 0},
      {"en-US", u"922337203685477.58074999", kMax, 0},
      {"en-US", u"-922337203685477.58085", kMin, 0},  // a tie, to the even 5808
      {"en-US", u"922337203685477.5808", 0, kOverflow},
      {"en-US", u"922337203685477.58075", 0, kOverflow},  // a tie, to the even 5808
      {"en-US", u"-922337203685477.5809", 0, kOverflow},
      {"en-US", u"9.223372036854775807e14", kMax, 0},
      {"en-US", u"922,337,203,685,477.5807", kMax, 0},
      {"en-US", u"$922,337,203,685,477.58", kMax - 7, 0},
      {"en-US", u"1e15", 0, kOverflow},
      {"en-US", u"1234567890123.4567", 12345678901234567, 0},
      {"en-US", u"0.00005", 0, 0},
      {"en-US", u"0.00015", 2, 0},
      {"en-US", u"0.00025", 2, 0},
      {"en-US", u"0.000250000000000000001", 3, 0},
      {"en-US", u"-0.00025", -2, 0},
      {"en-US", u"-0.00035", -4, 0},
      {"en-US", u"0.000049999", 0, 0},
      {"en-US", u"12345e-8", 1, 0},
      {"en-US", u"5e-5", 0, 0},
      {"en-US", u"6e-5", 1, 0},
      {"en-US", u"1e-999999999999", 0, 0},
      {"en-US", u"0e999999999999", 0, 0},
      {"en-US", u"-0", 0, 0},
      {"en-US", u" -$12.50 ", -125000, 0},
      {"en-US", u"1.5E3", 15000000, 0},
      {"en-US", u"12abc", 0, kTypeMismatch},
      {"en-US", u"", 0, kTypeMismatch},
      {"en-US", u"1,5", 0, kTypeMismatch},
      {"en-US", u"1e", 0, kTypeMismatch},
      {"de-DE", u"922337203685477,5807", kMax, 0},
      {"de-DE", u"-922.337.203.685.477,5808 €", kMin, 0},
      {"de-DE", u"0,00015", 2, 0},
      {"de-DE", u"1.234,5", 12345000, 0},
      {"de-DE", u"922337203685477.5807", 0, kTypeMismatch},
  };
  for (const auto& c : cases) {
    // Has to come before the conversion, because the text is read with the locale current at that
    // moment. "922337203685477.5807" is the maximum in English and no number in German.
    Locale::SetCurrent(c.locale);
    SCOPED_TRACE(std::string(c.locale) + " case of length " + std::to_string(c.text.size()));
    if (c.error != 0) {
      EXPECT_EQ(RaisedNumber([&] { ToCurrency(Variant(c.text)); }), c.error);
    } else {
      EXPECT_EQ(ToCurrency(Variant(c.text)), Cur(c.scaled));
    }
  }
  // The locale outlives the test, so a German one left behind would change how later tests read
  // "1,234.5". A failed EXPECT does not leave the test, so this line is still reached.
  Locale::SetCurrent("en-US");
}

// Whole numbers and Singles are read from the digits, not from a Double that
// already rounded them.
TEST(ConvertTest, WholeNumbersAndSinglesFromTextRoundOnce) {
  // The inputs are chosen so that a detour through a Double gives a wrong answer.
  // 2.5000000000000001 becomes exactly 2.5 as a Double and would round to 2, not 3;
  // 2147483647.4999999 becomes 2147483647.5 and would overflow.
  const struct {
    const char* locale;
    std::u16string text;
    int64_t whole;  // for Long, and Integer and Byte where in their range
    // When set, the row checks ToLong only; whole is then 0 and serves just the trace text.
    int32_t long_error;
  } cases[] = {
      {"en-US", u"2147483647.4999999", 2147483647, 0},
      {"en-US", u"2.5000000000000001", 3, 0},
      {"en-US", u"-2.5000000000000001", -3, 0},
      {"en-US", u"2.5", 2, 0},
      {"en-US", u"3.5", 4, 0},
      {"en-US", u"32767.49999999999999999", 32767, 0},
      {"en-US", u"255.4999999999999999", 255, 0},
      {"en-US", u"0.49999999999999999999", 0, 0},
      {"en-US", u"-2147483648.5", -2147483648, 0},  // a tie, to the even neighbour
      {"en-US", u"2147483647.5", 0, kOverflow},
      {"en-US", u"-2147483648.5000000001", 0, kOverflow},
      {"en-US", u"25e-1", 2, 0},
      {"en-US", u"2.50000000000000000001e1", 25, 0},
      {"en-US", u"1e-999", 0, 0},
      {"en-US", u" $1,234.5 ", 1234, 0},
      {"en-US", u"99999999999999999999", 0, kOverflow},
      {"de-DE", u"2,5000000000000001", 3, 0},
      {"de-DE", u"2.147.483.647,4999999", 2147483647, 0},
  };
  for (const auto& c : cases) {
    Locale::SetCurrent(c.locale);
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.whole));
    const Variant text(c.text);
    if (c.long_error) {
      EXPECT_EQ(RaisedNumber([&] { ToLong(text); }), c.long_error);
      continue;
    }
    EXPECT_EQ(ToLong(text), c.whole);
    // The one expected number serves three targets. Outside the Integer range the same text has to
    // overflow there, so 2147483647 is both a good Long and an Integer error.
    if (c.whole >= -32768 && c.whole <= 32767) {
      EXPECT_EQ(ToInteger(text), c.whole);
    } else {
      EXPECT_EQ(RaisedNumber([&] { ToInteger(text); }), kOverflow);
    }
    // Byte is checked only for rows inside its range; its overflow cases stand after the loop.
    if (c.whole >= 0 && c.whole <= 255) {
      EXPECT_EQ(ToByte(text), c.whole);
    }
  }
  Locale::SetCurrent("en-US");
  // The same tie rule at the limits: 32767.5 goes to the even 32768 and overflows, while -32768.5
  // goes to the even -32768 and fits.
  EXPECT_EQ(RaisedNumber([] { ToInteger(Variant(u"32767.5")); }), kOverflow);
  EXPECT_EQ(ToInteger(Variant(u"-32768.5")), -32768);
  // Just past the tie, this rounds to -1 and leaves the Byte range; exactly -0.5 rounds to 0 and
  // is accepted.
  EXPECT_EQ(RaisedNumber([] { ToByte(Variant(u"-0.5000000001")); }), kOverflow);
  EXPECT_EQ(ToByte(Variant(u"-0.5")), 0);

  // Just above the tie between two Singles: a Double rounds it onto the tie.
  EXPECT_EQ(ToSingle(Variant(u"1.0000000596046447753906250001")), std::nextafter(1.0f, 2.0f));
  // 16777217 is 2^24 + 1, halfway between the Singles 16777216 and 16777218, and the tie goes to
  // the first. The extra 0.000000001 in the next line must tip it upward, although the nearest
  // Double to that text is again exactly 16777217.
  EXPECT_EQ(ToSingle(Variant(u"16777217")), 16777216.0f);
  EXPECT_EQ(ToSingle(Variant(u"16777217.000000001")), 16777218.0f);
  // This text is slightly larger than the largest Single but nearest to it, so it rounds to that
  // value and does not overflow.
  EXPECT_EQ(ToSingle(Variant(u"3.4028235e38")), std::numeric_limits<float>::max());
  // Too small for a Single gives zero and no error, unlike a value that is too large.
  EXPECT_EQ(ToSingle(Variant(u"1e-50")), 0.0f);
}

TEST(ConvertTest, CurrencyReadsBackFromItsTextForm) {
  // The amounts in ten-thousandths: the limits and their neighbours by hand, then values around
  // the powers of ten, then pseudo-random ones.
  std::vector<int64_t> values = {0,
                                 1,
                                 -1,
                                 9999,
                                 -10000,
                                 123456789,
                                 std::numeric_limits<int64_t>::max(),
                                 std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max() - 1,
                                 std::numeric_limits<int64_t>::min() + 1};
  int64_t power = 1;
  // Values next to a power of ten change the digit count or need zeros kept inside the decimals:
  // for k = 4 they are 9999 and -10003, that is 0.9999 and -1.0003. 18 is the last possible step,
  // since 10^19 does not fit int64_t.
  for (int k = 1; k <= 18; ++k) {
    power *= 10;
    values.push_back(power - 1);
    values.push_back(-power - 3);
  }
  // The start value of a xorshift generator. It must not be zero, because the shifts and xors
  // below would then give zero for ever; being fixed, it yields the same amounts on each run.
  uint64_t state = 88172645463325252u;
  for (int i = 0; i < 500; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Every magnitude, not only the largest: shift away a random number of bits.
    values.push_back(static_cast<int64_t>(state) >> (state % 61));
  }
  // Writing and reading happen under the same locale. The forms are not interchangeable: the
  // German "1,5" is no number in English.
  for (const char* locale : {"en-US", "de-DE"}) {
    Locale::SetCurrent(locale);
    for (int64_t scaled : values) {
      const Variant text(ToString(Variant(Cur(scaled))));
      EXPECT_EQ(ToCurrency(text), Cur(scaled)) << locale << " " << scaled;
    }
  }
  Locale::SetCurrent("en-US");
}

// A value counts as True as soon as it differs from zero, without rounding first: 0.0001 and one
// ten-thousandth of Currency are True, and so is NaN. The words are accepted in mixed case and
// with spaces around them.
TEST(ConvertTest, BooleanFromNumbersAndTexts) {
  const struct {
    Variant in;
    bool out;
  } cases[] = {
      {Variant(0.0), false},      {Variant(0.0001), true},    {Variant(int16_t{-1}), true},
      {Variant(Cur(0)), false},   {Variant(Cur(1)), true},    {Variant(std::nan("")), true},
      {Variant(u"True"), true},   {Variant(u"tRUE"), true},   {Variant(u" false "), false},
      {Variant(u"FALSE"), false}, {Variant(u"0"), false},     {Variant(u"-2.5"), true},
      {Variant(), false},         {Variant(Date{0.5}), true}, {Variant(uint8_t{0}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ToBoolean(c.in), c.out) << static_cast<int>(c.in.type());
  // Joins two rules: the text becomes a C++ bool, and that bool, wrapped as a Boolean again,
  // counts as -1 and not as 1.
  EXPECT_EQ(ToInteger(Variant(ToBoolean(Variant(u"true")))), -1);
}

// Lets a test switch to German halfway and simply stop there.
class PlainTextTest : public ::testing::Test {
 protected:
  // Runs after the test body even when a fatal check has left it early, so the German locale
  // cannot leak into the next test.
  void TearDown() override { Locale::SetCurrent("en-US"); }
};

TEST_F(PlainTextTest, NumbersUnderEachLocale) {
  // The rows sit on both sides of the switch to exponent form. 123456789012345 has exponent 14,
  // below the 15 digits of a Double, and stays plain; 1e15 reaches 15 and becomes "1E+15". A
  // Single switches at 7, hence "1.234568E+07". 0.0001 has exponent -4 and is still plain. 0.1 +
  // 0.2 is slightly above 0.3, which 15 digits hide, and negative zero loses its sign.
  const struct {
    Variant in;
    std::u16string en, de;
  } cases[] = {
      {Variant(int16_t{-32768}), u"-32768", u"-32768"},
      {Variant(int32_t{1234567}), u"1234567", u"1234567"},
      {Variant(uint8_t{255}), u"255", u"255"},
      {Variant(12.5), u"12.5", u"12,5"},
      {Variant(-0.25), u"-0.25", u"-0,25"},
      {Variant(0.0), u"0", u"0"},
      {Variant(-0.0), u"0", u"0"},
      {Variant(1.0 / 3), u"0.333333333333333", u"0,333333333333333"},
      {Variant(2.0 / 3), u"0.666666666666667", u"0,666666666666667"},
      {Variant(0.1 + 0.2), u"0.3", u"0,3"},
      {Variant(123456789012345.0), u"123456789012345", u"123456789012345"},
      {Variant(1e15), u"1E+15", u"1E+15"},
      {Variant(1e20), u"1E+20", u"1E+20"},
      {Variant(-1.5e300), u"-1.5E+300", u"-1,5E+300"},
      {Variant(0.0001), u"0.0001", u"0,0001"},
      {Variant(1.5e-7), u"1.5E-07", u"1,5E-07"},
      {Variant(5e-324), u"4.94065645841247E-324", u"4,94065645841247E-324"},
      {Variant(1.1f), u"1.1", u"1,1"},
      {Variant(3.14159274f), u"3.141593", u"3,141593"},
      {Variant(12345678.0f), u"1.234568E+07", u"1,234568E+07"},
      {Variant(Cur(123450)), u"12.345", u"12,345"},
      {Variant(Cur(10000)), u"1", u"1"},
      {Variant(Cur(-1)), u"-0.0001", u"-0,0001"},
      {Variant(Cur(std::numeric_limits<int64_t>::max())), u"922337203685477.5807",
       u"922337203685477,5807"},
      {Variant(Cur(std::numeric_limits<int64_t>::min())), u"-922337203685477.5808",
       u"-922337203685477,5808"},
      {Variant(true), u"True", u"True"},
      {Variant(false), u"False", u"False"},
      {Variant(), u"", u""},
      {Variant(u"it's 1.5"), u"it's 1.5", u"it's 1.5"},
  };
  // This pass takes the locale as it finds it, so the test needs English to be current on entry.
  for (const auto& c : cases) EXPECT_EQ(ToString(c.in), c.en) << static_cast<int>(c.in.type());
  Locale::SetCurrent("de-DE");
  for (const auto& c : cases) EXPECT_EQ(ToString(c.in), c.de) << static_cast<int>(c.in.type());
}

// Midnight of 30 December 1899 has neither a date nor a time to show by the usual rule, and the
// time is shown so that the text is not empty. Day -0.5 is noon of that same day, not of the day
// before, so it too appears as a time alone.
TEST_F(PlainTextTest, DatesShowTheTimeOnlyWhenThereIsOne) {
  const struct {
    Date in;
    std::u16string en, de;
  } cases[] = {
      {At(2001, 3, 7, 14, 5, 9), u"3/7/2001 2:05:09 PM", u"07.03.2001 14:05:09"},
      {At(2001, 3, 7), u"3/7/2001", u"07.03.2001"},
      {At(1899, 12, 30, 14, 5, 9), u"2:05:09 PM", u"14:05:09"},
      {At(1899, 12, 30), u"12:00:00 AM", u"00:00:00"},
      {Date{-0.5}, u"12:00:00 PM", u"12:00:00"},
      {At(1899, 12, 29, 6, 0, 0), u"12/29/1899 6:00:00 AM", u"29.12.1899 06:00:00"},
      // A fraction within half a second of midnight reads as midnight.
      {Date{36957.0 + 0.4 / 86400}, u"3/7/2001", u"07.03.2001"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToString(Variant(c.in)), c.en) << c.in.days;
  Locale::SetCurrent("de-DE");
  for (const auto& c : cases) EXPECT_EQ(ToString(Variant(c.in)), c.de) << c.in.days;
}

TEST_F(PlainTextTest, TextsReadWithTheLocaleSeparators) {
  Locale::SetCurrent("de-DE");
  EXPECT_EQ(ToDouble(Variant(u"1.234,5")), 1234.5);
  EXPECT_EQ(ToCurrency(Variant(u"-0,5")), Cur(-5000));
  // A Double shown in German as "0,1" must be readable in the same locale and give the same Double
  // back.
  EXPECT_EQ(ToDouble(Variant(ToString(Variant(0.1)))), 0.1);
}

// Covers the choice of target at run time; the rounding and parsing behind it are the same as in
// the direct routines, as 2.5 to Long giving 2 shows.
TEST(ConvertTest, ChangeTypeConvertsToTheNamedType) {
  const struct {
    Variant in;
    VarType target;
    Variant out;
  } cases[] = {
      {Variant(u"42"), VarType::Integer, Variant(int16_t{42})},
      {Variant(2.5), VarType::Long, Variant(int32_t{2})},
      {Variant(int16_t{7}), VarType::String, Variant(u"7")},
      {Variant(u"True"), VarType::Boolean, Variant(true)},
      {Variant(int16_t{1}), VarType::Double, Variant(1.0)},
      {Variant(1.5), VarType::Currency, Variant(Cur(15000))},
      {Variant(u"2001-03-07"), VarType::Date, Variant(At(2001, 3, 7))},
      {Variant(int32_t{3}), VarType::Byte, Variant(uint8_t{3})},
      {Variant(0.5), VarType::Single, Variant(0.5f)},
      {Variant(Null), VarType::Variant, Variant(Null)},
      {Variant(u"x"), VarType::Variant, Variant(u"x")},
      {Variant(ErrorValue{5}), VarType::Error, Variant(ErrorValue{5})},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameValue(ChangeType(c.in, c.target), c.out)) << static_cast<int>(c.target);
  }
  // Null passes only where the target lets a value through unchanged, as in the Variant row above;
  // a number target refuses it.
  EXPECT_EQ(RaisedNumber([] { ChangeType(Variant(Null), VarType::Long); }), kInvalidUseOfNull);
  // A plain number is not wrapped into an object or a one-element array to satisfy the target.
  EXPECT_EQ(RaisedNumber([] { ChangeType(Variant(1.0), VarType::Object); }), kTypeMismatch);
  EXPECT_EQ(RaisedNumber([] { ChangeType(Variant(1.0), VarType::Array); }), kTypeMismatch);
}

// Which rule applies depends on both types. The number 10 is greater than the text "9", but the
// text "10" is less than "9", because "1" comes before "9". False is greater than True since 0 is
// above -1. The two largest Currency amounts differ by 0.0001, which a Double of that size cannot
// hold, so they must not be compared as Doubles.
TEST(ConvertTest, CompareNumbersTextsEmptyAndNull) {
  using C = Comparison;
  const struct {
    Variant a, b;
    Comparison result;
    // Rows that leave this out compare case-sensitively: "B" is 0x42 and comes before "a", 0x61,
    // but follows it once case is ignored.
    bool ignore_case = false;
  } cases[] = {
      {Variant(int16_t{1}), Variant(1.0), C::Equal},
      {Variant(int32_t{2}), Variant(1.5f), C::Greater},
      {Variant(Cur(15000)), Variant(1.5), C::Equal},
      {Variant(Cur(1)), Variant(int16_t{0}), C::Greater},
      {Variant(Cur(std::numeric_limits<int64_t>::max())),
       Variant(Cur(std::numeric_limits<int64_t>::max() - 1)), C::Greater},
      {Variant(true), Variant(int16_t{-1}), C::Equal},
      {Variant(false), Variant(true), C::Greater},
      {Variant(Date{36957.0}), Variant(36957.0), C::Equal},
      {Variant(0.1f), Variant(0.1), C::Greater},          // the Single's exact value is larger
      {Variant(int16_t{10}), Variant(u"9"), C::Greater},  // by value, not as texts
      {Variant(u" 1e1 "), Variant(10.0), C::Equal},
      {Variant(At(2001, 3, 7)), Variant(u"2001-03-07"), C::Equal},
      {Variant(At(2001, 3, 8)), Variant(u"2001-03-07"), C::Greater},
      {Variant(true), Variant(u"True"), C::Equal},
      {Variant(false), Variant(u"-1"), C::Greater},
      {Variant(u"10"), Variant(u"9"), C::Less},  // texts compare by code unit
      {Variant(u"B"), Variant(u"a"), C::Less},
      {Variant(u"B"), Variant(u"a"), C::Greater, true},
      {Variant(u"abc"), Variant(u"ABC"), C::Equal, true},
      {Variant(u"abc"), Variant(u"ABC"), C::Greater},
      {Variant(u"a\0b"s), Variant(u"a"), C::Greater},
      {Variant(), Variant(int16_t{0}), C::Equal},
      {Variant(), Variant(-0.5), C::Greater},
      {Variant(), Variant(u""), C::Equal},
      {Variant(u"a"), Variant(), C::Greater},
      {Variant(), Variant(), C::Equal},
      {Variant(Null), Variant(Null), C::Null},
      {Variant(Null), Variant(1.0), C::Null},
      {Variant(u"x"), Variant(Null), C::Null},
      {Variant(std::nan("")), Variant(std::nan("")), C::Equal},
      {Variant(std::nan("")), Variant(-kInf), C::Less},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(Compare(c.a, c.b, c.ignore_case), c.result) << "case " << i;
  }
  // A reference on one side is read through, so the Integer 5 behind it equals the Double 5.
  Variant target(int16_t{5});
  EXPECT_EQ(Compare(Variant::Ref(target), Variant(5.0)), C::Equal);
}

// Having the same value on both sides does not help: two equal error values, or Nothing with
// Nothing, raise as well. The empty text is not numeric and so cannot meet 0, although Empty
// equals both of them; equality therefore does not carry over from one pair to the next.
TEST(ConvertTest, CompareRefusesWhatCannotBeCompared) {
  const std::pair<Variant, Variant> cases[] = {
      {Variant(1.0), Variant(u"abc")},
      {Variant(u""), Variant(int16_t{0})},
      {Variant(At(2001, 3, 7)), Variant(u"hello")},
      {Variant(ErrorValue{5}), Variant(ErrorValue{5})},
      {Variant::Missing(), Variant(1.0)},
      {Variant(SafeArray::FromVector({})), Variant(SafeArray::FromVector({}))},
      {Variant::Nothing(), Variant::Nothing()},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RaisedNumber([&] { Compare(cases[i].first, cases[i].second); }), kTypeMismatch)
        << "case " << i;
  }
}

}  // namespace
}  // namespace automation

namespace automation {
namespace {

// Arbitrary texts, including NULs, lone surrogates, separators and huge
// exponents, either convert or raise the one error type; nothing else.
TEST(ConvertTest, ArbitraryTextsConvertOrRaiseError) {
  // Characters that matter to the number and date readers, mixed with ones that tend to upset
  // them: a NUL, both halves of a surrogate pair, and two no-break spaces. Random picks from this
  // set form near-numbers and near-dates far more often than arbitrary characters would.
  const char16_t alphabet[] = {u'0',   u'9', u'1', u'.', u',', u'-',      u'+',   u'e',
                               u'E',   u' ', u'/', u':', u'$', u'\u20ac', u'\0',  0xD800,
                               0xDC00, u'a', u'T', u'P', u'M', 0x00A0,    0x202F, u'\t'};
  // Fixed texts that chance would hardly produce: an exponent one past the 32-bit limit, very long
  // runs, times and days that do not exist, and a year of five digits.
  std::vector<std::u16string> texts = {
      u"1e999",
      u"-1e-999",
      u"1e+2147483648",
      u"9999999999999999999999999999",
      std::u16string(100000, u'1'),
      std::u16string(5000, u'-'),
      u"12/31/9999 23:59:59",
      u"1/1/10000",
      u"99:99:99",
      u"2001-02-29",
  };
  uint32_t state = 12345;
  // Steps a linear congruential generator and returns the new state. Unsigned arithmetic wraps
  // without undefined behaviour, and the fixed start value makes a failing text come back on the
  // next run.
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    std::u16string text;
    const size_t length = next() % 24;
    // The lowest bits of such a generator repeat after a few steps, and the alphabet has 24
    // entries, a multiple of 8, so the shift drops those bits before the remainder is taken. A
    // length of 0 is possible and tests the empty text.
    for (size_t k = 0; k < length; ++k) text += alphabet[(next() >> 8) % std::size(alphabet)];
    texts.push_back(text);
  }
  for (const char* locale : {"en-US", "de-DE"}) {
    Locale::SetCurrent(locale);
    for (const std::u16string& text : texts) {
      const Variant v(text);
      // Compare is run beside a number and beside a Date because a text is read differently for
      // each. The last entry feeds a successfully read number back into ToString, so that what can
      // be read can also be shown.
      const std::function<void()> conversions[] = {
          [&] { ToInteger(v); },
          [&] { ToLong(v); },
          [&] { ToByte(v); },
          [&] { ToSingle(v); },
          [&] { ToDouble(v); },
          [&] { ToCurrency(v); },
          [&] { ToDate(v); },
          [&] { ToBoolean(v); },
          [&] { Compare(v, Variant(1.0)); },
          [&] { Compare(v, Variant(Date{1.0})); },
          [&] { ToString(Variant(ToDouble(v))); },
      };
      for (const auto& conversion : conversions) {
        // A conversion that succeeds is accepted whatever it returns. An exception of another type
        // is not caught here and fails the test.
        try {
          conversion();
        } catch (const Error& e) {
          // Null's error is not on the list: the input is a text, so only the two text failures
          // are acceptable.
          EXPECT_TRUE(e.number() == kTypeMismatch || e.number() == kOverflow) << e.what();
        }
      }
    }
  }
  Locale::SetCurrent("en-US");
}

}  // namespace
}  // namespace automation

namespace automation {
namespace {

// A cell whose default member is its value, a list whose default member
// needs an index, and an object without a default member.
class Cell : public Object {
 public:
  // Taken by value and moved, so the cell owns its own Variant.
  explicit Cell(Variant value) : value_(std::move(value)) {}
  // Only declared here, because the tables it returns need the address of Value and so can be
  // written only after the class.
  const ClassInfo& class_info() const override;
  Variant Value() { return value_; }

 private:
  Variant value_;
};

class List : public Object {
 public:
  const ClassInfo& class_info() const override;
  // Returns its index unchanged; what matters is that it cannot be called without one, which keeps
  // it from serving as a default value.
  Variant Item(int32_t index) { return Variant(index); }
};

class Plain : public Object {
 public:
  const ClassInfo& class_info() const override;
  // Gives the interface an ordinary member, so that the class has something to call and still no
  // default.
  void Touch() {}
};

// AsDefault is what makes the conversions read Value; without it a Cell would behave like Plain.
const InterfaceInfo kCellInterface{u"_Cell",
                                   "{6b1f3a52-3f0e-4c55-9a7e-2d4f1c0b9a01}",
                                   {1, 0},
                                   {AsDefault(PropertyGet(u"Value", &Cell::Value))}};
// Refers to the interface table by address, so that table has to be defined first and live as long
// as this one. The other two classes follow the same order.
const ClassInfo kCellClass{
    u"Cell", "{6b1f3a52-3f0e-4c55-9a7e-2d4f1c0b9a02}", u"Test.Cell", {&kCellInterface}, nullptr};
const ClassInfo& Cell::class_info() const { return kCellClass; }

// Item is marked as default like Value above, but In declares an argument that a conversion has no
// value for.
const InterfaceInfo kListInterface{u"_List",
                                   "{6b1f3a52-3f0e-4c55-9a7e-2d4f1c0b9a03}",
                                   {1, 0},
                                   {AsDefault(PropertyGet(u"Item", &List::Item, {In(u"index")}))}};
const ClassInfo kListClass{
    u"List", "{6b1f3a52-3f0e-4c55-9a7e-2d4f1c0b9a04}", u"Test.List", {&kListInterface}, nullptr};
const ClassInfo& List::class_info() const { return kListClass; }

// Touch is listed without AsDefault, so a conversion finds nothing to read.
const InterfaceInfo kPlainInterface{
    u"_Plain", "{6b1f3a52-3f0e-4c55-9a7e-2d4f1c0b9a05}", {1, 0}, {Sub(u"Touch", &Plain::Touch)}};
const ClassInfo kPlainClass{
    u"Plain", "{6b1f3a52-3f0e-4c55-9a7e-2d4f1c0b9a06}", u"Test.Plain", {&kPlainInterface}, nullptr};
const ClassInfo& Plain::class_info() const { return kPlainClass; }

// Makes a new Cell for each call, so two results with equal contents are still different objects.
// Calls can be nested to put an object inside an object.
Variant ObjectHolding(Variant value) { return Variant(ObjectRef(std::make_shared<Cell>(value))); }

TEST(ConvertTest, ObjectsStandForTheirDefaultValue) {
  const Variant cell = ObjectHolding(Variant(2.5));
  EXPECT_EQ(ToLong(cell), 2);
  EXPECT_EQ(ToString(cell), u"2.5");
  EXPECT_EQ(ToCurrency(cell), Cur(25000));
  EXPECT_TRUE(ToBoolean(cell));
  // The object gives way to its Double 2.5 first, and then the usual rule for a number beside a
  // text applies.
  EXPECT_EQ(Compare(cell, Variant(u"2.5")), Comparison::Equal);
  EXPECT_EQ(Compare(ObjectHolding(Variant(u"b")), Variant(u"a")), Comparison::Greater);
  // A Null inside the object acts like a plain Null: Compare answers Null without raising, while
  // ToLong in the next check raises the Null error.
  EXPECT_EQ(Compare(ObjectHolding(Variant(Null)), Variant(1.0)), Comparison::Null);
  EXPECT_EQ(RaisedNumber([] { ToLong(ObjectHolding(Variant(Null))); }), kInvalidUseOfNull);
  EXPECT_TRUE(SameValue(ChangeType(cell, VarType::Double), Variant(2.5)));
  // With Object as target the object itself is the answer and its default value plays no part.
  EXPECT_TRUE(SameValue(ChangeType(cell, VarType::Object), cell));

  // Plain has no default member, List has one that needs an argument, and the nested Cell yields
  // another object. All three must end in the same type mismatch.
  const Variant no_default(ObjectRef(std::make_shared<Plain>()));
  const Variant needs_index(ObjectRef(std::make_shared<List>()));
  // A default value that is an object again is not followed.
  const Variant nested = ObjectHolding(ObjectHolding(Variant(1.0)));
  for (const Variant* v : {&no_default, &needs_index, &nested}) {
    EXPECT_EQ(RaisedNumber([&] { ToDouble(*v); }), kTypeMismatch);
    EXPECT_EQ(RaisedNumber([&] { ToString(*v); }), kTypeMismatch);
    // Comparing an object with itself raises too: identity is no shortcut when there is no value
    // to compare.
    EXPECT_EQ(RaisedNumber([&] { Compare(*v, *v); }), kTypeMismatch);
  }
  // Copies share the object; SameValue compares objects by identity.
  const Variant copy = cell;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(SameValue(copy, cell));
  EXPECT_FALSE(SameValue(cell, ObjectHolding(Variant(2.5))));
}

Decimal Dec(const char* text) { return Decimal::FromExactText(text).value(); }

// The exact types meet every other one without a Double between them.
TEST(ConvertTest, DecimalAndLongLongConvertExactly) {
  constexpr int64_t kMaxLL = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMinLL = std::numeric_limits<int64_t>::min();
  // The conversions must not pass through a Double where both sides are exact. A Double on one
  // side sets its own limits: 9007199254740993 is 2^53 + 1 and becomes 9007199254740992, while the
  // Double 0.1 becomes the Decimal 0.1 without its binary tail. 9223372036854775807.4 rounds down
  // to the largest LongLong, but with .5 the tie goes to the even 2^63 and overflows.
  const struct {
    Variant in;
    VarType target;
    Variant out;  // Empty with error set when the conversion raises
    int32_t error;
  } cases[] = {
      {Variant(Dec("12345678901234.5678")), VarType::Currency, Variant(Cur(123456789012345678)), 0},
      {Variant(Dec("0.00015")), VarType::Currency, Variant(Cur(2)), 0},
      {Variant(Dec("922337203685477.58075")), VarType::Currency, Variant(), kOverflow},
      {Variant(Cur(-5)), VarType::Decimal, Variant(Dec("-0.0005")), 0},
      {Variant(Dec("2.5")), VarType::Long, Variant(int32_t{2}), 0},
      {Variant(Dec("-32768.5")), VarType::Integer, Variant(int16_t{-32768}), 0},
      {Variant(Dec("255.5")), VarType::Byte, Variant(), kOverflow},
      {Variant(Dec("0.1")), VarType::Double, Variant(0.1), 0},
      {Variant(Dec("-1.5")), VarType::Boolean, Variant(true), 0},
      {Variant(Dec("0.000")), VarType::Boolean, Variant(false), 0},
      {Variant(Dec("9223372036854775807.4")), VarType::LongLong, Variant(kMaxLL), 0},
      {Variant(Dec("9223372036854775807.5")), VarType::LongLong, Variant(), kOverflow},
      {Variant(0.1), VarType::Decimal, Variant(Dec("0.1")), 0},
      {Variant(1e29), VarType::Decimal, Variant(), kOverflow},
      {Variant(std::nan("")), VarType::Decimal, Variant(), kOverflow},
      {Variant(true), VarType::Decimal, Variant(Dec("-1")), 0},
      {Variant(), VarType::Decimal, Variant(Dec("0")), 0},
      {Variant(Null), VarType::Decimal, Variant(), kInvalidUseOfNull},
      {Variant(u"abc"), VarType::Decimal, Variant(), kTypeMismatch},
      {Variant(kMaxLL), VarType::Decimal, Variant(Dec("9223372036854775807")), 0},
      {Variant(kMinLL), VarType::Currency, Variant(), kOverflow},
      {Variant(int64_t{922337203685477}), VarType::Currency, Variant(Cur(9223372036854770000)), 0},
      {Variant(int64_t{9007199254740993}), VarType::Double, Variant(9007199254740992.0), 0},
      {Variant(int64_t{2147483648}), VarType::Long, Variant(), kOverflow},
      {Variant(kMinLL), VarType::String, Variant(u"-9223372036854775808"), 0},
      {Variant(int32_t{-7}), VarType::LongLong, Variant(int64_t{-7}), 0},
      {Variant(Cur(25000)), VarType::LongLong, Variant(int64_t{2}), 0},
      {Variant(9223372036854775807.0), VarType::LongLong, Variant(), kOverflow},  // 2^63
      {Variant(-9223372036854775808.0), VarType::LongLong, Variant(kMinLL), 0},
      {Variant(u"9223372036854775808"), VarType::LongLong, Variant(), kOverflow},
      {Variant(u"-9223372036854775808"), VarType::LongLong, Variant(kMinLL), 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    if (c.error != 0) {
      EXPECT_EQ(RaisedNumber([&] { ChangeType(c.in, c.target); }), c.error);
    } else {
      EXPECT_TRUE(SameValue(ChangeType(c.in, c.target), c.out));
    }
  }
}

// Read with the locale's separators, shown with its decimal separator, and
// read back to the same value.
TEST(ConvertTest, DecimalTextFormsReadBackInEveryLocale) {
  // A Decimal remembers its trailing zeros: " $1.50 " is stored as 1.50, which the value column
  // shows, while the plain text form drops the zero and gives 1.5. The largest Decimal ends in the
  // odd digit 5, so one half above it is a tie that goes to the even neighbour, past the limit,
  // and overflows.
  const struct {
    const char* locale;
    std::u16string text;
    const char* value;  // nullptr: the error below
    std::u16string shown;
    int32_t error;
  } cases[] = {
      {"en-US", u"12345678901234.5678", "12345678901234.5678", u"12345678901234.5678", 0},
      {"en-US", u"79,228,162,514,264,337,593,543,950,335", "79228162514264337593543950335",
       u"79228162514264337593543950335", 0},
      {"en-US", u"-7.9228162514264337593543950335", "-7.9228162514264337593543950335",
       u"-7.9228162514264337593543950335", 0},
      {"en-US", u"79228162514264337593543950336", nullptr, u"", kOverflow},
      {"en-US", u"0.00000000000000000000000000015", "0.0000000000000000000000000002",
       u"0.0000000000000000000000000002", 0},
      {"en-US", u" $1.50 ", "1.50", u"1.5", 0},
      {"en-US", u"1.5e-3", "0.0015", u"0.0015", 0},
      {"en-US", u"1e28", "10000000000000000000000000000", u"10000000000000000000000000000", 0},
      {"en-US", u"1e29", nullptr, u"", kOverflow},
      {"en-US", u"1,5", nullptr, u"", kTypeMismatch},
      {"de-DE", u"12.345.678.901.234,5678", "12345678901234.5678", u"12345678901234,5678", 0},
      {"de-DE", u"-0,12345 €", "-0.12345", u"-0,12345", 0},
      {"de-DE", u"79228162514264337593543950335,5", nullptr, u"", kOverflow},
      {"de-DE", u"1.5", nullptr, u"", kTypeMismatch},
  };
  for (const auto& c : cases) {
    Locale::SetCurrent(c.locale);
    SCOPED_TRACE(std::string(c.locale) + " " + ToUtf8(c.text));
    if (c.value == nullptr) {
      EXPECT_EQ(RaisedNumber([&] { ToDecimal(Variant(c.text)); }), c.error);
      continue;
    }
    const Decimal d = ToDecimal(Variant(c.text));
    EXPECT_EQ(d.ToText(), c.value);
    EXPECT_EQ(ToString(Variant(d)), c.shown);
    // Needs the equality of Decimal to go by value: the shown "1.5" has to equal the stored 1.50.
    EXPECT_EQ(ToDecimal(Variant(c.shown)), d);
    EXPECT_TRUE(IsNumeric(Variant(d)));
  }
  Locale::SetCurrent("de-DE");
  // This number lies just beyond 2^53, where a Double can no longer hold each whole number, so one
  // on the way would change the last digit. It is shown without grouping, though the next check
  // reads it with the German dots.
  EXPECT_EQ(ToString(Variant(int64_t{-9007199254740993})), u"-9007199254740993");
  EXPECT_EQ(ToLongLong(Variant(u"9.007.199.254.740.993")), 9007199254740993);
  Locale::SetCurrent("en-US");
}

// Mixed pairs are ordered without forcing one side into the other's range: 1e30 is beyond a
// Decimal, yet the comparison answers and does not overflow. The LongLong 9007199254740993 is
// greater than the Double 9007199254740992, which would look equal if both were compared as
// Doubles.
TEST(ConvertTest, ExactTypesCompareByValue) {
  const struct {
    Variant a, b;
    Comparison expected;
  } cases[] = {
      {Variant(Dec("1.50")), Variant(Dec("1.5")), Comparison::Equal},
      {Variant(Dec("0.1")), Variant(0.1), Comparison::Equal},
      {Variant(Dec("0.1")), Variant(0.1f), Comparison::Less},  // the Single is 0.1000000015…
      {Variant(Dec("12345678901234.5678")), Variant(12345678901234.568), Comparison::Less},
      {Variant(Dec("12345678901234.5678")), Variant(Cur(123456789012345678)), Comparison::Equal},
      {Variant(Dec("-79228162514264337593543950335")), Variant(-1e30), Comparison::Greater},
      {Variant(Dec("79228162514264337593543950335")), Variant(1e30), Comparison::Less},
      {Variant(Dec("0")), Variant(std::nan("")), Comparison::Greater},
      {Variant(Dec("2")), Variant(u"2.0"), Comparison::Equal},
      {Variant(Dec("1")), Variant(Null), Comparison::Null},
      {Variant(int64_t{9007199254740993}), Variant(9007199254740992.0), Comparison::Greater},
      {Variant(int64_t{9007199254740993}), Variant(Dec("9007199254740993")), Comparison::Equal},
      {Variant(int64_t{-1}), Variant(int32_t{0}), Comparison::Less},
      {Variant(int64_t{922337203685477}), Variant(Cur(9223372036854775807)), Comparison::Less},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(Compare(cases[i].a, cases[i].b), cases[i].expected);
  }
  // These are the automation type codes VT_DECIMAL and VT_I8, which clients depend on, so they may
  // not follow a change in the order of VarType.
  EXPECT_EQ(Variant(Dec("1")).vartype(), 14);
  EXPECT_EQ(Variant(int64_t{1}).vartype(), 20);
}

}  // namespace
}  // namespace automation
