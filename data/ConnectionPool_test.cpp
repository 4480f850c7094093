#include "data/ConnectionPool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::FromUtf8;
using automation::ToUtf8;
using automation::testing::RaisedNumber;
using testing::Query;
using testing::Value;

// The descriptors this process holds open, by what they point at.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    targets.push_back(std::filesystem::read_symlink(entry.path(), error).string());
  }
  return targets;
}

size_t DescriptorsNaming(const std::string& part) {
  size_t n = 0;
  for (const std::string& target : OpenDescriptors()) n += target.find(part) != std::string::npos;
  return n;
}

// A scratch directory of files for one test, removed with everything in it.
class ScratchFiles {
 public:
  ScratchFiles() {
    dir_ = std::filesystem::temp_directory_path() /
           ("pooltest_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchFiles() {
    ConnectionPool::Instance().Clear();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A database with one table, in the rollback-journal mode SQLite creates
  // files in unless told otherwise.
  std::string RollbackJournalDatabase(const std::string& name) const {
    std::string path = Path(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "PRAGMA synchronous=OFF; CREATE TABLE t (n INTEGER); "
                           "INSERT INTO t VALUES (1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return path;
  }
  static std::u16string Dsn(const std::string& path) {
    return FromUtf8("Provider=SQLite;Data Source=" + path);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

TEST(SqliteOpenTest, FailedOpensLeaveNoDescriptorOpen) {
  ScratchFiles files;
  std::string not_a_database = files.Path("notes.db");
  std::ofstream(not_a_database) << std::string(4096, 'x');
  std::string directory = files.Path("folder.db");
  std::filesystem::create_directory(directory);
  std::string missing = files.Path("missing.db");
  ConnectionPool::Instance().Clear();
  size_t before = OpenDescriptors().size();
  for (const std::string& path : {not_a_database, directory, missing}) {
    SCOPED_TRACE(path);
    for (int i = 0; i < 5; ++i) {
      auto c = Connection::Create();
      EXPECT_EQ(RaisedNumber([&] { c->Open(ScratchFiles::Dsn(path)); }), kCannotConnect);
    }
  }
  EXPECT_EQ(OpenDescriptors().size(), before);
  EXPECT_EQ(DescriptorsNaming(files.dir().string()), 0u);
}

// Many files opened once each: the pool keeps a bounded number of idle
// handles in all, and none on a file that is gone.
TEST(SqlitePoolTest, IdleHandlesAreBoundedAndNoneIsKeptOnADeletedFile) {
  ScratchFiles files;
  ConnectionPool::Instance().Clear();
  size_t before = OpenDescriptors().size();
  constexpr int kFiles = 2 * ConnectionPool::kMaxIdle + 10;
  for (int i = 0; i < kFiles; ++i) {
    // Appended, not added: g++ 12 at -O3 misjudges "f" + … (-Wrestrict).
    std::string name = "f";
    name.append(std::to_string(i)).append(".db");
    std::string path = files.RollbackJournalDatabase(name);
    EXPECT_EQ(
        automation::ToLong(Value(*Query(ScratchFiles::Dsn(path), u"SELECT n FROM t"), int32_t{0})),
        1);
    if (i % 2 == 0) {
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
  }
  // One more open notices the files that are gone.
  std::string last = files.RollbackJournalDatabase("last.db");
  Query(ScratchFiles::Dsn(last), u"SELECT n FROM t");
  EXPECT_LE(ConnectionPool::Instance().IdleCount(), ConnectionPool::kMaxIdle);
  size_t held = OpenDescriptors().size() - before;
  EXPECT_LE(held, 3 * ConnectionPool::kMaxIdle);  // the file, its WAL and its index
  EXPECT_EQ(DescriptorsNaming("(deleted)"), 0u);
  ConnectionPool::Instance().Clear();
  EXPECT_EQ(OpenDescriptors().size(), before);
}

// A source's record goes with its last connection: a process that opens
// many distinct sources keeps records only for those it has connections of,
// and threads opening, closing and clearing at once lose none in use.
TEST(SqlitePoolTest, ASourceIsForgottenOnceNothingOfItIsOpen) {
  ScratchFiles files;
  ConnectionPool& pool = ConnectionPool::Instance();
  pool.Clear();
  ASSERT_EQ(pool.SourceCount(), 0u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(RaisedNumber(
                  [&] { Connection::Create()->Open(ScratchFiles::Dsn(files.Path("none/x.db"))); }),
              kCannotConnect);
  EXPECT_EQ(pool.SourceCount(), 0u) << "failed opens";

  constexpr int kFiles = 2 * ConnectionPool::kMaxIdle + 10;
  std::vector<std::u16string> sources;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "s";
    name.append(std::to_string(i)).append(".db");
    sources.push_back(ScratchFiles::Dsn(files.RollbackJournalDatabase(name)));
    Query(sources.back(), u"SELECT n FROM t");
  }
  // Each source left still has its one idle connection.
  EXPECT_EQ(pool.SourceCount(), ConnectionPool::kMaxIdle);

  constexpr int kThreads = 8, kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        auto held = Connection::Create();
        held->Open(sources[0]);
        for (int r = 0; r < kRounds; ++r) {
          Query(sources[(t * 7 + r) % kFiles], u"SELECT n FROM t");
          if (t == 0 && r % 8 == 0) ConnectionPool::Instance().Clear();
        }
        held->Execute(u"SELECT n FROM t");
      } catch (const automation::Error& e) {
        ++failures;
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(pool.SourceCount(), ConnectionPool::kMaxIdle);
  pool.Clear();
  EXPECT_EQ(pool.SourceCount(), 0u);
}

// Several threads of several processes open a fresh rollback-journal file at
// the same moment: each open switches the file to WAL, and those that meet
// another's switch wait for it instead of failing.
TEST(SqliteConcurrencyTest, ConcurrentFirstOpensOfARollbackJournalFileWait) {
  ScratchFiles files;
  constexpr int kRounds = 6, kThreads = 8, kProcesses = 3;
  for (int round = 0; round < kRounds; ++round) {
    std::string path = files.RollbackJournalDatabase("fresh" + std::to_string(round) + ".db");
    std::u16string dsn = ScratchFiles::Dsn(path);
    ConnectionPool::Instance().Clear();  // nothing open crosses the fork
    // Every thread of every process: open, read, report failures by count.
    auto open_together = [&] {
      std::barrier start(kThreads);
      std::atomic<int> failures{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
          start.arrive_and_wait();
          try {
            auto c = Connection::Create();
            c->Open(dsn);
            c->Execute(u"SELECT n FROM t");
          } catch (const automation::Error& e) {
            ++failures;
            ADD_FAILURE() << e.what();
          }
        });
      }
      for (auto& th : threads) th.join();
      ConnectionPool::Instance().Clear();
      return failures.load();
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(open_together() == 0 ? 0 : 1);
      children.push_back(child);
    }
    EXPECT_EQ(open_together(), 0) << "round " << round;
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
  }
}

// A file this process may not write (as root, which writes anything, in a
// child that is not root) opens for reading; writes fail with a clear error.
TEST(SqliteOpenTest, AFileThisProcessMayNotWriteOpensForReading) {
  ScratchFiles files;
  std::string path = files.RollbackJournalDatabase("readonly.db");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  std::u16string dsn = ScratchFiles::Dsn(path);
  ConnectionPool::Instance().Clear();  // nothing open crosses the fork
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && setuid(kNobody) != 0) _exit(2);
    int step = 10;
    try {
      auto c = Connection::Create();
      c->Open(dsn);
      step = 11;
      if (automation::ToLong(Value(*c->Execute(u"SELECT n FROM t"), int32_t{0})) != 1) _exit(step);
      step = 12;
      try {
        c->Execute(u"INSERT INTO t VALUES (2)");
        _exit(step);  // written
      } catch (const automation::Error& e) {
        if (e.number() != kStatementFailed ||
            ToUtf8(e.description()).find("open for reading only") == std::string::npos)
          _exit(13);
      }
      step = 14;
      c->BeginTrans();  // a transaction that reads
      c->Execute(u"SELECT n FROM t");
      c->CommitTrans();
    } catch (const automation::Error&) {
      _exit(step);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 10: the open failed; 11: the read; 12: the write was done; 13: its error;
  // 14: the transaction.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "delete");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// A process that used both engines' pools forks children, each reading its
// own rows again and again: none may get the parent's pooled session or
// handle (their replies would interleave), none may use a connection the
// parent left open, and the parent's own session survives them all (no
// child said goodbye on its socket).
TEST(ForkTest, ChildrenOfAProcessThatUsedBothPoolsReadOnlyTheirOwnRows) {
  testing::RequireRunning(testing::PostgresServerInfo().has_value(), "The PostgreSQL test server");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  testing::TestDatabase lite(testing::TestEngine::SQLite), pg(testing::TestEngine::PostgreSQL);
  constexpr int kChildren = 6;
  for (testing::TestDatabase* db : {&lite, &pg}) {
    std::string rows = "CREATE TABLE numbered (n int, label varchar(20));";
    for (int k = 0; k < kChildren; ++k)
      rows += "INSERT INTO numbered VALUES (" + std::to_string(k) + ", 'row " + std::to_string(k) +
              "');";
    db->Exec(rows.substr(0, rows.size() - 1));
  }
  ConnectionPool::Instance().Clear();
  auto label = [](const std::u16string& dsn, int k) {
    return ToUtf8(automation::ToString(
        Value(*Query(dsn, u"SELECT label FROM numbered WHERE n=" + FromUtf8(std::to_string(k))),
              int32_t{0})));
  };
  const std::u16string pid_query = u"SELECT pg_backend_pid()";
  const std::u16string backend =
      automation::ToString(Value(*Query(pg.DataSourceText(), pid_query), int32_t{0}));
  auto held = Connection::Create();  // open across the fork
  held->Open(lite.DataSourceText());
  EXPECT_EQ(label(lite.DataSourceText(), 0), "row 0");
  ASSERT_EQ(ConnectionPool::Instance().IdleCount(), 2u);

  std::vector<pid_t> children;
  for (int k = 0; k < kChildren; ++k) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 1: another process's row, 2: an error, 4: the parent's connection used.
      int status = 0;
      try {
        if (RaisedNumber([&] { held->Execute(u"SELECT 1"); }) != kConnectionLost) status |= 4;
        held.reset();
        for (int round = 0; round < 100; ++round)
          for (const std::u16string& dsn : {lite.DataSourceText(), pg.DataSourceText()})
            if (label(dsn, k) != "row " + std::to_string(k)) status |= 1;
      } catch (...) {
        status |= 2;
      }
      _exit(status);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  // The idle SQLite handle was closed before the first fork; the session stays.
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
  EXPECT_EQ(automation::ToString(Value(*Query(pg.DataSourceText(), pid_query), int32_t{0})),
            backend);
  EXPECT_EQ(automation::ToString(
                Value(*held->Execute(u"SELECT label FROM numbered WHERE n=1"), int32_t{0})),
            u"row 1");
  EXPECT_EQ(lite.QueryText("PRAGMA integrity_check"), "ok");
}

// _Fork runs no fork handlers, so nothing but the kernel tells the child it
// is one: it must still never get its parent's pooled session.
TEST(ForkTest, AChildMadeWithoutForkHandlersGetsNoSessionOfItsParent) {
  testing::RequireRunning(testing::PostgresServerInfo().has_value(), "The PostgreSQL test server");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  testing::TestDatabase pg(testing::TestEngine::PostgreSQL);
  ConnectionPool::Instance().Clear();
  const std::u16string pid_query = u"SELECT pg_backend_pid()";
  const std::u16string backend =
      automation::ToString(Value(*Query(pg.DataSourceText(), pid_query), int32_t{0}));
  ASSERT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
  const pid_t child = _Fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      for (int round = 0; round < 20; ++round)
        if (automation::ToString(Value(*Query(pg.DataSourceText(), pid_query), int32_t{0})) ==
            backend)
          status |= 1;
    } catch (const automation::Error& e) {
      fprintf(stderr, "child: %s\n", ToUtf8(e.description()).c_str());
      status |= 2;
    }
    _exit(status);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(automation::ToString(Value(*Query(pg.DataSourceText(), pid_query), int32_t{0})),
            backend);
}

class PoolSessionTest : public testing::DataEngineTest {
 protected:
  // The first column of the first row of `sql`, as text, on a pooled
  // connection.
  std::u16string Read(const std::u16string& sql) {
    return automation::ToString(Value(*Query(dsn(), sql), int32_t{0}));
  }
};

// What one session changes in its connection does not reach the next one
// that the pool hands the same connection to.
TEST_P(PoolSessionTest, AConnectionHandedOutAgainCarriesNoSessionState) {
  struct Case {
    std::u16string change;  // run on a connection that is then closed
    std::u16string check;   // reads the same before the change and after it
  };
  std::vector<Case> cases;
  ScratchFiles files;
  if (GetParam() == testing::TestEngine::SQLite) {
    std::string other = files.RollbackJournalDatabase("other.db");
    cases = {
        {u"ATTACH DATABASE '" + FromUtf8(other) + u"' AS aux",
         u"SELECT count(*) FROM pragma_database_list WHERE name = 'aux'"},
        {u"PRAGMA foreign_keys = ON", u"SELECT * FROM pragma_foreign_keys"},
        {u"PRAGMA recursive_triggers = ON", u"SELECT * FROM pragma_recursive_triggers"},
        {u"PRAGMA query_only = ON", u"SELECT * FROM pragma_query_only"},
        {u"CREATE TEMP TABLE scratch (n)", u"SELECT count(*) FROM temp.sqlite_schema"},
        {u"CREATE TABLE temp.scratch (n)", u"SELECT count(*) FROM temp.sqlite_schema"},
        {u"INSERT INTO Customers (CustomerID) VALUES (77)", u"SELECT last_insert_rowid()"},
    };
  } else {
    try {
      db().Exec("CREATE ROLE data_reset_check");
    } catch (const std::runtime_error&) {
      // made by an earlier run against the same server
    }
    cases = {
        {u"SET default_transaction_read_only = on",
         u"SELECT current_setting('default_transaction_read_only')"},
        {u"SET statement_timeout = '1s'", u"SELECT current_setting('statement_timeout')"},
        {u"SELECT set_config('search_path', 'pg_catalog', false)",
         u"SELECT current_setting('search_path')"},
        {u"SET ROLE data_reset_check", u"SELECT current_user"},
        {u"CREATE TEMP TABLE scratch (n int)", u"SELECT to_regclass('scratch') IS NULL"},
        {u"SELECT 1 AS n INTO TEMP copied", u"SELECT to_regclass('copied') IS NULL"},
        {u"SELECT pg_advisory_lock(4242)",
         u"SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = "
         u"pg_backend_pid()"},
        {u"PREPARE mine AS SELECT 1",
         u"SELECT count(*) FROM pg_prepared_statements WHERE name = 'mine'"},
        {u"LISTEN somewhere", u"SELECT count(*) FROM pg_listening_channels()"},
        // A write whose function changes a setting.
        {u"INSERT INTO Customers (CustomerID, Email) VALUES (61, data_sets_timeout())",
         u"SELECT current_setting('statement_timeout')"},
    };
    db().Exec(
        "CREATE OR REPLACE FUNCTION data_sets_timeout() RETURNS text LANGUAGE sql AS "
        "$$SELECT set_config('statement_timeout', '3s', false)$$");
  }
  ConnectionPool::Instance().Clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.change));
    std::u16string fresh = Read(c.check);
    auto connection = Connection::Create();
    connection->Open(dsn());
    connection->Execute(c.change);
    EXPECT_NE(automation::ToString(Value(*connection->Execute(c.check), int32_t{0})), fresh)
        << "the change shows in its own session";
    connection->Close();
    EXPECT_EQ(Read(c.check), fresh);
    // Values the data layer writes, and its prepared statements, work after
    // the reset.
    auto rs = testing::InsertRecordset(dsn(), u"Customers");
    testing::Assign(*rs, u"CustomerID", static_cast<int32_t>(1000 + (&c - cases.data())));
    testing::Assign(*rs, u"Email", u"after a reset");
    rs->Update();
  }
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers WHERE Email = 'after a reset'"),
            std::to_string(cases.size()));
  if (GetParam() == testing::TestEngine::PostgreSQL) {
    // Reset, not replaced: the same server process served every session.
    std::u16string pid = Read(u"SELECT pg_backend_pid()");
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
    EXPECT_EQ(Read(u"SELECT pg_backend_pid()"), pid);
  }
}

