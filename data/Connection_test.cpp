/*
 * Exercises connections, the pool behind them and the statement trace against real SQLite and
 * PostgreSQL databases, by opening, executing and closing and then checking states, error numbers
 * and row counts. Rows are written through a connection or an insert recordset, and many results
 * are then counted through the test database object rather than the connection under test. The
 * pool is one instance for the whole process, so tests that count idle connections clear it first.
 * Tests for both engines come from one parameterised fixture, while those on file replacement,
 * forking, killed backends or passwords are tied to a single engine.
 */
#include "data/Connection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"
#include "data/ConnectionPool.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/DataSource.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::testing::RaisedNumber;

using automation::Variant;
using testing::Assign;
using testing::InsertRecordset;
using testing::Query;
using testing::Value;

// Supplies dsn() and db() for the engine in GetParam(); the instantiation further down runs each
// TEST_P here once per engine.
class ConnectionTest : public testing::DataEngineTest {};

TEST_P(ConnectionTest, OpensExecutesAndCloses) {
  auto c = Connection::Create();
  EXPECT_EQ(c->State(), adStateClosed);
  EXPECT_EQ(c->CursorLocation(), adUseServer);
  EXPECT_EQ(c->Provider(), u"");
  c->Open(dsn(), u"", u"", -1);
  EXPECT_EQ(c->State(), adStateOpen);
  EXPECT_EQ(c->Provider(), automation::FromUtf8(testing::EngineName(GetParam())));
  EXPECT_EQ(c->ConnectionString(), dsn());
  // Open on an already open connection raises instead of reopening, and the connection stays
  // usable for the statements that follow.
  EXPECT_EQ(RaisedNumber([&] { c->Open(dsn()); }), kObjectOpen);

  int32_t affected = 0;
  c->Execute(u"INSERT INTO Customers (CustomerID, Email) VALUES (1, 'a')", &affected);
  EXPECT_EQ(affected, 1);
  c->Execute(u"INSERT INTO Customers (CustomerID, Email) VALUES (2, 'b')");
  // The insert before this passes no counter, so affected still holds 1 here; the 2 checked next
  // can only come from this update, which touches both rows. A statement without rows still
  // returns a recordset, but a closed one.
  auto updated = c->Execute(u"UPDATE Customers SET Retired=1", &affected);
  EXPECT_EQ(affected, 2);
  EXPECT_EQ(updated->State(), adStateClosed);
  auto rows = c->Execute(u"SELECT * FROM Customers WHERE Retired=1 ORDER BY CustomerID");
  EXPECT_EQ(rows->State(), adStateOpen);
  EXPECT_EQ(rows->RecordCount(), 2);

  c->Close();
  EXPECT_EQ(c->State(), adStateClosed);
  EXPECT_EQ(RaisedNumber([&] { c->Close(); }), kObjectClosed);
  EXPECT_EQ(RaisedNumber([&] { c->Execute(u"SELECT 1"); }), kObjectClosed);
  EXPECT_EQ(automation::ToString(Value(*rows, u"Email")), u"a");  // rows outlive the connection
  // Open without arguments reuses the text kept from the first Open, so the property must survive
  // Close.
  c->Open();                                                      // the ConnectionString property
  EXPECT_EQ(c->State(), adStateOpen);
}

