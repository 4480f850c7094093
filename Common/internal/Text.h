// Small text rules shared by the Utils helpers: the 16-bit position limit of
// the script language the helpers come from, and case mapping through the
// process-wide locale. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Error.h"
#include "automation/Locale.h"

namespace kestrum::internal {

inline constexpr size_t kMaxPosition = 32767;

// Positions and lengths are 16-bit signed; anything past that overflows.
inline void CheckPosition(size_t position) {
  if (position > kMaxPosition) throw automation::Error(automation::kOverflow);
}

inline std::u16string Upper(std::u16string_view text) {
  return automation::Locale::Current()->ToUpper(text);
}
inline std::u16string Lower(std::u16string_view text) {
  return automation::Locale::Current()->ToLower(text);
}

inline bool IsAsciiLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
inline char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

// The first occurrence of `needle` in `haystack` at or after `from`, or npos;
// an empty needle is found at `from`. Linear in both lengths, whatever the
// text (a plain search can go quadratic on repetitive input).
inline size_t Find(std::u16string_view haystack, std::u16string_view needle, size_t from = 0) {
  if (from > haystack.size()) return std::u16string_view::npos;
  if (needle.empty()) return from;
  if (needle.size() == 1) return haystack.find(needle[0], from);
  std::vector<size_t> fail(needle.size(), 0);
  for (size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  for (size_t i = from, k = 0; i < haystack.size(); ++i) {
    while (k > 0 && haystack[i] != needle[k]) k = fail[k - 1];
    if (haystack[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - k;
  }
  return std::u16string_view::npos;
}

}  // namespace kestrum::internal
