// Bidding end to end against the engines' own APIs doing the same reads and
// writes with prepared statements on one open connection.
//
//   MakeBid/E/N:   Bidding.MakeBid on an auction database holding N bids
//                  (item, seller, bidder read; the bid inserted and its key
//                  read back), spread over 1,000 items and 1,000 bidders so
//                  that no statement cache holds them all; baseline
//                  MakeBid/E/N/raw.
//   AcceptBid/E/N: Bidding.AcceptBid of a placed bid, with its settlement;
//                  baseline AcceptBid/E/N/raw.
//   AcceptBid/E/accepted/A: AcceptBid on one item already holding A accepted
//                  bids, A = 100 and 100,000: settling must not cost more as
//                  the item's bids grow.
//   Clients/E:     8 threads, each its own Auction, placing and accepting
//                  bids on 8 shared items; reports bids per second and the
//                  updates lost (NumberOfBids against the confirmed rows,
//                  CurrentPrice against the highest of them): must be 0.
//
// PostgreSQL cases run when DATA_BENCH_PG holds a libpq connection info:
//   data/testing/pg-test-server.sh start /tmp/pg.info
//   DATA_BENCH_PG="$(head -1 /tmp/pg.info)" build/bin/Bidding_bench
//   data/testing/pg-test-server.sh stop /tmp/pg.info
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "automation/values/Unicode.h"
#include "automation/values/Variant.h"
#include "data/ConnectionPool.h"
#include "data/DataSource.h"
#include "data/Script.h"
#include "data/testing/TestDatabase.h"

namespace {

using automation::Variant;

constexpr int kBidders = 1000;    // contacts 2 .. 1001; 1 is the seller
constexpr int kBidItems = 1000;   // 1 .. 1000 take the placed bids
constexpr int kAcceptItems = 99;  // 1001 .. 1099 the acceptances
// Fill inserts these items first so that they take the ids 1 to 1099; the lots holding the
// existing bids follow from 1100.
constexpr int kItems = kBidItems + kAcceptItems;
constexpr int kBidsPerLot = 10;
// Both the number of bids placed before an acceptance run and its iteration count. The loops index
// the placed bids without a bounds check, so the two must stay equal.
constexpr int kAcceptCalls = 600;
constexpr int kMakeCalls = 2000;  // fixed, as for acceptances, so that instruction counts compare

// A fixed time between the Listed and Closes values that Fill writes. This format sorts as text in
// time order, which the raw closing check relies on.
std::string Now() { return "2026-03-03 10:00:00"; }

// One auction database and a raw connection to it. The raw baseline keeps
// its prepared statements on that connection.
class Database {
 public:
  // The databases are destroyed through pointers to this base, and the derived destructors remove
  // what each run created.
  virtual ~Database() = default;
  virtual std::u16string dsn() const = 0;
  virtual void Exec(const std::string& sql) = 0;
  // The first column of the first row as a number, or -1 when the query yields no row.
  virtual double Number(const std::string& sql) = 0;
  // The raw forms of the two operations.
  virtual int64_t RawMakeBid(int item, int bidder, double amount) = 0;
  // Takes the bidder as well as the bid: the confirming update matches on both, so a contact can't
  // accept another's bid.
  virtual void RawAcceptBid(int64_t bid, int contact) = 0;
  // A placed bid for AcceptBid to take, written directly.
  virtual int64_t PlaceDirectly(int item, int bidder, double amount) = 0;

  // The schema goes down as the tool and the tests lay it.
  void LayScript(const char* path) {
    // Goes through dsn(), so a derived constructor must have set the members that dsn() reads
    // before it calls this.
    data::RunScriptFile(*data::ResolveDataSource(dsn(), u"", u"", u""), path);
  }

  // A new item holding `accepted` accepted bids, the price at the best.
  int AddAcceptedItem(int accepted) {
    // The bids below run from 10 to 9 + accepted, so the price and count written here already
    // agree with them: 100 bids give a CurrentPrice of 109 and a NumberOfBids of 100.
    Exec(
        "INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, CurrentPrice, "
        "NumberOfBids, Increment, Reserve, Days, Quantity, Listed, Closes) VALUES (1, 'Busy', "
        "'A busy lot', 1, 10, " +
        std::to_string(9 + accepted) + ", " + std::to_string(accepted) +
        ", 1, 0, 7, 1, '2026-03-01 10:00:00', '2030-03-01 10:00:00')");
    // Finds the row just inserted by its id, which relies on ids that rise and on no one else
    // adding items meanwhile.
    const int item = static_cast<int>(Number("SELECT max(ItemID) FROM AuctionItems"));
    Exec(
        "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful) "
        "SELECT " +
        std::to_string(item) + ", 2 + k % " + std::to_string(kBidders) +
        ", '2026-03-02 10:00:00', 10 + k, 1, 0 FROM " + Series(accepted));
    // The item has a quantity of 1, so one bid, the highest, is marked as the winner.
    Exec("UPDATE AuctionBids SET Successful=1 WHERE ItemID=" + std::to_string(item) +
         " AND Amount=" + std::to_string(9 + accepted));
    return item;
  }

