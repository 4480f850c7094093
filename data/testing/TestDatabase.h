// Test databases for the suites that run against both engines: a fresh SQLite
// file, or a fresh schema in the throwaway PostgreSQL server that the test
// tooling starts (pg-test-server.sh, the CTest fixture "postgres_server").
// Set-up and checks go through the engines' own APIs, not the data layer.
//
// EngineTest is a parameterised fixture over both engines, PostgresTest one
// for PostgreSQL alone: PostgreSQL cases are skipped when no test server runs,
// and fail instead under CI (CI=true). Each object is used by one thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace data::testing {

enum class TestEngine { SQLite, PostgreSQL };

std::string EngineName(TestEngine engine);

// The libpq connection info of the test server, if one runs.
std::optional<std::string> PostgresServerInfo();
// The libpq connection info of the transaction-pooling pgbouncer in front of
// the test server (pgbouncer-test.sh, the CTest fixture "pgbouncer"), if one
// runs.
std::optional<std::string> PgBouncerInfo();

// Skips the running test when `what` is not running, or fails it under CI,
// where everything the tests need must run. Call from SetUp or the test
// body; after a skip or failure in SetUp the body does not run.
void RequireRunning(bool running, std::string_view what);

class TestDatabase {
 public:
  explicit TestDatabase(TestEngine engine);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  TestEngine engine() const { return engine_; }
  // The data source text that reaches this database.
  std::u16string DataSourceText() const;
  // Runs statements (separated by ";") through the engine's own API.
  void Exec(std::string_view sql);
  // The first column of the first row, as text; "NULL" for Null, "" for none.
  std::string QueryText(std::string_view sql);

  // Runs a file of statements through the engine's own API.
  void ExecFile(const std::string& path);
  // The path of a file in the source tree's schema/ folder.
  static std::string SchemaFile(std::string_view name);
  // Lays the auction database: schema/sqlite.sql or schema/postgresql.sql.
  void CreateAuctionSchema();
  // Adds schema/sample.sql to a freshly laid auction database.
  void LoadSampleData();

 private:
  struct Impl;
  TestEngine engine_;
  std::unique_ptr<Impl> impl_;
};

class EngineTest : public ::testing::TestWithParam<TestEngine> {
 protected:
  void SetUp() override;
  void TearDown() override;
  TestDatabase& db() { return *db_; }
  std::u16string dsn() const { return db_->DataSourceText(); }

 private:
  std::unique_ptr<TestDatabase> db_;
};

class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An empty schema of its own in the test server.
  TestDatabase& db() { return *db_; }
  std::u16string dsn() const { return db_->DataSourceText(); }

 private:
  std::unique_ptr<TestDatabase> db_;
};

// For INSTANTIATE_TEST_SUITE_P(..., BothEngines(), EngineParamName).
::testing::internal::ParamGenerator<TestEngine> BothEngines();
std::string EngineParamName(const ::testing::TestParamInfo<TestEngine>& info);

}  // namespace data::testing
