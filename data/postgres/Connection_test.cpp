// The PostgreSQL provider where it differs from SQLite: byte arrays (with the
// SQLite counterpart), time stamps with a zone, statements that must survive
// a session reset or a transaction-pooling pgbouncer.
#include "data/Connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/testing/TestDates.h"
#include "automation/testing/TestErrors.h"
#include "automation/testing/TimeZone.h"
#include "automation/values/Date.h"
#include "automation/values/Unicode.h"
#include "data/ConnectionPool.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/internal/Values.h"
#include "data/testing/RecordsetHelpers.h"
#include "data/testing/TestDatabase.h"

namespace data {
namespace {

using automation::ObjectRef;
using automation::Variant;
using automation::testing::At;
using automation::testing::RaisedNumber;
using testing::Assign;
using testing::InsertRecordset;
using testing::Query;
using testing::Value;

Variant Bytes(std::vector<uint8_t> bytes) {
  std::vector<Variant> elements(bytes.begin(), bytes.end());
  return automation::SafeArray::FromVector(std::move(elements));
}

// A recordset on `table` over `c`, for writes on one connection.
std::shared_ptr<Recordset> TableOn(const std::shared_ptr<Connection>& c,
                                   const std::u16string& table) {
  auto rs = Recordset::Create();
  rs->SetActiveConnection(Variant(ObjectRef(c)));
  rs->SetCursorType(adOpenKeyset);
  rs->SetLockType(adLockOptimistic);
  rs->SetSource(table);
  rs->Open();
  return rs;
}

class ByteArrayTest : public testing::DataEngineTest {};

TEST_P(ByteArrayTest, ByteArraysReadAndWriteAsByteArrays) {
  bool postgres = GetParam() == testing::TestEngine::PostgreSQL;
  db().Exec(postgres ? "CREATE TABLE Blobs (BlobID integer PRIMARY KEY, Data bytea)"
                     : "CREATE TABLE Blobs (BlobID INTEGER PRIMARY KEY, Data BLOB)");
  db().Exec(postgres ? "INSERT INTO Blobs VALUES (1, '\\x0001ff'::bytea), (2, ''::bytea)"
                     : "INSERT INTO Blobs VALUES (1, x'0001ff'), (2, x'')");
  const char* hex = postgres ? "SELECT encode(Data, 'hex') FROM Blobs WHERE BlobID = "
                             : "SELECT lower(hex(Data)) FROM Blobs WHERE BlobID = ";
  auto c = Connection::Create();
  c->Open(dsn());
  // PostgreSQL sends bytea as hex or, under the older setting, escaped.
  for (const char16_t* setting : {u"", u"SET bytea_output = escape"}) {
    if (*setting && !postgres) continue;
    if (*setting) c->Execute(setting);
    auto rs = c->Execute(u"SELECT * FROM Blobs ORDER BY BlobID");
    EXPECT_EQ(rs->Fields()->Item(u"Data")->Type(), adLongVarBinary);
    EXPECT_TRUE(automation::SameValue(Value(*rs, u"Data"), Bytes({0, 1, 255})));
    rs->MoveNext();
    EXPECT_TRUE(automation::SameValue(Value(*rs, u"Data"), Bytes({})));
  }

  auto rs = TableOn(c, u"Blobs");
  rs->AddNew();
  Assign(*rs, u"BlobID", int32_t{3});
  Assign(*rs, u"Data", Bytes({0, '\\', 255, '\'', 0}));
  rs->Update();
  EXPECT_EQ(db().QueryText(std::string(hex) + "3"), "005cff2700");
  EXPECT_TRUE(automation::SameValue(Value(*rs, u"Data"), Bytes({0, '\\', 255, '\'', 0})));

  // Written back over what was read: the row is found by its bytes.
  auto changed = Query(dsn(), u"SELECT * FROM Blobs WHERE BlobID = 1", adLockOptimistic);
  changed->SetActiveConnection(Variant(ObjectRef(c)));
  Assign(*changed, u"Data", Bytes({7}));
  changed->Update();
  EXPECT_EQ(db().QueryText(std::string(hex) + "1"), "07");
}

INSTANTIATE_TEST_SUITE_P(Engines, ByteArrayTest, testing::BothEngines(), testing::EngineParamName);

using PostgresProviderTest = testing::PostgresTest;

using automation::testing::ScopedTimeZone;

std::string Text(const Variant& v) {
  const auto* d = v.get_if<automation::Date>();
  return d ? internal::IsoDateText(*d)
           : "not a Date: " + automation::ToUtf8(automation::ToString(v));
}

TEST_F(PostgresProviderTest, TimestampsWithZoneAreLocalTimes) {
  ScopedTimeZone zone("America/New_York");
  db().Exec(
      "CREATE TABLE Events (EventID serial PRIMARY KEY, At timestamptz, Plain timestamp, Note "
      "text);"
      "INSERT INTO Events (At, Plain) VALUES ('2001-03-07 14:05:09+00', '2001-03-07 14:05:09'), "
      "('2001-07-04 14:00:00.25+00', NULL), ('1850-01-01 12:00:00+00', NULL)");
  auto c = Connection::Create();
  c->Open(dsn());
  // Whatever zone the session has, the times are the process's local ones.
  for (const char16_t* session : {u"SET TimeZone = 'UTC'", u"SET TimeZone = 'Asia/Kolkata'",
                                  u"SET TimeZone = 'America/New_York'"}) {
    SCOPED_TRACE(automation::ToUtf8(session));
    c->Execute(session);
    auto rs = c->Execute(u"SELECT At, Plain FROM Events ORDER BY EventID");
    EXPECT_EQ(Text(Value(*rs, u"At")), "2001-03-07 09:05:09");
    EXPECT_EQ(Text(Value(*rs, u"Plain")), "2001-03-07 14:05:09");
    rs->MoveNext();
    EXPECT_EQ(Text(Value(*rs, u"At")), "2001-07-04 10:00:00.250");
    rs->MoveNext();
    EXPECT_EQ(Text(Value(*rs, u"At")), "1850-01-01 07:03:58");  // local mean time, -4:56:02
  }

  struct Case {
    automation::Date local;
    const char* utc;
  } cases[] = {
      {At(2001, 1, 15, 12, 0, 0), "2001-01-15 17:00:00"},  // EST
      {At(2001, 7, 15, 12, 0, 0), "2001-07-15 16:00:00"},  // EDT
  };
  for (const Case& k : cases) {
    auto rs = TableOn(c, u"Events");
    rs->AddNew();
    Assign(*rs, u"At", k.local);
    Assign(*rs, u"Plain", k.local);
    rs->Update();
    std::string id = std::to_string(automation::ToLong(Value(*rs, u"EventID")));
    EXPECT_EQ(db().QueryText("SELECT to_char(At AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') "
                             "FROM Events WHERE EventID = " +
                             id),
              k.utc);
    EXPECT_EQ(db().QueryText("SELECT Plain FROM Events WHERE EventID = " + id),
              internal::IsoDateText(k.local));
    EXPECT_EQ(Text(Value(*rs, u"At")), internal::IsoDateText(k.local));
  }

  // A row holding a zoned time stamp writes back: it matches what was read.
  auto rs = Query(dsn(), u"SELECT * FROM Events WHERE EventID = 2", adLockOptimistic);
  rs->SetActiveConnection(Variant(ObjectRef(c)));
  Assign(*rs, u"Note", u"changed");
  rs->Update();
  EXPECT_EQ(db().QueryText("SELECT Note FROM Events WHERE EventID = 2"), "changed");
}

// A BEFORE row trigger changes what its own statement stores: that
// statement reads the row back, the other kind trusts what it wrote.
TEST_F(PostgresProviderTest, ATriggerIsReadBackByTheStatementsItFiresOn) {
  auto c = Connection::Create();
  c->Open(dsn());
  c->Execute(
      u"CREATE FUNCTION shout() RETURNS trigger AS $$ BEGIN NEW.Note := upper(NEW.Note); "
      u"RETURN NEW; END $$ LANGUAGE plpgsql");
  for (const char16_t* on : {u"INSERT", u"UPDATE", u"UPDATE OF Note"}) {
    SCOPED_TRACE(automation::ToUtf8(on));
    c->Execute(u"DROP TABLE IF EXISTS Notes");
    c->Execute(u"CREATE TABLE Notes (ID serial PRIMARY KEY, Note text)");
    c->Execute(std::u16string(u"CREATE TRIGGER Shouting BEFORE ") + on +
               u" ON Notes FOR EACH ROW EXECUTE FUNCTION shout()");
    const bool on_insert = on[0] == u'I';
    auto rs = TableOn(c, u"Notes");
    rs->AddNew();
    Assign(*rs, u"Note", u"added");
    rs->Update();
    EXPECT_EQ(automation::ToString(Value(*rs, u"Note")), on_insert ? u"ADDED" : u"added");
    Assign(*rs, u"Note", u"changed");
    rs->Update();
    EXPECT_EQ(automation::ToString(Value(*rs, u"Note")), on_insert ? u"changed" : u"CHANGED");
    EXPECT_EQ(db().QueryText("SELECT Note FROM Notes"), on_insert ? "changed" : "CHANGED");
  }
}

// A session reset drops every prepared statement of the session; writes
// must go on.
TEST_F(PostgresProviderTest, WritesSurviveASessionReset) {
  db().CreateDataSchema();
  auto c = Connection::Create();
  c->Open(dsn());
  int32_t id = 0;
  auto statements = [&] {
    return automation::ToLong(
        Value(*c->Execute(u"SELECT count(*) AS n FROM pg_prepared_statements"), u"n"));
  };
  // The last reset is one the provider cannot recognise as such.
  for (const char16_t* reset :
       {u"DEALLOCATE ALL", u"DISCARD ALL", u"SELECT 1", u"/* unseen */ DISCARD ALL"}) {
    SCOPED_TRACE(automation::ToUtf8(reset));
    for (int i = 0; i < 2; ++i) {
      auto rs = TableOn(c, u"Customers");
      rs->AddNew();
      Assign(*rs, u"CustomerID", ++id);
      Assign(*rs, u"Email", u"someone@example.com");
      rs->Update();
      Assign(*rs, u"Retired", true);
      rs->Update();
    }
    if (reset[0] == u'D') {
      EXPECT_GT(statements(), 0);  // prepared, until the reset
    }
    c->Execute(reset);
  }
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers WHERE Retired = 1"), "8");
  // The statements it prepared are gone unannounced: the next write finds
  // out, and the connection prepares none from then on.
  for (bool email : {true, false}) {
    auto rs = TableOn(c, u"Customers");
    rs->AddNew();
    Assign(*rs, u"CustomerID", ++id);
    if (email) Assign(*rs, u"Email", u"someone@example.com");
    rs->Update();
    EXPECT_EQ(statements(), 0);
  }
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM Customers"), "10");
}

// Results of one shape share one description of their columns: whatever
// another connection does to the table between two runs of one text, the
// fields read are the columns the statement now returns, prepared, pipelined,
// after a reset or unnamed in a transaction.
TEST_F(PostgresProviderTest, ColumnsFollowATableAlteredByAnotherConnection) {
  db().Exec("CREATE DOMAIN yesno AS smallint CHECK (VALUE IN (0, 1))");
  const std::string before = "lotid:3=1 n:2=5 flag:2=1 note:202=first";
  struct Case {
    const char* change;
    const char* after;
    // What only the catalogue tells (libpq reports the domain as its base
    // type): learnt again once a prepared statement on the table fails or
    // the session is discarded; an unnamed statement (in a transaction)
    // sees it on a connection that replaces this one.
    bool catalogue_only = false;
  } cases[] = {
      {"ALTER TABLE Lots ADD COLUMN Extra text DEFAULT 'x'",
       "lotid:3=1 n:2=5 flag:2=1 note:202=first extra:202=x"},
      {"ALTER TABLE Lots DROP COLUMN N", "lotid:3=1 flag:2=1 note:202=first"},
      {"ALTER TABLE Lots ALTER COLUMN N TYPE text", "lotid:3=1 n:202=5 flag:2=1 note:202=first"},
      {"ALTER TABLE Lots RENAME COLUMN Note TO Remark",
       "lotid:3=1 n:2=5 flag:2=1 remark:202=first"},
      {"ALTER TABLE Lots ALTER COLUMN Flag TYPE yesno",
       "lotid:3=1 n:2=5 flag:11=True note:202=first", true},
  };
  enum class Route { Again, Batch, AfterDiscard, InTransaction };
  for (Route route : {Route::Again, Route::Batch, Route::AfterDiscard, Route::InTransaction}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.change) + ", route " + std::to_string(static_cast<int>(route)));
      db().Exec(
          "DROP TABLE IF EXISTS Lots; CREATE TABLE Lots (LotID int PRIMARY KEY, N smallint, Flag "
          "smallint, Note text); INSERT INTO Lots VALUES (1, 5, 1, 'first'), (2, 6, 0, 'second')");
      auto c = Connection::Create();
      c->Open(dsn());
      const std::u16string reads[] = {u"SELECT * FROM Lots WHERE LotID = 1",
                                      u"SELECT * FROM Lots WHERE LotID = 2"};
      auto read = [&] {
        std::shared_ptr<Recordset> rs;
        if (route == Route::Batch) {
          auto found = c->ExecuteBatch(reads);
          EXPECT_EQ(found.size(), 2u);
          rs = found[0];
        } else if (route == Route::InTransaction) {
          c->BeginTrans();
          rs = c->Execute(reads[0]);
          c->CommitTrans();
        } else {
          rs = c->Execute(reads[0]);
        }
        std::string shape;
        auto fields = rs->Fields();
        for (int32_t i = 0; i < fields->Count(); ++i) {
          auto field = fields->Item(Variant(i));
          shape += (i ? " " : "") + automation::ToUtf8(field->Name()) + ":" +
                   std::to_string(field->Type()) + "=" +
                   automation::ToUtf8(automation::ToString(field->Value()));
        }
        return shape;
      };
      // Twice: prepared, and its shape known.
      EXPECT_EQ(read(), before);
      EXPECT_EQ(read(), before);
      db().Exec(k.change);
      if (route == Route::AfterDiscard) c->Execute(u"DISCARD ALL");
      if (k.catalogue_only && route == Route::InTransaction) {
        c->Close();
        ConnectionPool::Instance().Clear();
        c = Connection::Create();
        c->Open(dsn());
      }
      EXPECT_EQ(read(), k.after);
      EXPECT_EQ(read(), k.after);
    }
  }
}

