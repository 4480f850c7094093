// Test databases for the suites that run against both engines: a fresh SQLite
// file, or a fresh schema in the throwaway PostgreSQL server that the test
// tooling starts (pg-test-server.sh, the CTest fixture "postgres_server").
// Checks go through the engines' own APIs, not the data layer; scripts (the
// schema, sample rows) through data::RunScriptFile.
//
// A PostgreSQL database of its own (not a schema) serves the tests that reach
// it without startup options, as through a pooler; OwnPostgresServer is a
// server of one test's own, for the faults that stop it.
//
// EngineTest is a parameterised fixture over both engines (on the auction
// database, or on the data layer's own as DataEngineTest), PostgresTest one
// for PostgreSQL alone: PostgreSQL cases are skipped when no test server runs,
// and fail instead under CI (CI=true). Each object is used by one thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data::testing {

enum class TestEngine { SQLite, PostgreSQL };

std::string EngineName(TestEngine engine);

// The libpq connection info of the test server, if one runs.
std::optional<std::string> PostgresServerInfo();
// The libpq connection info of the transaction-pooling pgbouncer in front of
// the test server (pgbouncer-test.sh, the CTest fixture "pgbouncer"), if one
// runs.
std::optional<std::string> PgBouncerInfo();

// The data source text of the PostgreSQL database that libpq connection info
// ("host=… port=… user=… dbname=…") names, or of `database` on that server
// when not empty; with `search_path` as the session's schema path when not
// empty.
std::u16string PostgresDataSourceText(const std::string& info, const std::string& database = "",
                                      const std::string& search_path = "");

// Skips the running test when `what` is not running, or fails it under CI,
// where everything the tests need must run. Call from SetUp or the test
// body; after a skip or failure in SetUp the body does not run.
void RequireRunning(bool running, std::string_view what);

// A PostgreSQL server of the test's own (pg-test-server.sh in a temporary
// directory), for the faults that stop it: the shared test server must stay
// up. Started by the constructor (which throws when it cannot), removed by
// the destructor.
class OwnPostgresServer {
 public:
  // Whether the server binaries are installed.
  static bool Available();
  OwnPostgresServer();
  ~OwnPostgresServer();
  OwnPostgresServer(const OwnPostgresServer&) = delete;
  OwnPostgresServer& operator=(const OwnPostgresServer&) = delete;

  // Its libpq connection info.
  const std::string& info() const { return info_; }
  // Stops it (a fast shutdown: sessions are ended) and starts it again on
  // the same socket, with the same data.
  void Halt();
  void Resume();

 private:
  void Run(const std::string& action);
  std::string info_file_, info_;
};

class TestDatabase {
 public:
  explicit TestDatabase(TestEngine engine);
  // A PostgreSQL database of its own (not a schema of the shared one) on the
  // server that the libpq connection info `server_info` names, dropped with
  // the object. Its tables live in its public schema, so it is reached
  // without startup options, as through a pooler.
  static std::unique_ptr<TestDatabase> OwnPostgresDatabase(const std::string& server_info);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  TestEngine engine() const { return engine_; }
  // The data source text that reaches this database.
  std::u16string DataSourceText() const;
  // For a database of its own: the data source text that reaches it through
  // another server address (a pooler's libpq connection info).
  std::u16string DataSourceTextThrough(const std::string& info) const;
  // Runs statements (separated by ";") through the engine's own API.
  void Exec(std::string_view sql);
  // The first column of the first row, as text; "NULL" for Null, "" for none.
  std::string QueryText(std::string_view sql);
  // Every row, each column as text ("NULL" for Null).
  std::vector<std::vector<std::string>> QueryRows(std::string_view sql);

  // Runs a file of statements as one script (data::RunScriptFile).
  void ExecFile(const std::string& path);
  // The path of a file in the source tree's schema/ folder.
  static std::string SchemaFile(std::string_view name);
  // Lays the auction database: schema/sqlite.sql or schema/postgresql.sql.
  void CreateAuctionSchema();
  // Adds schema/sample.sql to a freshly laid auction database.
  void LoadSampleData();
  // Lays the data layer's own test database (data/testing/schema/): the
  // tables Customers, Orders (and the view OrderList over it) and Payments.
  void CreateDataSchema();

 private:
  struct Impl;
  TestDatabase(TestEngine engine, std::unique_ptr<Impl> impl);
  TestEngine engine_;
  std::unique_ptr<Impl> impl_;
};

// Makes the test server's one role that signs in with a password,
// data_password_check with the password Right-Pass-1, unless it is there.
// Tests that run at once may both try: the one that loses the race to the
// catalogue gets a unique violation, not duplicate_object, so both are taken.
void EnsurePasswordRole(TestDatabase& db);

// The database an EngineTest lays before each test.
enum class TestSchema { Auction, Data };

class EngineTest : public ::testing::TestWithParam<TestEngine> {
 protected:
  explicit EngineTest(TestSchema schema = TestSchema::Auction) : schema_(schema) {}
  void SetUp() override;
  void TearDown() override;
  TestDatabase& db() { return *db_; }
  std::u16string dsn() const { return db_->DataSourceText(); }

 private:
  TestSchema schema_;
  std::unique_ptr<TestDatabase> db_;
};

// An EngineTest on the data layer's own test database (CreateDataSchema).
class DataEngineTest : public EngineTest {
 protected:
  DataEngineTest() : EngineTest(TestSchema::Data) {}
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
