// The SQLite provider: one sqlite3 handle in WAL mode with a busy timeout,
// so that several processes can read and write one file, and a small cache
// of prepared statements keyed by their text. A file this process may not
// write opens for reading only, in the journal mode it has.
//
// The handle watches, through SQLite's authorizer, for statements that change
// its session (ATTACH, PRAGMA settings, temporary objects), so that the pool
// can hand it out again as if fresh (ResetSession).
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

#include "automation/Convert.h"
#include "automation/Date.h"
#include "automation/Error.h"
#include "automation/Unicode.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/StatementTrace.h"
#include "data/internal/Provider.h"
#include "data/internal/Values.h"

namespace data::internal {
namespace {

using automation::Variant;

constexpr int kBusyTimeoutMs = 5000;
constexpr size_t kStatementCacheSize = 64;

std::string Upper(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The field type of a declared column type, by the words it contains; 0 for
// no declared type (an expression), whose values keep their storage class.
int32_t TypeOfDeclared(const std::string& d, int32_t* size) {
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  *size = 0;
  if (d.empty()) return 0;
  if (has("BOOL") || d == "BIT" || d.rfind("BIT(", 0) == 0) return adBoolean;
  if (has("DATE") || has("TIME")) return adDate;
  if (has("SMALLINT")) return adSmallInt;
  if (has("TINYINT")) return adUnsignedTinyInt;
  if (has("BIGINT")) return adBigInt;
  if (has("INT")) return adInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) {
    size_t open = d.find('(');
    if (open != std::string::npos) *size = std::atoi(d.c_str() + open + 1);
    return adVarWChar;
  }
  if (has("BLOB")) return adLongVarBinary;
  if (has("REAL") || has("FLOA") || has("DOUB")) return adDouble;
  if (has("MONEY") || has("CURRENCY")) return adCurrency;
  if (has("NUMERIC") || has("DECIMAL")) return adNumeric;
  return 0;
}

Variant IntegerValue(sqlite3_int64 i) {
  if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<int32_t>(i);
  return static_cast<double>(i);
}

// One stored value, as a result column or as an argument of an SQL function;
// ReadCell reads both the same way.
struct ColumnCell {
  sqlite3_stmt* st;
  int c;
  int type() const { return sqlite3_column_type(st, c); }
  sqlite3_int64 int64() const { return sqlite3_column_int64(st, c); }
  double real() const { return sqlite3_column_double(st, c); }
  std::string_view text() const {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return std::string_view(p, sqlite3_column_bytes(st, c));
  }
  std::span<const uint8_t> blob() const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, c));
    return {p, static_cast<size_t>(sqlite3_column_bytes(st, c))};
  }
};

struct ValueCell {
  sqlite3_value* v;
  int type() const { return sqlite3_value_type(v); }
  sqlite3_int64 int64() const { return sqlite3_value_int64(v); }
  double real() const { return sqlite3_value_double(v); }
  std::string_view text() const {
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string_view(p, sqlite3_value_bytes(v));
  }
  std::span<const uint8_t> blob() const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(v));
    return {p, static_cast<size_t>(sqlite3_value_bytes(v))};
  }
};

