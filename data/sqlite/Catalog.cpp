// What the SQLite catalog says: the columns of a statement or table, their
// not-null and key flags, primary keys, and whether a table exists.
#include <sqlite3.h>

#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/sqlite/Connection.h"
#include "data/sqlite/Values.h"

namespace data::internal::sqlite {

// The answer is cached by table name, so a table is prepared once and later calls see the columns
// as they were then. The SELECT is only compiled, never stepped, so no row is read.
const Columns& SqliteConnection::Describe(std::u16string_view table) {
  auto it = described_.find(table);
  if (it != described_.end()) return it->second;
  std::string sql = "SELECT * FROM " + automation::ToUtf8(table);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  // A failed prepare leaves st null, so there is nothing to finalize on this path, and the failure
  // is not cached.
  if (rc != SQLITE_OK) Fail(rc);
  std::vector<Column> columns = ColumnsOf(st, true);
  sqlite3_finalize(st);
  // ColumnsOf can leave a type of 0. It is replaced here only, so direct callers of ColumnsOf
  // still see the 0.
  for (Column& c : columns)
    if (c.type == 0) c.type = adVariant;
  return described_.emplace(std::u16string(table), std::move(columns)).first->second;
}

TableKey SqliteConnection::PrimaryKey(const Column& column) {
  std::string schema;
  if (!column.base_schema.empty()) schema = QuoteIdentifier(column.base_schema) + ".";
  const std::string table = QuoteIdentifier(column.base_table);
  // Keyed by position within the primary key, so the map puts the columns in key order: PRIMARY
  // KEY (b, a) gives b, then a, whatever their order in the table.
  std::map<int, std::u16string> key;
  bool integer = false;
  {
    sqlite3_stmt* st = Prepare("PRAGMA " + schema + "table_info(" + table + ")").st;
    StatementReset reset{st};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      // Field 5 of table_info is the column's position in the key, counted from 1, and 0 for a
      // column outside it.
      int pk = sqlite3_column_int(st, 5);
      if (pk == 0) continue;
      key[pk] = automation::FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      // With several key columns this holds the last one read, which does no harm as only a lone
      // key uses it. The match is exact because SQLite makes INTEGER a rowid alias, but not INT.
      integer = Upper(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))) == "INTEGER";
    }
    // The loop also ends on an error, so anything but SQLITE_DONE means the key may be incomplete.
    if (rc != SQLITE_DONE) Fail(rc);
  }
  TableKey result;
  for (auto& [n, name] : key) result.columns.push_back(std::move(name));
  if (result.columns.size() != 1 || !integer) return result;
  // A lone INTEGER key is the rowid unless the table is WITHOUT ROWID or the
  // key is declared DESC; either way the key then has an index of its own.
  sqlite3_stmt* st = Prepare("PRAGMA " + schema + "index_list(" + table + ")").st;
  StatementReset reset{st};
  bool indexed = false;
  int rc;
  // Field 3 of index_list is the index's origin, "pk" for one made by the PRIMARY KEY clause.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    if (Upper(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) == "PK") indexed = true;
  if (rc != SQLITE_DONE) Fail(rc);
  // SQLite's triggers cannot change the values a row is stored with, and
  // RETURNING would not show what they do afterwards.
  result.row_id = !indexed;
  return result;
}

// Asks by compiling a SELECT, so a view counts as a table too. A name already described is
// answered from the cache.
bool SqliteConnection::HasTable(std::u16string_view name) {
  if (described_.contains(name)) return true;
  std::string sql = "SELECT * FROM " + automation::ToUtf8(name);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  // Finalizing null does nothing, so this one call serves both a successful and a failed prepare.
  sqlite3_finalize(st);
  if (rc == SQLITE_OK) return true;
  if (rc != SQLITE_ERROR) Fail(rc);  // busy, corrupt, …: not an answer
  return false;
}

std::vector<Column> SqliteConnection::ColumnsOf(sqlite3_stmt* st, bool metadata) {
  int count = sqlite3_column_count(st);
  std::vector<Column> columns(count);
  for (int c = 0; c < count; ++c) {
    Column& col = columns[c];
    col.name = automation::FromUtf8(sqlite3_column_name(st, c));
    col.type = TypeOfDeclared(Upper(sqlite3_column_decltype(st, c)), &col.defined_size);
    // A length given in the declaration wins over the type's fixed size.
    if (col.defined_size == 0) col.defined_size = FixedSizeOf(col.type);
    col.attributes = ColumnAttributes(col.type);
    const char* database = metadata ? sqlite3_column_database_name(st, c) : nullptr;
    const char* table = metadata ? sqlite3_column_table_name(st, c) : nullptr;
    const char* origin = metadata ? sqlite3_column_origin_name(st, c) : nullptr;
    // SQLite gives null names for an expression such as a + 1, which then keeps no base column or
    // flags. For "a AS x" the name is x and the base column a.
    if (database && table && origin) {
      col.base_schema = automation::FromUtf8(database);
      col.base_table = automation::FromUtf8(table);
      col.base_column = automation::FromUtf8(origin);
      const auto& [not_null, key] = ColumnFlags(database, table, origin);
      MarkTableColumn(col, not_null, key);
    }
  }
  return columns;
}

// Returns the not-null flag first, then the primary key flag. They are cached by database, table
// and column, so describing another statement on the same columns does not ask SQLite again.
const std::pair<bool, bool>& SqliteConnection::ColumnFlags(const char* database, const char* table,
                                                           const char* column) {
  auto key = std::make_tuple(std::string(database), std::string(table), std::string(column));
  auto it = flags_.find(key);
  if (it != flags_.end()) return it->second;
  int not_null = 0, primary = 0, autoinc = 0;
  sqlite3_table_column_metadata(db_, database, table, column, nullptr, nullptr, &not_null, &primary,
                                &autoinc);
  return flags_.emplace(std::move(key), std::make_pair(not_null != 0, primary != 0)).first->second;
}

}  // namespace data::internal::sqlite
