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

#include "automation/Unicode.h"
#include "data/ConnectionPool.h"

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
    if (word_at("BEGIN") && (i + 1 >= sql.size() || sql[i + 1] == ' ' || sql[i + 1] == '\n'))
      ++depth;
    if (word_at("END") && depth > 0) --depth;
    if (sql[i] == ';' && depth == 0) {
      out.push_back(current);
      current.clear();
    }
  }
  if (current.find_first_not_of(" \n\t;") != std::string::npos) out.push_back(current);
  return out;
}

std::atomic<int> counter{0};

}  // namespace

std::string EngineName(TestEngine engine) {
  return engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL";
}

namespace {

std::optional<std::string> FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> PostgresServerInfo() { return FirstLine(DATA_TEST_PG_INFO); }

std::optional<std::string> PgBouncerInfo() { return FirstLine(DATA_TEST_PGBOUNCER_INFO); }

void RequireRunning(bool running, std::string_view what) {
  if (running) return;
  const char* ci = std::getenv("CI");
  if (ci && std::string_view(ci) == "true") FAIL() << what << " is not running (CI=true)";
  GTEST_SKIP() << what << " is not running";
}

struct TestDatabase::Impl {
  std::string path;  // SQLite
  sqlite3* lite = nullptr;
  std::string info, schema;  // PostgreSQL
  PGconn* pg = nullptr;
};

TestDatabase::TestDatabase(TestEngine engine) : engine_(engine), impl_(std::make_unique<Impl>()) {
  std::string unique = std::to_string(getpid()) + "_" + std::to_string(counter++);
  if (engine == TestEngine::SQLite) {
    impl_->path =
        (std::filesystem::temp_directory_path() / ("datatest_" + unique + ".db")).string();
    std::filesystem::remove(impl_->path);
    if (sqlite3_open(impl_->path.c_str(), &impl_->lite) != SQLITE_OK)
      throw std::runtime_error("cannot create " + impl_->path);
    sqlite3_busy_timeout(impl_->lite, 5000);
    Exec("PRAGMA journal_mode=WAL");
  } else {
    std::optional<std::string> info = PostgresServerInfo();
    if (!info) throw std::runtime_error("no PostgreSQL test server");
    impl_->info = *info;
    impl_->schema = "t_" + unique;
    impl_->pg = PQconnectdb(impl_->info.c_str());
    if (PQstatus(impl_->pg) != CONNECTION_OK)
      throw std::runtime_error(std::string("cannot reach the PostgreSQL test server: ") +
                               PQerrorMessage(impl_->pg));
    Exec("SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + impl_->schema +
         " CASCADE; CREATE SCHEMA " + impl_->schema + "; SET search_path TO " + impl_->schema);
  }
}

TestDatabase::~TestDatabase() {
  ConnectionPool::Instance().Clear();
  if (impl_->lite) {
    sqlite3_close(impl_->lite);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(impl_->path + suffix);
  }
  if (impl_->pg) {
    PQclear(PQexec(impl_->pg, ("DROP SCHEMA IF EXISTS " + impl_->schema + " CASCADE").c_str()));
    PQfinish(impl_->pg);
  }
}

std::u16string TestDatabase::DataSourceText() const {
  if (engine_ == TestEngine::SQLite)
    return automation::FromUtf8("Provider=SQLite;Data Source=" + impl_->path);
  // host=… port=… user=… dbname=… as connection string keys.
  std::string text = "Provider=PostgreSQL";
  size_t i = 0;
  const std::string& s = impl_->info;
  while (i < s.size()) {
    size_t end = s.find(' ', i);
    std::string pair = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
      if (key == "host") key = "Host";
      if (key == "port") key = "Port";
      if (key == "user") key = "User ID";
      if (key == "dbname") key = "Database";
      text += ";" + key + "=" + value;
    }
    if (end == std::string::npos) break;
    i = end + 1;
  }
  text += ";options=-csearch_path=" + impl_->schema;
  return automation::FromUtf8(text);
}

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
      PGresult* r = PQexec(impl_->pg, statement.c_str());
      ExecStatusType status = PQresultStatus(r);
      std::string message = PQresultErrorMessage(r);
      PQclear(r);
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("PostgreSQL: " + message + " in: " + statement);
    }
  }
}

std::string TestDatabase::QueryText(std::string_view sql) {
  std::string text(sql);
  if (impl_->lite) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(impl_->lite, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(impl_->lite));
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* v = sqlite3_column_text(st, 0);
      out = v ? reinterpret_cast<const char*>(v) : "NULL";
    }
    sqlite3_finalize(st);
    return out;
  }
  PGresult* r = PQexec(impl_->pg, text.c_str());
  std::string out;
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    throw std::runtime_error("PostgreSQL: " + message);
  }
  if (PQntuples(r) > 0) out = PQgetisnull(r, 0, 0) ? "NULL" : PQgetvalue(r, 0, 0);
  PQclear(r);
  return out;
}

void TestDatabase::ExecFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  // Both engines run a text of several statements in one call, trigger
  // bodies and comments included.
  if (impl_->lite) {
    char* error = nullptr;
    if (sqlite3_exec(impl_->lite, text.str().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + message + " in " + path);
    }
  } else {
    PGresult* r = PQexec(impl_->pg, text.str().c_str());
    ExecStatusType status = PQresultStatus(r);
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw std::runtime_error("PostgreSQL: " + message + " in " + path);
  }
}

std::string TestDatabase::SchemaFile(std::string_view name) {
  return std::string(DATA_TEST_SCHEMA_DIR) + "/" + std::string(name);
}

void TestDatabase::CreateAuctionSchema() {
  ExecFile(SchemaFile(engine_ == TestEngine::SQLite ? "sqlite.sql" : "postgresql.sql"));
}

void TestDatabase::LoadSampleData() { ExecFile(SchemaFile("sample.sql")); }

void EngineTest::SetUp() {
  if (GetParam() == TestEngine::PostgreSQL) {
    RequireRunning(PostgresServerInfo().has_value(), "The PostgreSQL test server");
    if (IsSkipped() || HasFailure()) return;
  }
  db_ = std::make_unique<TestDatabase>(GetParam());
  db_->CreateAuctionSchema();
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

std::string EngineParamName(const ::testing::TestParamInfo<TestEngine>& info) {
  return EngineName(info.param);
}

}  // namespace data::testing