// The automation value of a stored value in a column of field type `type`.
template <class Cell>
Variant ReadCell(const Cell& cell, int32_t type) {
  int storage = cell.type();
  if (storage == SQLITE_NULL) return automation::Null;
  switch (type) {
    case adBoolean:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return cell.real() != 0;
      break;
    case adInteger:
    case adBigInt:
      if (storage == SQLITE_INTEGER) return IntegerValue(cell.int64());
      break;
    case adSmallInt:
      if (storage == SQLITE_INTEGER) {
        sqlite3_int64 i = cell.int64();
        if (i >= INT16_MIN && i <= INT16_MAX) return static_cast<int16_t>(i);
        return IntegerValue(i);
      }
      break;
    case adUnsignedTinyInt:
      if (storage == SQLITE_INTEGER) {
        sqlite3_int64 i = cell.int64();
        if (i >= 0 && i <= 255) return static_cast<uint8_t>(i);
        return IntegerValue(i);
      }
      break;
    case adDouble:
    case adNumeric:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return cell.real();
      break;
    case adCurrency:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
        return automation::Currency::FromDouble(cell.real());
      break;
    case adDate:
      if (storage == SQLITE_TEXT) {
        std::string_view text = cell.text();
        if (auto d = ParseIsoDate(text)) return *d;
        return automation::FromUtf8(text);  // not a date: shown as stored
      }
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
        return automation::Date{cell.real()};
      break;
  }
  switch (storage) {
    case SQLITE_INTEGER:
      return IntegerValue(cell.int64());
    case SQLITE_FLOAT:
      return cell.real();
    case SQLITE_TEXT:
      return automation::FromUtf8(cell.text());
    default:
      return ByteArray(cell.blob());
  }
}

// How a value is stored: the one mapping from automation values to SQLite
// values, for bound parameters and for the results of SQL functions alike.
// Booleans are stored as 1 and 0, so that SQL written with the literals 1
// and 0 matches; Dates as ISO-8601 text.
template <class Sink>
void StoreValue(const Variant& value, Sink& sink) {
  const Variant& v = value.Deref();
  switch (v.type()) {
    case automation::VarType::Empty:
    case automation::VarType::Null:
      return sink.Null();
    case automation::VarType::Integer:
      return sink.Integer(*v.get_if<int16_t>());
    case automation::VarType::Long:
      return sink.Integer(*v.get_if<int32_t>());
    case automation::VarType::Byte:
      return sink.Integer(*v.get_if<uint8_t>());
    case automation::VarType::Boolean:
      return sink.Integer(*v.get_if<bool>() ? 1 : 0);
    case automation::VarType::Single:
      return sink.Real(*v.get_if<float>());
    case automation::VarType::Double:
      return sink.Real(*v.get_if<double>());
    case automation::VarType::Currency:
      return sink.Real(v.get_if<automation::Currency>()->ToDouble());
    case automation::VarType::Date: {
      const automation::Date date = *v.get_if<automation::Date>();
      // A day count beyond the calendar (read from a REAL) has no ISO text:
      // it goes back as the number it was read from.
      if (!automation::SplitDate(date)) return sink.Real(date.days);
      return sink.Text(IsoDateText(date));
    }
    case automation::VarType::String:
      return sink.Text(automation::ToUtf8(*v.get_if<std::u16string>()));
    case automation::VarType::Array:
      return sink.Blob(BytesOf(*v.array()));
    default:
      Raise(kBadArgument, u"This value cannot be stored in a database column");
  }
}

