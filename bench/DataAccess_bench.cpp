// The data-access layer against the engines' own APIs doing the same work.
//
//   Fetch/N: open a connection (from the pool), run a query returning N rows,
//            fetch every row into a client-side recordset and disconnect;
//            baseline: prepare, step and copy each value (SQLite) or
//            PQexec and copy each value (libpq) on an open connection.
//   Read/N:  the same, then read every value, field by field along the rows
//            (fields) or in one GetRows call (getrows); the baseline is
//            Fetch's, which copies every value.
//   Insert:  open a recordset on the table, AddNew, assign the fields,
//            Update and read the generated key back; baseline: a prepared
//            INSERT with the key read back.
//
// PostgreSQL cases run when DATA_BENCH_PG holds a libpq connection info, for
// example from data/testing/pg-test-server.sh:
//   data/testing/pg-test-server.sh start /tmp/pg.info
//   DATA_BENCH_PG="$(head -1 /tmp/pg.info)" build/bin/DataAccess_bench
//   data/testing/pg-test-server.sh stop /tmp/pg.info
// The PostgreSQL wall figures are mostly the server's round trip, which
// swings with the machine's load: compare a case with its baseline in one
// interleaved run, e.g. --benchmark_filter=Insert/PostgreSQL
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Field.h"
#include "data/Fields.h"
#include "data/Recordset.h"
#include "data/testing/TestDatabase.h"

namespace {

using automation::ObjectRef;
using automation::Variant;

// Times raw SQLite and libpq calls against recordsets on the same data. Each engine has a fixture
// that fills one Lots table and offers it twice, as a native handle for the raw cases and as a
// data source text for the recordset cases. Both engines' recordset cases go through the same two
// functions, one for reading and one for inserting, so only the data source text differs between
// them. The SQLite fixture comes into being on first use. The PostgreSQL one must be emplaced by
// main before its cases run, and main drops it after them.
constexpr int kTableRows = 1000;
// INTEGER PRIMARY KEY makes LotID an alias of SQLite's rowid, which is why the raw insert can read
// the key with sqlite3_last_insert_rowid.
const char kCreate[] =
    "CREATE TABLE Lots (LotID INTEGER PRIMARY KEY, Name VARCHAR(40) NOT NULL, Price DOUBLE NOT "
    "NULL, "
    "Quantity SMALLINT NOT NULL, Listed DATETIME NOT NULL, Sold BIT NOT NULL DEFAULT 0)";
// Keeps the column names and order of the SQLite table, so that Fill, QueryFor and the insert
// cases serve both engines.
const char kCreatePg[] =
    "CREATE TABLE Lots (LotID serial PRIMARY KEY, Name varchar(40) NOT NULL, Price float8 NOT "
    "NULL, "
    "Quantity smallint NOT NULL, Listed timestamp NOT NULL, Sold smallint NOT NULL DEFAULT 0)";

// Builds one INSERT with a tuple per row, leaving LotID and Sold to their defaults. Row 73 gets
// price 91.250000, quantity 3 and minute 33. The minute stays within 10 to 59, so it has two
// digits without padding. With zero rows the statement would end after VALUES and be refused.
std::string Fill(int rows) {
  std::string sql = "INSERT INTO Lots (Name, Price, Quantity, Listed) VALUES ";
  for (int i = 0; i < rows; ++i) {
    if (i) sql += ", ";
    sql += "('Lot number " + std::to_string(i) + "', " + std::to_string(i * 1.25) + ", " +
           std::to_string(i % 7) + ", '2026-12-22 10:" + std::to_string(10 + i % 50) + ":00')";
  }
  return sql;
}

// Returns exactly `rows` rows for 1 to kTableRows, because a fresh table numbers its keys from 1.
// Rows added by the insert cases get keys above 1000 and so don't change what the fetch cases
// read.
std::string QueryFor(int rows) {
  return "SELECT * FROM Lots WHERE LotID <= " + std::to_string(rows);
}

using Cell = std::variant<std::monostate, int64_t, double, std::string>;

// ---- SQLite ----

struct SqliteFixture {
  // The process ID keeps the files of concurrent runs apart.
  std::string path = "/tmp/data_bench_" + std::to_string(getpid()) + ".db";
  sqlite3* db = nullptr;
  std::u16string dsn;

