// Watching for session changes (the authorizer) and undoing them before the
// pool hands the connection out again.
#include "data/sqlite/SessionEffects.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "automation/values/Unicode.h"
#include "data/sqlite/Connection.h"

namespace data::internal::sqlite {
namespace {

// Pragmas that only read or check, even with an argument.
bool IsQueryPragma(const char* name) {
  for (const char* query :
       {"table_info", "table_xinfo", "table_list", "index_info", "index_list", "index_xinfo",
        "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check", "wal_checkpoint",
        "incremental_vacuum", "optimize"}) {
    if (sqlite3_stricmp(name, query) == 0) return true;
  }
  return false;
}

}  // namespace

unsigned SessionChangeOf(int action, const char* argument1, const char* argument2,
                         const char* database) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return kAttaches;
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
      return kOtherState;
    case SQLITE_CREATE_TABLE:  // CREATE TABLE temp.name, …
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
      return database && sqlite3_stricmp(database, "temp") == 0 ? unsigned{kOtherState} : 0u;
    case SQLITE_PRAGMA:
      // argument1 is the pragma's name, argument2 its value (none for a query).
      if (argument2 == nullptr || IsQueryPragma(argument1)) return 0;
      return sqlite3_stricmp(argument1, "foreign_keys") == 0 ? kForeignKeys : kOtherState;
    default:
      return 0;
  }
}

int SqliteConnection::Authorize(void* self, int action, const char* argument1,
                                const char* argument2, const char* database,
                                const char* /*trigger*/) {
  auto* connection = static_cast<SqliteConnection*>(self);
  unsigned change = SessionChangeOf(action, argument1, argument2, database);
  connection->session_changes_ |= change;
  connection->preparing_changes_ |= change;
  return SQLITE_OK;
}

bool SqliteConnection::ResetSession() {
  unsigned changes = session_changes_;
  sqlite3_set_last_insert_rowid(db_, 0);
  if (changes & kOtherState) return false;  // cheaper to open afresh than to find it all
  if (changes & kForeignKeys)
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, fresh_foreign_keys_, nullptr);
  if (changes & kAttaches) {
    std::vector<std::string> attached;  // 0 is main, 1 temp
    for (int i = 2; const char* name = sqlite3_db_name(db_, i); ++i) attached.emplace_back(name);
    for (const std::string& name : attached) {
      std::string sql = "DETACH DATABASE " + QuoteIdentifier(automation::FromUtf8(name));
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    }
    ForgetSchema();  // names may have resolved to the attached files
  }
  session_changes_ = 0;
  return true;
}

}  // namespace data::internal::sqlite
