// SQLite under faults of its file and of other processes: a missing file, a
// directory in its place, a read-only file, a database locked by another
// process beyond the wait timeout, threads of one process writing in turn, a
// full disk (a file-size limit), and two processes writing at once. Each
// fault gives a clear error, and whatever was committed before it is still
// there, whole, afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/ConnectionPool.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/testing/ChildProcess.h"
#include "data/testing/RecordsetHelpers.h"

namespace data {
namespace {

using automation::Variant;
using automation::testing::RaisedText;
using testing::Child;

std::string Prefix(int32_t number) { return std::to_string(number) + " - "; }

class SqliteFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/sqlitefaults.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Open to everyone: one case runs its child as another user.
    chmod(dir_.c_str(), 0777);
    path_ = dir_ + "/auction.db";
  }
  void TearDown() override {
    ConnectionPool::Instance().Clear();
    std::filesystem::remove_all(dir_);
  }

  std::u16string Dsn(const std::string& path) const {
    return automation::FromUtf8("Provider=SQLite;Data Source=" + path);
  }
  std::u16string Dsn() const { return Dsn(path_); }

  // A database in WAL mode with `rows` committed rows in Notes.
  void CreateDatabase(int rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    std::string sql =
        "PRAGMA journal_mode=WAL; CREATE TABLE Notes (NoteID INTEGER PRIMARY KEY, Body TEXT);";
    for (int i = 0; i < rows; ++i) sql += "INSERT INTO Notes (Body) VALUES ('note');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // Read with the engine's own API, apart from the data layer.
  std::string Scalar(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 10000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
  std::string Rows() { return Scalar("SELECT count(*) FROM Notes"); }
  std::string Integrity() { return Scalar("PRAGMA integrity_check"); }

  std::string dir_, path_;
};

TEST_F(SqliteFaultTest, AMissingFileIsReportedAndNotCreated) {
  auto connection = Connection::Create();
  const std::string raised = RaisedText([&] { connection->Open(Dsn()); });
  EXPECT_EQ(raised.rfind(Prefix(kCannotConnect), 0), 0u) << raised;
  EXPECT_NE(raised.find("'" + path_ + "': the file does not exist"), std::string::npos) << raised;
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(connection->State(), adStateClosed);
}

TEST_F(SqliteFaultTest, ADirectoryInPlaceOfTheFileIsReportedAndLeftAlone) {
  std::filesystem::create_directory(path_);
  auto connection = Connection::Create();
  const std::string raised = RaisedText([&] { connection->Open(Dsn()); });
  EXPECT_EQ(raised.rfind(Prefix(kCannotConnect), 0), 0u) << raised;
  EXPECT_NE(raised.find("'" + path_ + "': it is a directory"), std::string::npos) << raised;
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  EXPECT_TRUE(std::filesystem::is_empty(path_));
}

// The file may be read but not written: reads work, a write is refused with
// the engine's reason, and nothing changes. As root (whom permissions do not
// stop) the child runs as nobody.
TEST_F(SqliteFaultTest, AReadOnlyFileIsReadAndRefusesWrites) {
  CreateDatabase(3);
  chmod(path_.c_str(), 0444);
  Child child([&](Child::Channel&) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      return std::string("no setuid");
    auto connection = Connection::Create();
    connection->Open(Dsn());
    const std::string count = automation::ToUtf8(automation::ToString(
        testing::Value(*connection->Execute(u"SELECT count(*) AS n FROM Notes"), Variant(u"n"))));
    return count + "|" +
           RaisedText([&] { connection->Execute(u"INSERT INTO Notes (Body) VALUES ('x')"); });
  });
  const std::string result = child.Join();
  EXPECT_EQ(result.substr(0, result.find('|')), "3") << result;
  const std::string raised = result.substr(result.find('|') + 1);
  EXPECT_EQ(raised.rfind(Prefix(kStatementFailed), 0), 0u) << result;
  EXPECT_NE(raised.find("readonly"), std::string::npos) << result;
  EXPECT_EQ(Rows(), "3");
  EXPECT_EQ(Integrity(), "ok");
}

// Another process holds the write lock past the wait timeout (10 seconds): the
// write waits that long, then fails saying the database is locked; once the
// lock is gone the same connection writes again, and nothing is lost.
TEST_F(SqliteFaultTest, ALockHeldBeyondTheWaitTimeoutFailsTheWriteAndLosesNothing) {
  CreateDatabase(2);
  auto connection = Connection::Create();
  connection->Open(Dsn());
  connection->Execute(u"INSERT INTO Notes (Body) VALUES ('before')");
  Child holder([&](Child::Channel& channel) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO Notes (Body) VALUES ('never')", nullptr, nullptr,
                 nullptr);
    channel.Tell("locked");
    channel.Await();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return std::string("released");
  });
  ASSERT_EQ(holder.Next(), "locked");
  const auto started = std::chrono::steady_clock::now();
  const std::string raised =
      RaisedText([&] { connection->Execute(u"INSERT INTO Notes (Body) VALUES ('during')"); });
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(raised.rfind(Prefix(kStatementFailed), 0), 0u) << raised;
  EXPECT_NE(raised.find("locked"), std::string::npos) << raised;
  EXPECT_GE(waited, 9.5);
  holder.Release();
  EXPECT_EQ(holder.Join(), "released");

  connection->Execute(u"INSERT INTO Notes (Body) VALUES ('after')");
  connection->Close();
  EXPECT_EQ(Rows(), "4");
  EXPECT_EQ(Scalar("SELECT group_concat(Body) FROM Notes WHERE NoteID > 2"), "before,after");
  EXPECT_EQ(Integrity(), "ok");
}

