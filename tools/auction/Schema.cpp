#include "tools/auction/Schema.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "automation/Date.h"
#include "automation/FileSystem.h"
#include "automation/Platform.h"
#include "automation/Unicode.h"
#include "data/DataError.h"

#ifndef AUCTION_SCHEMA_FROM_TOOL
#define AUCTION_SCHEMA_FROM_TOOL "../share/vendaro/schema"
#endif

namespace auction_tool {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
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

// The statement's own text, after the spaces and comments in front of it.
const char* StatementStart(const char* sql) {
  for (;;) {
    while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n') ++sql;
    if (sql[0] == '-' && sql[1] == '-') {
      while (*sql != '\0' && *sql != '\n') ++sql;
    } else if (sql[0] == '/' && sql[1] == '*') {
      const char* end = std::strstr(sql + 2, "*/");
      sql = end ? end + 2 : sql + std::strlen(sql);
    } else {
      return sql;
    }
  }
}

void RunSqlite(const data::DataSource& source, const std::string& script, bool create) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(source.sqlite_path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    data::Raise(data::kCannotConnect, u"Cannot open the SQLite database '" +
                                          automation::FromUtf8(source.sqlite_path) + u"': " +
                                          automation::FromUtf8(message));
  }
  sqlite3_busy_timeout(db, 5000);
  auto fail = [&](const std::string& message) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    data::Raise(data::kStatementFailed, u"SQLite: " + automation::FromUtf8(message));
  };
  // One statement at a time, each prepared after the one before it ran (a
  // CREATE INDEX needs its table). Leading PRAGMAs (the journal mode) cannot
  // run inside a transaction; everything after them runs in one.
  bool in_transaction = false;
  for (const char* next = script.c_str(); *next != '\0';) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, next, -1, &statement, &next) != SQLITE_OK) {
      fail(sqlite3_errmsg(db));
    }
    if (statement == nullptr) continue;  // only spaces or comments were left
    const bool pragma = sqlite3_strnicmp(StatementStart(sqlite3_sql(statement)), "PRAGMA", 6) == 0;
    if (!pragma && !in_transaction) {
      if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(sqlite3_errmsg(db));
      }
      in_transaction = true;
    }
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) fail(sqlite3_errmsg(db));
  }
  if (in_transaction && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail(sqlite3_errmsg(db));
  }
  sqlite3_close(db);
}

void RunPostgres(const data::DataSource& source, const std::string& script) {
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : source.pg_params) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  // libpq's messages end with a line break. They hold no password: the data
  // source text was read before libpq saw it (data::ResolveDataSource).
  auto message = [&](const char* text) {
    std::string clean = text;
    while (!clean.empty() && std::isspace(static_cast<unsigned char>(clean.back()))) {
      clean.pop_back();
    }
    return automation::FromUtf8(clean);
  };
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    const std::u16string text = conn ? message(PQerrorMessage(conn)) : u"out of memory";
    PQfinish(conn);
    data::Raise(data::kCannotConnect, u"Cannot connect to PostgreSQL: " + text);
  }
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  // A simple-protocol string of several statements runs as one transaction.
  PGresult* result = PQexec(conn, script.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
    const std::u16string text = message(PQerrorMessage(conn));
    PQclear(result);
    PQfinish(conn);
    data::Raise(data::kStatementFailed, u"PostgreSQL: " + text);
  }
  PQclear(result);
  PQfinish(conn);
}

}  // namespace

std::u16string DataSourceText(const std::string& db_option) {
  std::string path = db_option.empty() ? "auction.db" : db_option;
  const bool names_file =
      db_option.empty() ||
      (path.find('=') == std::string::npos && path.find("://") == std::string::npos &&
       (path.find('/') != std::string::npos || EndsWith(path, ".db")));
  if (!names_file) return automation::FromUtf8(db_option);
  if (path.find_first_of(";\"' ") != std::string::npos) {
    // Quoted, so that a ';' or a space in a file name stays part of it.
    std::string quoted = "\"";
    for (char c : path) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    path = quoted + "\"";
  }
  return automation::FromUtf8("Provider=SQLite;Data Source=" + path);
}

std::filesystem::path SchemaDir() {
  const std::string folder = automation::LibraryFolder(reinterpret_cast<const void*>(&SchemaDir));
  return (std::filesystem::path(folder) / AUCTION_SCHEMA_FROM_TOOL).lexically_normal();
}

std::string SchemaFileName(data::Engine engine) {
  return engine == data::Engine::SQLite ? "sqlite.sql" : "postgresql.sql";
}

data::DataSource Resolve(const std::u16string& dsn) {
  return data::ResolveDataSource(dsn, u"", u"", u"");
}

std::string Describe(const data::DataSource& source) {
  return source.engine == data::Engine::SQLite ? "SQLite database " + source.sqlite_path
                                               : "PostgreSQL database";
}

bool SqliteFileMissing(const data::DataSource& source) {
  return source.engine == data::Engine::SQLite && !std::filesystem::exists(source.sqlite_path);
}

void RunScript(const data::DataSource& source, const std::filesystem::path& script, bool create) {
  RunScriptText(source, ReadScript(script), create);
}

void RunScriptText(const data::DataSource& source, const std::string& text, bool create) {
  if (source.engine == data::Engine::SQLite) {
    RunSqlite(source, text, create);
  } else {
    RunPostgres(source, text);
  }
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
  const std::string added = " WHERE ItemID > (SELECT Item FROM SeedStart);\n";
  std::string move;
  if (source.engine == data::Engine::SQLite) {
    const std::string shift = "(SELECT Days FROM SeedShift) || ' days'";
    move = "CREATE TEMP TABLE SeedShift AS SELECT julianday('" + std::string(today) +
           "') - julianday(date(MAX(Listed))) - 1 AS Days FROM AuctionItems" + added +
           "UPDATE AuctionBids SET TimeStamp = datetime(TimeStamp, " + shift + ")" + added +
           "UPDATE AuctionItems SET Listed = datetime(Listed, " + shift +
           "), Closes = datetime(Listed, " + shift + ", Days || ' days')" + added +
           "DROP TABLE SeedStart;\nDROP TABLE SeedShift;\n";
  } else {
    const std::string shift = "(SELECT Days FROM SeedShift) * INTERVAL '1 day'";
    move = "CREATE TEMP TABLE SeedShift AS SELECT DATE '" + std::string(today) +
           "' - MAX(Listed)::date - 1 AS Days FROM AuctionItems" + added +
           "UPDATE AuctionBids SET TimeStamp = TimeStamp + " + shift + added +
           "UPDATE AuctionItems SET Listed = Listed + " + shift + ", Closes = Listed + " + shift +
           " + Days * INTERVAL '1 day'" + added + "DROP TABLE SeedStart, SeedShift;\n";
  }
  RunScriptText(source, mark + ReadScript(SchemaDir() / "sample.sql") + "\n" + move,
                /*create=*/false);
}

void RemoveSqliteFile(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(path.string() + suffix);
  }
}

}  // namespace auction_tool
