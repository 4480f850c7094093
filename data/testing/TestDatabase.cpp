/*
 * Gives each test a database of its own and removes it afterwards: a temporary SQLite file, a
 * schema in a running PostgreSQL server, or a whole PostgreSQL database. Exec and QueryRows use a
 * private connection held in Impl, while ExecFile reaches the same database through the data
 * layer, by way of DataSourceText. Names join the process id and one shared counter, so test
 * processes running side by side do not collide. Destructors clear the connection pool before they
 * remove anything. The fixtures check for a server first and create the database only if the test
 * goes on.
 */
#include "data/testing/TestDatabase.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "automation/values/Unicode.h"
#include "data/ConnectionPool.h"
#include "data/DataSource.h"
#include "data/Script.h"

namespace data::testing {
namespace {

std::vector<std::string> SplitStatements(std::string_view sql) {
  // Trigger bodies hold ";" too: a statement ends at ";" outside BEGIN…END.
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    current += sql[i];
    auto word_at = [&](std::string_view w) {
      return i + 1 >= w.size() && sql.substr(i + 1 - w.size(), w.size()) == w;
    };
    // The following space or newline tells a block from a transaction: "BEGIN;" leaves depth at 0
    // and ends there as a statement. Matching is case-sensitive, so blocks must use capitals.
    if (word_at("BEGIN") && (i + 1 >= sql.size() || sql[i + 1] == ' ' || sql[i + 1] == '\n'))
      ++depth;
    if (word_at("END") && depth > 0) --depth;
    if (sql[i] == ';' && depth == 0) {
      out.push_back(current);
      current.clear();
    }
  }
  // Text after the last ";" still counts as a statement unless it is blank: "A; B" gives "A;" and
  // " B", while the newline after a final ";" is dropped.
  if (current.find_first_not_of(" \n\t;") != std::string::npos) out.push_back(current);
  return out;
}

// Shared by server info files, databases, schemas and SQLite files; atomic, so objects made on
// different threads still get different numbers.
std::atomic<int> counter{0};

}  // namespace

std::string EngineName(TestEngine engine) {
  return engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL";
}