// A client stuck inside a transaction (stopped, in a debugger) holds its row
// locks: a waiter gives up after lock_timeout with the server's lock-timeout
// error, and the server ends the stuck session after its idle timeout,
// rolling its work back. Both timeouts have defaults, may be set in the data
// source text, and hold behind a transaction pooler too.
TEST(PostgresTimeoutTest, AStuckTransactionNeitherBlocksOthersNorKeepsItsWork) {
  testing::RequireRunning(testing::PostgresServerInfo().has_value(), "The PostgreSQL test server");
  testing::RequireRunning(testing::PgBouncerInfo().has_value(), "pgbouncer");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  auto db = testing::TestDatabase::OwnPostgresDatabase(*testing::PostgresServerInfo());
  db->Exec("CREATE TABLE Counter (ID int PRIMARY KEY, N int); INSERT INTO Counter VALUES (1, 0)");
  const std::pair<const char*, std::u16string> routes[] = {
      {"direct", db->DataSourceText()},
      {"through pgbouncer", db->DataSourceTextThrough(*testing::PgBouncerInfo())}};
  for (const auto& r : routes) {
    // clang 14 cannot capture a structured binding in the lambdas below.
    const char* route = r.first;
    const std::u16string& dsn = r.second;
    SCOPED_TRACE(route);
    ConnectionPool::Instance().Clear();
    auto open = [&](const std::u16string& extra) {
      auto c = Connection::Create();
      c->Open(dsn + extra);
      return c;
    };
    auto setting = [](Connection& c, const char16_t* name) {
      return automation::ToString(Value(
          *c.Execute(u"SELECT current_setting('" + std::u16string(name) + u"')"), int32_t{0}));
    };
    auto plain = open(u"");
    plain->BeginTrans();
    EXPECT_EQ(setting(*plain, u"lock_timeout"), u"10s");
    EXPECT_EQ(setting(*plain, u"idle_in_transaction_session_timeout"), u"1min");
    plain->RollbackTrans();

    auto stuck = open(u";idle_in_transaction_session_timeout=1500ms");
    stuck->BeginTrans();
    stuck->Execute(u"UPDATE Counter SET N = N + 1 WHERE ID = 1");
    auto waiter = open(u";lock_timeout=200ms");
    waiter->BeginTrans();
    std::string raised;
    try {
      waiter->Execute(u"UPDATE Counter SET N = N + 10 WHERE ID = 1");
    } catch (const automation::Error& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised.rfind(std::to_string(kStatementFailed) + " - ", 0), 0u) << raised;
    EXPECT_NE(raised.find("lock timeout"), std::string::npos) << raised;
    waiter->RollbackTrans();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The server ended the stuck session and rolled its update back.
    EXPECT_EQ(RaisedNumber([&] { stuck->Execute(u"SELECT 1"); }), kConnectionLost);
    EXPECT_EQ(db->QueryText("SELECT N FROM Counter"), "0");
    waiter->BeginTrans();
    waiter->Execute(u"UPDATE Counter SET N = N + 10 WHERE ID = 1");
    waiter->RollbackTrans();
  }
  EXPECT_EQ(RaisedNumber([&] {
              Connection::Create()->Open(db->DataSourceText() + u";lock_timeout=1s';--");
            }),
            kBadDataSource);
  ConnectionPool::Instance().Clear();
}

