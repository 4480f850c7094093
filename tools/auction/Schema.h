// Laying SQL scripts (the auction schema, the sample data) into the database
// a data source text names, with the engines' own script runners: the
// components create no tables, and a data-access command holds one statement.
// Also where the tool finds the schema files, and how it reads --db.
//
// Each call opens and closes its own engine connection; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "data/DataSource.h"

namespace auction_tool {

// The data source text for --db: the SQLite file auction.db in the current
// directory when none is given; a text holding "/" or ending in ".db" that is
// not a connection string or URI names an SQLite file; anything else is
// passed on unchanged (a connection string, a URI, a data source name).
std::u16string DataSourceText(const std::string& db_option);

// schema/ as installed beside the tool (share/vendaro/schema relative to the
// tool's own folder; the build tree has the same layout).
std::filesystem::path SchemaDir();
// "sqlite.sql" or "postgresql.sql".
std::string SchemaFileName(data::Engine engine);

// The engine and target of a data source text; raises the data layer's
// kBadDataSource for a text it cannot read.
data::DataSource Resolve(const std::u16string& dsn);

// "SQLite database PATH" or "PostgreSQL database", for messages (never the
// text itself, which may hold a password).
std::string Describe(const data::DataSource& source);

// True for an SQLite data source whose file does not exist yet.
bool SqliteFileMissing(const data::DataSource& source);

// Runs every statement of `script` in one transaction: all or nothing.
// An SQLite file is created when `create` is true (otherwise a missing file
// is an error). Raises data's kCannotConnect or kStatementFailed with the
// engine's message.
void RunScript(const data::DataSource& source, const std::filesystem::path& script, bool create);

// RunScript for a script's text.
void RunScriptText(const data::DataSource& source, const std::string& text, bool create);

// Lays schema/sample.sql, in one transaction, with its dates moved to the
// present: its latest listing falls on yesterday and each item closes its
// Days after its listing, so that the open items stay open for a week or so.
void LaySampleData(const data::DataSource& source);

// Removes an SQLite database file with its -wal and -shm companions.
void RemoveSqliteFile(const std::filesystem::path& path);

}  // namespace auction_tool
