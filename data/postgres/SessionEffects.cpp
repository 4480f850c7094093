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

namespace {

// True when `sql` may call a function: a name followed by a parenthesis,
// other than a keyword or a built-in that changes nothing in the session, or
// the table named after INTO (its column list). Parentheses inside literals
// count too, which errs on the safe side.
bool MayCallFunction(std::string_view sql) {
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '"' || c == '$';
  };
  // The word that ends just before `end` (spaces skipped).
  auto word_before = [&](size_t end, size_t& start) {
    while (end > 0 && (sql[end - 1] == ' ' || sql[end - 1] == '\t' || sql[end - 1] == '\r' ||
                       sql[end - 1] == '\n'))
      --end;
    start = end;
    while (start > 0 && word_char(sql[start - 1])) --start;
    return sql.substr(start, end - start);
  };
  auto is = [](std::string_view word, std::string_view lower) {
    return word.size() == lower.size() && HasWordAt(word, 0, lower);
  };
  static constexpr std::string_view kHarmless[] = {
      "",        "values",     "in",        "exists", "any",   "all",      "some",   "and",
      "or",      "not",        "on",        "as",     "from",  "join",     "where",  "select",
      "set",     "by",         "conflict",  "using",  "over",  "filter",   "row",    "cast",
      "count",   "sum",        "min",       "max",    "avg",   "coalesce", "nullif", "greatest",
      "least",   "lower",      "upper",     "abs",    "round", "length",   "trim",   "substring",
      "extract", "date_trunc", "returning", "then",   "else",  "when",     "case",   "is",
      "like",    "between"};
  for (size_t at = 0; at < sql.size(); ++at) {
    if (sql[at] != '(') continue;
    size_t start = 0;
    std::string_view word = word_before(at, start);
    bool harmless = false;
    for (std::string_view h : kHarmless) harmless = harmless || is(word, h);
    if (harmless) continue;
    size_t before = 0;
    if (is(word_before(start, before), "into")) continue;  // INSERT INTO t (columns)
    return true;
  }
  return false;
}

}  // namespace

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
  // LOCK runs only inside a transaction, and its lock ends with it.
  for (std::string_view control :
       {"begin", "commit", "rollback", "savepoint", "release", "start", "end", "abort", "lock"})
    if (word == control) return 0;
  // One pass: a caller's statement runs on every open.
  unsigned mentioned = 0;
  for (size_t at = start; at < sql.size(); ++at) {
    char c = LowerAscii(sql[at]);
    if ((c == 't' && HasWordAt(sql, at, "temp")) ||
        (c == 's' && (HasWordAt(sql, at, "set_config") || HasWordAt(sql, at, "search_path")))) {
      mentioned |= kSessionState | kNameMeaning;
    } else if (c == 'a' && HasWordAt(sql, at, "advisory")) {
      mentioned |= kSessionState | kSessionLock;
    }
  }
  // A plain read or write leaves the session as it was (and so keeps the
  // prepared statements that a reset would drop).
  for (std::string_view plain : {"select", "values", "table", "insert", "update", "delete", "with"})
    if (word == plain) return mentioned | (MayCallFunction(sql) ? unsigned{kSessionState} : 0u);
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
