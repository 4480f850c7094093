// Literals bound as parameters on PostgreSQL: each statement gives what its
// text as written gives (column names and types, values, rows changed, the
// table afterwards, or the same error), and the ones that can be bound are
// prepared once in their bound form. Inside a transaction nothing is bound,
// so the same text run there is the text as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::Variant;

class PostgresLiteralsTest : public testing::PostgresTest {
 protected:
  void SetUp() override {
    PostgresTest::SetUp();
    db().Exec(
        "CREATE DOMAIN yn AS smallint CHECK (VALUE IN (0, 1));"
        "CREATE TABLE t (i integer PRIMARY KEY, b bigint, s smallint, n numeric(10,2), "
        "d double precision, tx text, v varchar(10), c char(3), f boolean, y yn, dt date, "
        "j jsonb)");
  }
  void Fill() {
    db().Exec(
        "DELETE FROM t; INSERT INTO t VALUES "
        "(5, 5000000000, 2, 3.00, 1.5, 'a''b', 'x', 'x', true, 1, '2020-01-02', '{\"k\":1}'), "
        "(6, 7, 3, 4.25, 0.5, 'z', 'it''s', 'abc', false, 0, '2021-03-04', '[]'), "
        "(7, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  }
  // What a statement gives, as text: columns, rows or the error, then the
  // table afterwards.
  std::string Outcome(Connection& c, const std::u16string& sql) {
    std::string out;
    try {
      int32_t affected = 0;
      auto rs = c.Execute(sql, &affected);
      out = "affected " + std::to_string(affected) + "\n";
      if (rs->State() != 0) {
        auto fields = rs->Fields();
        for (int32_t k = 0; k < fields->Count(); ++k) {
          auto field = fields->Item(Variant(k));
          out += automation::ToUtf8(field->Name()) + ":" + std::to_string(field->Type()) + " ";
        }
        for (; !rs->Eof(); rs->MoveNext()) {
          out += "\n";
          for (int32_t k = 0; k < fields->Count(); ++k) {
            const Variant v = fields->Item(Variant(k))->Value();
            out += std::to_string(static_cast<int>(v.type())) + "=" +
                   automation::ToUtf8(automation::ToString(v)) + " ";
          }
        }
      }
    } catch (const automation::Error& e) {
      out = "error " + std::to_string(e.number()) + " " + automation::ToUtf8(e.description());
    }
    // On the same connection, which sees its own transaction's changes;
    // after a failure inside one, the table is as committed.
    const char16_t* kTable = u"SELECT string_agg(t::text, ';' ORDER BY i) FROM t";
    std::string table;
    try {
      auto rs = c.Execute(kTable);
      table = automation::ToUtf8(
          automation::ToString(rs->Fields()->Item(Variant(int32_t{0}))->Value()));
    } catch (const automation::Error&) {
      table = db().QueryText(automation::ToUtf8(kTable));
    }
    return out + "\n" + table;
  }
  // The caller's statements prepared on `c` (not the catalog look-ups).
  std::string Prepared(Connection& c) {
    auto rs = c.Execute(
        u"SELECT string_agg(statement, ';') FROM pg_prepared_statements "
        u"WHERE statement NOT LIKE '%pg_class%'");
    const Variant v = rs->Fields()->Item(Variant(int32_t{0}))->Value();
    return v.IsNull() ? "" : automation::ToUtf8(automation::ToString(v));
  }
};

TEST_F(PostgresLiteralsTest, BoundStatementsGiveWhatTheirTextsGive) {
  struct Case {
    const char16_t* sql;
    const char* form;  // the prepared form, "" when the text goes as written
  } cases[] = {
      {u"SELECT * FROM t WHERE i=5", "SELECT * FROM t WHERE i=$1::int4"},
      {u"SELECT i FROM t WHERE b=5000000000 OR b<8", "b=$1::int8 OR b<$2::int4"},
      {u"SELECT i FROM t WHERE s=2 or n=4.25 or n=3", "s=$1::int4 or n=4.25 or n=$2::int4"},
      {u"SELECT i FROM t WHERE d>1", "d>$1::int4"},
      {u"SELECT i FROM t WHERE tx='a''b' or v='it''s'", "tx=$1 or v=$2"},
      {u"SELECT i FROM t WHERE c='x' or c='abc  '", "c=$1 or c=$2"},
      {u"SELECT i FROM t WHERE i='6'", "i=$1"},
      {u"SELECT i FROM t WHERE y=1", "y=$1::int4"},
      {u"SELECT i FROM t WHERE dt>='2020-06-01'", "dt>=$1"},
      {u"SELECT i FROM t WHERE j='{\"k\": 1}'", "j=$1"},
      {u"SELECT i FROM t WHERE CASE WHEN i>5 THEN 'p' ELSE 'q' END = 'q'",
       "i>$1::int4 THEN $2 ELSE $3 END = $4"},
      {u"SELECT i FROM t WHERE i=2147483647 or i=2147483648", "i=$1::int4 or i=$2::int8"},
      // Errors: the same answer as the text as written (some fail only once
      // bound, and the text as written then answers).
      {u"SELECT i FROM t WHERE f=1", ""},
      {u"SELECT i FROM t WHERE tx=5", ""},
      {u"SELECT i FROM t WHERE i='x'", "i=$1"},
      {u"SELECT i FROM t WHERE dt='2020-13-01'", "dt=$1"},
      // Texts the scanner would read otherwise, and places no value goes.
      {u"SELECT i FROM t WHERE tx=E'a\\'b' or i=5", ""},
      {u"SELECT i FROM t WHERE i=5::int8", ""},
      {u"SELECT i FROM t WHERE j->>'k'='1' or i=6", "j->>$1=$2 or i=$3::int4"},
      {u"SELECT i=5, 'k' AS k FROM t ORDER BY 1 LIMIT 2", ""},
      {u"SELECT i FROM t WHERE i IN (SELECT 5)", ""},
      {u"SELECT i FROM t WHERE i=5 /* i=6 */", ""},
      {u"SELECT i, '?1' AS q FROM t WHERE i=5", ""},
      // Writes: rows changed and the table afterwards.
      {u"UPDATE t SET tx='new', s=1, f='true', y=0 WHERE i=6", "tx=$1, s=$2::int4, f=$3, y=$4"},
      {u"UPDATE t SET c='toolong' WHERE i=5", "SET c=$1 WHERE i=$2::int4"},
      {u"DELETE FROM t WHERE v='it''s'", "DELETE FROM t WHERE v=$1"},
      {u"UPDATE t SET i=6 WHERE i=5", "SET i=$1::int4 WHERE i=$2::int4"},  // a duplicate key
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(automation::ToUtf8(k.sql));
    auto c = Connection::Create();
    c->Open(dsn());
    c->Execute(u"DEALLOCATE ALL");
    Fill();
    c->BeginTrans();
    const std::string as_written = Outcome(*c, k.sql);
    c->RollbackTrans();
    Fill();
    StatementRecorder trace;
    EXPECT_EQ(Outcome(*c, k.sql), as_written);
    ASSERT_FALSE(trace.statements().empty());
    EXPECT_EQ(trace.statements()[0], k.sql);  // as written
    const std::string prepared = Prepared(*c);
    if (*k.form) {
      EXPECT_NE(prepared.find(k.form), std::string::npos) << prepared;
    } else {
      EXPECT_EQ(prepared.find('$'), std::string::npos) << prepared;
    }
  }
}

// Texts that differ only in their values share one prepared statement.
TEST_F(PostgresLiteralsTest, TextsThatDifferOnlyInValuesShareOneStatement) {
  Fill();
  auto c = Connection::Create();
  c->Open(dsn());
  for (int id : {5, 6, 7, 8}) {
    auto rs = c->Execute(u"SELECT tx FROM t WHERE i=" + automation::FromUtf8(std::to_string(id)));
    EXPECT_EQ(rs->RecordCount(), id < 8 ? 1 : 0);
  }
  EXPECT_EQ(Prepared(*c), "SELECT tx FROM t WHERE i=$1::int4");
}

}  // namespace
}  // namespace data