struct BindSink {
  sqlite3_stmt* st;
  int at;
  int rc = SQLITE_OK;
  void Null() { rc = sqlite3_bind_null(st, at); }
  void Integer(int value) { rc = sqlite3_bind_int(st, at, value); }
  void Real(double value) { rc = sqlite3_bind_double(st, at, value); }
  void Text(const std::string& text) {
    rc = sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Blob(const std::string& bytes) {
    rc = sqlite3_bind_blob(st, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
};

struct ResultSink {
  sqlite3_context* context;
  void Null() { sqlite3_result_null(context); }
  void Integer(int value) { sqlite3_result_int(context, value); }
  void Real(double value) { sqlite3_result_double(context, value); }
  void Text(const std::string& text) {
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Blob(const std::string& bytes) {
    sqlite3_result_blob(context, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
};

// data_as_read(value, field type): the value as a recordset reads it from a
// column of that type and would bind it again. The optimistic check compares
// this with the value read, so that a value stored more finely than it reads
// (a MONEY with six decimals, a BIT holding 2, invalid UTF-8) still matches.
constexpr char kAsReadFunction[] = "data_as_read";

void AsRead(sqlite3_context* context, int, sqlite3_value** args) {
  try {
    ResultSink sink{context};
    StoreValue(ReadCell(ValueCell{args[0]}, sqlite3_value_int(args[1])), sink);
  } catch (const automation::Error& e) {
    std::string message = automation::ToUtf8(e.description());
    sqlite3_result_error(context, message.data(), static_cast<int>(message.size()));
  } catch (...) {
    sqlite3_result_error(context, "the value cannot be read", -1);
  }
}

int32_t TypeOfValue(const Variant& v) {
  switch (v.type()) {
    case automation::VarType::Long:
      return adInteger;
    case automation::VarType::Double:
      return adDouble;
    case automation::VarType::Array:
      return adLongVarBinary;
    default:
      return adVarWChar;
  }
}

// What a statement changes in the session of its connection, as the
// authorizer reports it when the statement is prepared.
enum SessionChange : unsigned {
  kAttaches = 1,     // ATTACH or DETACH: undone by detaching
  kForeignKeys = 2,  // PRAGMA foreign_keys: set back
  kOtherState = 4,   // other PRAGMA settings, temporary objects: not undone
};

// Pragmas that only read or check, even with an argument.
bool IsQueryPragma(const char* name) {
  for (const char* query :
       {"table_info", "table_xinfo", "table_list", "index_info", "index_list", "index_xinfo",
        "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check", "wal_checkpoint",
        "incremental_vacuum", "optimize"}) {
    if (sqlite3_stricmp(name, query) == 0) return true;
  }
  return false;
}

unsigned SessionChangeOf(int action, const char* argument1, const char* argument2,
                         const char* database) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return kAttaches;
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
      return kOtherState;
    case SQLITE_CREATE_TABLE:  // CREATE TABLE temp.name, …
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
      return database && sqlite3_stricmp(database, "temp") == 0 ? unsigned{kOtherState} : 0u;
    case SQLITE_PRAGMA:
      // argument1 is the pragma's name, argument2 its value (none for a query).
      if (argument2 == nullptr || IsQueryPragma(argument1)) return 0;
      return sqlite3_stricmp(argument1, "foreign_keys") == 0 ? kForeignKeys : kOtherState;
    default:
      return 0;
  }
}

class SqliteConnection : public PhysicalConnection {
 public:
  explicit SqliteConnection(const DataSource& source) : path_(source.sqlite_path) {
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    try {
      if (rc != SQLITE_OK) CannotOpen(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
      Configure();
    } catch (...) {
      // A constructor that throws runs no destructor: what the open made
      // (the handle and the files it holds open) is closed here.
      sqlite3_close_v2(db_);
      throw;
    }
  }

  ~SqliteConnection() override {
    for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.st);
    sqlite3_close_v2(db_);
  }

  std::u16string_view provider() const override { return u"SQLite"; }

  Result Run(std::string_view sql, std::span<const Variant> params, bool column_metadata) override {
    TraceStatement(provider(), sql);
    if (ChangesSchema(sql)) ForgetSchema();
    CachedStatement& cached = Prepare(sql);
    session_changes_ |= cached.session_changes;  // a statement prepared in an earlier session
    sqlite3_stmt* st = cached.st;
    StatementReset reset{st};
    Bind(st, params);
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
        result.columns[c].type = adVarWChar;
        for (const Row& row : result.rows) {
          if (!row[c].IsNull()) {
            result.columns[c].type = TypeOfValue(row[c]);
            break;
          }
        }
      }
    }
    return result;
  }

  const std::vector<Column>& Describe(std::u16string_view table) override {
    auto it = described_.find(std::u16string(table));
    if (it != described_.end()) return it->second;
    std::string sql = "SELECT * FROM " + automation::ToUtf8(table);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    std::vector<Column> columns = ColumnsOf(st, true);
    sqlite3_finalize(st);
    for (Column& c : columns)
      if (c.type == 0) c.type = adVariant;
    return described_.emplace(std::u16string(table), std::move(columns)).first->second;
  }

  std::vector<std::u16string> PrimaryKey(const Column& column) override {
    std::string sql = "PRAGMA ";
    if (!column.base_schema.empty()) sql += QuoteIdentifier(column.base_schema) + ".";
    sql += "table_info(" + QuoteIdentifier(column.base_table) + ")";
    sqlite3_stmt* st = Prepare(sql).st;
    StatementReset reset{st};
    std::map<int, std::u16string> key;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      int pk = sqlite3_column_int(st, 5);
      if (pk > 0)
        key[pk] = automation::FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    if (rc != SQLITE_DONE) Fail(rc);
    std::vector<std::u16string> names;
    for (auto& [n, name] : key) names.push_back(std::move(name));
    return names;
  }

  std::string Placeholder(size_t index) const override { return "?" + std::to_string(index); }

  std::string SameValueCondition(const Column& column, size_t index, bool key) const override {
    std::string name = QuoteIdentifier(column.base_column);
    // Integer and text keys read back as stored (integers up to 2^53), and
    // compared plainly they find the row by its index. (IS, not =: SQLite
    // lets a key other than INTEGER PRIMARY KEY hold Null.)
    if (key && (column.type == adInteger || column.type == adBigInt || column.type == adSmallInt ||
                column.type == adUnsignedTinyInt || column.type == adVarWChar))
      return name + " IS " + Placeholder(index);
    return std::string(kAsReadFunction) + "(" + name + ", " + std::to_string(column.type) +
           ") IS " + Placeholder(index);
  }

  // A read-only handle cannot take the write lock; its transactions only read.
  std::string_view BeginStatement() const override {
    return read_only_ ? "BEGIN" : "BEGIN IMMEDIATE";
  }

  bool TransactionOpen() const override { return sqlite3_get_autocommit(db_) == 0; }

  bool Usable(bool probe) override {
    if (broken_ || sqlite3_get_autocommit(db_) == 0) return false;
    if (probe) {
      // A file replaced or removed since it was opened: the handle still
      // reads and writes the old one, which nobody else sees.
      if (FileIdentity() != file_) broken_ = true;
      // A file that became writable: a fresh handle may write it.
      if (read_only_ && access(path_.c_str(), W_OK) == 0) broken_ = true;
    }
    return !broken_;
  }

  bool ResetSession() override {
    unsigned changes = session_changes_;
    sqlite3_set_last_insert_rowid(db_, 0);
    if (changes & kOtherState) return false;  // cheaper to open afresh than to find it all
    if (changes & kForeignKeys)
      sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, fresh_foreign_keys_, nullptr);
    if (changes & kAttaches) {
      std::vector<std::string> attached;  // 0 is main, 1 temp
      for (int i = 2; const char* name = sqlite3_db_name(db_, i); ++i) attached.emplace_back(name);
      for (const std::string& name : attached) {
        std::string sql = "DETACH DATABASE " + QuoteIdentifier(automation::FromUtf8(name));
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
      }
      ForgetSchema();  // names may have resolved to the attached files
    }
    session_changes_ = 0;
    return true;
  }

  bool HasTable(std::u16string_view name) override {
    if (described_.count(std::u16string(name))) return true;
    std::string sql = "SELECT * FROM " + automation::ToUtf8(name);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) return true;
    if (rc != SQLITE_ERROR) Fail(rc);  // busy, corrupt, …: not an answer
    return false;
  }