// A session lock is released when the connection is given back, not when it
// is next handed out: others must not wait for an idle connection.
// PostgreSQL's session locks; SQLite has none.
class PostgresPoolSessionTest : public PoolSessionTest {};

TEST_P(PostgresPoolSessionTest, ASessionLockIsReleasedWhenTheConnectionIsGivenBack) {
  ConnectionPool::Instance().Clear();
  auto c = Connection::Create();
  c->Open(dsn());
  c->Execute(u"SELECT pg_advisory_lock(4243)");
  EXPECT_EQ(db().QueryText("SELECT pg_try_advisory_lock(4243)"), "f");
  c->Close();
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
  EXPECT_EQ(db().QueryText("SELECT pg_try_advisory_lock(4243)"), "t");
  db().QueryText("SELECT pg_advisory_unlock(4243)");
}

// Plain reads and writes leave the session alone: the next caller gets the
// same session with the statements the data layer prepared still there.
TEST_P(PostgresPoolSessionTest, PlainStatementsKeepTheSessionAndItsPreparedStatements) {
  ConnectionPool::Instance().Clear();
  db().Exec("INSERT INTO Customers (CustomerID, Email) VALUES (1, 'a@example.com')");
  auto read = [&](const std::u16string& sql) {
    return automation::ToString(Value(*Query(dsn(), sql), int32_t{0}));
  };
  auto rs = testing::InsertRecordset(dsn(), u"Customers");
  testing::Assign(*rs, u"CustomerID", int32_t{3});
  testing::Assign(*rs, u"Email", u"prepared");
  rs->Update();
  rs.reset();
  // Names unique to the session: still there, the session was kept.
  const std::u16string prepared = read(u"SELECT count(*) FROM pg_prepared_statements");
  EXPECT_NE(prepared, u"0");
  for (const char16_t* plain :
       {u"UPDATE Customers SET Email = 'b@example.com' WHERE CustomerID = 1",
        u"INSERT INTO Customers (CustomerID, Email) VALUES (2, 'c@example.com')",
        u"DELETE FROM Customers WHERE CustomerID IN (SELECT 2)",
        u"SELECT max(CustomerID), count(*) FROM Customers WHERE (CustomerID = 1 OR Email IS NULL)",
        u"WITH c AS (SELECT 1 AS n) SELECT n FROM c"}) {
    SCOPED_TRACE(ToUtf8(plain));
    auto c = Connection::Create();
    c->Open(dsn());
    c->Execute(plain);
    c->Close();
    // Still there (a bound form of the statement itself may join them).
    EXPECT_GE(automation::ToLong(
                  automation::Variant(read(u"SELECT count(*) FROM pg_prepared_statements"))),
              automation::ToLong(automation::Variant(prepared)));
  }
  // A table lock lasts only as long as its transaction.
  auto c = Connection::Create();
  c->Open(dsn());
  c->BeginTrans();
  c->Execute(u"LOCK TABLE Customers IN SHARE MODE");
  c->CommitTrans();
  c->Close();
  EXPECT_GE(
      automation::ToLong(automation::Variant(read(u"SELECT count(*) FROM pg_prepared_statements"))),
      automation::ToLong(automation::Variant(prepared)));
}

