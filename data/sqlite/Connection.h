// The SQLite provider: one sqlite3 handle in WAL mode, so that several
// processes can read and write one file, and a small cache of prepared
// statements keyed by their text. Writers in this process wait their turn in
// line (WriterQueue.h); a call waits for the turn and then for the file up to
// 10 s in all (kWaitTimeout) before it fails with "database is locked". A file this process may not
// write opens for reading only, in the journal mode it has.
//
// The handle watches, through SQLite's authorizer, for statements that change
// its session (ATTACH, PRAGMA settings, temporary objects), so that the pool
// can hand it out again as if fresh (ResetSession).
//
// A handle's states and what moves it between them:
//
//            open (SqliteConnection: Configure, UseWal)
//                |
//                v
//     +------> IDLE ----- BEGIN / BeginStatement --------> IN TRANSACTION
//     |          |  ^                                        |
//     |          |  +-------- COMMIT / ROLLBACK -------------+
//     |          |
//     |          +-- a statement that changes the session --> SESSION CHANGED
//     |                 (Authorize sets session_changes_)        |
//     +------------- ResetSession: DETACH, foreign_keys back ----+
//                    (temporary objects, other pragmas: false, the pool drops it)
//
//   any state --- corrupt file, I/O error (Fail) -----------> BROKEN
//   IDLE ------- file replaced, or now writable (Usable) ----> BROKEN
//
// Files: Connection.cpp (opening, health), Statements.cpp (running, the
// statement cache and scripts), Catalog.cpp (columns, keys, tables), SessionEffects.cpp
// (what statements change, ResetSession), Values.h/.cpp (the value mapping).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/internal/Literals.h"
#include "data/internal/Provider.h"

struct sqlite3;
struct sqlite3_stmt;

namespace data::internal::sqlite {

class WriterQueue;

// How long a call waits for its turn and the file together: as long as a
// PostgreSQL transaction waits for a row lock by default.
inline constexpr std::chrono::milliseconds kWaitTimeout{10000};

class SqliteConnection : public PhysicalConnection {
 public:
  SqliteConnection(const DataSource& source, bool create);
  ~SqliteConnection() override;

  std::u16string_view provider() const override { return u"SQLite"; }
  const Columns& Describe(std::u16string_view table) override;
  TableKey PrimaryKey(const Column& column) override;
  bool KnowsStoredValue(const Column& column) const override;
  void ToStoredValue(const Column& column, automation::Variant& value) const override;
  int64_t InsertedRowId() const override;
  std::string Placeholder(size_t index) const override { return '?' + std::to_string(index); }
  std::string SameValueCondition(const Column& column, size_t index, bool key) const override;
  // A read-only handle cannot take the write lock; its transactions only read.
  std::string_view BeginStatement() const override {
    return read_only_ ? "BEGIN" : "BEGIN IMMEDIATE";
  }
  bool TransactionOpen() const override;
  bool Usable(bool probe) override;
  bool ResetSession() override;
  bool HasTable(std::u16string_view name) override;
  void Abandon() override;
  void RunScript(std::string_view script) override;

 protected:
  Result Run(std::string_view sql, std::span<const automation::Variant> params,
             bool column_metadata) override;

 private:
  // A prepared statement and what its columns are; both are kept while the
  // text is in use.
  struct CachedStatement {
    sqlite3_stmt* st = nullptr;
    std::list<std::string>::iterator lru;
    std::optional<Columns> columns[2];  // without, with metadata
    int reprepared = 0;                 // SQLite's count of automatic re-preparations
    unsigned session_changes = 0;       // SessionChange bits of running it
    bool writes = false;                // takes the write lock
  };

  struct StatementReset {
    sqlite3_stmt* st;
    ~StatementReset();
  };

  // Connection.cpp
  // The turn in this process's line of writers to the file; left once no
  // transaction is open.
  void TakeTurn();
  void LeaveTurnIfDone();
  struct TurnRelease {
    SqliteConnection& connection;
    ~TurnRelease() { connection.LeaveTurnIfDone(); }
  };
  static int Busy(void* self, int count);

  void Configure();
  void UseWal();
  // The device and inode of the database file (zeros for none).
  std::pair<dev_t, ino_t> FileIdentity() const;
  void RunOnOpen(const char* sql);
  [[noreturn]] void CannotOpen(std::string message);
  [[noreturn]] void Fail(int rc);

  // Statements.cpp
  CachedStatement& Prepare(std::string_view sql);
  const Columns& ColumnsOf(CachedStatement& cached, bool metadata);
  void Bind(sqlite3_stmt* st, std::span<const automation::Variant> params);
  // The literals BindableForm took out of the text being run.
  void BindLiterals(sqlite3_stmt* st);
  void ForgetSchema();

  // Catalog.cpp
  std::vector<Column> ColumnsOf(sqlite3_stmt* st, bool metadata);
  const std::pair<bool, bool>& ColumnFlags(const char* database, const char* table,
                                           const char* column);

  // SessionEffects.cpp
  static int Authorize(void* self, int action, const char* argument1, const char* argument2,
                       const char* database, const char* trigger);

  std::string path_;
  bool create_ = false;  // the file may be made by the open
  std::pair<dev_t, ino_t> file_;
  sqlite3* db_ = nullptr;
  std::shared_ptr<WriterQueue> writers_;  // none for ":memory:" and read-only files
  bool holds_turn_ = false;
  std::chrono::steady_clock::time_point deadline_;  // of the call running
  bool read_only_ = false;
  int fresh_foreign_keys_ = 0;      // as the handle opened
  unsigned session_changes_ = 0;    // SessionChange bits since the last reset
  unsigned preparing_changes_ = 0;  // those of the statement being prepared
  std::string form_;                // of the text being run, and its literals
  std::vector<Literal> literals_;
  std::vector<std::string> bound_;  // the texts bound to the statement being run
  // Looked up by the text as given, without a copy of it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::list<std::string> lru_;
  std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> cache_;
  // The entry Prepare gave last, first in lru_; null when none.
  std::pair<const std::string, CachedStatement>* last_prepared_ = nullptr;
  // Not-null and key flags by database, table and column.
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<bool, bool>> flags_;
  std::map<std::u16string, Columns, std::less<>> described_;
};

}  // namespace data::internal::sqlite
