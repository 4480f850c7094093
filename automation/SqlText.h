// Pieces of SQL text made from typed values, for the components that build
// statements by joining fixed text with values: a text to stand between
// single quotes (every apostrophe doubled, nothing else touched) and an
// integer in plain decimal. Used by Vendaro's gateway and query builders and
// by Kestrum's sqlUtils. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// Every "'" becomes "''", compared exactly; nothing else is escaped.
std::u16string DoubleApostrophes(std::u16string_view text);

// Plain decimal: a leading "-" when negative, no spaces, no grouping, whatever
// the locale.
std::u16string PlainDecimal(int64_t value);

}  // namespace automation