// A password can stay out of the data source text: libpq reads it from the
// password file that `passfile` or the environment's PGPASSFILE names.
TEST(PostgresPasswordFileTest, ATextWithoutAPasswordUsesThePasswordFile) {
  testing::RequireRunning(testing::PostgresServerInfo().has_value(), "The PostgreSQL test server");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  auto db = testing::TestDatabase::OwnPostgresDatabase(*testing::PostgresServerInfo());
  testing::EnsurePasswordRole(*db);
  const std::string info = *testing::PostgresServerInfo();
  const std::string host = info.substr(info.find("host=") + 5, info.find(' ') - 5);
  const std::string direct = automation::ToUtf8(db->DataSourceText());
  const std::string name = direct.substr(direct.find("Database=") + 9);
  const std::u16string text = automation::FromUtf8(
      "Provider=PostgreSQL;Host=" + host + ";Port=5432;Database=" + name.substr(0, name.find(';')) +
      ";User ID=data_password_check");
  const std::string passfile = ::testing::TempDir() + "pgpass_" + std::to_string(getpid());
  std::ofstream(passfile) << "*:*:*:data_password_check:Right-Pass-1\n";
  chmod(passfile.c_str(), 0600);
  ConnectionPool::Instance().Clear();
  auto connect = [](const std::u16string& dsn) {
    return RaisedNumber([&] { Connection::Create()->Open(dsn); });
  };
  unsetenv("PGPASSFILE");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/nonexistent", 1);  // no ~/.pgpass either
  EXPECT_EQ(connect(text), kCannotConnect);
  EXPECT_EQ(connect(text + u";passfile=" + automation::FromUtf8(passfile)), 0);
  setenv("PGPASSFILE", passfile.c_str(), 1);
  EXPECT_EQ(connect(text), 0);
  unsetenv("PGPASSFILE");
  setenv("HOME", home.c_str(), 1);
  ConnectionPool::Instance().Clear();
  std::remove(passfile.c_str());
}

