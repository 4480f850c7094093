/*
 * Pins down the exact text sqlUtils produces, first by direct C++ calls and then by name through
 * the dispatch path. Several tests switch the current locale to separate the fixed patterns from
 * the locale-dependent text form. That locale outlives a test body, so the fixture puts en-US back
 * after each one, and the expected texts rely on it.
 */
#include "Common/sqlUtils.h"

#include <gtest/gtest.h>

#include "Common/testing/TestCalls.h"
#include "automation/platform/Locale.h"
#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"

namespace kestrum {
namespace {

using automation::Date;
using automation::Variant;
using automation::testing::At;
using automation::testing::RaisedNumber;

// Restores the default locale after a test that changes it.
class sqlUtilsTest : public ::testing::Test {
 protected:
  void TearDown() override { automation::Locale::SetCurrent("en-US"); }
  sqlUtils sql;
};

TEST_F(sqlUtilsTest, PrepSQLDoublesApostrophesOnly) {
  struct Case {
    Variant in;
    const char16_t* out;
  } cases[] = {{Variant(u"it's"), u"it''s"},
               {Variant(u"''"), u"''''"},
               {Variant(u""), u""},
               {Variant(), u""},
               {Variant(u"\u2019quoted\u2019 \"x\""), u"\u2019quoted\u2019 \"x\""},
               {Variant(12.5), u"12.5"}};
  for (const auto& c : cases) EXPECT_EQ(sql.PrepSQL(c.in), c.out);
  automation::Locale::SetCurrent("de-DE");
  // A number's text uses the locale's decimal separator, so the same 12.5 that gave "12.5" above
  // now has a comma.
  EXPECT_EQ(sql.PrepSQL(Variant(12.5)), u"12,5");
  // Empty converts to empty text in the table above, but Null raises and an object reference to
  // nothing is a type mismatch.
  EXPECT_EQ(RaisedNumber([&] { sql.PrepSQL(automation::Null); }), automation::kInvalidUseOfNull);
  EXPECT_EQ(RaisedNumber([&] { sql.PrepSQL(Variant::Nothing()); }), automation::kTypeMismatch);
}

TEST_F(sqlUtilsTest, FixedPatternsIgnoreTheLocale) {
  const Variant moment(At(2001, 3, 7, 14, 5, 9));
  for (const char* locale : {"en-US", "de-DE", "fr-FR"}) {
    automation::Locale::SetCurrent(locale);
    EXPECT_EQ(sql.sqlDateOnly(moment), u"03/07/2001") << locale;
    EXPECT_EQ(sql.sqlDateTime(moment), u"03/07/2001 14:05:09") << locale;
    EXPECT_EQ(sql.sqlTimeOnly(moment), u"14:05:09") << locale;
    EXPECT_EQ(sql.SQLDate(moment, u"SQL"), u"'03/07/2001'") << locale;
  }
}

TEST_F(sqlUtilsTest, FormattingMethodsGiveEmptyTextForNonDates) {
  const Variant midnight(At(2001, 3, 7));
  // 14:05:09 is 50709 seconds, about 0.587 of a day. With no whole days the date part is day zero,
  // 30 December 1899, which sqlDateOnly prints below.
  const Variant time_only(Date{(14 * 3600 + 5 * 60 + 9) / 86400.0});
  EXPECT_EQ(sql.sqlDateTime(midnight), u"03/07/2001 00:00:00");
  EXPECT_EQ(sql.sqlTimeOnly(midnight), u"00:00:00");
  EXPECT_EQ(sql.sqlDateOnly(time_only), u"12/30/1899");
  EXPECT_EQ(sql.sqlDateOnly(Variant(u"2001-03-07")), u"03/07/2001");
  EXPECT_EQ(sql.sqlTimeOnly(Variant(u"2:05 PM")), u"14:05:00");
  // 36957 is the day count of 7 March 2001, yet a plain number is not taken as a date. Date{1e9}
  // has the right type but lies far past year 9999.
  for (const Variant& bad : {Variant(u"hello"), Variant(automation::Null), Variant(36957),
                             Variant(), Variant(true), Variant(Date{1e9}), Variant::Nothing()}) {
    EXPECT_EQ(sql.sqlDateOnly(bad), u"");
    EXPECT_EQ(sql.sqlDateTime(bad), u"");
    EXPECT_EQ(sql.sqlTimeOnly(bad), u"");
  }
}

// The quoted dialect drops the time of day and blanks non-dates; the other two forms keep whatever
// ToString gives. The lower-case "sql" row shows that an unmatched dialect name means no
// delimiters rather than an error.
TEST_F(sqlUtilsTest, SQLDateDialects) {
  const Variant moment(At(2001, 3, 7, 14, 5, 0));
  struct Case {
    Variant value;
    const char16_t* dialect;
    const char16_t* out;
  } cases[] = {
      {moment, u"SQL", u"'03/07/2001'"},
      {Variant(automation::Null), u"SQL", u"''"},
      {Variant(u"hello"), u"SQL", u"''"},
      {Variant(automation::Null), u"ACCESS", u"##"},
      {Variant(), u"ACCESS", u"##"},
      {Variant(u"2001-03-07"), u"ACCESS", u"#2001-03-07#"},
      {moment, u"ACCESS", u"#3/7/2001 2:05:00 PM#"},
      {Variant(At(2001, 3, 7)), u"ACCESS", u"#3/7/2001#"},
      {moment, u"sql", u"3/7/2001 2:05:00 PM"},
      {Variant(u"x"), u"", u"x"},
  };
  for (const auto& c : cases) EXPECT_EQ(sql.SQLDate(c.value, c.dialect), c.out);
  // Only the undelimited form passes Null on to ToString. Nothing is not Null, so even the ACCESS
  // branch converts it and raises.
  EXPECT_EQ(RaisedNumber([&] { sql.SQLDate(automation::Null, u"sql"); }),
            automation::kInvalidUseOfNull);
  EXPECT_EQ(RaisedNumber([&] { sql.SQLDate(Variant::Nothing(), u"ACCESS"); }),
            automation::kTypeMismatch);
  automation::Locale::SetCurrent("de-DE");
  // The hash-delimited text changes with the locale, unlike the quoted literal.
  EXPECT_EQ(sql.SQLDate(moment, u"ACCESS"), u"#07.03.2001 14:05:00#");
}

TEST_F(sqlUtilsTest, LateBoundDefaultDialectAndNoWriteBack) {
  Variant value(At(2001, 3, 7, 14, 5, 0)), dialect(u"ACCESS");
  // Just one argument is passed, so the quotes in the result prove that the table's default "SQL"
  // was filled in.
  EXPECT_EQ(*testing::CallByName(sql, u"SQLDate", {value}).get_if<std::u16string>(),
            u"'03/07/2001'");
  Variant text(u"it's");
  EXPECT_EQ(*testing::CallByName(sql, u"PrepSQL", {Variant::Ref(text)}).get_if<std::u16string>(),
            u"it''s");
  // The result is ignored on purpose: the call is made to see whether the referenced dialect
  // variable is still unchanged afterwards.
  testing::CallByName(sql, u"SQLDate", {value, Variant::Ref(dialect)});
  EXPECT_EQ(*text.get_if<std::u16string>(), u"it's");
  EXPECT_EQ(*dialect.get_if<std::u16string>(), u"ACCESS");
}

}  // namespace
}  // namespace kestrum
