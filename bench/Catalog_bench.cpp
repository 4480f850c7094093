// Category expansion: Catalog.GetItemsInAuctionType with all descendants on a
// tree of 1,000 auction types (each type has up to ten children, four levels)
// holding 2,000 items, against its baseline, one recursive query
// (WITH RECURSIVE) that selects the same items over the same tree through the
// same gateway. The expansion sends one query per type, then one item query
// with a condition per type; the run ends with the ratio of the two times
// per engine (the median of five repetitions each).
//
// PostgreSQL cases run when the test server is up, for example:
//   data/testing/pg-test-server.sh start build/pgtest/conninfo
//   build/bin/Catalog_bench
//   data/testing/pg-test-server.sh stop build/pgtest/conninfo
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Auction/Auction.h"
#include "Auction/Catalog.h"
#include "automation/values/Unicode.h"
#include "bench/RatioReporter.h"
#include "data/Recordset.h"
#include "data/testing/TestDatabase.h"

namespace {

using data::testing::TestDatabase;
using data::testing::TestEngine;

constexpr int kTypes = 1000;
constexpr int kItems = 2000;

// Type 1 is the root; type i > 1 hangs under (i - 2) / 10 + 1.
std::unique_ptr<TestDatabase> TreeDatabase(TestEngine engine) {
  auto db = std::make_unique<TestDatabase>(engine);
  db->CreateAuctionSchema();
  std::string types = "INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES ";
  for (int i = 1; i <= kTypes; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%s(%d, %d, 'Type %04d')", i > 1 ? ", " : "", i,
                  i > 1 ? (i - 2) / 10 + 1 : 0, (i * 7919) % kTypes);
    types += row;
  }
  std::string items =
      "INSERT INTO AuctionItems (ContactID, Name, CatID, Price, Increment, Listed, Closes) "
      "VALUES ";
  for (int i = 0; i < kItems; ++i) {
    items += (i ? ", (1, 'Item " : "(1, 'Item ") + std::to_string(i) + "', " +
             std::to_string(i % kTypes + 1) +
             ", 10, 1, '2026-12-22 10:00:00', '2026-12-29 "
             "10:00:00')";
  }
  db->Exec(types);
  db->Exec(items);
  return db;
}

const char16_t kRecursive[] =
    u"WITH RECURSIVE Tree (CatID) AS (SELECT 1 UNION ALL SELECT t.CatID FROM AuctionTypes t "
    u"JOIN Tree ON t.CatIDP = Tree.CatID) SELECT * FROM AuctionItems WHERE CatID IN (SELECT "
    u"CatID FROM Tree) ORDER BY Name";

void Expansion(benchmark::State& state, std::shared_ptr<vendaro::Auction> auction) {
  std::shared_ptr<vendaro::Catalog> catalog = auction->Catalog();
  for (auto _ : state) {
    auto rs = std::dynamic_pointer_cast<data::Recordset>(catalog->GetItemsInAuctionType(1, true));
    if (rs->RecordCount() != kItems) state.SkipWithError("the expansion missed items");
  }
}

void RecursiveQuery(benchmark::State& state, std::shared_ptr<vendaro::Auction> auction) {
  for (auto _ : state) {
    auto rs = std::dynamic_pointer_cast<data::Recordset>(auction->Execute(kRecursive, false));
    if (rs->RecordCount() != kItems) state.SkipWithError("the recursive query missed items");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::map<TestEngine, std::unique_ptr<TestDatabase>> databases;
  databases[TestEngine::SQLite] = TreeDatabase(TestEngine::SQLite);
  if (data::testing::PostgresServerInfo())
    databases[TestEngine::PostgreSQL] = TreeDatabase(TestEngine::PostgreSQL);
  else
    std::printf("No PostgreSQL test server: SQLite only.\n");
  for (const auto& [engine, db] : databases) {
    auto auction = std::make_shared<vendaro::Auction>();
    auction->Configure(db->DataSourceText());
    const std::string name = data::testing::EngineName(engine);
    for (auto [kind, run] :
         {std::pair{"Expansion/", &Expansion}, std::pair{"RecursiveQuery/", &RecursiveQuery}}) {
      benchmark::RegisterBenchmark((kind + name).c_str(), run, auction)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
    }
  }
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Expansion over the recursive query, per engine.
  std::printf("\n%-12s %16s %16s %8s\n", "engine", "expansion", "recursive query", "ratio");
  for (const auto& [engine, db] : databases) {
    const std::string name = data::testing::EngineName(engine);
    const auto expansion = reporter.Time("Expansion/" + name);
    const auto recursive = reporter.Time("RecursiveQuery/" + name);
    if (!expansion || !recursive) continue;
    std::printf("%-12s %16.0f %16.0f %8.1f\n", name.c_str(), *expansion, *recursive,
                *expansion / *recursive);
  }
  benchmark::Shutdown();
  return 0;
}