  // Expects freshly laid tables, since the benchmarks address items by the ids 1 to 1099 that the
  // inserts are expected to produce. The contacts get explicit ids.
  void Fill(int bids) {
    std::string contacts = "INSERT INTO Contacts (ContactID, Email, Closed) VALUES ";
    // One statement with a row for the seller, contact 1, and for each of the 1,000 bidders.
    for (int c = 1; c <= kBidders + 1; ++c)
      contacts += (c > 1 ? ", (" : "(") + std::to_string(c) + ", 'c" + std::to_string(c) +
                  "@example.com', 0)";
    Exec(contacts);
    Exec("INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (1, 0, 'Lamps')");
    for (int i = 1; i <= kItems; ++i)
      Exec(
          "INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, Increment, "
          "Reserve, Days, Quantity, Listed, Closes) VALUES (1, 'Lamp', 'A lamp', 1, 10, 1, 0, 7, "
          "1, '2026-03-01 10:00:00', '2030-03-01 10:00:00')");
    // The rest of the auction: lots of ten bids each, half of them accepted.
    Exec(
        "INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, Increment, "
        "Reserve, Days, Quantity, Listed, Closes) SELECT 1, 'Lot', 'A lot', 1, 10, 1, 0, 7, 1, "
        "'2026-03-01 10:00:00', '2030-03-01 10:00:00' FROM " +
        Series(bids / kBidsPerLot));
    // Spreads row k by arithmetic. For k = 25 the item is 1100 + 25 / 10 = 1102, the contact 27,
    // the amount 15, and the bid is confirmed because k is odd. The division must stay between
    // integers to group the bids by ten.
    Exec(
        "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful) "
        "SELECT " +
        std::to_string(kItems + 1) + " + k / " + std::to_string(kBidsPerLot) + ", 2 + k % " +
        std::to_string(kBidders) + ", '2026-03-02 10:00:00', 10 + k % 10, k % 2, 0 FROM " +
        Series(bids));
  }

 private:
  // The numbers 0 .. count-1 as column k, in SQL both engines read.
  static std::string Series(int count) {
    // Yields a bracketed subquery to put after FROM. A count of 3 gives 0, 1 and 2; the starting
    // row is there in any case, so a count of 0 would still give one row.
    return "(WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < " +
           std::to_string(count) + ") SELECT k FROM n) AS s";
  }
};

// Steps to the next row and copies every column of it, as a client of the
// engine would; false at the end.
bool CopyRow(sqlite3_stmt* st, std::vector<std::string>& sink) {
  // Any result other than a row ends the read, errors included. After a true return the statement
  // still stands on the row, so callers can read its columns until they step or reset it.
  if (sqlite3_step(st) != SQLITE_ROW) return false;
  for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
    const unsigned char* v = sqlite3_column_text(st, c);
    // A NULL column comes back as a null pointer, which std::string can't be built from, so it is
    // stored as empty text.
    sink.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
  }
  return true;
}

