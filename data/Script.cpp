/*
 * Picks the engine from the data source, opens a connection for this one call and passes it the
 * script text; the file form reads the whole text into memory first.
 */
#include "data/Script.h"

#include <fstream>
#include <sstream>

#include "automation/values/Unicode.h"
#include "data/DataError.h"
#include "data/internal/Provider.h"

namespace data {

void RunScript(const DataSource& source, std::string_view script, ScriptTarget target) {
  // Anything other than SQLite goes to PostgreSQL, where `target` has no effect.
  std::unique_ptr<internal::PhysicalConnection> physical =
      source.engine == Engine::SQLite
          ? internal::OpenSqlite(source, target == ScriptTarget::CreateFile)
          : internal::OpenPostgres(source);
  physical->RunScript(script);
}

void RunScriptFile(const DataSource& source, const std::filesystem::path& file,
                   ScriptTarget target) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    Raise(kStatementFailed, u"Cannot read the SQL script " + automation::FromUtf8(file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  RunScript(source, text.str(), target);
}

}  // namespace data
