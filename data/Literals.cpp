/*
 * Moves plain text and whole-number literals out of a SELECT, UPDATE or DELETE, leaving ?1, ?2 and
 * so on in their place. One left-to-right pass cuts the text into tokens and carries along the
 * parenthesis depth, whether an operator came just before, and the region of the statement. A
 * literal is moved only when all three agree; the other text is copied unchanged.
 */
#include "data/internal/Literals.h"

#include <sqlite3.h>

#include <cctype>

namespace data::internal {

namespace {

// ASCII only, whatever the locale: every statement passes through here.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The lengths are compared first because sqlite3_strnicmp looks at no more than word.size() bytes:
// without that, SE would match SET.
bool WordIs(std::string_view word, const char* keyword) {
  return word.size() == std::char_traits<char>::length(keyword) &&
         sqlite3_strnicmp(word.data(), keyword, static_cast<int>(word.size())) == 0;
}

// Moves forward only: nothing sets it back to Before, so a later FROM or SET cannot reopen what
// RETURNING or a semicolon closed.
enum class Region { Before, Open, Closed };

}  // namespace

// literals[k] belongs to parameter k+1. On false both outputs are empty, also when the text was
// read to its end but held nothing to move.
bool BindableForm(std::string_view sql, std::string& form, std::vector<Literal>& literals) {
  form.clear();
  literals.clear();
  size_t copied = 0;  // sql[0, copied) is in `form`
  int depth = 0;      // parentheses
  bool follows_operator = false;
  Region region = Region::Before;
  // What opens the region, by the statement's first word.
  const char* opener = nullptr;
  auto fail = [&] {
    form.clear();
    literals.clear();
    return false;
  };
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    const size_t start = i;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
      continue;
    }
    bool was_operator = false;
    if (c == '\'') {
      std::string value;
      for (++i;; ++i) {
        if (i >= sql.size()) return fail();  // unterminated: the engine says so
        if (sql[i] == '\'') {
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            value += '\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        value += sql[i];
      }
      if (follows_operator && depth == 0 && region == Region::Open) {
        form.append(sql.substr(copied, start - copied));
        literals.push_back({.is_text = true, .integer = 0, .text = std::move(value)});
        form += '?' + std::to_string(literals.size());
        copied = i;
      }
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < sql.size() && sql[i] != close; ++i) {
      }
      if (i >= sql.size()) return fail();
      ++i;
    } else if (IsDigit(c) || (c == '.' && i + 1 < sql.size() && IsDigit(sql[i + 1]))) {
      bool whole = true;
      // Takes the whole run, so that 0x10 or 1.5 is one token and not a moved 0 or 1 with its tail
      // left behind.
      for (; i < sql.size() && (IsWordChar(sql[i]) || sql[i] == '.'); ++i) {
        if (!IsDigit(sql[i])) whole = false;
        // An exponent's sign belongs to the number.
        if ((sql[i] == 'e' || sql[i] == 'E') && i + 1 < sql.size() &&
            (sql[i + 1] == '+' || sql[i + 1] == '-'))
          ++i;
      }
      // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so std::stoll
      // cannot overflow; nineteen could. In d=-5 the minus sign comes between, so the 5 stays in
      // the text.
      if (whole && i - start <= 18 && follows_operator && depth == 0 && region == Region::Open) {
        form.append(sql.substr(copied, start - copied));
        literals.push_back({.is_text = false,
                            .integer = std::stoll(std::string(sql.substr(start, i - start))),
                            .text = {}});
        form += '?' + std::to_string(literals.size());
        copied = i;
      }
    } else if (IsWordChar(c)) {
      for (; i < sql.size() && IsWordChar(sql[i]); ++i) {
      }
      const std::string_view word = sql.substr(start, i - start);
      if ((word.size() == 1 && (c == 'x' || c == 'X')) && i < sql.size() && sql[i] == '\'')
        return fail();  // a blob literal
      if (!opener) {
        if (WordIs(word, "UPDATE")) {
          opener = "SET";
        } else if (WordIs(word, "DELETE")) {
          opener = "WHERE";
        } else if (WordIs(word, "SELECT")) {
          opener = "FROM";
        } else {
          return fail();
        }
      } else if (depth == 0 && region == Region::Before && WordIs(word, opener)) {
        region = Region::Open;
      } else if (depth == 0 && WordIs(word, "RETURNING")) {
        region = Region::Closed;
      }
      // The results in THEN 3 and ELSE 'x' are values as much as those after an = sign. WHEN is
      // not counted, so CASE a WHEN 3 keeps its 3.
      was_operator = WordIs(word, "THEN") || WordIs(word, "ELSE");
    } else if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') {
      return fail();  // parameters of its own
    } else {
      ++i;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == '=' || c == '<' || c == '>' || c == '!') {
        while (i < sql.size() && (sql[i] == '=' || sql[i] == '<' || sql[i] == '>')) ++i;
        was_operator = true;
      }
      if (c == ';') region = Region::Closed;
    }
    follows_operator = was_operator;
  }
  if (literals.empty()) return fail();
  form.append(sql.substr(copied));
  return true;
}

}  // namespace data::internal