// At most Max Pool Size connections of a source are open in the process at
// once; the callers beyond it wait their turn, first come first served, and
// one whose Pool Timeout runs out is told so and leaves no place in the queue.
TEST_P(PostgresPoolSessionTest, ConnectionsAreCappedAndWaitersServedInOrder) {
  ConnectionPool::Instance().Clear();
  const std::u16string app = FromUtf8("capped_" + std::to_string(getpid()));
  // Appended piece by piece: g++ 12 misjudges a chain of + here (-Wrestrict).
  auto capped = [&](const char16_t* size_and_more) {
    std::u16string text = dsn();
    text.append(u";application_name=").append(app).append(u";Max Pool Size=");
    return text.append(size_and_more);
  };
  std::u16string on_server = u"SELECT count(*) FROM pg_stat_activity WHERE application_name = '";
  on_server.append(app).append(u"'");
  {
    std::atomic<int> lent{0}, most_lent{0};
    std::atomic<long> most_on_server{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int n = 0; n < 10; ++n) {
          auto c = Connection::Create();
          c->Open(capped(u"3"));
          int now = ++lent;
          for (int seen = most_lent; now > seen && !most_lent.compare_exchange_weak(seen, now);) {
          }
          long server = automation::ToLong(Value(*c->Execute(on_server), int32_t{0}));
          for (long seen = most_on_server;
               server > seen && !most_on_server.compare_exchange_weak(seen, server);) {
          }
          --lent;
          c->Close();
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(most_lent, 3);
    EXPECT_EQ(most_on_server, 3);
  }
  {
    auto held = Connection::Create();
    held->Open(capped(u"1"));
    std::mutex mutex;
    std::vector<int> served;
    std::vector<std::thread> waiters;
    for (int w = 0; w < 4; ++w) {
      waiters.emplace_back([&, w] {
        auto c = Connection::Create();
        c->Open(capped(u"1"));
        {
          std::lock_guard lock(mutex);
          served.push_back(w);
        }
        c->Close();
      });
      // Each waiter queues before the next one comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // On a thread of its own: this one holds a connection, so would not wait.
    std::u16string description;
    std::thread([&] {
      EXPECT_EQ(RaisedNumber([&] { Connection::Create()->Open(capped(u"1;Pool Timeout=0.2")); },
                             &description),
                kCannotConnect);
    }).join();
    EXPECT_NE(description.find(u"Max Pool Size"), std::u16string::npos) << ToUtf8(description);
    held->Close();
    for (auto& th : waiters) th.join();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
  }
  ConnectionPool::Instance().Clear();
  EXPECT_EQ(ConnectionPool::Instance().SourceCount(), 0u) << "a waiter that timed out";
}

// A thread that holds a connection of a source gets another at once, even
// with all the cap allows in use, instead of waiting for itself; a caller
// holding none still waits for the cap, and the connections past it close
// when they come back.
TEST_P(PostgresPoolSessionTest, AThreadHoldingAConnectionGetsAnotherPastTheCap) {
  ConnectionPool& pool = ConnectionPool::Instance();
  pool.Clear();
  const size_t sources = pool.SourceCount();
  const std::string app = "nested_" + std::to_string(getpid());
  std::u16string text = dsn();
  text.append(u";application_name=").append(FromUtf8(app));
  text.append(u";Max Pool Size=2;Pool Timeout=0.5");
  auto on_server = [&] {
    return db().QueryText("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app +
                          "'");
  };
  constexpr int kThreads = 2;
  std::barrier held(kThreads + 1), nested(kThreads + 1), done(kThreads + 1);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto first = Connection::Create(), second = Connection::Create();
      auto step = [&](auto&& what) {
        try {
          what();
        } catch (const automation::Error& e) {
          failures[t] += e.what();
        }
      };
      step([&] { first->Open(text); });
      held.arrive_and_wait();  // every connection the cap allows is lent
      step([&] {
        second->Open(text);
        second->Execute(u"SELECT 1");
        first->Execute(u"SELECT 1");
      });
      nested.arrive_and_wait();
      done.arrive_and_wait();
    });
  }
  held.arrive_and_wait();
  nested.arrive_and_wait();
  EXPECT_EQ(on_server(), "4");
  EXPECT_EQ(RaisedNumber([&] { Connection::Create()->Open(text); }), kCannotConnect);
  done.arrive_and_wait();
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(pool.IdleCount(), 2u);
  for (int wait = 0; wait < 50 && on_server() != "2"; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(on_server(), "2");
  pool.Clear();
  EXPECT_EQ(pool.SourceCount(), sources);
}