// Keeps a database file in /tmp for the length of the run. The raw operations use the statements
// prepared in the constructor, looked up by the enum below, and each use must end in a reset
// before the statement is bound again.
class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(int bids) {
    // The process id keeps concurrent runs apart, and the bid count keeps the two sizes of one run
    // apart.
    path_ = "/tmp/bidding_bench_" + std::to_string(getpid()) + "_" + std::to_string(bids) + ".db";
    // Clears files left under the same name, so that the schema goes into an empty database.
    Remove();
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    // Connections opened through dsn() share this file, so a lock held by one of them is waited on
    // for up to five seconds instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
    LayScript(BENCH_SCHEMA_DIR "/sqlite.sql");
    // This setting belongs to the connection and not to the file, so it covers the raw statements
    // alone. It has to come before BEGIN, as SQLite doesn't change it inside a transaction.
    Exec("PRAGMA synchronous=NORMAL");
    // Without one transaction around the fill, each of its inserts, over a thousand of them for
    // the items, would be a commit of its own.
    Exec("BEGIN");
    Fill(bids);
    Exec("COMMIT");
    // The order must match the enum that indexes st_: a statement added here needs its name at the
    // same place there. The tables must exist by now, since preparing checks the names in the SQL.
    const char* sql[] = {
        "SELECT * FROM AuctionItems WHERE ItemID=?1",
        "SELECT * FROM Contacts WHERE ContactID=?1",
        "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful) "
        "VALUES (?1, ?2, ?3, ?4, 0, 0) RETURNING BidID",
        "SELECT * FROM AuctionBids WHERE BidID=?1",
        "BEGIN IMMEDIATE",
        "COMMIT",
        "UPDATE AuctionBids SET Confirmed=1 WHERE BidID=?1 AND ContactID=?2 AND Confirmed=0",
        "UPDATE AuctionItems SET CurrentPrice=CASE WHEN NumberOfBids>0 AND CurrentPrice>?1 THEN "
        "CurrentPrice ELSE ?1 END, NumberOfBids=NumberOfBids+1 WHERE ItemID=?2",
        "UPDATE AuctionBids SET Successful=0 WHERE ItemID=?1 AND Successful=1",
        "SELECT * FROM AuctionBids WHERE ItemID=?1 AND Confirmed=1 ORDER BY Amount DESC, "
        "TimeStamp DESC LIMIT ?2",
        "UPDATE AuctionBids SET Successful=1 WHERE BidID=?1",
    };
    for (const char* s : sql) {
      sqlite3_stmt* st = nullptr;
      // The persistent flag tells SQLite that the statement will be kept and reused many times.
      if (sqlite3_prepare_v3(db_, s, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
      st_.push_back(st);
    }
  }
  ~SqliteDatabase() override {
    // Statements are finalized first because sqlite3_close refuses to close a connection that
    // still has some. The pool is cleared before the files that its connections may have open are
    // deleted.
    for (sqlite3_stmt* st : st_) sqlite3_finalize(st);
    sqlite3_close(db_);
    data::ConnectionPool::Instance().Clear();
    Remove();
  }
  std::u16string dsn() const override {
    return automation::FromUtf8("Provider=SQLite;Data Source=" + path_);
  }
  void Exec(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is copied before it is freed, since SQLite allocated it and the exception must
      // outlive it.
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + message);
    }
  }
  double Number(const std::string& sql) override {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    double v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_double(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  }

  // Returns the new BidID, or 0 when the bid is refused. The column numbers are positions in
  // SELECT *, so they follow the column order of the schema and must change with it.
  int64_t RawMakeBid(int item, int bidder, double amount) override {
    rows_.clear();
    sqlite3_bind_int(st_[kItem], 1, item);
    if (!CopyRow(st_[kItem], rows_)) throw std::runtime_error("no item");
    const int seller = sqlite3_column_int(st_[kItem], 1);
    // The least amount accepted: with bids on the item, the current price plus the increment, for
    // example 109 + 1 = 110; without any, the starting price.
    const double next = sqlite3_column_int(st_[kItem], 7) ? sqlite3_column_double(st_[kItem], 6) +
                                                                sqlite3_column_double(st_[kItem], 8)
                                                          : sqlite3_column_double(st_[kItem], 5);
    const bool closed =
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(st_[kItem], 13))) < Now();
    // Comes after the last column read, because a reset makes the row's values unavailable. It
    // also ends the read, so that it isn't still open when the insert runs.
    sqlite3_reset(st_[kItem]);
    // Both contacts are fetched for the cost of the reads; the checks below don't use their rows.
    for (int contact : {seller, bidder}) {
      sqlite3_bind_int(st_[kContact], 1, contact);
      CopyRow(st_[kContact], rows_);
      sqlite3_reset(st_[kContact]);
    }
    if (seller == bidder || closed || amount < next) return 0;
    sqlite3_stmt* insert = st_[kInsert];
    sqlite3_bind_int(insert, 1, item);
    sqlite3_bind_int(insert, 2, bidder);
    const std::string now = Now();
    // SQLite takes its own copy, so the binding doesn't depend on the local string.
    sqlite3_bind_text(insert, 3, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 4, amount);
    return StepInsert();
  }

  // Works in two transactions: the first confirms the bid and raises the price, the second picks
  // the item's winners again. A bid that is already confirmed, or that belongs to another contact,
  // leaves the tables unchanged.
  void RawAcceptBid(int64_t bid, int contact) override {
    rows_.clear();
    sqlite3_stmt* read = st_[kBid];
    sqlite3_bind_int64(read, 1, bid);
    if (!CopyRow(read, rows_)) throw std::runtime_error("no bid");
    const int item = sqlite3_column_int(read, 1);
    const double amount = sqlite3_column_double(read, 4);
    const bool placed = sqlite3_column_int(read, 5) == 0;
    sqlite3_reset(read);
    if (!placed) return;
    // BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens here and
    // not halfway through the updates.
    Step(kBegin);
    sqlite3_bind_int64(st_[kConfirm], 1, bid);
    sqlite3_bind_int(st_[kConfirm], 2, contact);
    Step(kConfirm);
    // Must be read before the price update, which would replace the count. The update matches an
    // unconfirmed bid of this contact, so one changed row means that this call did the confirming
    // and a repeat can't count the bid twice.
    const bool confirmed = sqlite3_changes(db_) == 1;
    if (confirmed) {
      // The statement keeps the higher price: with a current price of 109, accepting a bid of 105
      // leaves 109 and still adds one to NumberOfBids.
      sqlite3_bind_double(st_[kPrice], 1, amount);
      sqlite3_bind_int(st_[kPrice], 2, item);
      Step(kPrice);
    }
    // Runs even when nothing was confirmed, since the transaction begun above has to end before
    // the next BEGIN.
    Step(kCommit);
    if (!confirmed) return;
    // Settlement: the item, then the reset, the listing and the mark at once.
    sqlite3_bind_int(st_[kItem], 1, item);
    CopyRow(st_[kItem], rows_);
    // The quantity on sale is the number of winners: it becomes the limit of the listing below.
    const int quantity = sqlite3_column_int(st_[kItem], 11);
    sqlite3_reset(st_[kItem]);
    Step(kBegin);
    // Clears the earlier winners first, so that a bid now outdone doesn't keep its mark.
    sqlite3_bind_int(st_[kReset], 1, item);
    Step(kReset);
    sqlite3_stmt* listing = st_[kListing];
    sqlite3_bind_int(listing, 1, item);
    sqlite3_bind_int(listing, 2, quantity);
    // The ids are gathered and the listing is reset before any mark is written, so no update
    // touches the bids while a query is still stepping over them.
    std::vector<int64_t> winners;
    while (CopyRow(listing, rows_)) winners.push_back(sqlite3_column_int64(listing, 0));
    sqlite3_reset(listing);
    for (int64_t w : winners) {
      sqlite3_bind_int64(st_[kMark], 1, w);
      Step(kMark);
    }
    Step(kCommit);
  }

  int64_t PlaceDirectly(int item, int bidder, double amount) override {
    sqlite3_stmt* insert = st_[kInsert];
    sqlite3_bind_int(insert, 1, item);
    sqlite3_bind_int(insert, 2, bidder);
    // The text is a literal that lives as long as the program, so SQLite may use it without
    // copying.
    sqlite3_bind_text(insert, 3, "2026-03-03 09:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 4, amount);
    return StepInsert();
  }

 private:
  // Indexes into st_, in the order of the SQL list in the constructor.
  enum {
    kItem,
    kContact,
    kInsert,
    kBid,
    kBegin,
    kCommit,
    kConfirm,
    kPrice,
    kReset,
    kListing,
    kMark
  };
  // The new BidID. Stepping on to the end, as any client reading the
  // statement's rows does, also runs the WAL checkpoints that the commit is
  // due; a reset straight after the first row would skip them.
  int64_t StepInsert() {
    sqlite3_stmt* insert = st_[kInsert];
    if (sqlite3_step(insert) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db_));
    const int64_t bid = sqlite3_column_int64(insert, 0);
    const int rc = sqlite3_step(insert);
    // The reset comes before the error check, so the statement is ready for its next use even when
    // this throws.
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return bid;
  }
  // Runs a bound statement once and resets it. Bindings survive a reset, so callers set each
  // parameter anew before the next use.
  void Step(int which) {
    const int rc = sqlite3_step(st_[which]);
    sqlite3_reset(st_[which]);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  void Remove() {
    // Covers the write-ahead log and its shared-memory file too. A file that doesn't exist is no
    // error, so the results are ignored.
    for (const char* s : {"", "-wal", "-shm"}) std::remove((path_ + s).c_str());
  }
  std::string path_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> st_;
  // Receives the copied rows; each raw operation clears it first, so it doesn't grow over a run.
  std::vector<std::string> rows_;
};