  SqliteFixture() {
    // A file left under the same name would already hold Lots, and CREATE TABLE would fail.
    std::remove(path.c_str());
    sqlite3_open(path.c_str(), &db);
    // WAL mode is stored in the file, so connections opened later through the dsn use it too. The
    // synchronous setting below belongs to this connection alone.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(kCreate);
    Exec(Fill(kTableRows));
    dsn = automation::FromUtf8("Provider=SQLite;Data Source=" + path);
  }
  ~SqliteFixture() {
    sqlite3_close(db);
    // SQLite keeps the -wal and -shm files beside the database in WAL mode; they go after the
    // handle is closed.
    for (const char* s : {"", "-wal", "-shm"}) std::remove((path + s).c_str());
  }
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
};

// The local static builds the table on the first call. The cases call this before their timed
// loop, so the setup isn't measured.
SqliteFixture& Sqlite() {
  static SqliteFixture fixture;
  return fixture;
}

void BM_SqliteRawFetch(benchmark::State& state) {
  sqlite3* db = Sqlite().db;
  std::string sql = QueryFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::vector<std::vector<Cell>> rows;
    int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<Cell> row(n);
      for (int c = 0; c < n; ++c) {
        // SQLite types each value, not each column, so the type is asked for every cell. Listed
        // arrives as text, since SQLite has no date type.
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER:
            row[c] = static_cast<int64_t>(sqlite3_column_int64(st, c));
            break;
          case SQLITE_FLOAT:
            row[c] = sqlite3_column_double(st, c);
            break;
          case SQLITE_TEXT:
            // The text pointer is only good until the next step, so the value must be copied here.
            row[c] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            break;
          // A NULL leaves the cell at std::monostate.
          default:
            break;
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(rows.data());
  }
}

enum class Reading { kNone, kFields, kGetRows };

// Each iteration creates, opens and disconnects its own recordset; `reading` then decides whether
// the values are also read, and how.
void FetchThroughRecordset(benchmark::State& state, const std::u16string& dsn,
                           Reading reading = Reading::kNone) {
  std::u16string sql = automation::FromUtf8(QueryFor(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto rs = data::Recordset::Create();
    rs->SetActiveConnection(Variant(dsn));
    // The cursor location has to be chosen before Open. A client-side cursor holds the rows
    // itself, which lets the reads below run after the connection is detached.
    rs->SetCursorLocation(data::adUseClient);
    rs->SetCursorType(data::adOpenKeyset);
    rs->Open(Variant(sql));
    rs->SetActiveConnection(Variant::Nothing());
    if (reading == Reading::kFields) {
      std::shared_ptr<data::Fields> fields = rs->Fields();
      std::vector<std::shared_ptr<data::Field>> each;
      // The field objects are looked up once and reused: Value() follows the current row as
      // MoveNext advances, so the loop measures no lookups by index.
      for (int32_t i = 0; i < fields->Count(); ++i) each.push_back(fields->Item(Variant(i)));
      for (; !rs->Eof(); rs->MoveNext())
        for (const auto& field : each) benchmark::DoNotOptimize(field->Value());
    } else if (reading == Reading::kGetRows) {
      benchmark::DoNotOptimize(
          rs->GetRows(data::adGetRowsRest, Variant::Missing(), Variant::Missing()));
    }
    benchmark::DoNotOptimize(rs.get());
  }
}

void BM_SqliteRecordsetFetch(benchmark::State& state) {
  FetchThroughRecordset(state, Sqlite().dsn);
}
void BM_SqliteRecordsetReadFields(benchmark::State& state) {
  FetchThroughRecordset(state, Sqlite().dsn, Reading::kFields);
}
void BM_SqliteRecordsetGetRows(benchmark::State& state) {
  FetchThroughRecordset(state, Sqlite().dsn, Reading::kGetRows);
}

void BM_SqliteRawInsert(benchmark::State& state) {
  sqlite3* db = Sqlite().db;
  sqlite3_stmt* st = nullptr;
  // Prepared once, outside the timed loop, so iterations pay only for binding, running and
  // resetting.
  sqlite3_prepare_v2(
      db, "INSERT INTO Lots (Name, Price, Quantity, Listed, Sold) VALUES (?, ?, ?, ?, ?)", -1, &st,
      nullptr);
  for (auto _ : state) {
    // SQLITE_STATIC tells SQLite not to copy the text, which is valid because a literal outlives
    // the statement.
    sqlite3_bind_text(st, 1, "A new lot", -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 2, 12.5);
    sqlite3_bind_int(st, 3, 2);
    sqlite3_bind_text(st, 4, "2026-12-22 10:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 5, 0);
    sqlite3_step(st);
    // Without the reset, the next iteration's binds would be refused. No transaction is open, so
    // each step commits its own row.
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
  }
  sqlite3_finalize(st);
}

// Unlike the raw inserts, which reuse a prepared statement, this opens a connection and a
// recordset in every iteration.
void InsertThroughRecordset(benchmark::State& state, const std::u16string& dsn) {
  const automation::Date listed{46013.5};
  for (auto _ : state) {
    auto c = data::Connection::Create();
    c->Open(dsn);
    auto rs = data::Recordset::Create();
    rs->SetActiveConnection(Variant(ObjectRef(c)));
    rs->SetCursorType(data::adOpenKeyset);
    // An updatable lock type is needed for AddNew and Update.
    rs->SetLockType(data::adLockOptimistic);
    // The source is the bare table name; Open() without arguments takes it and the connection set
    // above.
    rs->SetSource(u"Lots");
    rs->Open();
    rs->AddNew();
    auto fields = rs->Fields();
    fields->Item(u"Name")->SetValue(u"A new lot");
    fields->Item(u"Price")->SetValue(12.5);
    fields->Item(u"Quantity")->SetValue(int16_t{2});
    fields->Item(u"Listed")->SetValue(listed);
    fields->Item(u"Sold")->SetValue(false);
    rs->Update();
    // The key is generated by the insert, so it can be read only after Update.
    benchmark::DoNotOptimize(automation::ToLong(fields->Item(u"LotID")->Value()));
  }
}

void BM_SqliteRecordsetInsert(benchmark::State& state) {
  InsertThroughRecordset(state, Sqlite().dsn);
}

// ---- PostgreSQL ----

struct PostgresFixture {
  PGconn* pg = nullptr;
  std::u16string dsn;
  // A schema per process keeps concurrent runs on one server apart.
  std::string schema = "bench_" + std::to_string(getpid());

  explicit PostgresFixture(const std::string& info) {
    pg = PQconnectdb(info.c_str());
    if (PQstatus(pg) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(pg));
    // Silences the notice that DROP SCHEMA IF EXISTS gives when there is nothing to drop.
    Exec("SET client_min_messages=warning");
    Exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    Exec("CREATE SCHEMA " + schema);
    // The search path holds for this session only, so the dsn below is given the schema as well.
    Exec("SET search_path TO " + schema);
    Exec(kCreatePg);
    Exec(Fill(kTableRows));
    // Gives the planner current statistics right after the bulk load.
    Exec("ANALYZE Lots");
    dsn = data::testing::PostgresDataSourceText(info, "", schema);
  }
  ~PostgresFixture() {
    Exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    PQfinish(pg);
  }
  // The status is read before PQclear frees the result. The error text belongs to the connection,
  // so it is still there for the exception.
  void Exec(const std::string& sql) {
    PGresult* r = PQexec(pg, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(pg));
  }
};

// Empty until main emplaces it; the cases dereference it without a check, so they may be
// registered only after that.
std::optional<PostgresFixture>& Postgres() {
  static std::optional<PostgresFixture> fixture;
  return fixture;
}

// libpq returns these values as text, so every non-null cell becomes a string and no number is
// parsed, unlike in the SQLite baseline.
void BM_PostgresRawFetch(benchmark::State& state) {
  PGconn* pg = Postgres()->pg;
  std::string sql = QueryFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PGresult* r = PQexec(pg, sql.c_str());
    std::vector<std::vector<Cell>> rows;
    int n = PQnfields(r);
    for (int i = 0; i < PQntuples(r); ++i) {
      std::vector<Cell> row(n);
      for (int c = 0; c < n; ++c)
        if (!PQgetisnull(r, i, c)) row[c] = std::string(PQgetvalue(r, i, c), PQgetlength(r, i, c));
      rows.push_back(std::move(row));
    }
    PQclear(r);
    benchmark::DoNotOptimize(rows.data());
  }
}

void BM_PostgresRecordsetFetch(benchmark::State& state) {
  FetchThroughRecordset(state, Postgres()->dsn);
}
void BM_PostgresRecordsetReadFields(benchmark::State& state) {
  FetchThroughRecordset(state, Postgres()->dsn, Reading::kFields);
}
void BM_PostgresRecordsetGetRows(benchmark::State& state) {
  FetchThroughRecordset(state, Postgres()->dsn, Reading::kGetRows);
}

void BM_PostgresRawInsert(benchmark::State& state) {
  PGconn* pg = Postgres()->pg;
  PQclear(PQprepare(pg, "ins",
                    "INSERT INTO Lots (Name, Price, Quantity, Listed, Sold) VALUES ($1, $2, $3, "
                    "$4, $5) RETURNING LotID",
                    5, nullptr));
  // The parameters go as text in the order $1 to $5, and the server takes their types from the
  // columns. The final 0 of PQexecPrepared asks for text results, hence the atoi.
  const char* values[] = {"A new lot", "12.5", "2", "2026-12-22 10:00:00", "0"};
  for (auto _ : state) {
    PGresult* r = PQexecPrepared(pg, "ins", 5, values, nullptr, nullptr, 0);
    benchmark::DoNotOptimize(std::atoi(PQgetvalue(r, 0, 0)));
    PQclear(r);
  }
  // The library may call this function several times on the same session, with growing iteration
  // counts; a second PQprepare of "ins" would fail if the name were still taken.
  PQclear(PQexec(pg, "DEALLOCATE ins"));
}

void BM_PostgresRecordsetInsert(benchmark::State& state) {
  InsertThroughRecordset(state, Postgres()->dsn);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // One row shows mostly the fixed cost of a query; 1000 rows, the whole filled table, shows the
  // cost per row.
  benchmark::RegisterBenchmark("Fetch/SQLite/raw", BM_SqliteRawFetch)->Arg(1)->Arg(1000);
  benchmark::RegisterBenchmark("Fetch/SQLite/recordset", BM_SqliteRecordsetFetch)
      ->Arg(1)
      ->Arg(1000);
  benchmark::RegisterBenchmark("Read/SQLite/fields", BM_SqliteRecordsetReadFields)->Arg(1000);
  benchmark::RegisterBenchmark("Read/SQLite/getrows", BM_SqliteRecordsetGetRows)->Arg(1000);
  benchmark::RegisterBenchmark("Insert/SQLite/raw", BM_SqliteRawInsert);
  benchmark::RegisterBenchmark("Insert/SQLite/recordset", BM_SqliteRecordsetInsert);
  if (const char* info = std::getenv("DATA_BENCH_PG")) {
    // Connects and fills the table now, outside any timing and before the cases that need it are
    // registered.
    Postgres().emplace(info);
    benchmark::RegisterBenchmark("Fetch/PostgreSQL/raw", BM_PostgresRawFetch)->Arg(1)->Arg(1000);
    benchmark::RegisterBenchmark("Fetch/PostgreSQL/recordset", BM_PostgresRecordsetFetch)
        ->Arg(1)
        ->Arg(1000);
    benchmark::RegisterBenchmark("Read/PostgreSQL/fields", BM_PostgresRecordsetReadFields)
        ->Arg(1000);
    benchmark::RegisterBenchmark("Read/PostgreSQL/getrows", BM_PostgresRecordsetGetRows)->Arg(1000);
    benchmark::RegisterBenchmark("Insert/PostgreSQL/raw", BM_PostgresRawInsert);
    benchmark::RegisterBenchmark("Insert/PostgreSQL/recordset", BM_PostgresRecordsetInsert);
  }
  benchmark::RunSpecifiedBenchmarks();
  // Drops the schema and closes the connection before main ends, instead of leaving it to static
  // destruction.
  Postgres().reset();
  benchmark::Shutdown();
}