// A child forked while a thread of its parent waits for a connection has a
// pool of its own: no place in the parent's queue, and nothing that waits
// for the parent's waiter.
TEST_P(PostgresPoolSessionTest, AChildForkedWhileAThreadWaitsUsesItsOwnPool) {
  ConnectionPool::Instance().Clear();
  const std::u16string capped = dsn() + u";Max Pool Size=1";
  auto held = Connection::Create();
  held->Open(capped);
  std::thread waiter([&] {
    auto c = Connection::Create();
    c->Open(capped);
    c->Close();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the waiter queues
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // a child that hangs fails the test instead of stalling it
    int code = 0;
    try {
      auto own = Connection::Create();
      own->Open(capped + u";Pool Timeout=2");
      own->Close();
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  held->Close();
  waiter.join();
  ConnectionPool::Instance().Clear();
}

// A temporary table that hid a table of the same name in one session does
// not leave its columns behind for the next.
TEST_P(PoolSessionTest, ATemporaryTableLeavesNoColumnsForTheNextSession) {
  ConnectionPool::Instance().Clear();
  auto columns_of_customers = [&](const std::u16string& before) {
    auto c = Connection::Create();
    c->Open(dsn());
    if (!before.empty()) c->Execute(before);
    auto rs = Recordset::Create();
    rs->SetActiveConnection(automation::Variant(automation::ObjectRef(c)));
    rs->SetCursorType(adOpenKeyset);
    rs->SetLockType(adLockOptimistic);
    rs->Open(automation::Variant(u"Customers"));
    std::string names;  // in lower case: PostgreSQL folds unquoted names
    for (int32_t i = 0; i < rs->Fields()->Count(); ++i)
      names += ToUtf8(rs->Fields()->Item(automation::Variant(i))->Name()) + " ";
    for (char& ch : names) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return names;
  };
  std::string real = columns_of_customers(u"");
  EXPECT_EQ(columns_of_customers(u"CREATE TEMP TABLE Customers (Other INTEGER)"), "other ");
  EXPECT_EQ(columns_of_customers(u""), real);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostgresPoolSessionTest,
                         ::testing::Values(testing::TestEngine::PostgreSQL),
                         testing::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, PoolSessionTest, testing::BothEngines(),
                         testing::EngineParamName);

}  // namespace
}  // namespace data