// Keeps its tables in a schema of its own on the given server and drops it at the end. The raw
// operations follow the same steps as the SQLite ones, with statements found by name on the server
// and with values passed as text.
class PostgresDatabase : public Database {
 public:
  PostgresDatabase(const std::string& info, int bids) {
    schema_ = "bench_" + std::to_string(getpid()) + "_" + std::to_string(bids);
    pg_ = PQconnectdb(info.c_str());
    if (PQstatus(pg_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(pg_));
    // The search path lets the unqualified table names resolve to this schema, but for this
    // connection alone. Connections opened through dsn() get the schema from dsn_ instead.
    Exec("SET client_min_messages=warning; DROP SCHEMA IF EXISTS " + schema_ +
         " CASCADE; CREATE SCHEMA " + schema_ + "; SET search_path TO " + schema_);
    // Must be set before LayScript, which reads it through dsn().
    dsn_ = automation::ToUtf8(data::testing::PostgresDataSourceText(info, "", schema_));
    LayScript(BENCH_SCHEMA_DIR "/postgresql.sql");
    Fill(bids);
    // Gives the planner statistics on the rows just loaded, before any statement is planned
    // against them.
    Exec("ANALYZE");
    const std::pair<const char*, const char*> statements[] = {
        {"item", "SELECT * FROM AuctionItems WHERE ItemID=$1"},
        {"contact", "SELECT * FROM Contacts WHERE ContactID=$1"},
        {"insert",
         "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful) "
         "VALUES ($1, $2, $3, $4, 0, 0) RETURNING BidID"},
        {"bid", "SELECT * FROM AuctionBids WHERE BidID=$1"},
        {"confirm",
         "UPDATE AuctionBids SET Confirmed=1 WHERE BidID=$1 AND ContactID=$2 AND Confirmed=0"},
        {"price",
         "UPDATE AuctionItems SET CurrentPrice=CASE WHEN NumberOfBids>0 AND CurrentPrice>$1 THEN "
         "CurrentPrice ELSE $1 END, NumberOfBids=NumberOfBids+1 WHERE ItemID=$2"},
        {"reset", "UPDATE AuctionBids SET Successful=0 WHERE ItemID=$1 AND Successful=1"},
        {"listing",
         "SELECT * FROM AuctionBids WHERE ItemID=$1 AND Confirmed=1 ORDER BY Amount DESC, "
         "TimeStamp DESC LIMIT $2"},
        {"mark", "UPDATE AuctionBids SET Successful=1 WHERE BidID=$1"},
    };
    for (const auto& [name, sql] : statements) {
      // No parameter types are given, so the server infers them from the way each parameter is
      // used.
      PGresult* r = PQprepare(pg_, name, sql, 0, nullptr);
      // The status is read before the result is cleared; the error text stays available because it
      // belongs to the connection.
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) throw std::runtime_error(PQerrorMessage(pg_));
    }
  }
  ~PostgresDatabase() override {
    // Clears the pool before dropping the schema that its connections work in.
    data::ConnectionPool::Instance().Clear();
    PQclear(PQexec(pg_, ("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE").c_str()));
    PQfinish(pg_);
  }
  std::u16string dsn() const override { return automation::FromUtf8(dsn_); }
  void Exec(const std::string& sql) override {
    // A string of several commands, such as the schema setup, returns the result of the last one
    // that ran, which is the failed one if any fails.
    PGresult* r = PQexec(pg_, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(pg_));
  }
  double Number(const std::string& sql) override {
    PGresult* r = PQexec(pg_, sql.c_str());
    // A failed query has no rows, so it gives -1 just as an empty result does.
    double v = PQntuples(r) ? std::atof(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    return v;
  }

  // Returns the new BidID, or 0 when the bid is refused, by the same rules and column positions as
  // the SQLite form.
  int64_t RawMakeBid(int item, int bidder, double amount) override {
    rows_.clear();
    PGresult* it = Run("item", {std::to_string(item)});
    const int seller = std::atoi(PQgetvalue(it, 0, 1));
    const double next = std::atoi(PQgetvalue(it, 0, 7))
                            ? std::atof(PQgetvalue(it, 0, 6)) + std::atof(PQgetvalue(it, 0, 8))
                            : std::atof(PQgetvalue(it, 0, 5));
    // This and the other columns are read before Keep, which frees the result.
    const bool closed = std::string(PQgetvalue(it, 0, 13)) < Now();
    Keep(it);
    Keep(Run("contact", {std::to_string(seller)}));
    Keep(Run("contact", {std::to_string(bidder)}));
    if (seller == bidder || closed || amount < next) return 0;
    // The amount travels as text with six decimals, so 10 is sent as 10.000000.
    PGresult* r = Run(
        "insert", {std::to_string(item), std::to_string(bidder), Now(), std::to_string(amount)});
    const int64_t bid = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
    return bid;
  }

  void RawAcceptBid(int64_t bid, int contact) override {
    rows_.clear();
    PGresult* b = Run("bid", {std::to_string(bid)});
    // Item and amount stay in the text the server sent and go back as parameters unchanged, with
    // no rounding through a double.
    const std::string item = PQgetvalue(b, 0, 1);
    const std::string amount = PQgetvalue(b, 0, 4);
    const bool placed = std::string(PQgetvalue(b, 0, 5)) == "0";
    Keep(b);
    if (!placed) return;
    Exec("BEGIN");
    PGresult* c = Run("confirm", {std::to_string(bid), std::to_string(contact)});
    // The count of updated rows comes as text. It is 1 when this call confirmed the bid and 0 when
    // the bid was already confirmed or is another contact's.
    const bool confirmed = std::string(PQcmdTuples(c)) == "1";
    PQclear(c);
    if (confirmed) PQclear(Run("price", {amount, item}));
    Exec("COMMIT");
    if (!confirmed) return;
    PGresult* it = Run("item", {item});
    const int quantity = std::atoi(PQgetvalue(it, 0, 11));
    Keep(it);
    Exec("BEGIN");
    PQclear(Run("reset", {item}));
    // libpq holds the whole result in memory, so the marks can run while the loop still reads the
    // listing; the SQLite form has to collect the ids first.
    PGresult* listing = Run("listing", {item, std::to_string(quantity)});
    for (int w = 0; w < quantity && w < PQntuples(listing); ++w)
      PQclear(Run("mark", {PQgetvalue(listing, w, 0)}));
    Keep(listing);
    Exec("COMMIT");
  }

  int64_t PlaceDirectly(int item, int bidder, double amount) override {
    PGresult* r = Run("insert", {std::to_string(item), std::to_string(bidder),
                                 "2026-03-03 09:00:00", std::to_string(amount)});
    const int64_t bid = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
    return bid;
  }

 private:
  // Runs a prepared statement by name and throws if it fails. The caller owns the result and must
  // hand it to PQclear or Keep.
  PGresult* Run(const char* name, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    // The pointers refer to the strings in params, which stay alive through the call. With null
    // lengths and formats, each value is sent as null-terminated text.
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecPrepared(pg_, name, static_cast<int>(values.size()), values.data(), nullptr,
                                 nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // Freed here because the caller doesn't get the result once this throws.
      PQclear(r);
      throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(pg_));
    }
    return r;
  }
  // Copies every value of the result, as a client of the engine would.
  void Keep(PGresult* r) {
    for (int row = 0; row < PQntuples(r); ++row)
      for (int c = 0; c < PQnfields(r); ++c) rows_.emplace_back(PQgetvalue(r, row, c));
    // Ends the life of the result: no value may be read from it after Keep.
    PQclear(r);
  }
  std::string schema_, dsn_;
  PGconn* pg_ = nullptr;
  std::vector<std::string> rows_;
};