namespace {

// A missing file, an empty file and a blank first line all give nullopt. The file is read again on
// each call, so a server started later is noticed.
std::optional<std::string> FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> PostgresServerInfo() { return FirstLine(DATA_TEST_PG_INFO); }

std::optional<std::string> PgBouncerInfo() { return FirstLine(DATA_TEST_PGBOUNCER_INFO); }

void EnsurePasswordRole(TestDatabase& db) {
  // SplitStatements keeps this block whole: BEGIN raises the depth to 1, so the inner ";" do not
  // split it, and the closing "END$$" is sent as the remainder. A role belongs to the server, not
  // to the schema, so it outlives `db`.
  db.Exec(
      "DO $$BEGIN CREATE ROLE data_password_check LOGIN PASSWORD 'Right-Pass-1'; "
      "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END$$");
}

void RequireRunning(bool running, std::string_view what) {
  if (running) return;
  const char* ci = std::getenv("CI");
  // FAIL and GTEST_SKIP return from this function only, so a caller must test IsSkipped() and
  // HasFailure() itself before it goes on. CI must be exactly "true"; another value skips.
  if (ci && std::string_view(ci) == "true") FAIL() << what << " is not running (CI=true)";
  GTEST_SKIP() << what << " is not running";
}

bool OwnPostgresServer::Available() {
  return std::filesystem::exists("/usr/lib/postgresql/15/bin/initdb");
}

OwnPostgresServer::OwnPostgresServer() {
  // This path is passed to the script with every action, so it also identifies the server for
  // halt, resume and stop.
  info_file_ = (std::filesystem::temp_directory_path() /
                ("ownpg_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
                   .string();
  Run("start");
  std::optional<std::string> info = FirstLine(info_file_.c_str());
  if (!info) throw std::runtime_error("the PostgreSQL server did not start");
  info_ = *info;
}

OwnPostgresServer::~OwnPostgresServer() {
  // Pooled connections are dropped while the server still runs, so none is left pointing at a
  // stopped one.
  ConnectionPool::Instance().Clear();
  Run("stop");
}

void OwnPostgresServer::Halt() { Run("halt"); }
void OwnPostgresServer::Resume() { Run("resume"); }

void OwnPostgresServer::Run(const std::string& action) {
  const std::string command =
      std::string(DATA_TEST_PG_SCRIPT) + " " + action + " " + info_file_ + " >/dev/null";
  // A failed stop is ignored because it comes from the destructor, where an exception would end
  // the process. Only standard output is discarded, so the script's error output still shows.
  if (std::system(command.c_str()) != 0 && action != "stop")
    throw std::runtime_error("pg-test-server.sh " + action + " failed");
}

struct TestDatabase::Impl {
  std::string path;  // SQLite
  sqlite3* lite = nullptr;
  std::string info, schema;  // PostgreSQL
  std::string database;      // a database of its own, else empty
  PGconn* pg = nullptr;

  // Runs `sql` on the PostgreSQL connection; a connection lost to a server
  // restart is made again, once.
  PGresult* Postgres(const std::string& sql) {
    PGresult* r = PQexec(pg, sql.c_str());
    if (PQstatus(pg) == CONNECTION_BAD) {
      PQclear(r);
      PQreset(pg);
      // search_path is a session setting and is lost with the old connection; without it,
      // unqualified names would miss the test's schema. A database of its own uses the default
      // path.
      if (PQstatus(pg) == CONNECTION_OK && database.empty())
        PQclear(PQexec(pg, ("SET search_path TO " + schema).c_str()));
      r = PQexec(pg, sql.c_str());
    }
    return r;
  }
};

namespace {

PGconn* ConnectPostgres(const std::string& info) {
  PGconn* pg = PQconnectdb(info.c_str());
  if (PQstatus(pg) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it. PQfinish is
    // needed even after a failed connect.
    std::string message = PQerrorMessage(pg);
    PQfinish(pg);
    throw std::runtime_error("cannot reach the PostgreSQL server: " + message);
  }
  return pg;
}

// Raises the error of a failed result; takes the result.
void CheckResult(PGresult* r, const std::string& sql) {
  // Status and message are read before PQclear, which frees the text they come from.
  ExecStatusType status = PQresultStatus(r);
  std::string message = PQresultErrorMessage(r);
  PQclear(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error("PostgreSQL: " + message + " in: " + sql);
}

// Unlike Impl::Postgres this does not reconnect; it serves connections that are still being set
// up.
void ExecPostgres(PGconn* pg, const std::string& sql) { CheckResult(PQexec(pg, sql.c_str()), sql); }

}  // namespace

// Renames libpq keys to data source keys: "host=/tmp port=5433 user=app dbname=test" becomes
// "Provider=PostgreSQL;Host=/tmp;Port=5433;User ID=app;Database=test". Pairs are split on
// whitespace, so a value must not contain any. `database` replaces a dbname that is present; it
// does not add one.
std::u16string PostgresDataSourceText(const std::string& info, const std::string& database,
                                      const std::string& search_path) {
  std::string text = "Provider=PostgreSQL";
  std::istringstream words(info);
  for (std::string pair; words >> pair;) {
    size_t eq = pair.find('=');
    // A word starting with "#" ends the connection info; the rest of the line is ignored.
    if (pair[0] == '#') break;
    if (eq == std::string::npos) continue;
    std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "host") key = "Host";
    if (key == "port") key = "Port";
    if (key == "user") key = "User ID";
    if (key == "dbname") {
      key = "Database";
      if (!database.empty()) value = database;
    }
    text += ";" + key + "=" + value;
  }
  if (!search_path.empty()) text += ";options=-csearch_path=" + search_path;
  return automation::FromUtf8(text);
}

TestDatabase::TestDatabase(TestEngine engine, std::unique_ptr<Impl> impl)
    : engine_(engine), impl_(std::move(impl)) {}

// CREATE DATABASE needs a session in an existing database, so a short-lived admin connection
// issues it, and a second connection is then opened to the new database.
std::unique_ptr<TestDatabase> TestDatabase::OwnPostgresDatabase(const std::string& server_info) {
  auto impl = std::make_unique<Impl>();
  impl->info = server_info;
  impl->database = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  PGconn* admin = ConnectPostgres(server_info);
  try {
    ExecPostgres(admin, "CREATE DATABASE " + impl->database);
  } catch (...) {
    PQfinish(admin);
    throw;
  }
  PQfinish(admin);
  // libpq takes the last value of a repeated key, so this dbname overrides the one in server_info.
  impl->pg = ConnectPostgres(server_info + " dbname=" + impl->database);
  ExecPostgres(impl->pg, "SET client_min_messages = warning");
  return std::unique_ptr<TestDatabase>(new TestDatabase(TestEngine::PostgreSQL, std::move(impl)));
}

TestDatabase::TestDatabase(TestEngine engine) : engine_(engine), impl_(std::make_unique<Impl>()) {
  std::string unique = std::to_string(getpid()) + "_" + std::to_string(counter++);
  if (engine == TestEngine::SQLite) {
    impl_->path =
        (std::filesystem::temp_directory_path() / ("datatest_" + unique + ".db")).string();
    // Process ids are reused, so a file left by an earlier run could bear the same name.
    std::filesystem::remove(impl_->path);
    if (sqlite3_open(impl_->path.c_str(), &impl_->lite) != SQLITE_OK)
      throw std::runtime_error("cannot create " + impl_->path);
    // The data layer opens the same file on its own connections; waiting up to 5000 ms for a lock
    // avoids an immediate busy error. WAL mode is stored in the file, so those connections get it
    // too, and readers do not block the writer.
    sqlite3_busy_timeout(impl_->lite, 5000);
    Exec("PRAGMA journal_mode=WAL");
  } else {
    std::optional<std::string> info = PostgresServerInfo();
    if (!info) throw std::runtime_error("no PostgreSQL test server");
    impl_->info = *info;
    impl_->schema = "t_" + unique;
    impl_->pg = ConnectPostgres(impl_->info);
    // Exec sends these four statements one by one. The drop clears a schema left under a reused
    // process id, and the search_path set last makes later unqualified names land in the new
    // schema.
    Exec("SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + impl_->schema +
         " CASCADE; CREATE SCHEMA " + impl_->schema + "; SET search_path TO " + impl_->schema);
  }
}

TestDatabase::~TestDatabase() {
  // Idle pooled connections would otherwise keep the SQLite file open or hold sessions on the
  // database about to be dropped.
  ConnectionPool::Instance().Clear();
  if (impl_->lite) {
    sqlite3_close(impl_->lite);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(impl_->path + suffix);
  }
  if (impl_->pg && impl_->database.empty()) {
    PQclear(PQexec(impl_->pg, ("DROP SCHEMA IF EXISTS " + impl_->schema + " CASCADE").c_str()));
  }
  // A database cannot be dropped from a session connected to it, so this connection closes before
  // the admin one opens. FORCE ends sessions others still hold, such as a pooler's.
  if (impl_->pg) PQfinish(impl_->pg);
  if (!impl_->database.empty()) {
    // The server may be gone by now (a test that stopped it); nothing to drop then.
    PGconn* admin = PQconnectdb(impl_->info.c_str());
    if (PQstatus(admin) == CONNECTION_OK)
      PQclear(
          PQexec(admin, ("DROP DATABASE IF EXISTS " + impl_->database + " WITH (FORCE)").c_str()));
    PQfinish(admin);
  }
}

std::u16string TestDatabase::DataSourceText() const {
  if (engine_ == TestEngine::SQLite)
    return automation::FromUtf8("Provider=SQLite;Data Source=" + impl_->path);
  if (!impl_->database.empty()) return PostgresDataSourceText(impl_->info, impl_->database);
  return PostgresDataSourceText(impl_->info, "", impl_->schema);
}

std::u16string TestDatabase::DataSourceTextThrough(const std::string& info) const {
  // A schema is found only through the search_path startup option, and a SQLite file has no server
  // address, so both are refused.
  if (impl_->database.empty())
    throw std::logic_error("only a database of its own is reached through another address");
  return PostgresDataSourceText(info, impl_->database);
}

// Stops at the first failing statement; those before it keep their effect unless the caller opened
// a transaction.
void TestDatabase::Exec(std::string_view sql) {
  for (const std::string& statement : SplitStatements(sql)) {
    if (impl_->lite) {
      char* error = nullptr;
      if (sqlite3_exec(impl_->lite, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("SQLite: " + message + " in: " + statement);
      }
    } else {
      CheckResult(impl_->Postgres(statement), statement);
    }
  }
}

std::string TestDatabase::QueryText(std::string_view sql) {
  std::vector<std::vector<std::string>> rows = QueryRows(sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// The text is not split: SQLite compiles only its first statement, while PostgreSQL runs them all
// and returns the last result. A command without rows gives an empty list on SQLite but raises on
// PostgreSQL. A stored text "NULL" looks the same as a real Null.
std::vector<std::vector<std::string>> TestDatabase::QueryRows(std::string_view sql) {
  std::string text(sql);
  std::vector<std::vector<std::string>> rows;
  if (impl_->lite) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(impl_->lite, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(impl_->lite));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* v = sqlite3_column_text(st, c);
        row.push_back(v ? reinterpret_cast<const char*>(v) : "NULL");
      }
    }
    // Finalizing first releases the statement on both paths; sqlite3_errmsg still reports the
    // error of the last step.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(impl_->lite));
    return rows;
  }
  PGresult* r = impl_->Postgres(text);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    throw std::runtime_error("PostgreSQL: " + message);
  }
  for (int i = 0; i < PQntuples(r); ++i) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int c = 0; c < PQnfields(r); ++c)
      row.push_back(PQgetisnull(r, i, c) ? "NULL" : PQgetvalue(r, i, c));
  }
  PQclear(r);
  return rows;
}

