// Opening an SQLite connection and judging its health. Its states are drawn
// in Connection.h.
#include "data/sqlite/Connection.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "automation/values/Unicode.h"
#include "data/DataError.h"
#include "data/sqlite/Values.h"
#include "data/sqlite/WriterQueue.h"

namespace data::internal {

namespace sqlite {
SqliteConnection::SqliteConnection(const DataSource& source, bool create)
    : path_(source.sqlite_path), create_(create) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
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

SqliteConnection::~SqliteConnection() {
  if (!db_) return;
  if (holds_turn_) writers_->Leave(this);
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.st);
  sqlite3_close_v2(db_);
}

// SQLite's own rule: a handle opened before fork is never closed in the
// child, since closing may checkpoint or remove the WAL and shared-memory
// files under the parent. The handle and its descriptors are left as they
// are: the child holds no locks through them (POSIX record locks are not
// inherited), so leaving them open costs memory only.
void SqliteConnection::Abandon() {
  db_ = nullptr;
  cache_.clear();
  last_prepared_ = nullptr;
  broken_ = true;
  // The line is the parent's; the child has lines of its own.
  writers_.reset();
  holds_turn_ = false;
}

bool SqliteConnection::TransactionOpen() const { return sqlite3_get_autocommit(db_) == 0; }

bool SqliteConnection::Usable(bool probe) {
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

void SqliteConnection::TakeTurn() {
  if (!holds_turn_ && writers_) holds_turn_ = writers_->Wait(this, deadline_);
}

void SqliteConnection::LeaveTurnIfDone() {
  if (holds_turn_ && sqlite3_get_autocommit(db_) != 0) {
    writers_->Leave(this);
    holds_turn_ = false;
  }
}

// Waits for the file, with short pauses so that a lock let go is soon taken,
// until the call's deadline.
int SqliteConnection::Busy(void* self, int count) {
  auto* connection = static_cast<SqliteConnection*>(self);
  if (std::chrono::steady_clock::now() >= connection->deadline_) return 0;
  sqlite3_sleep(std::min(1 << std::min(count, 4), 10));
  return 1;
}

void SqliteConnection::Configure() {
  deadline_ = std::chrono::steady_clock::now() + kWaitTimeout;
  sqlite3_busy_handler(db_, &SqliteConnection::Busy, this);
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
  if (!read_only_ && file_ != std::pair<dev_t, ino_t>{0, 0}) writers_ = WriterQueue::Of(file_);
}

// Switching a file to WAL takes a lock that the busy handler does not wait
// for while another connection switches or writes too (SQLite answers
// "database is locked" at once rather than risk a deadlock). The switch is
// tried again, after growing pauses, until the busy timeout has passed.
void SqliteConnection::UseWal() {
  const auto deadline = std::chrono::steady_clock::now() + kWaitTimeout;
  for (int pause_ms = 1;; pause_ms = std::min(2 * pause_ms, 32)) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &error);
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    if (rc == SQLITE_OK) return;
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
      CannotOpen(message);
    sqlite3_sleep(pause_ms);
  }
}

std::pair<dev_t, ino_t> SqliteConnection::FileIdentity() const {
  struct stat st {};
  if (path_ == ":memory:" || stat(path_.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

void SqliteConnection::RunOnOpen(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    CannotOpen(message);
  }
}

// The engine says only "unable to open database file" for a file that is
// not there and for a directory in its place; say which.
void SqliteConnection::CannotOpen(std::string message) {
  std::error_code ignored;
  if (create_) {
    // A file that could not be made: the engine's own words.
  } else if (path_ != ":memory:" && !std::filesystem::exists(path_, ignored)) {
    message = "the file does not exist";
  } else if (std::filesystem::is_directory(path_, ignored)) {
    message = "it is a directory";
  }
  Raise(kCannotConnect, u"Cannot open the SQLite database '" + automation::FromUtf8(path_) +
                            u"': " + automation::FromUtf8(message));
}

void SqliteConnection::Fail(int rc) {
  ForgetSchema();  // the schema may have changed under us
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB || rc == SQLITE_IOERR || rc == SQLITE_CANTOPEN)
    broken_ = true;
  std::u16string message = u"SQLite: " + automation::FromUtf8(sqlite3_errmsg(db_));
  if (rc == SQLITE_READONLY && read_only_)
    message += u" (the file '" + automation::FromUtf8(path_) +
               u"' is open for reading only: this process may not write it)";
  Raise(kStatementFailed, std::move(message), std::to_string(sqlite3_extended_errcode(db_)));
}

}  // namespace sqlite

std::unique_ptr<PhysicalConnection> OpenSqlite(const DataSource& source, bool create) {
  return std::make_unique<sqlite::SqliteConnection>(source, create);
}

}  // namespace data::internal