// ---- the cases ----

int Bidder(int64_t k) { return 2 + static_cast<int>(k % kBidders); }

// Setup stands outside the state loop and so isn't timed. The 2,000 calls go round the 1,000 items
// twice, and the amount can stay at 10, the starting price, as long as placing a bid without
// accepting it leaves the price alone.
void BM_MakeBid(benchmark::State& state, Database* db) {
  auto auction = std::make_shared<vendaro::Auction>();
  auction->Configure(db->dsn());
  std::shared_ptr<vendaro::Bidding> bidding = auction->Bidding();
  int64_t k = 0;
  for (auto _ : state) {
    Variant problem;
    const int item = 1 + static_cast<int>(k % kBidItems);
    // Bidder starts at contact 2, so the seller, contact 1, doesn't bid on its own item. The
    // counter moves on here, after the item was chosen from it.
    if (!bidding->MakeBid(item, Bidder(k++), 10, problem)) state.SkipWithError("refused");
  }
}

// Uses the same sequence of items, bidders and amounts as BM_MakeBid, so the two times compare
// like with like.
void BM_MakeBidRaw(benchmark::State& state, Database* db) {
  int64_t k = 0;
  for (auto _ : state) {
    const int item = 1 + static_cast<int>(k % kBidItems);
    if (!db->RawMakeBid(item, Bidder(k++), 10)) state.SkipWithError("refused");
  }
}