// Writers of one process to one file are served in the order they came, each
// once the one before it has committed: one holds a transaction while the
// others line up one after another, each writing its number.
TEST_F(SqliteFaultTest, ThreadsWritingOneFileTakeTurnsInTheOrderTheyCame) {
  CreateDatabase(0);
  auto holder = Connection::Create();
  holder->Open(Dsn());
  holder->BeginTrans();
  holder->Execute(u"INSERT INTO Notes (Body) VALUES ('0')");
  std::vector<std::thread> writers;
  std::vector<std::string> errors(5);
  for (int k = 1; k <= 5; ++k) {
    writers.emplace_back([&, k] {
      errors[k - 1] = RaisedText([&] {
        auto connection = Connection::Create();
        connection->Open(Dsn());
        connection->Execute(u"INSERT INTO Notes (Body) VALUES ('" +
                            automation::ToString(Variant(int32_t{k})) + u"')");
      });
    });
    // Time for it to join the line before the next comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  holder->CommitTrans();
  for (std::thread& t : writers) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(Scalar("SELECT group_concat(Body) FROM (SELECT Body FROM Notes ORDER BY NoteID)"),
            "0,1,2,3,4,5");
}

// The disk fills up (a file-size limit in the child): the write that does not
// fit fails with the engine's reason, the rows committed before it are all
// there, and the database is whole.
TEST_F(SqliteFaultTest, AFullDiskFailsTheWriteAndKeepsWhatWasCommitted) {
  CreateDatabase(0);
  Child writer([&](Child::Channel&) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
    const rlimit limit{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto connection = Connection::Create();
    connection->Open(Dsn());
    const std::u16string body(8000, u'x');
    int committed = 0;
    std::string raised;
    while (raised.empty() && committed < 1000) {
      raised = RaisedText(
          [&] { connection->Execute(u"INSERT INTO Notes (Body) VALUES ('" + body + u"')"); });
      if (raised.empty()) ++committed;
    }
    return std::to_string(committed) + "|" + raised;
  });
  const std::string result = writer.Join();
  const int committed = std::atoi(result.c_str());
  const std::string raised = result.substr(result.find('|') + 1);
  EXPECT_GT(committed, 0) << result;
  EXPECT_LT(committed, 1000) << result;
  EXPECT_EQ(raised.rfind(Prefix(kStatementFailed), 0), 0u) << result;
  EXPECT_TRUE(raised.find("disk") != std::string::npos || raised.find("full") != std::string::npos)
      << result;
  EXPECT_EQ(Integrity(), "ok");
  EXPECT_EQ(Rows(), std::to_string(committed));

  // With room again, writing goes on.
  auto connection = Connection::Create();
  connection->Open(Dsn());
  connection->Execute(u"INSERT INTO Notes (Body) VALUES ('room again')");
  connection->Close();
  EXPECT_EQ(Rows(), std::to_string(committed + 1));
}

// Two processes each read a counter and write it back one higher inside a
// transaction, at the same moment. A transaction that takes the write lock
// when it begins makes the second wait for the first; one that takes it only
// at its first write lets both read, and then one of them fails at once
// with "database is locked" whatever the busy timeout.
TEST_F(SqliteFaultTest, TwoProcessesWritingTransactionsBothFinishOneAfterTheOther) {
  CreateDatabase(0);
  {
    auto setup = Connection::Create();
    setup->Open(Dsn());
    setup->Execute(u"CREATE TABLE Counter (N INTEGER NOT NULL)");
    setup->Execute(u"INSERT INTO Counter (N) VALUES (0)");
  }
  auto work = [&](Child::Channel& channel) {
    auto connection = Connection::Create();
    connection->Open(Dsn());
    channel.Tell("ready");
    channel.Await();
    return RaisedText([&] {
      connection->BeginTrans();
      const int32_t n = automation::ToLong(
          testing::Value(*connection->Execute(u"SELECT N FROM Counter"), Variant(u"N")));
      // Long enough that both are inside their transactions together.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      connection->Execute(u"UPDATE Counter SET N=" + automation::ToString(Variant(n + 1)));
      connection->CommitTrans();
    });
  };
  Child first(work), second(work);
  ASSERT_EQ(first.Next(), "ready");
  ASSERT_EQ(second.Next(), "ready");
  const auto started = std::chrono::steady_clock::now();
  first.Release();
  second.Release();
  EXPECT_EQ(first.Join(), "");
  EXPECT_EQ(second.Join(), "");
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(took, 5.0);  // well within the wait timeout
  EXPECT_EQ(Scalar("SELECT N FROM Counter"), "2");
}

}  // namespace
}  // namespace data
