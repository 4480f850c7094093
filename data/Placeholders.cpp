// Finding a caller's `?` placeholders: the one scan both engines share, so
// that a `?` inside a literal, a quoted name or a comment stays text.
#include <cstddef>
#include <string_view>
#include <vector>

#include "data/internal/Provider.h"

namespace data::internal {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted run that opens at `at` with `quote`, a doubled quote
// standing for itself (and, in an E'' literal, a backslash escaping).
size_t SkipQuoted(std::string_view sql, size_t at, char quote, bool backslash) {
  for (size_t i = at + 1; i < sql.size(); ++i) {
    if (backslash && sql[i] == '\\') {
      ++i;
    } else if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return sql.size();
}

// A PostgreSQL dollar quote ($$ or $tag$) opening at `at`: the end of the
// quoted text, or `at` when there is none here.
size_t SkipDollarQuoted(std::string_view sql, size_t at) {
  if (at > 0 && IsWordChar(sql[at - 1])) return at;  // a name holding $, or $1
  size_t close = at + 1;
  while (close < sql.size() && IsWordChar(sql[close]) &&
         !(close == at + 1 && sql[close] >= '0' && sql[close] <= '9'))
    ++close;
  if (close >= sql.size() || sql[close] != '$') return at;
  std::string_view tag = sql.substr(at, close - at + 1);
  size_t end = sql.find(tag, close + 1);
  return end == std::string_view::npos ? sql.size() : end + tag.size();
}

}  // namespace

std::vector<size_t> PlaceholderPositions(std::string_view sql) {
  std::vector<size_t> marks;
  for (size_t i = 0; i < sql.size();) {
    char c = sql[i];
    if (c == '\'') {
      bool escapes =
          i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !IsWordChar(sql[i - 2]));
      i = SkipQuoted(sql, i, '\'', escapes);
    } else if (c == '"' || c == '`') {
      i = SkipQuoted(sql, i, c, false);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '$') {
      size_t end = SkipDollarQuoted(sql, i);
      i = end == i ? i + 1 : end;
    } else {
      if (c == '?' && !(i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9'))
        marks.push_back(i);
      ++i;
    }
  }
  return marks;
}

}  // namespace data::internal