// Placed bids spread over the items that take acceptances, rising in amount.
std::vector<std::pair<int64_t, int>> PlaceForAcceptance(Database* db) {
  std::vector<std::pair<int64_t, int>> bids;
  // Kept across calls and databases so that each round outbids the last: round 1 runs from 1,010
  // to 1,609 and round 2 from 2,010 to 2,609.
  static int round = 0;
  ++round;
  for (int k = 0; k < kAcceptCalls; ++k) {
    const int bidder = Bidder(k);
    // The items repeat after 99 bids: k = 99 is back at item 1001 with 99 more than k = 0 offered,
    // so bids accepted in order keep raising the price.
    bids.emplace_back(
        db->PlaceDirectly(kBidItems + 1 + k % kAcceptItems, bidder, 10 + round * 1000 + k), bidder);
  }
  return bids;
}

void BM_AcceptBid(benchmark::State& state, Database* db) {
  auto auction = std::make_shared<vendaro::Auction>();
  auction->Configure(db->dsn());
  std::shared_ptr<vendaro::Bidding> bidding = auction->Bidding();
  // Placed before the loop, so that the acceptance alone is timed. A fresh set is needed for each
  // run because a bid can be confirmed once.
  const auto bids = PlaceForAcceptance(db);
  size_t next = 0;
  for (auto _ : state) {
    const auto& [bid, bidder] = bids[next++];
    bidding->AcceptBid(static_cast<int32_t>(bid), bidder);
  }
}

