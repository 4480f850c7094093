#include "tools/auction/Schema.h"

#include "automation/FileSystem.h"
#include "automation/Unicode.h"
#include "data/Script.h"

#ifndef AUCTION_SCHEMA_FROM_TOOL
#define AUCTION_SCHEMA_FROM_TOOL "../share/vendaro/schema"
#endif

namespace auction_tool {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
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
  data::RunScriptFile(source, script,
                      create ? data::ScriptTarget::CreateFile : data::ScriptTarget::Existing);
}

void RemoveSqliteFile(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(path.string() + suffix);
  }
}

}  // namespace auction_tool
