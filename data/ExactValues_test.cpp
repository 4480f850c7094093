// Values the engines hold exactly reach a recordset exactly and go back
// exactly: NUMERIC as Decimal, BIGINT and wide INTEGERs as LongLong, bytes as
// Byte arrays, on both engines, as far as each engine's storage keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Decimal.h"
#include "data/Constants.h"
#include "data/Recordset.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::Decimal;
using automation::Variant;
using automation::VarType;
using automation::testing::RaisedNumber;
using testing::Assign;
using testing::Value;

Decimal Dec(const char* text) { return Decimal::FromExactText(text).value(); }

class ExactValuesTest : public testing::DataEngineTest {
 protected:
  bool pg() const { return GetParam() == testing::TestEngine::PostgreSQL; }

  void SetUp() override {
    DataEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().Exec(pg() ? "CREATE TABLE Exact (ID integer PRIMARY KEY, N numeric, N2 numeric(10, 2), "
                     "B bigint, I integer, Bytes bytea)"
                   : "CREATE TABLE Exact (ID INTEGER PRIMARY KEY, N NUMERIC, N2 NUMERIC(10, 2), "
                     "B BIGINT, I INTEGER, Bytes BLOB)");
  }

  // The value of column `column` after storing `literal` in it through SQL.
  Variant Read(const std::string& column, const std::string& literal) {
    db().Exec("DELETE FROM Exact");
    db().Exec("INSERT INTO Exact (ID, " + column + ") VALUES (1, " + literal + ")");
    return Value(*testing::Query(dsn(), u"SELECT * FROM Exact"),
                 Variant(automation::FromUtf8(column)));
  }

  // What the engine holds after a recordset stores `value` in `column`.
  std::string Written(const std::string& column, const Variant& value) {
    db().Exec("DELETE FROM Exact");
    auto rs = testing::InsertRecordset(dsn(), u"Exact");
    Assign(*rs, Variant(u"ID"), Variant(int32_t{1}));
    Assign(*rs, Variant(automation::FromUtf8(column)), value);
    rs->Update();
    return db().QueryText("SELECT " + column + " FROM Exact");
  }
};

TEST_P(ExactValuesTest, ColumnsReadExactly) {
  struct Case {
    const char* column;
    const char* literal;
    Variant expected;
  };
  const Variant max_decimal(Dec("79228162514264337593543950335"));
  std::vector<Case> cases = {
      {"B", "9007199254740993", Variant(int64_t{9007199254740993})},
      {"B", "9223372036854775807", Variant(std::numeric_limits<int64_t>::max())},
      {"B", "-9223372036854775808", Variant(std::numeric_limits<int64_t>::min())},
      {"B", "2147483647", Variant(int32_t{2147483647})},  // a Long when it fits
      {"N", "9007199254740993", Variant(Dec("9007199254740993"))},
      {"N", "0.12345", Variant(Dec("0.12345"))},
      {"N2", "1.5", Variant(Dec(pg() ? "1.50" : "1.5"))},
  };
  if (pg()) {
    cases.insert(
        cases.end(),
        {
            {"N", "12345678901234.5678", Variant(Dec("12345678901234.5678"))},
            {"N", "79228162514264337593543950335", max_decimal},
            {"N", "-7.9228162514264337593543950335",
             Variant(Dec("-7.9228162514264337593543950335"))},
            {"N", "0.10000000000000000000000000000000", Variant(Dec("0.1"))},
            // Beyond a Decimal: the exact text, never a rounded number.
            {"N", "79228162514264337593543950336", Variant(u"79228162514264337593543950336")},
            {"N", "0.12345678901234567890123456789", Variant(u"0.12345678901234567890123456789")},
            {"N", "'NaN'", Variant(std::nan(""))},
            {"Bytes", "'\\x00ff41'",
             Variant(automation::SafeArray::FromVector(
                 {Variant(uint8_t{0}), Variant(uint8_t{255}), Variant(uint8_t{65})}))},
        });
  } else {
    // SQLite's NUMERIC affinity keeps a REAL: the Decimal that reads it back.
    cases.insert(cases.end(),
                 {
                     {"N", "12345678901234.5678", Variant(Dec("12345678901234.568"))},
                     {"N", "1e300", Variant(1e300)},
                     {"Bytes", "x'00ff41'",
                      Variant(automation::SafeArray::FromVector(
                          {Variant(uint8_t{0}), Variant(uint8_t{255}), Variant(uint8_t{65})}))},
                 });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.literal);
    const Variant got = Read(c.column, c.literal);
    EXPECT_TRUE(automation::SameValue(got, c.expected) && got.type() == c.expected.type())
        << automation::ToUtf8(automation::ToString(got)) << " of type " << got.vartype();
  }
}

TEST_P(ExactValuesTest, ValuesAreWrittenExactly) {
  struct Case {
    const char* column;
    Variant value;
    const char* stored;  // as the engine shows it
  };
  std::vector<Case> cases = {
      {"B", Variant(int64_t{9007199254740993}), "9007199254740993"},
      {"B", Variant(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"B", Variant(Dec("9223372036854775807")), "9223372036854775807"},
      {"B", Variant(u"9007199254740993"), "9007199254740993"},
      {"N", Variant(Dec("0.12345")), "0.12345"},
      {"N", Variant(int64_t{9007199254740993}), "9007199254740993"},
  };
  if (pg()) {
    cases.insert(
        cases.end(),
        {
            {"N", Variant(Dec("12345678901234.5678")), "12345678901234.5678"},
            {"N", Variant(Dec("-79228162514264337593543950335")), "-79228162514264337593543950335"},
            {"N", Variant(u"123456789012345678901234567890.5"), "123456789012345678901234567890.5"},
            // The column's own scale rounds, by the engine's rule.
            {"N2", Variant(Dec("1.005")), "1.01"},
            {"Bytes",
             Variant(
                 automation::SafeArray::FromVector({Variant(uint8_t{0}), Variant(uint8_t{255})})),
             "\\x00ff"},
        });
  } else {
    cases.insert(cases.end(),
                 {
                     {"N", Variant(Dec("12345678901234.5678")), "12345678901234.6"},  // a REAL
                     {"N2", Variant(Dec("1.005")), "1.005"},  // SQLite has no column scale
                 });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.stored);
    EXPECT_EQ(Written(c.column, c.value), c.stored);
  }
  // Beyond the column's type: refused before anything is written.
  for (const Variant& beyond :
       {Variant(Dec("9223372036854775808")), Variant(9.3e18), Variant(u"9223372036854775808")}) {
    auto rs = testing::InsertRecordset(dsn(), u"Exact");
    EXPECT_EQ(RaisedNumber([&] { Assign(*rs, Variant(u"B"), beyond); }), automation::kOverflow);
  }
  EXPECT_EQ(RaisedNumber([&] {
              Assign(*testing::InsertRecordset(dsn(), u"Exact"), Variant(u"N"),
                     Variant(u"1e99999"));
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExactValuesTest, testing::BothEngines(),
                         testing::EngineParamName);

}  // namespace
}  // namespace data