// A one-word text is a table only when the engine has one by that name;
// otherwise it runs as the statement it is, and its error is the engine's.
TEST_P(ConnectionTest, OneWordStatementsRunAndOnlyTablesReadAsTables) {
  auto c = Connection::Create();
  c->Open(dsn());
  c->Execute(u"INSERT INTO Customers (CustomerID, Email) VALUES (1, 'a')");
  bool sqlite = GetParam() == testing::TestEngine::SQLite;
  // VACUUM is a complete statement on both engines; the second word differs because a bare REINDEX
  // is valid in SQLite and CHECKPOINT belongs to PostgreSQL.
  std::vector<std::u16string> statements = {u"VACUUM"};
  statements.push_back(sqlite ? u"REINDEX" : u"CHECKPOINT");
  for (const std::u16string& statement : statements) {
    SCOPED_TRACE(automation::ToUtf8(statement));
    int32_t affected = 0;
    EXPECT_EQ(c->Execute(statement, &affected)->State(), adStateClosed);
  }
  // The lower-case spelling must find the same table. The third name is a schema-qualified one on
  // SQLite, where main is the built-in schema, and on PostgreSQL a table with no rows, hence the
  // expected 0 below.
  const std::u16string tables[] = {u"Customers", u"customers",
                                   sqlite ? u"main.Customers" : u"OrderList"};
  for (const std::u16string& table : tables) {
    SCOPED_TRACE(automation::ToUtf8(table));
    auto rows = c->Execute(table);
    EXPECT_EQ(rows->RecordCount(), table == u"OrderList" ? 0 : 1);
  }
  const std::u16string typos[] = {u"SELEC", u"Customerz", u"main.Nonesuch"};
  for (const std::u16string& typo : typos) {
    SCOPED_TRACE(automation::ToUtf8(typo));
    try {
      c->Execute(typo);
      ADD_FAILURE() << "ran";
    } catch (const automation::Error& e) {
      std::string description = automation::ToUtf8(e.description());
      EXPECT_EQ(e.number(), kStatementFailed);
      // The caller wrote a single word, so the error must not quote a SELECT the caller never
      // wrote; it must instead say that the word names no table or view.
      EXPECT_EQ(description.find("SELECT * FROM"), std::string::npos) << description;
      EXPECT_NE(description.find("names no table or view"), std::string::npos) << description;
    }
  }
  // Inside a transaction, telling a statement from a table fails nothing.
  c->BeginTrans();
  // PostgreSQL aborts a transaction after any failed statement, so if the table check worked by
  // letting a query fail, the insert after this line would be refused.
  c->Execute(u"ANALYZE");
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (2)");
  c->RollbackTrans();
}

TEST_P(ConnectionTest, TransactionsCommitAndRollBack) {
  auto c = Connection::Create();
  c->Open(dsn());
  EXPECT_EQ(RaisedNumber([&] { c->CommitTrans(); }), kTransactionState);
  EXPECT_EQ(c->BeginTrans(), 1);
  // Transactions do not nest: the first BeginTrans returns level 1 and a second raises while
  // leaving the first open, as the insert and rollback that follow show.
  EXPECT_EQ(RaisedNumber([&] { c->BeginTrans(); }), kTransactionState);
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (1)");
  c->RollbackTrans();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "0");
  c->BeginTrans();
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (2)");
  c->CommitTrans();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "1");
  // A transaction left open when the connection goes is rolled back.
  c->BeginTrans();
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (3)");
  // Drops the connection with its transaction still open and no Close call. Row 3 must vanish,
  // leaving only row 2.
  c.reset();
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "1");
  // This Open may be served by the pool, so the insert also shows that no transaction is left
  // over: row 4 is visible at once without a commit, making the count 2.
  auto again = Connection::Create();
  again->Open(dsn());
  again->Execute(u"INSERT INTO Customers (CustomerID) VALUES (4)");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "2");
}

TEST_P(ConnectionTest, PhysicalConnectionsArePooledAndReleasedWithoutClose) {
  // Other tests in the process may have left idle connections, and the exact counts below need a
  // start from zero.
  ConnectionPool::Instance().Clear();
  {
    auto c = Connection::Create();
    c->Open(dsn());
    EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 0u);
  }  // released without Close: closes itself
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
  for (int i = 0; i < 5; ++i) Query(dsn(), u"SELECT * FROM Customers");
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);  // the same one each time
  // Both are open at once, so they cannot share the one idle connection: one takes it, the other
  // needs a new one, and closing both leaves 2.
  auto a = Connection::Create(), b = Connection::Create();
  a->Open(dsn());
  b->Open(dsn());
  a->Close();
  b->Close();
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 2u);
}

