// Statements that differ only in their literal values share one prepared
// statement: whole numbers and quoted texts become parameters where a bound
// value means exactly what the literal does and names no result column.
// SQLite gives a literal and a bound value alike no affinity, so comparisons
// and stored values are the same either way; PostgreSQL gets each number with
// the type its literal has and each text untyped, as its literal is
// (data/postgres/Statements.cpp).
//
// Only in UPDATE (from SET), DELETE (from WHERE) and SELECT (after its FROM),
// outside parentheses and before RETURNING, and only a literal that follows a
// comparison, "=", THEN or ELSE: never in a select list, an ORDER BY or GROUP
// BY ordinal, LIMIT or OFFSET, an identifier or a subquery. Numbers with a
// point or an exponent stay as written, since this library's reading of them
// need not match the engine's to the last bit. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace data::internal {

struct Literal {
  bool is_text = false;
  int64_t integer = 0;
  std::string text;  // without its quotes, each doubled quote single
};

// Appends the placeholder of the `number`th (from 1) literal to `form`.
using PlaceholderWriter = void (*)(std::string& form, size_t number, const Literal& literal);
// SQLite's numbered placeholder: ?N.
void NumberedPlaceholder(std::string& form, size_t number, const Literal& literal);

// True when `sql` has literals to bind: `form` is then the text with a
// placeholder (by default "?N") in their place and `literals` their values,
// first to last. False leaves both empty: the text is prepared as written.
bool BindableForm(std::string_view sql, std::string& form, std::vector<Literal>& literals,
                  PlaceholderWriter placeholder = NumberedPlaceholder);

}  // namespace data::internal
