// Scripts of SQL statements (a schema, its sample rows) run on a database:
// what lays a database down and fills it, for the auction tool, the test
// fixtures and the benchmarks, so that none of them needs an engine's API.
//
// Each call opens a connection of its own (never the pool's) and closes it
// before it returns. Safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "data/DataSource.h"

namespace data {

// Whether RunScript may make the SQLite file the data source names.
enum class ScriptTarget { Existing, CreateFile };

// Runs `script` (statements separated by ";", trigger bodies and comments
// included) as one transaction; on SQLite the PRAGMAs that open it run
// before, since some cannot run inside one. Raises kCannotConnect, or
// kStatementFailed with the engine's message, and then nothing of it stays.
void RunScript(const DataSource& source, std::string_view script,
               ScriptTarget target = ScriptTarget::Existing);
// The same with the text of a file; kStatementFailed when it cannot be read.
void RunScriptFile(const DataSource& source, const std::filesystem::path& file,
                   ScriptTarget target = ScriptTarget::Existing);

}  // namespace data