TEST_P(ConnectionTest, StatementsAreTracedWithoutValuesOrPasswords) {
  StatementRecorder trace;
  auto c = Connection::Create();
  c->Open(dsn() + u";Password=topsecret");  // unused by trust authentication / ignored key
  // The numbers here are part of the statement text and are traced as written; only values
  // assigned to recordset fields are kept out of the trace.
  c->Execute(u"DELETE FROM Payments WHERE PaymentID=7 and CustomerID=3");
  auto rs = InsertRecordset(dsn(), u"Payments");
  Assign(*rs, u"OrderID", int32_t{1});
  Assign(*rs, u"CustomerID", int32_t{2});
  Assign(*rs, u"TimeStamp", u"2026-12-22 10:00:00");
  Assign(*rs, u"Amount", 3.0);
  rs->Update();
  std::vector<std::u16string> s = trace.statements();
  // One entry for the DELETE and one for the insert made by Update; preparing the insert recordset
  // and assigning its fields adds none.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], u"DELETE FROM Payments WHERE PaymentID=7 and CustomerID=3");
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test.
  EXPECT_EQ(s.back().rfind(u"INSERT INTO ", 0), 0u);
  for (const auto& e : trace.entries()) {
    EXPECT_EQ(e.provider, automation::FromUtf8(testing::EngineName(GetParam())));
    EXPECT_EQ(e.sql.find(u"topsecret"), std::u16string::npos);
    EXPECT_EQ(e.sql.find(u"2026-12-22"), std::u16string::npos);  // values are bound
  }
}

// Several threads, each with its own objects, write through one pool.
TEST_P(ConnectionTest, ThreadsShareThePoolSafely) {
  constexpr int kThreads = 6, kRows = 15;
  std::vector<std::thread> threads;
  // Both vectors get their full size before any thread starts, and thread t touches only slot t,
  // so no lock is needed. The main thread reads them after the joins.
  std::vector<std::vector<int32_t>> keys(kThreads);
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. Exceptions are caught
    // inside the thread, since one leaving it would end the process.
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kRows; ++i) {
          auto rs = InsertRecordset(dsn(), u"Payments");
          Assign(*rs, u"OrderID", int32_t{t});
          Assign(*rs, u"CustomerID", int32_t{i});
          Assign(*rs, u"TimeStamp", automation::Date{46000.5});
          Assign(*rs, u"Amount", 1.0 * i);
          rs->Update();
          // PaymentID is never assigned here, so after Update it holds the key the database
          // generated.
          keys[t].push_back(automation::ToLong(Value(*rs, u"PaymentID")));
          auto check = Query(dsn(), u"SELECT * FROM Payments WHERE OrderID=" +
                                        automation::ToString(Variant(int32_t{t})));
          // OrderID is the thread number, so each thread counts just its own rows: thread 2 after
          // its insert with i = 3 must find 4.
          if (check->RecordCount() != i + 1) throw std::runtime_error("lost a row");
        }
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  // A set drops duplicates, so its size reaches 6 * 15 = 90 only if no two inserts were given the
  // same key.
  std::set<int32_t> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    all.insert(keys[t].begin(), keys[t].end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kRows));
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Payments"), std::to_string(kThreads * kRows));
}

TEST_P(ConnectionTest, OpensANamedDataSource) {
  // The process id keeps test runs going on at the same time from overwriting each other's file.
  std::string path = ::testing::TempDir() + "sources_" + std::to_string(getpid()) + ".ini";
  std::string text = automation::ToUtf8(dsn());
  std::string lines = "[Data Test]\n";
  // Turns the semicolon-separated text into one line per setting. For "A=1;B=2" the pieces start
  // at 0 and 4, then start becomes 8, past the size of 7, and the loop ends. A trailing semicolon
  // just adds an empty line.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    lines += text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Open reads it.
  std::ofstream(path) << lines;
  SetDataSourcesFile(path);
  auto c = Connection::Create();
  // The section is written as "Data Test", so the lookup has to ignore case.
  c->Open(u"data test");
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (8)");
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "1");
  SetDataSourcesFile("");
  std::remove(path.c_str());
}