void TestDatabase::ExecFile(const std::string& path) {
  // The script runs on a data layer connection, not on the one Exec uses, so a transaction left
  // open by Exec does not cover it.
  data::RunScriptFile(*ResolveDataSource(DataSourceText(), u"", u"", u""), path);
}

std::string TestDatabase::SchemaFile(std::string_view name) {
  return std::string(DATA_TEST_SCHEMA_DIR) + "/" + std::string(name);
}

void TestDatabase::CreateAuctionSchema() {
  ExecFile(SchemaFile(engine_ == TestEngine::SQLite ? "sqlite.sql" : "postgresql.sql"));
}

void TestDatabase::LoadSampleData() { ExecFile(SchemaFile("sample.sql")); }

void TestDatabase::CreateDataSchema() {
  ExecFile(std::string(DATA_TEST_OWN_SCHEMA_DIR) +
           (engine_ == TestEngine::SQLite ? "/sqlite.sql" : "/postgresql.sql"));
}

void EngineTest::SetUp() {
  if (GetParam() == TestEngine::PostgreSQL) {
    RequireRunning(PostgresServerInfo().has_value(), "The PostgreSQL test server");
    // Returning here leaves db_ null; TearDown still runs after a skip, and resetting a null
    // pointer does nothing.
    if (IsSkipped() || HasFailure()) return;
  }
  db_ = std::make_unique<TestDatabase>(GetParam());
  if (schema_ == TestSchema::Data) {
    db_->CreateDataSchema();
  } else {
    db_->CreateAuctionSchema();
  }
}

void EngineTest::TearDown() { db_.reset(); }

void PostgresTest::SetUp() {
  RequireRunning(PostgresServerInfo().has_value(), "The PostgreSQL test server");
  if (IsSkipped() || HasFailure()) return;
  db_ = std::make_unique<TestDatabase>(TestEngine::PostgreSQL);
}

void PostgresTest::TearDown() { db_.reset(); }

::testing::internal::ParamGenerator<TestEngine> BothEngines() {
  return ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL);
}

// GoogleTest appends this to the test name and accepts only letters, digits and underscores, which
// both engine names satisfy.
std::string EngineParamName(const ::testing::TestParamInfo<TestEngine>& info) {
  return EngineName(info.param);
}

}  // namespace data::testing
