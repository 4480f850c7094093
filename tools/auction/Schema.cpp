/*
 * Decides which database is meant and runs SQL scripts against it. DataSourceText turns the option
 * into a data source text, Resolve parses that into a DataSource, and the remaining database
 * functions work from the DataSource. LaySampleData wraps the sample script in SQL of its own that
 * shifts the new rows' dates, in the dialect of the engine.
 */
#include "tools/auction/Schema.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "automation/platform/FileSystem.h"
#include "automation/platform/Platform.h"
#include "automation/values/Date.h"
#include "automation/values/Unicode.h"
#include "data/DataError.h"
#include "data/Script.h"

#ifndef AUCTION_SCHEMA_FROM_TOOL
#define AUCTION_SCHEMA_FROM_TOOL "../share/vendaro/schema"
#endif

namespace auction_tool {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ReadScript(const std::filesystem::path& script) {
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    data::Raise(data::kStatementFailed,
                u"Cannot read the SQL script " + automation::FromUtf8(script.string()));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::u16string DataSourceText(const std::string& db_option) {
  std::string path = db_option.empty() ? "auction.db" : db_option;
  // So "lots.db" and "data/lots" are files, while "lots" alone, "Data Source=lots.db" and anything
  // with "://" go through unchanged.
  const bool names_file =
      db_option.empty() ||
      (path.find('=') == std::string::npos && path.find("://") == std::string::npos &&
       (path.find('/') != std::string::npos || EndsWith(path, ".db")));
  if (!names_file) return automation::FromUtf8(db_option);
  if (path.find_first_of(";\"' ") != std::string::npos) {
    // Quoted, so that a ';' or a space in a file name stays part of it.
    std::string quoted = "\"";
    // A quote inside the name is doubled: a"b.db becomes "a""b.db".
    for (char c : path) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    path = quoted + "\"";
  }
  return automation::FromUtf8("Provider=SQLite;Data Source=" + path);
}

std::filesystem::path SchemaDir() {
  // The address of a function in this binary tells LibraryFolder which module's folder is wanted.
  // The ".." is then folded by text alone, so /opt/bin leads to a path under /opt/share by
  // default.
  const std::string folder = automation::LibraryFolder(reinterpret_cast<const void*>(&SchemaDir));
  return (std::filesystem::path(folder) / AUCTION_SCHEMA_FROM_TOOL).lexically_normal();
}

std::string SchemaFileName(data::Engine engine) {
  return engine == data::Engine::SQLite ? "sqlite.sql" : "postgresql.sql";
}

data::DataSource Resolve(const std::u16string& dsn) {
  return *data::ResolveDataSource(dsn, u"", u"", u"");
}

std::string Describe(const data::DataSource& source) {
  return source.engine == data::Engine::SQLite ? "SQLite database " + source.sqlite_path
                                               : "PostgreSQL database";
}

bool SqliteFileMissing(const data::DataSource& source) {
  return source.engine == data::Engine::SQLite && !std::filesystem::exists(source.sqlite_path);
}

void RunScript(const data::DataSource& source, const std::filesystem::path& script, bool create) {
  data::RunScriptFile(source, script,
                      create ? data::ScriptTarget::CreateFile : data::ScriptTarget::Existing);
}

void RunScriptText(const data::DataSource& source, const std::string& text, bool create) {
  data::RunScript(source, text,
                  create ? data::ScriptTarget::CreateFile : data::ScriptTarget::Existing);
}

void LaySampleData(const data::DataSource& source) {
  const automation::Date now = automation::Now();
  const auto parts = automation::SplitDate(now);
  char today[16];
  std::snprintf(today, sizeof today, "%04d-%02d-%02d", parts ? parts->year : 2026,
                parts ? parts->month : 12, parts ? parts->day : 22);
  // Only the rows this script adds move, whatever the database held before.
  const std::string mark =
      "CREATE TEMP TABLE SeedStart AS SELECT COALESCE(MAX(ItemID), 0) AS Item FROM "
      "AuctionItems;\n";
  // SeedStart holds the highest ItemID from before the sample rows, or 0 for an empty table, so
  // this filter picks out rows with higher numbers.
  const std::string added = " WHERE ItemID > (SELECT Item FROM SeedStart);\n";
  std::string move;
  if (source.engine == data::Engine::SQLite) {
    const std::string shift = "(SELECT Days FROM SeedShift) || ' days'";
    // The extra day puts the latest listing on yesterday: with today the 10th and that listing on
    // the 3rd, the shift is 10 - 3 - 1 = 6 days, giving the 9th.
    move = "CREATE TEMP TABLE SeedShift AS SELECT julianday('" + std::string(today) +
           "') - julianday(date(MAX(Listed))) - 1 AS Days FROM AuctionItems" + added +
           "UPDATE AuctionBids SET TimeStamp = datetime(TimeStamp, " + shift + ")" + added +
           "UPDATE AuctionItems SET Listed = datetime(Listed, " + shift +
           "), Closes = datetime(Listed, " + shift + ", Days || ' days')" + added +
           "DROP TABLE SeedStart;\nDROP TABLE SeedShift;\n";
  } else {
    const std::string shift = "(SELECT Days FROM SeedShift) * INTERVAL '1 day'";
    // An UPDATE reads the old row on its right-hand sides, so Closes must add the shift itself:
    // listed on the 3rd, shift 6, Days 7 closes on the 16th.
    move = "CREATE TEMP TABLE SeedShift AS SELECT DATE '" + std::string(today) +
           "' - MAX(Listed)::date - 1 AS Days FROM AuctionItems" + added +
           "UPDATE AuctionBids SET TimeStamp = TimeStamp + " + shift + added +
           "UPDATE AuctionItems SET Listed = Listed + " + shift + ", Closes = Listed + " + shift +
           " + Days * INTERVAL '1 day'" + added + "DROP TABLE SeedStart, SeedShift;\n";
  }
  // The order matters: mark the highest ItemID, insert the samples, then move them. One script
  // keeps the temporary tables on a single connection throughout.
  RunScriptText(source, mark + ReadScript(SchemaDir() / "sample.sql") + "\n" + move,
                /*create=*/false);
}

void RemoveSqliteFile(const std::filesystem::path& path) {
  // Removing a file that does not exist is no error for std::filesystem::remove, so absent
  // companions are skipped quietly.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(path.string() + suffix);
  }
}

}  // namespace auction_tool