// A NUL character is never cut short: statements and data source texts
// holding one are refused; text values are stored whole on SQLite, and
// refused on PostgreSQL, whose text cannot hold one.
TEST_P(ConnectionTest, NulCharactersAreKeptOrRefusedNeverCut) {
  using namespace std::string_literals;
  db().Exec("INSERT INTO Customers (CustomerID, Email) VALUES (1, 'a'), (99, 'b')");
  auto c = Connection::Create();
  c->Open(dsn());
  // The s suffix keeps the characters after each NUL, which a plain literal converted to a string
  // would lose. Cut at the NUL, the first text would delete both rows and the second row 99, so
  // the count of 2 afterwards catches either.
  for (const std::u16string& text : {u"DELETE FROM Customers\0 WHERE CustomerID = 99"s,
                                     u"DELETE FROM Customers WHERE CustomerID = 99\0 OR 1=1"s,
                                     u"SELECT * FROM Customers;\0DELETE FROM Customers"s, u"\0"s}) {
    SCOPED_TRACE(automation::ToUtf8(text));
    EXPECT_EQ(RaisedNumber([&] { c->Execute(text); }), kStatementFailed);
  }
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "2");

  const std::u16string value = u"abc\0def"s;
  auto rs = InsertRecordset(dsn(), u"Customers");
  Assign(*rs, u"CustomerID", int32_t{5});
  Assign(*rs, u"Email", value);
  // rs covers the insert path; this recordset covers the path that changes an existing row,
  // written through c.
  auto changed = Query(dsn(), u"SELECT * FROM Customers WHERE CustomerID = 1", adLockOptimistic);
  changed->SetActiveConnection(Variant(automation::ObjectRef(c)));
  Assign(*changed, u"Email", value);
  if (GetParam() == testing::TestEngine::SQLite) {
    rs->Update();
    changed->Update();
    auto back = Query(dsn(), u"SELECT Email FROM Customers WHERE CustomerID IN (1, 5)");
    // Both rows must hold the full seven characters, so the order in which they come back does not
    // matter.
    for (int i = 0; i < 2; ++i, back->MoveNext())
      EXPECT_TRUE(automation::SameValue(Value(*back, u"Email"), Variant(value)));
  } else {
    EXPECT_EQ(RaisedNumber([&] { rs->Update(); }), kBadArgument);
    EXPECT_EQ(RaisedNumber([&] { changed->Update(); }), kBadArgument);
    // The pattern would also match a value cut to "abc", so 0 shows that nothing was stored, not
    // even in part.
    EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers WHERE Email LIKE 'abc%'"), "0");
  }

  // One text has the NUL after its end, followed by another character; the other has it inside,
  // before the last two characters. The password given separately to Open is checked after the
  // loop.
  for (const std::u16string& source : {dsn() + u"\0x"s, dsn().insert(dsn().size() - 2, 1, u'\0')}) {
    auto other = Connection::Create();
    EXPECT_EQ(RaisedNumber([&] { other->Open(source); }), kBadDataSource);
  }
  auto other = Connection::Create();
  EXPECT_EQ(RaisedNumber([&] { other->Open(dsn(), u"", u"pass\0word"s); }), kBadDataSource);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, testing::BothEngines(), testing::EngineParamName);

