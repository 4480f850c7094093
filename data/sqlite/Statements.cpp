// Running statements on an SQLite connection: the prepared-statement cache
// (by text, least recently used out), binding, fetching, scripts, and the
// SQL texts the row writer builds with this engine's placeholders.
#include <sqlite3.h>

#include <cstring>

#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/StatementTrace.h"
#include "data/internal/Literals.h"
#include "data/sqlite/Connection.h"
#include "data/sqlite/Values.h"

namespace data::internal::sqlite {

using automation::Variant;

namespace {

constexpr size_t kStatementCacheSize = 64;

// The statement's own text, after the spaces and comments in front of it.
const char* StatementStart(const char* sql) {
  for (;;) {
    while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n') ++sql;
    if (sql[0] == '-' && sql[1] == '-') {
      while (*sql != '\0' && *sql != '\n') ++sql;
    } else if (sql[0] == '/' && sql[1] == '*') {
      const char* end = std::strstr(sql + 2, "*/");
      sql = end ? end + 2 : sql + std::strlen(sql);
    } else {
      return sql;
    }
  }
}

// BEGIN IMMEDIATE and BEGIN EXCLUSIVE take the write lock at once.
bool TakesWriteLock(sqlite3_stmt* st) {
  if (!sqlite3_stmt_readonly(st)) return true;
  const char* sql = StatementStart(sqlite3_sql(st));
  if (sqlite3_strnicmp(sql, "BEGIN", 5) != 0) return false;
  sql = StatementStart(sql + 5);
  return sqlite3_strnicmp(sql, "IMMEDIATE", 9) == 0 || sqlite3_strnicmp(sql, "EXCLUSIVE", 9) == 0;
}

}  // namespace

SqliteConnection::StatementReset::~StatementReset() {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
}

Result SqliteConnection::Run(std::string_view sql, std::span<const Variant> params,
                             bool column_metadata) {
  TraceStatement(provider(), sql);
  if (ChangesSchema(sql)) ForgetSchema();
  const bool bound = params.empty() && BindableForm(sql, form_, literals_);
  CachedStatement& cached = Prepare(bound ? std::string_view(form_) : sql);
  session_changes_ |= cached.session_changes;  // a statement prepared in an earlier session
  sqlite3_stmt* st = cached.st;
  deadline_ = std::chrono::steady_clock::now() + kWaitTimeout;
  if (cached.writes) TakeTurn();
  // Declared before the reset, so that the turn is left after it.
  TurnRelease release{*this};
  StatementReset reset{st};
  if (bound) {
    BindLiterals(st);
  } else {
    Bind(st, params);
  }
  Result result;
  // The first step may prepare the statement again for a changed schema,
  // and only then are its columns known.
  int rc = sqlite3_step(st);
  int count = sqlite3_column_count(st);
  if (count > 0) result.columns = ColumnsOf(cached, column_metadata);
  for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
    Row row;
    row.reserve(count);
    for (int c = 0; c < count; ++c)
      row.push_back(ReadCell(ColumnCell{st, c}, result.columns[c].type));
    result.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) Fail(rc);
  if (count == 0) {
    result.records_affected = sqlite3_changes(db_);
  } else {
    for (int c = 0; c < count; ++c) {
      if (result.columns[c].type != 0) continue;
      // An untyped column takes its first value's type: this result's own list.
      Column& column = result.columns.Mutable()[c];
      column.type = adVarWChar;
      for (const Row& row : result.rows) {
        if (!row[c].IsNull()) {
          column.type = TypeOfValue(row[c]);
          break;
        }
      }
    }
  }
  return result;
}

std::string SqliteConnection::SameValueCondition(const Column& column, size_t index,
                                                 bool key) const {
  std::string name = QuoteIdentifier(column.base_column);
  // Integer and text keys read back as stored (integers up to 2^53), and
  // compared plainly they find the row by its index. (IS, not =: SQLite
  // lets a key other than INTEGER PRIMARY KEY hold Null.)
  if (key && (column.type == adInteger || column.type == adBigInt || column.type == adSmallInt ||
              column.type == adUnsignedTinyInt || column.type == adVarWChar))
    return name + " IS " + Placeholder(index);
  return std::string(kAsReadFunction) + "(" + name + ", " + std::to_string(column.type) + ") IS " +
         Placeholder(index);
}

int64_t SqliteConnection::InsertedRowId() const { return sqlite3_last_insert_rowid(db_); }

void SqliteConnection::ForgetSchema() {
  described_.clear();
  ForgetWriterMemory();
  for (auto& [sql, entry] : cache_) entry.columns[0] = entry.columns[1] = std::nullopt;
}