// Behind a pgbouncer in transaction pooling mode, clients share server
// connections between transactions: several threads write through
// recordsets, every write lands, and no value is bound to another's statement.
TEST(PgBouncerTest, WritesFromManyThreadsThroughATransactionPooler) {
  testing::RequireRunning(testing::PostgresServerInfo().has_value(), "The PostgreSQL test server");
  testing::RequireRunning(testing::PgBouncerInfo().has_value(), "pgbouncer");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  testing::TestDatabase db(testing::TestEngine::PostgreSQL);
  // The pooler passes no startup options, so the tables live in public.
  std::string prefix = "bouncer_" + std::to_string(getpid());
  std::string lots = prefix + "_lots", notes = prefix + "_notes";
  db.Exec("CREATE TABLE public." + lots +
          " (LotID serial PRIMARY KEY, Thread integer NOT NULL, N integer NOT NULL, Name text)");
  db.Exec("CREATE TABLE public." + notes +
          " (NoteID serial PRIMARY KEY, Body text NOT NULL, Amount float8, Thread integer, N "
          "integer, Seen timestamp)");
  std::u16string dsn = u"Provider=PostgreSQL";
  std::string info = *testing::PgBouncerInfo() + " ";
  for (size_t at = 0, end; (end = info.find(' ', at)) != std::string::npos; at = end + 1) {
    std::string pair = info.substr(at, end - at);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) dsn += automation::FromUtf8(";" + pair);
  }

  constexpr int kThreads = 8, kRounds = 12;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int n = 0; n < kRounds; ++n) {
          // Two statement shapes with different parameters, and an UPDATE.
          auto lot = InsertRecordset(dsn, automation::FromUtf8(lots));
          Assign(*lot, u"Thread", int32_t{t});
          Assign(*lot, u"N", int32_t{n});
          Assign(*lot, u"Name", automation::FromUtf8("lot " + std::to_string(t * 100 + n)));
          lot->Update();
          Assign(*lot, u"Name", automation::FromUtf8("sold " + std::to_string(t * 100 + n)));
          lot->Update();
          auto note = InsertRecordset(dsn, automation::FromUtf8(notes));
          Assign(*note, u"Body", automation::FromUtf8("note " + std::to_string(t * 100 + n)));
          Assign(*note, u"Amount", t * 100.0 + n);
          Assign(*note, u"Thread", int32_t{t});
          Assign(*note, u"N", int32_t{n});
          Assign(*note, u"Seen", At(2026, 12, 22, 10, t, n));
          note->Update();
        }
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  ConnectionPool::Instance().Clear();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  std::string total = std::to_string(kThreads * kRounds);
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM public." + lots +
                         " WHERE Name = 'sold ' || (Thread * 100 + N)"),
            total);
  EXPECT_EQ(db.QueryText("SELECT count(*) FROM public." + notes +
                         " WHERE Body = 'note ' || (Thread * 100 + N) AND Amount = Thread * 100 + "
                         "N AND Seen = timestamp '2026-12-22 10:00' + make_interval(mins => "
                         "Thread, secs => N)"),
            total);
  db.Exec("DROP TABLE public." + lots + "; DROP TABLE public." + notes);
}

}  // namespace
}  // namespace data
