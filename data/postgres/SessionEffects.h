// What a caller's statement may change on a PostgreSQL connection besides
// rows, judged from its text, so that the pool resets the session only when
// it must. Pure; safe from any thread.
#pragma once

#include <string_view>

namespace data::internal::postgres {

// What a caller's statement may change besides rows, judged from its text.
enum StatementEffect : unsigned {
  kSessionState = 1,  // settings, role, temporary objects, prepared statements, listeners,
                      // cursors, sequence state: the pool must reset it
  kNameMeaning = 2,   // what table names resolve to (search_path, role, temporary tables)
  kSessionLock = 4,   // an advisory lock, which others wait for while the connection is idle
};

// Transaction control changes nothing that outlives the transaction. A plain
// query (SELECT, VALUES or TABLE without a parenthesis, so without a function
// call or a subquery) changes nothing either; other reads and writes may,
// through the functions they call, but move names only when they mention
// set_config, search_path or temp, and take session locks only when they
// mention advisory. Anything else (SET, PREPARE, LISTEN, CREATE TEMP, DO, …)
// may change the session and names. Only what the text shows is judged: a
// view or trigger that changes settings is not looked for.
unsigned EffectOf(std::string_view sql);

// True when the statement's first word is `word` (any case).
bool StartsWithWord(std::string_view sql, std::string_view word);

}  // namespace data::internal::postgres
