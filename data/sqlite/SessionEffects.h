// What a statement changes in the session of its SQLite connection, as the
// authorizer reports it while the statement is prepared. Pure; safe from any
// thread.
#pragma once

namespace data::internal::sqlite {

enum SessionChange : unsigned {
  kAttaches = 1,     // ATTACH or DETACH: undone by detaching
  kForeignKeys = 2,  // PRAGMA foreign_keys: set back
  kOtherState = 4,   // other PRAGMA settings, temporary objects: not undone
};

// The SessionChange bits of one authorizer call.
unsigned SessionChangeOf(int action, const char* argument1, const char* argument2,
                         const char* database);

}  // namespace data::internal::sqlite
