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

// Transaction control changes nothing that outlives the transaction. Nor
// does a plain read or write (SELECT, VALUES, TABLE, INSERT, UPDATE, DELETE,
// WITH) that calls no function other than a few pure built-ins: such
// statements keep the session, and so its prepared statements. One that may
// call a function may change the session, but moves names only when it
// mentions set_config, search_path or temp, and takes session locks only
// when it mentions advisory. Anything else (SET, PREPARE, LISTEN, CREATE
// TEMP, DO, …) may change the session and names. Only what the text shows is
// judged: a view or trigger that changes settings is not looked for, and the
// sequence position a default draws from (currval) is not reset.
unsigned EffectOf(std::string_view sql);

// True when the statement's first word is `word` (any case).
bool StartsWithWord(std::string_view sql, std::string_view word);

}  // namespace data::internal::postgres