// Placed bids on one item, each above every bid it holds.
void BM_AcceptBidOnBusyItem(benchmark::State& state, Database* db, int item) {
  auto auction = std::make_shared<vendaro::Auction>();
  auction->Configure(db->dsn());
  std::shared_ptr<vendaro::Bidding> bidding = auction->Bidding();
  // With 100 accepted bids the top is 109, so the placed bids run from 110 to 709 and each
  // acceptance changes the winner. Reading the top from the table keeps that true when the case is
  // repeated.
  const double top =
      db->Number("SELECT max(Amount) FROM AuctionBids WHERE ItemID=" + std::to_string(item));
  std::vector<std::pair<int64_t, int>> bids;
  for (int k = 0; k < kAcceptCalls; ++k)
    bids.emplace_back(db->PlaceDirectly(item, Bidder(k), top + 1 + k), Bidder(k));
  size_t next = 0;
  for (auto _ : state) {
    const auto& [bid, bidder] = bids[next++];
    bidding->AcceptBid(static_cast<int32_t>(bid), bidder);
  }
}

void BM_AcceptBidRaw(benchmark::State& state, Database* db) {
  // Fresh bids here too: RawAcceptBid returns early on a confirmed one and would time little more
  // than a read.
  const auto bids = PlaceForAcceptance(db);
  size_t next = 0;
  for (auto _ : state) {
    const auto& [bid, bidder] = bids[next++];
    db->RawAcceptBid(bid, bidder);
  }
}