 private:
  void Configure() {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_create_function_v2(db_, kAsReadFunction, 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                               AsRead, nullptr, nullptr, nullptr);
    // The file or its folder may be write-protected: such a file is read in
    // its own journal mode (WAL would need a write).
    read_only_ = sqlite3_db_readonly(db_, "main") == 1;
    // A file that is not a database fails here, on the first read.
    if (read_only_) {
      RunOnOpen("PRAGMA schema_version");
    } else if (path_ != ":memory:") {
      UseWal();
    }
    RunOnOpen("PRAGMA synchronous=NORMAL");
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &fresh_foreign_keys_);
    sqlite3_set_authorizer(db_, &SqliteConnection::Authorize, this);
    file_ = FileIdentity();
  }

  // Switching a file to WAL takes a lock that the busy handler does not wait
  // for while another connection switches or writes too (SQLite answers
  // "database is locked" at once rather than risk a deadlock). The switch is
  // tried again, after growing pauses, until the busy timeout has passed.
  void UseWal() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (int pause_ms = 1;; pause_ms = std::min(2 * pause_ms, 32)) {
      char* error = nullptr;
      int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &error);
      std::string message = error ? error : sqlite3_errstr(rc);
      sqlite3_free(error);
      if (rc == SQLITE_OK) return;
      if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) ||
          std::chrono::steady_clock::now() >= deadline)
        CannotOpen(message);
      sqlite3_sleep(pause_ms);
    }
  }

  static int Authorize(void* self, int action, const char* argument1, const char* argument2,
                       const char* database, const char* /*trigger*/) {
    auto* connection = static_cast<SqliteConnection*>(self);
    unsigned change = SessionChangeOf(action, argument1, argument2, database);
    connection->session_changes_ |= change;
    connection->preparing_changes_ |= change;
    return SQLITE_OK;
  }

  struct StatementReset {
    sqlite3_stmt* st;
    ~StatementReset() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  };

  // The device and inode of the database file (zeros for none).
  std::pair<dev_t, ino_t> FileIdentity() const {
    struct stat st {};
    if (path_ == ":memory:" || stat(path_.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
  }

  void RunOnOpen(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      CannotOpen(message);
    }
  }

  // The engine says only "unable to open database file" for a file that is
  // not there and for a directory in its place; say which.
  [[noreturn]] void CannotOpen(std::string message) {
    std::error_code ignored;
    if (path_ != ":memory:" && !std::filesystem::exists(path_, ignored)) {
      message = "the file does not exist";
    } else if (std::filesystem::is_directory(path_, ignored)) {
      message = "it is a directory";
    }
    Raise(kCannotConnect, u"Cannot open the SQLite database '" + automation::FromUtf8(path_) +
                              u"': " + automation::FromUtf8(message));
  }

  [[noreturn]] void Fail(int rc) {
    ForgetSchema();  // the schema may have changed under us
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB || rc == SQLITE_IOERR || rc == SQLITE_CANTOPEN)
      broken_ = true;
    std::u16string message = u"SQLite: " + automation::FromUtf8(sqlite3_errmsg(db_));
    if (rc == SQLITE_READONLY && read_only_)
      message += u" (the file '" + automation::FromUtf8(path_) +
                 u"' is open for reading only: this process may not write it)";
    Raise(kStatementFailed, std::move(message), std::to_string(sqlite3_extended_errcode(db_)));
  }

  // A prepared statement and what its columns are; both are kept while the
  // text is in use.
  struct CachedStatement {
    sqlite3_stmt* st = nullptr;
    std::list<std::string>::iterator lru;
    std::optional<std::vector<Column>> columns[2];  // without, with metadata
    int reprepared = 0;                             // SQLite's count of automatic re-preparations
    unsigned session_changes = 0;                   // SessionChange bits of running it
  };

  void ForgetSchema() {
    described_.clear();
    for (auto& [sql, entry] : cache_) entry.columns[0] = entry.columns[1] = std::nullopt;
  }

  CachedStatement& Prepare(std::string_view sql) {
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second.lru);
      return it->second;
    }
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
      sqlite3_finalize(oldest->second.st);
      cache_.erase(oldest);
      lru_.pop_back();
    }
    lru_.push_front(key);
    CachedStatement entry;
    entry.st = st;
    entry.lru = lru_.begin();
    entry.session_changes = preparing_changes_;
    return cache_.emplace(std::move(key), std::move(entry)).first->second;
  }

  const std::vector<Column>& ColumnsOf(CachedStatement& cached, bool metadata) {
    int reprepared = sqlite3_stmt_status(cached.st, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (reprepared != cached.reprepared) {
      cached.columns[0] = cached.columns[1] = std::nullopt;
      cached.reprepared = reprepared;
    }
    std::optional<std::vector<Column>>& columns = cached.columns[metadata ? 1 : 0];
    if (!columns) columns = ColumnsOf(cached.st, metadata);
    return *columns;
  }

  void Bind(sqlite3_stmt* st, std::span<const Variant> params) {
    // SQLite would run unbound parameters (:name, ?1 and the like) as Null.
    int expected = sqlite3_bind_parameter_count(st);
    if (static_cast<size_t>(expected) != params.size())
      Raise(kBadArgument, u"SQLite: the command text holds " +
                              automation::ToString(Variant(int32_t{expected})) +
                              u" parameters but " +
                              automation::ToString(Variant(static_cast<int32_t>(params.size()))) +
                              u" values were given; it was not run");
    for (size_t i = 0; i < params.size(); ++i) {
      BindSink sink{st, static_cast<int>(i + 1)};
      StoreValue(params[i], sink);
      if (sink.rc != SQLITE_OK) Fail(sink.rc);
    }
  }

  std::vector<Column> ColumnsOf(sqlite3_stmt* st, bool metadata) {
    int count = sqlite3_column_count(st);
    std::vector<Column> columns(count);
    for (int c = 0; c < count; ++c) {
      Column& col = columns[c];
      col.name = automation::FromUtf8(sqlite3_column_name(st, c));
      col.type = TypeOfDeclared(Upper(sqlite3_column_decltype(st, c)), &col.defined_size);
      if (col.defined_size == 0) col.defined_size = FixedSizeOf(col.type);
      col.attributes = ColumnAttributes(col.type);
      const char* database = metadata ? sqlite3_column_database_name(st, c) : nullptr;
      const char* table = metadata ? sqlite3_column_table_name(st, c) : nullptr;
      const char* origin = metadata ? sqlite3_column_origin_name(st, c) : nullptr;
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

  const std::pair<bool, bool>& ColumnFlags(const char* database, const char* table,
                                           const char* column) {
    auto key = std::make_tuple(std::string(database), std::string(table), std::string(column));
    auto it = flags_.find(key);
    if (it != flags_.end()) return it->second;
    int not_null = 0, primary = 0, autoinc = 0;
    sqlite3_table_column_metadata(db_, database, table, column, nullptr, nullptr, &not_null,
                                  &primary, &autoinc);
    return flags_.emplace(std::move(key), std::make_pair(not_null != 0, primary != 0))
        .first->second;
  }

  std::string path_;
  std::pair<dev_t, ino_t> file_;
  sqlite3* db_ = nullptr;
  bool read_only_ = false;
  int fresh_foreign_keys_ = 0;      // as the handle opened
  unsigned session_changes_ = 0;    // SessionChange bits since the last reset
  unsigned preparing_changes_ = 0;  // those of the statement being prepared
  std::list<std::string> lru_;
  std::unordered_map<std::string, CachedStatement> cache_;
  // Not-null and key flags by database, table and column.
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<bool, bool>> flags_;
  std::map<std::u16string, std::vector<Column>> described_;
};

}  // namespace

std::unique_ptr<PhysicalConnection> OpenSqlite(const DataSource& source) {
  return std::make_unique<SqliteConnection>(source);
}

bool ChangesSchema(std::string_view sql) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string_view::npos) return false;
  std::string word;
  for (; i < sql.size() && word.size() < 6 && std::isalpha(static_cast<unsigned char>(sql[i])); ++i)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
  return word == "CREATE" || word == "ALTER" || word == "DROP";
}

std::string QuoteIdentifier(std::u16string_view name) {
  std::string utf8 = automation::ToUtf8(name);
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (size_t at = 0;;) {
    size_t quote = utf8.find('"', at);
    if (quote == std::string::npos) {
      out.append(utf8, at);
      break;
    }
    out.append(utf8, at, quote + 1 - at);
    out += '"';
    at = quote + 1;
  }
  out += '"';
  return out;
}

}  // namespace data::internal
