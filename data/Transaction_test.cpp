// BeginTrans, CommitTrans and RollbackTrans when the engine ends or keeps a
// transaction on its own: the Connection's idea of it follows the engine's.
#include "data/Transaction.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/testing/TestErrors.h"
#include "automation/values/Error.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::testing::RaisedNumber;
using testing::TestEngine;

class TransactionTest : public testing::DataEngineTest {
 protected:
  bool postgres() const { return GetParam() == TestEngine::PostgreSQL; }
  std::string Count() { return db().QueryText("SELECT count(*) FROM Customers"); }
};

// A statement that makes the engine roll the whole transaction back: on
// PostgreSQL any failure, on SQLite the ROLLBACK conflict resolution.
TEST_P(TransactionTest, ACommitAfterTheEngineRolledBackRaisesAndCommitsNothing) {
  const char16_t* failing = postgres()
                                ? u"INSERT INTO Customers (CustomerID) VALUES (1)"
                                : u"INSERT OR ROLLBACK INTO Customers (CustomerID) VALUES (1)";
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "CommitTrans" : "RollbackTrans");
    db().Exec("DELETE FROM Customers");
    auto c = Connection::Create();
    c->Open(dsn());
    c->BeginTrans();
    c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (1)");
    EXPECT_EQ(RaisedNumber([&] { c->Execute(failing); }), kStatementFailed);
    // Nothing more runs as if inside the transaction, nor on its own.
    EXPECT_NE(RaisedNumber([&] { c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (2)"); }),
              0);
    EXPECT_EQ(RaisedNumber([&] { c->BeginTrans(); }), kTransactionState);
    if (commit) {
      EXPECT_EQ(RaisedNumber([&] { c->CommitTrans(); }), kTransactionState);
    } else {
      c->RollbackTrans();
    }
    EXPECT_EQ(Count(), "0");
    // The connection is out of the transaction, as the engine is.
    EXPECT_EQ(RaisedNumber([&] { c->RollbackTrans(); }), kTransactionState);
    c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (3)");
    EXPECT_EQ(Count(), "1");
    EXPECT_EQ(c->BeginTrans(), 1);
    c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (4)");
    c->CommitTrans();
    EXPECT_EQ(Count(), "2");
  }
}

// A COMMIT that fails on a deferred constraint: PostgreSQL has rolled the
// transaction back, SQLite keeps it open. Either way the Connection agrees.
TEST_P(TransactionTest, AFailedCommitLeavesTheStateTheEngineHas) {
  auto c = Connection::Create();
  c->Open(dsn());
  if (postgres()) {
    db().Exec(
        "CREATE TABLE Seats (SeatID integer, CONSTRAINT one_holder UNIQUE (SeatID) DEFERRABLE "
        "INITIALLY DEFERRED)");
  } else {
    db().Exec(
        "CREATE TABLE Seats (SeatID INTEGER REFERENCES Customers (CustomerID) DEFERRABLE "
        "INITIALLY DEFERRED)");
    c->Execute(u"PRAGMA foreign_keys = ON");
  }
  c->BeginTrans();
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (1)");
  c->Execute(u"INSERT INTO Seats (SeatID) VALUES (7)");
  c->Execute(u"INSERT INTO Seats (SeatID) VALUES (7)");
  EXPECT_EQ(RaisedNumber([&] { c->CommitTrans(); }), kStatementFailed);
  if (postgres()) {
    EXPECT_EQ(Count(), "0");
    EXPECT_EQ(RaisedNumber([&] { c->RollbackTrans(); }), kTransactionState);
    c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (2)");  // on its own
    EXPECT_EQ(Count(), "1");
    EXPECT_EQ(c->BeginTrans(), 1);
    c->RollbackTrans();
  } else {
    EXPECT_EQ(RaisedNumber([&] { c->BeginTrans(); }), kTransactionState);
    c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (2)");  // still inside
    c->RollbackTrans();
    EXPECT_EQ(Count(), "0");
  }
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Seats"), "0");
}

// COMMIT or ROLLBACK sent as a statement ends the transaction for the
// Connection too; a COMMIT the server turned into a rollback raises.
TEST_P(TransactionTest, TransactionStatementsOfTheCallerAreFollowed) {
  auto c = Connection::Create();
  c->Open(dsn());
  c->BeginTrans();
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (1)");
  c->Execute(u"COMMIT TRANSACTION");
  EXPECT_EQ(RaisedNumber([&] { c->CommitTrans(); }), kTransactionState);
  EXPECT_EQ(c->BeginTrans(), 1);
  c->Execute(u"ROLLBACK TRANSACTION");
  c->Execute(u"BEGIN TRANSACTION");
  EXPECT_EQ(RaisedNumber([&] { c->BeginTrans(); }), kTransactionState);
  c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (2)");
  c->CommitTrans();
  EXPECT_EQ(Count(), "2");
  if (postgres()) {
    c->Execute(u"BEGIN TRANSACTION");
    EXPECT_EQ(RaisedNumber([&] { c->Execute(u"SELECT 1/0"); }), kStatementFailed);
    EXPECT_EQ(RaisedNumber([&] { c->Execute(u"COMMIT TRANSACTION"); }), kTransactionState);
    EXPECT_EQ(c->BeginTrans(), 1);
    c->RollbackTrans();
  }
}

// Only Commit keeps the rows: leaving the scope by an exception, or with a
// Rollback, leaves none, and the connection takes a new transaction.
TEST_P(TransactionTest, ATransactionObjectKeepsOnlyWhatItCommits) {
  auto c = Connection::Create();
  c->Open(dsn());
  enum class End { Commit, Rollback, Exception };
  for (End end : {End::Exception, End::Rollback, End::Commit}) {
    SCOPED_TRACE(static_cast<int>(end));
    db().Exec("DELETE FROM Customers");
    try {
      Transaction transaction(*c);
      c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (1)");
      if (end == End::Exception) Raise(kStatementFailed, u"a failure inside");
      if (end == End::Rollback) transaction.Rollback();
      if (end == End::Commit) transaction.Commit();
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number(), kStatementFailed);
    }
    EXPECT_EQ(Count(), end == End::Commit ? "1" : "0");
    EXPECT_EQ(c->BeginTrans(), 1);  // none is left open
    c->RollbackTrans();
  }
  // A commit the engine refuses leaves the destructor nothing to raise.
  db().Exec("DELETE FROM Customers");
  const char16_t* failing = postgres()
                                ? u"INSERT INTO Customers (CustomerID) VALUES (1)"
                                : u"INSERT OR ROLLBACK INTO Customers (CustomerID) VALUES (1)";
  {
    Transaction transaction(*c);
    c->Execute(u"INSERT INTO Customers (CustomerID) VALUES (1)");
    EXPECT_EQ(RaisedNumber([&] { c->Execute(failing); }), kStatementFailed);
    EXPECT_EQ(RaisedNumber([&] { transaction.Commit(); }), kTransactionState);
  }
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(c->BeginTrans(), 1);
  c->RollbackTrans();
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionTest, testing::BothEngines(),
                         testing::EngineParamName);

}  // namespace
}  // namespace data