// 8 clients, each placing and accepting its own bids on the shared items
// 1001 .. 1008; amounts come from one counter, so a bid may find the price above
// it and be refused, which is not an error.
void BM_Clients(benchmark::State& state, Database* db) {
  constexpr int kClients = 8, kCallsEach = 40;
  // The amounts start above those that PlaceForAcceptance reaches: eight rounds, two for each of
  // four databases, end at 10 + 8,000 + 599 = 8,609.
  std::atomic<int64_t> counter{100000}, accepted{0};
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      // The client number is captured by value because the loop changes it. The rest is captured
      // by reference and outlives the threads, which are joined within the same iteration.
      threads.emplace_back([&, c] {
        auto auction = std::make_shared<vendaro::Auction>();
        auction->Configure(db->dsn());
        std::shared_ptr<vendaro::Bidding> bidding = auction->Bidding();
        for (int k = 0; k < kCallsEach; ++k) {
          Variant problem;
          // Each client walks through all eight items from its own starting point: client 7 at k =
          // 3 takes (7 + 3) % 8 = 2, item 1003. Clients that drift out of step meet on the same
          // item.
          const int item = kBidItems + 1 + (c + k) % 8;
          const int32_t bid =
              bidding->MakeBid(item, Bidder(c), static_cast<double>(counter++), problem);
          // A result of 0 is the refusal described above; the bid isn't accepted or counted.
          if (!bid) continue;
          bidding->AcceptBid(bid, Bidder(c));
          ++accepted;
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  // Summed after all threads have joined, so the tables are at rest. An item with 40 confirmed
  // bids but a NumberOfBids of 38 adds 2, and a price that differs from its highest confirmed bid
  // adds 1.
  double lost = 0;
  for (int item = kBidItems + 1; item <= kBidItems + 8; ++item) {
    const std::string id = std::to_string(item);
    lost +=
        std::abs(db->Number("SELECT count(*) FROM AuctionBids WHERE Confirmed=1 AND ItemID=" + id) -
                 db->Number("SELECT NumberOfBids FROM AuctionItems WHERE ItemID=" + id));
    lost += db->Number("SELECT max(Amount) FROM AuctionBids WHERE Confirmed=1 AND ItemID=" + id) !=
            db->Number("SELECT CurrentPrice FROM AuctionItems WHERE ItemID=" + id);
  }
  // The rate counter divides the accepted bids by the measured time, which is wall time because
  // the case is registered with UseRealTime.
  state.counters["bids_per_s"] =
      benchmark::Counter(static_cast<double>(accepted.load()), benchmark::Counter::kIsRate);
  state.counters["lost_updates"] = lost;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<Database>> databases;
  // Holds plain pointers into the databases owned above. They stay valid as that vector grows,
  // since it moves the owning pointers and not the objects.
  std::vector<std::pair<std::string, Database*>> cases;
  for (int bids : {1000, 100000}) {
    databases.push_back(std::make_unique<SqliteDatabase>(bids));
    cases.emplace_back("SQLite/" + std::to_string(bids), databases.back().get());
  }
  // Without the variable, the SQLite cases run alone.
  if (const char* info = std::getenv("DATA_BENCH_PG")) {
    for (int bids : {1000, 100000}) {
      databases.push_back(std::make_unique<PostgresDatabase>(info, bids));
      cases.emplace_back("PostgreSQL/" + std::to_string(bids), databases.back().get());
    }
  }
  for (const auto& [name, db] : cases) {
    // Registering runs nothing yet. The iteration counts are fixed because the acceptance loops
    // consume exactly kAcceptCalls placed bids.
    benchmark::RegisterBenchmark(("MakeBid/" + name).c_str(), BM_MakeBid, db)
        ->Iterations(kMakeCalls);
    benchmark::RegisterBenchmark(("MakeBid/" + name + "/raw").c_str(), BM_MakeBidRaw, db)
        ->Iterations(kMakeCalls);
    benchmark::RegisterBenchmark(("AcceptBid/" + name).c_str(), BM_AcceptBid, db)
        ->Iterations(kAcceptCalls);
    benchmark::RegisterBenchmark(("AcceptBid/" + name + "/raw").c_str(), BM_AcceptBidRaw, db)
        ->Iterations(kAcceptCalls);
  }
  for (const auto& [name, db] : cases) {
    // The slash matters: it keeps SQLite/1000 and leaves out SQLite/100000.
    if (!name.ends_with("/1000")) continue;
    const std::string engine = name.substr(0, name.find('/'));
    for (int accepted : {100, 100000}) {
      // The item is added during registration, before any case runs, so its creation isn't part of
      // a measured time.
      const int item = db->AddAcceptedItem(accepted);
      // The planner learns of the new item as autovacuum would tell it.
      if (engine == "PostgreSQL") db->Exec("ANALYZE");
      // The lambda runs after this loop has ended, so it captures the database pointer and the
      // item by value.
      benchmark::RegisterBenchmark(
          ("AcceptBid/" + engine + "/accepted/" + std::to_string(accepted)).c_str(),
          [db, item](benchmark::State& state) { BM_AcceptBidOnBusyItem(state, db, item); })
          ->Iterations(kAcceptCalls);
    }
  }
  for (const auto& [name, db] : cases) {
    // One iteration is already the whole load of 8 clients with 40 calls each. Real time is used
    // because the work happens in other threads, whose processor time isn't in the main thread's
    // figure.
    if (name.ends_with("/1000"))
      benchmark::RegisterBenchmark(("Clients/" + name.substr(0, name.find('/'))).c_str(),
                                   BM_Clients, db)
          ->Iterations(1)
          ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  // Destroys the databases once the runs are over, which deletes the SQLite files and drops the
  // PostgreSQL schemas. The pointers in cases, and those held by the registered benchmarks, must
  // not be used after this.
  databases.clear();
  benchmark::Shutdown();
}
