// Literals taken out of statement texts: which become parameters, and that a
// statement run with them bound gives what its text as written gives (rows,
// their types, column names, changes) on a real file.
#include "data/internal/Literals.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace data::internal {
namespace {

// The UPDATE case shows several rules at once: a=1, c>2, THEN 3 and ELSE 'x' become ?1 to ?4 in
// text order, the 5 in d=-5 stays because a minus sign precedes it, and the 6 stays because
// RETURNING closed the region. In the subquery case a=1 stays because it is inside parentheses.
TEST(LiteralsTest, OnlyValuesThatNameNothingBecomeParameters) {
  struct Case {
    const char* sql;
    const char* form;  // "" when the text is prepared as written
  } cases[] = {
      {"SELECT * FROM T WHERE a=5 and b='it''s'", "SELECT * FROM T WHERE a=?1 and b=?2"},
      {"SELECT * FROM Orders  WHERE  CustomerID=1 OR CustomerID<>3 ORDER By Name",
       "SELECT * FROM Orders  WHERE  CustomerID=?1 OR CustomerID<>?2 ORDER By Name"},
      // The select list names the columns; ordinals, LIMIT and OFFSET are no values.
      {"SELECT a=5, 'k' FROM T", ""},
      {"SELECT * FROM T ORDER BY 2 LIMIT 5 OFFSET 3", ""},
      {"SELECT * FROM T WHERE a IN (SELECT b FROM U WHERE c=1)", ""},
      {"SELECT * FROM (SELECT a=1 FROM T) WHERE x>=2",
       "SELECT * FROM (SELECT a=1 FROM T) WHERE x>=?1"},
      {"UPDATE T SET a=1, b=CASE WHEN c>2 THEN 3 ELSE 'x' END WHERE d=-5 RETURNING e=6",
       "UPDATE T SET a=?1, b=CASE WHEN c>?2 THEN ?3 ELSE ?4 END WHERE d=-5 RETURNING e=6"},
      {"DELETE FROM T WHERE a=7", "DELETE FROM T WHERE a=?1"},
      // Numbers that are not plain whole numbers, blobs, and texts of their own parameters.
      {"DELETE FROM T WHERE a=1.5 or b=1e3 or c=0x10 or d=1234567890123456789", ""},
      {"SELECT * FROM T WHERE a=x'00'", ""},
      {"SELECT * FROM T WHERE a=?1", ""},
      {"SELECT * FROM T WHERE a=:a", ""},
      {"INSERT INTO T VALUES (1)", ""},
      {"WITH c AS (SELECT 1 AS k) SELECT * FROM c WHERE k=1", ""},
      // Quoted names and comments are not values.
      {"SELECT * FROM T WHERE \"5\"=1 -- c=2\n and [b]='x' /* d=3 */",
       "SELECT * FROM T WHERE \"5\"=?1 -- c=2\n and [b]=?2 /* d=3 */"},
      {"SELECT * FROM T WHERE a='unterminated", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string form;
    std::vector<Literal> literals;
    // An empty expected form stands for a false return, and the next check then also proves that a
    // failed call leaves form empty.
    EXPECT_EQ(BindableForm(c.sql, form, literals), *c.form != '\0');
    EXPECT_EQ(form, c.form);
  }
  std::string form;
  std::vector<Literal> literals;
  ASSERT_TRUE(BindableForm("UPDATE T SET t='it''s' WHERE i=42", form, literals));
  ASSERT_EQ(literals.size(), 2u);
  EXPECT_TRUE(literals[0].is_text);
  EXPECT_EQ(literals[0].text, "it's");
  EXPECT_FALSE(literals[1].is_text);
  EXPECT_EQ(literals[1].integer, 42);
}

// Holds an open database with a four-row table T, made afresh for each test. Run turns what a
// statement does into lines of text, so two runs are compared as vectors.
class LiteralsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "/tmp/literals_test_" + std::to_string(getpid()) + ".db";
    // A file left by an earlier process with the same id would make CREATE TABLE fail.
    std::remove(path_.c_str());
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    // Every affinity, and values that compare differently under each.
    ASSERT_EQ(sqlite3_exec(db_,
                           "CREATE TABLE T (i INTEGER, r REAL, t TEXT, n NUMERIC, u);"
                           "INSERT INTO T VALUES (5, 5.0, '5', '5', 5), (7, 7.5, '05', 'x', '5'),"
                           "(3, NULL, 'it''s', 10, 'big'), (NULL, 2, 'a', 4, NULL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(db_);
    std::remove(path_.c_str());
  }

  // Names, then each row's cells as type:text, then the rows changed and the
  // table afterwards; the change is rolled back.
  std::vector<std::string> Run(const std::string& sql, const std::vector<Literal>& literals) {
    std::vector<std::string> out;
    // The transaction lets both runs of a comparison start from the same table, even for an UPDATE
    // or DELETE.
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    // SQLite counts parameters from 1, as BindableForm does, so literals[0] goes to ?1. For the
    // text as written the vector is empty and nothing is bound.
    for (size_t k = 0; k < literals.size(); ++k) {
      const int n = static_cast<int>(k + 1);
      // The bound type decides the result: u has no declared type, so u=5 finds only the row
      // holding the integer and u='5' only the one holding the text.
      if (literals[k].is_text) {
        sqlite3_bind_text(st, n, literals[k].text.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(st, n, literals[k].integer);
      }
    }
    for (int c = 0; c < sqlite3_column_count(st); ++c) out.push_back(sqlite3_column_name(st, c));
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // A NULL cell gives a null pointer here, so it adds its type number and an empty text.
        const unsigned char* text = sqlite3_column_text(st, c);
        row += std::to_string(sqlite3_column_type(st, c)) + ":" +
               (text ? reinterpret_cast<const char*>(text) : "") + " ";
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    // After a SELECT this is still the count of the last write, at first the 4 rows SetUp
    // inserted, so both runs report the same number.
    out.push_back("changed " + std::to_string(sqlite3_changes(db_)));
    // quote() keeps 5, 5.0 and '5' apart and turns NULL into the word NULL, so a changed storage
    // type shows and the loop below needs no null check. This must run before ROLLBACK to see the
    // change.
    sqlite3_prepare_v2(db_, "SELECT quote(i), quote(r), quote(t), quote(n), quote(u) FROM T", -1,
                       &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < 5; ++c) row += reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      out.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return out;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

TEST_F(LiteralsFileTest, BoundLiteralsGiveWhatTheTextAsWrittenGives) {
  const char* statements[] = {
      "SELECT * FROM T WHERE t=5",
      "SELECT * FROM T WHERE u=5",
      "SELECT * FROM T WHERE u='5'",
      "SELECT * FROM T WHERE i='5'",
      "SELECT * FROM T WHERE n>'4'",
      "SELECT * FROM T WHERE r=5",
      "SELECT * FROM T WHERE t='05' OR i<>7",
      "SELECT i, t FROM T WHERE r>=2 ORDER BY 1 LIMIT 2",
      "SELECT i=5, 'x', CASE WHEN i=5 THEN 'five' ELSE 6 END FROM T WHERE t<>'it''s'",
      "SELECT * FROM T WHERE CASE WHEN i>4 THEN 'big' ELSE 1 END=u",
      "UPDATE T SET u=CASE WHEN i>3 THEN 'big' ELSE 7 END, t=4 WHERE t<>'x' RETURNING u, i=5",
      "UPDATE T SET r=r+1 WHERE n=10",
      "DELETE FROM T WHERE u=5",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    std::string form;
    std::vector<Literal> literals;
    // True means at least one literal was moved, so the comparison below is never between two
    // identical texts. In r=r+1 WHERE n=10 the 1 stays and only the 10 is bound.
    ASSERT_TRUE(BindableForm(sql, form, literals));
    EXPECT_EQ(Run(form, literals), Run(sql, {}));
  }
}

}  // namespace
}  // namespace data::internal
