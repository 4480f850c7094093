// Conversions between the UTF-16 strings used inside the system and the UTF-8
// text used at its edges (Python, command line, SQL handed to providers).
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace automation {

// Unpaired surrogates become U+FFFD; nothing is dropped silently otherwise.
std::string ToUtf8(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// ASCII-only case-insensitive comparison, for member and column names.
// Inline: field and member look-ups call it on every access.
inline bool EqualsIgnoreCaseAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace automation
