// adoUtils against the data layer's C++ interface doing the same work, on a
// SQLite file of 100 customers with 100 orders each:
//
//   Datashape:  the customers with their orders as a ChildItems column;
//               baseline TwoQueriesJoinedByHand: one connection from the
//               pool, the two plain queries, each order row copied into the
//               list of its customer.
//   Clone:      a copy of the 10,000 disconnected order rows;
//               baseline CopyFieldByField: a free-standing recordset with the
//               same fields, AddNew per row and each value copied by ordinal.
//
// The run ends with each member's median time over its baseline's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/adoUtils.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"
#include "bench/RatioReporter.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/Recordset.h"
#include "data/internal/Access.h"
#include "data/testing/TestDatabase.h"

namespace {

using automation::ObjectRef;
using automation::Variant;

constexpr int kCustomers = 100;
constexpr int kOrdersPerCustomer = 100;

// The test databases' SQLite file, filled once; closed at the end of main.
std::unique_ptr<data::testing::TestDatabase>& Database() {
  // Starts out empty and is handed out by reference, so Db() can fill it and main can destroy it
  // before returning instead of leaving that to static destruction.
  static std::unique_ptr<data::testing::TestDatabase> db;
  return db;
}

// Builds the shared database on the first call and returns the same one afterwards. The benchmarks
// reach it before their timed loops, so the cost of filling it stays out of their figures.
data::testing::TestDatabase& Db() {
  std::unique_ptr<data::testing::TestDatabase>& db = Database();
  if (db) return *db;
  db = std::make_unique<data::testing::TestDatabase>(data::testing::TestEngine::SQLite);
  // The whole script is one string, with the inserts between BEGIN and COMMIT. Without that
  // transaction SQLite would commit each of the 10,100 inserts (100 customers and 10,000 orders)
  // on its own.
  std::string sql =
      "CREATE TABLE Customers (CustomerID INTEGER PRIMARY KEY, Name VARCHAR(50) NOT NULL, "
      "Country VARCHAR(20)); CREATE TABLE Orders (OrderID INTEGER PRIMARY KEY, CustomerID "
      "INTEGER NOT NULL, Amount FLOAT NOT NULL, Placed DATETIME NOT NULL); BEGIN;";
  for (int c = 1; c <= kCustomers; ++c) {
    sql += "INSERT INTO Customers VALUES (" + std::to_string(c) + ", 'Customer " +
           std::to_string(c) + "', 'UK');";
    // OrderID is left out, so SQLite assigns it. The minute stays within two digits: o = 49 gives
    // 59 and o = 50 starts again at 10. Amount runs from 0 to 148.5.
    for (int o = 0; o < kOrdersPerCustomer; ++o)
      sql += "INSERT INTO Orders (CustomerID, Amount, Placed) VALUES (" + std::to_string(c) + ", " +
             std::to_string(o * 1.5) + ", '2026-12-22 10:" + std::to_string(10 + o % 50) + ":00');";
  }
  db->Exec(sql + "COMMIT");
  return *db;
}

void BM_Datashape(benchmark::State& state) {
  kestrum::adoUtils ado;
  ado.ConnectDSN(Db().DataSourceText());
  for (auto _ : state) {
    ObjectRef rs = data::Recordset::Create();
    // These are named variables made anew in each pass, so nothing the call might write to them
    // can carry over into the next measurement.
    std::u16string ord_parent, ord_child, where_parent, where_child;
    std::u16string parent_fields = u"*", child_fields = u"*";
    if (!ado.Datashape(rs, u"Customers", u"Orders", u"CustomerID", u"CustomerID", ord_parent,
                       ord_child, where_parent, where_child, parent_fields, child_fields))
      state.SkipWithError("Datashape failed");
    benchmark::DoNotOptimize(rs);
  }
}

void BM_TwoQueriesJoinedByHand(benchmark::State& state) {
  const std::u16string dsn = Db().DataSourceText();
  using Row = std::vector<Variant>;
  for (auto _ : state) {
    // Opening and closing belong to the measured work, so the baseline pays for getting a
    // connection in each pass.
    auto connection = data::Connection::Create();
    connection->Open(dsn);
    auto parents = connection->Execute(u"SELECT * FROM Customers");
    auto children = connection->Execute(u"SELECT * FROM Orders");
    // Both recordsets are read after this point, so the loops below depend on their rows staying
    // available once the connection is closed.
    connection->Close();
    // The key ordinals are looked up once per pass; the row loops then address values by number
    // and search no names.
    const size_t parent_key =
        data::internal::RecordsetAccess::FieldIndex(*parents, Variant(u"CustomerID"));
    const size_t child_key =
        data::internal::RecordsetAccess::FieldIndex(*children, Variant(u"CustomerID"));
    const size_t width = data::internal::RecordsetAccess::FieldCount(*children);
    // Grouping the orders by key takes one pass over the 10,000 orders and one lookup per
    // customer, instead of comparing each customer with each order.
    std::unordered_map<int32_t, std::vector<Row>> by_key;
    for (; !children->Eof(); children->MoveNext()) {
      Row row(width);
      for (size_t i = 0; i < width; ++i)
        row[i] = data::internal::RecordsetAccess::GetValue(*children, i);
      // The key is read before the row is emptied: std::move is only a cast, and the move itself
      // happens inside push_back, after the map lookup.
      by_key[automation::ToLong(row[child_key])].push_back(std::move(row));
    }
    std::vector<std::vector<Row>> joined;
    // CustomerID is a primary key, so each list is moved out at most once. A customer without
    // orders would get an empty list, because operator[] creates the missing entry.
    for (; !parents->Eof(); parents->MoveNext())
      joined.push_back(std::move(by_key[automation::ToLong(
          data::internal::RecordsetAccess::GetValue(*parents, parent_key))]));
    benchmark::DoNotOptimize(joined);
  }
}

// Fetches all order rows for the two copy benchmarks. GetRS is given ref, which points to the same
// object as rs, so returning rs relies on that object being the one filled. A failure throws, as
// there is no benchmark state here to report it to.
std::shared_ptr<data::Recordset> Orders() {
  kestrum::adoUtils ado;
  ado.ConnectDSN(Db().DataSourceText());
  auto rs = data::Recordset::Create();
  ObjectRef ref = rs;
  if (!ado.GetRS(ref, u"SELECT * FROM Orders", data::adLockReadOnly))
    throw std::runtime_error("GetRS failed");
  return rs;
}

// The source is fetched once, before the loop, so only the copying is timed.
void BM_Clone(benchmark::State& state) {
  auto source = Orders();
  ObjectRef ref = source;
  kestrum::adoUtils ado;
  for (auto _ : state) benchmark::DoNotOptimize(ado.Clone(ref, data::adLockBatchOptimistic));
}

void BM_CopyFieldByField(benchmark::State& state) {
  auto source = Orders();
  for (auto _ : state) {
    // Cursor location, lock type and fields are all set up before Open, since this recordset has
    // no query to take its columns from.
    auto copy = data::Recordset::Create();
    copy->SetCursorLocation(data::adUseClient);
    copy->SetLockType(data::adLockBatchOptimistic);
    const size_t width = data::internal::RecordsetAccess::FieldCount(*source);
    for (size_t i = 0; i < width; ++i) {
      const auto& c = data::internal::RecordsetAccess::ColumnAt(*source, i);
      data::internal::RecordsetAccess::AppendField(*copy, c.name, c.type, c.defined_size,
                                                   c.attributes);
    }
    copy->Open();
    // MoveFirst is needed in every pass: the previous one left the source at Eof, and without it
    // later passes would copy no rows.
    for (source->MoveFirst(); !source->Eof(); source->MoveNext()) {
      copy->AddNew();
      for (size_t i = 0; i < width; ++i)
        data::internal::RecordsetAccess::SetValue(
            *copy, i, data::internal::RecordsetAccess::GetValue(*source, i));
    }
    benchmark::DoNotOptimize(copy);
  }
}

}  // namespace

int main(int argc, char** argv) {
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&);
  } entries[] = {{"Datashape", BM_Datashape},
                 {"TwoQueriesJoinedByHand", BM_TwoQueriesJoinedByHand},
                 {"Clone", BM_Clone},
                 {"CopyFieldByField", BM_CopyFieldByField}};
  // The names given here are the keys for the ratio lines below, so a renamed entry must be
  // renamed there too.
  for (const Entry& e : entries)
    benchmark::RegisterBenchmark(e.name, e.fn)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // The member comes first and its baseline second, so a ratio of 2 means that the member took
  // twice as long, and one below 1 that it was faster.
  reporter.PrintRatio("Datashape / TwoQueriesJoinedByHand", "Datashape", "TwoQueriesJoinedByHand");
  reporter.PrintRatio("Clone / CopyFieldByField", "Clone", "CopyFieldByField");
  Database().reset();
  benchmark::Shutdown();
  return 0;
}