SqliteConnection::CachedStatement& SqliteConnection::Prepare(std::string_view sql) {
  // The statement run last is the likeliest to run next (a row writer's
  // INSERT, a loop of a script): found without hashing its text.
  if (last_prepared_ && last_prepared_->first == sql) return last_prepared_->second;
  if (auto it = cache_.find(sql); it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    last_prepared_ = &*it;
    return it->second;
  }
  std::string key(sql);
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  preparing_changes_ = 0;
  int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()),
                              SQLITE_PREPARE_PERSISTENT, &st, &tail);
  if (rc != SQLITE_OK) Fail(rc);
  if (st == nullptr) Raise(kStatementFailed, u"SQLite: the command text holds no statement");
  for (; tail && *tail; ++tail) {
    if (*tail != ' ' && *tail != ';' && *tail != '\n' && *tail != '\r' && *tail != '\t') {
      sqlite3_finalize(st);
      Raise(kStatementFailed, u"SQLite: a command may hold only one statement");
    }
  }
  if (cache_.size() >= kStatementCacheSize) {
    auto oldest = cache_.find(lru_.back());
    if (&*oldest == last_prepared_) last_prepared_ = nullptr;
    sqlite3_finalize(oldest->second.st);
    cache_.erase(oldest);
    lru_.pop_back();
  }
  lru_.push_front(key);
  CachedStatement entry;
  entry.st = st;
  entry.lru = lru_.begin();
  entry.session_changes = preparing_changes_;
  entry.writes = TakesWriteLock(st);
  last_prepared_ = &*cache_.emplace(std::move(key), std::move(entry)).first;
  return last_prepared_->second;
}

const Columns& SqliteConnection::ColumnsOf(CachedStatement& cached, bool metadata) {
  int reprepared = sqlite3_stmt_status(cached.st, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (reprepared != cached.reprepared) {
    cached.columns[0] = cached.columns[1] = std::nullopt;
    cached.reprepared = reprepared;
  }
  std::optional<Columns>& columns = cached.columns[metadata ? 1 : 0];
  if (!columns) columns = ColumnsOf(cached.st, metadata);
  return *columns;
}

void SqliteConnection::BindLiterals(sqlite3_stmt* st) {
  for (size_t i = 0; i < literals_.size(); ++i) {
    const Literal& literal = literals_[i];
    const int rc = literal.is_text
                       ? sqlite3_bind_text(st, static_cast<int>(i + 1), literal.text.data(),
                                           static_cast<int>(literal.text.size()), SQLITE_STATIC)
                       : sqlite3_bind_int64(st, static_cast<int>(i + 1), literal.integer);
    if (rc != SQLITE_OK) Fail(rc);
  }
}

void SqliteConnection::Bind(sqlite3_stmt* st, std::span<const Variant> params) {
  // SQLite would run unbound parameters (:name, ?1 and the like) as Null.
  int expected = sqlite3_bind_parameter_count(st);
  if (static_cast<size_t>(expected) != params.size())
    Raise(kBadArgument, u"SQLite: the command text holds " +
                            automation::ToString(Variant(int32_t{expected})) + u" parameters but " +
                            automation::ToString(Variant(static_cast<int32_t>(params.size()))) +
                            u" values were given; it was not run");
  bound_.clear();
  bound_.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    BindSink sink{st, static_cast<int>(i + 1), bound_};
    StoreValue(params[i], sink);
    if (sink.rc != SQLITE_OK) Fail(sink.rc);
  }
}

// One statement at a time, each prepared after the one before it ran (a
// CREATE INDEX needs its table).
void SqliteConnection::RunScript(std::string_view script) {
  const std::string text(script);
  auto fail = [&] {
    // The message first: the rollback would replace it.
    std::string message = sqlite3_errmsg(db_);
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    ForgetSchema();
    Raise(kStatementFailed, u"SQLite: " + automation::FromUtf8(message));
  };
  deadline_ = std::chrono::steady_clock::now() + kWaitTimeout;
  TurnRelease release{*this};
  bool in_transaction = false;
  for (const char* next = text.c_str(); *next != '\0';) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, next, -1, &statement, &next) != SQLITE_OK) fail();
    if (statement == nullptr) continue;  // only spaces or comments were left
    const bool pragma = sqlite3_strnicmp(StatementStart(sqlite3_sql(statement)), "PRAGMA", 6) == 0;
    if (!pragma && !in_transaction) {
      TakeTurn();
      if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail();
      }
      in_transaction = true;
    }
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) fail();
  }
  if (in_transaction && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  ForgetSchema();
}

}  // namespace data::internal::sqlite
