// Judging statements' effects on the session, and the reset that undoes
// them before the pool hands the connection out again.
#include "data/postgres/SessionEffects.h"

#include <cctype>

#include "data/postgres/Connection.h"

namespace data::internal::postgres {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` holds `lower` (lower case) at `at`, ignoring case.
bool HasWordAt(std::string_view text, size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (size_t k = 0; k < lower.size(); ++k)
    if (LowerAscii(text[at + k]) != lower[k]) return false;
  return true;
}

}  // namespace

bool StartsWithWord(std::string_view sql, std::string_view word) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string_view::npos || sql.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if ((sql[i + k] | 0x20) != (word[k] | 0x20)) return false;
  size_t end = i + word.size();
  return end == sql.size() || !std::isalpha(static_cast<unsigned char>(sql[end]));
}

unsigned EffectOf(std::string_view sql) {
  size_t start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return 0;
  char buffer[9];  // the longest word looked for, "savepoint"
  size_t length = 0;
  for (size_t at = start; at < sql.size() && length < sizeof buffer; ++at) {
    char c = LowerAscii(sql[at]);
    if (c < 'a' || c > 'z') break;
    buffer[length++] = c;
  }
  std::string_view word(buffer, length);
  for (std::string_view control :
       {"begin", "commit", "rollback", "savepoint", "release", "start", "end", "abort"})
    if (word == control) return 0;
  // One pass: a caller's statement runs on every open.
  bool parenthesis = false;
  unsigned mentioned = 0;
  for (size_t at = start; at < sql.size(); ++at) {
    char c = LowerAscii(sql[at]);
    if (c == '(') {
      parenthesis = true;
    } else if ((c == 't' && HasWordAt(sql, at, "temp")) ||
               (c == 's' &&
                (HasWordAt(sql, at, "set_config") || HasWordAt(sql, at, "search_path")))) {
      mentioned |= kSessionState | kNameMeaning;
    } else if (c == 'a' && HasWordAt(sql, at, "advisory")) {
      mentioned |= kSessionState | kSessionLock;
    }
  }
  for (std::string_view query : {"select", "values", "table"})
    if (word == query) return mentioned | (parenthesis ? unsigned{kSessionState} : 0u);
  for (std::string_view write : {"insert", "update", "delete", "with"})
    if (word == write) return mentioned | kSessionState;
  return mentioned | kSessionState | kNameMeaning;
}

// After a statement that may have changed the session: DISCARD ALL, sent
// with the next statement (Exchange), one round trip for both; at once
// when the session may hold an advisory lock. It also drops this
// connection's prepared statements.
bool PostgresConnection::ResetSession() {
  unsigned effects = effects_;
  effects_ = 0;
  if (effects & kNameMeaning) described_.clear();
  if (!(effects & kSessionState)) return true;
  prepared_.clear();
  if (!(effects & kSessionLock)) {
    reset_pending_ = true;
    return true;
  }
  // A lock must not stay held while the connection sits idle: reset now.
  reset_pending_ = false;
  PgResult r(PQexec(conn_, "DISCARD ALL"));
  if (!r.get() || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return false;
  if (!conforming_by_set_) return true;
  PgResult set(PQexec(conn_, kConformingStrings));
  return set.get() && PQresultStatus(set.get()) == PGRES_COMMAND_OK;
}
}  // namespace data::internal::postgres