// Several writers on one SQLite file: WAL lets readers go on, and a writer
// waits for another's transaction instead of failing at once.
TEST(SqliteConcurrencyTest, WritersWaitForEachOtherAndReadersGoOn) {
  testing::TestDatabase db(testing::TestEngine::SQLite);
  db.CreateDataSchema();
  std::u16string dsn = db.DataSourceText();
  auto holder = Connection::Create();
  holder->Open(dsn);
  auto mode = holder->Execute(u"PRAGMA journal_mode");
  EXPECT_EQ(automation::ToString(Value(*mode, int32_t{0})), u"wal");
  // The insert that follows makes holder the one writer SQLite allows, until CommitTrans.
  holder->BeginTrans();
  holder->Execute(u"INSERT INTO Customers (CustomerID) VALUES (1)");
  // Written by the writer thread and read only after join, so it needs no lock.
  std::string failure;
  std::thread writer([&] {
    try {
      auto c = Connection::Create();
      c->Open(dsn);
      // A count query returns exactly one row whatever it counts, so the 1 shows that the read
      // went through, not how many customers it saw.
      EXPECT_EQ(c->Execute(u"SELECT count(*) AS n FROM Customers")->RecordCount(),
                1);                                                  // not blocked
      c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (2)");  // waits for the commit
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  // Gives the writer time to reach its insert while the transaction is still open; without the
  // pause, the commit could come first and nothing would have to wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  holder->CommitTrans();
  writer.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM Customers"), "2");
}

// A server that drops a pooled connection: the pool notices and hands out a
// fresh one, never the dead one.
using PostgresPoolTest = testing::PostgresTest;

TEST_F(PostgresPoolTest, KilledConnectionIsDroppedFromThePool) {
  testing::TestDatabase& db = this->db();
  db.CreateDataSchema();
  std::u16string dsn = this->dsn();
  // With the pool emptied, the single idle connection checked below must be the one whose backend
  // pid the query reported.
  ConnectionPool::Instance().Clear();
  auto first = Query(dsn, u"SELECT pg_backend_pid() AS pid");
  int32_t pid = automation::ToLong(Value(*first, u"pid"));
  ASSERT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
  db.QueryText("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
  // pg_terminate_backend only sends a signal, so this polls until the backend is gone, giving up
  // after 50 tries of 20 ms, about one second.
  for (int i = 0; i < 50 && db.QueryText("SELECT count(*) FROM pg_stat_activity WHERE pid=" +
                                         std::to_string(pid)) != "0";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  auto second = Query(dsn, u"SELECT pg_backend_pid() AS pid");
  EXPECT_NE(automation::ToLong(Value(*second, u"pid")), pid);
  // Still 1: the new connection took the dead one's place instead of joining it.
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 1u);

  // A connection that dies while in use reports it and is not pooled again.
  auto c = Connection::Create();
  c->Open(dsn);
  auto mine = c->Execute(u"SELECT pg_backend_pid() AS pid");
  db.QueryText("SELECT pg_terminate_backend(" +
               std::to_string(automation::ToLong(Value(*mine, u"pid"))) + ")");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int32_t number = RaisedNumber([&] { c->Execute(u"SELECT 1"); });
  // The loss may surface as a lost connection or as a failed statement, so either number is
  // accepted.
  EXPECT_TRUE(number == kConnectionLost || number == kStatementFailed) << number;
  c->Close();
  ConnectionPool::Instance().Clear();
  auto third = Query(dsn, u"SELECT 1 AS one");
  EXPECT_EQ(automation::ToLong(Value(*third, u"one")), 1);
}

// A server that checks passwords: a wrong one is refused with an error that
// does not show it; the right one, in the text or given to Open, signs in.
using PostgresPasswordTest = testing::PostgresTest;

TEST_F(PostgresPasswordTest, AWrongPasswordIsRefusedWithoutShowingIt) {
  testing::EnsurePasswordRole(db());
  std::u16string dsn = this->dsn();
  // Takes the "Host=..." setting out of the fixture's text, up to the next semicolon. If it is the
  // last setting, the find gives npos and the length runs to the end; without any Host setting,
  // substr throws.
  std::u16string host =
      dsn.substr(dsn.find(u"Host="), dsn.find(u';', dsn.find(u"Host=")) - dsn.find(u"Host="));
  std::u16string base = u"Provider=PostgreSQL;" + host + u";Database=postgres";
  // The password travels either inside the text or as an argument to Open. The quoted case holds a
  // semicolon, which must not end the value and so spill the rest into an error message.
  struct Case {
    std::u16string text, password;
    bool opens;
  } cases[] = {
      {base + u";User ID=data_password_check;Password=Wrong-Pass-9", u"", false},
      {base + u";User ID=data_password_check", u"Wrong-Pass-9", false},
      {base + u";User ID=data_password_check;Password='Wrong;Pass-9'", u"", false},
      {base + u";User ID=data_password_check;Password=Right-Pass-1", u"", true},
      {base + u";User ID=data_password_check", u"Right-Pass-1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(automation::ToUtf8(c.text));
    // Recording starts before Open, so anything traced while signing in is checked as well.
    StatementRecorder trace;
    auto connection = Connection::Create();
    try {
      connection->Open(c.text, u"", c.password, -1);
      EXPECT_TRUE(c.opens);
      EXPECT_EQ(automation::ToLong(Value(*connection->Execute(u"SELECT 1 AS one"), u"one")), 1);
    } catch (const automation::Error& e) {
      EXPECT_FALSE(c.opens) << e.what();
      EXPECT_EQ(e.number(), kCannotConnect);
      std::string text = e.what();
      EXPECT_NE(text.find("data_password_check"), std::string::npos) << text;
      // Each password in the table contains "Pass-", so this one search catches a leak of any of
      // them, including the tail left by a wrong split at the semicolon.
      EXPECT_EQ(text.find("Pass-"), std::string::npos) << text;
    }
    for (const std::u16string& s : trace.statements())
      EXPECT_EQ(s.find(u"Pass-"), std::u16string::npos);
  }
}

// A database file replaced under a pooled connection: the pool opens the new
// file instead of handing out a handle on the old one.
TEST(SqlitePoolTest, AReplacedFileIsOpenedAfresh) {
  testing::TestDatabase db(testing::TestEngine::SQLite);
  db.CreateDataSchema();
  db.Exec("INSERT INTO Customers (CustomerID) VALUES (1)");
  std::u16string dsn = db.DataSourceText();
  // 12 is the length of "Data Source=". Everything after it is taken as the path, so this setting
  // has to come last in the text.
  std::string path = automation::ToUtf8(dsn.substr(dsn.find(u"Data Source=") + 12));
  ConnectionPool::Instance().Clear();
  EXPECT_EQ(Query(dsn, u"SELECT * FROM Customers")->RecordCount(), 1);
  ASSERT_EQ(ConnectionPool::Instance().IdleCount(), 1u);

  testing::TestDatabase other(testing::TestEngine::SQLite);
  other.CreateDataSchema();
  std::u16string other_dsn = other.DataSourceText();
  std::string other_path =
      automation::ToUtf8(other_dsn.substr(other_dsn.find(u"Data Source=") + 12));
  // Moves everything from the write-ahead log into the main file, because the rename below carries
  // only that file and the schema must come with it.
  other.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // On POSIX an open handle keeps referring to the replaced file, so a reused pooled connection
  // would still see 1 row; the new file has the table but no rows.
  ASSERT_EQ(std::rename(other_path.c_str(), path.c_str()), 0);
  EXPECT_EQ(Query(dsn, u"SELECT * FROM Customers")->RecordCount(), 0);
}

// Two processes writing one SQLite file at the same time.
TEST(SqliteConcurrencyTest, TwoProcessesWriteOneFile) {
  testing::TestDatabase db(testing::TestEngine::SQLite);
  db.CreateDataSchema();
  std::u16string dsn = db.DataSourceText();
  // An SQLite connection must not be used across a fork, so both processes have to open their own.
  ConnectionPool::Instance().Clear();  // nothing open crosses the fork
  // Each process passes its own order number, which lets the counts at the end tell whose rows
  // arrived.
  auto insert_payments = [&](int32_t order) {
    for (int i = 0; i < 40; ++i) {
      auto rs = InsertRecordset(dsn, u"Payments");
      Assign(*rs, u"OrderID", order);
      Assign(*rs, u"CustomerID", int32_t{i});
      Assign(*rs, u"TimeStamp", automation::Date{46000.0});
      Assign(*rs, u"Amount", 2.0);
      rs->Update();
    }
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Test assertions made in the child would not reach the parent, so its result travels as an exit
  // code.
  if (child == 0) {
    int code = 0;
    try {
      insert_payments(2);
    } catch (...) {
      code = 1;
    }
    // _exit runs no destructors or exit handlers, so the pooled connections are closed by hand
    // first. It also keeps the child from going on with the remaining tests.
    ConnectionPool::Instance().Clear();
    _exit(code);
  }
  insert_payments(1);
  int status = 0;
  // The child must have finished before its rows are counted.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM Payments WHERE OrderID=1"), "40");
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM Payments WHERE OrderID=2"), "40");
}

}  // namespace
}  // namespace data
