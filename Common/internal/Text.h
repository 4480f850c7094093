// Small text rules shared by the Utils helpers: the 16-bit position limit of
// the script language the helpers come from, case mapping through the
// process-wide locale, and a linear-time text search. Pure functions and
// immutable values; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "automation/platform/Locale.h"
#include "automation/values/Error.h"

namespace kestrum::internal {

inline constexpr size_t kMaxPosition = 32767;

// Positions and lengths are 16-bit signed; anything past that overflows.
inline void CheckPosition(size_t position) {
  if (position > kMaxPosition) throw automation::Error(automation::kOverflow);
}

inline bool IsAsciiLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
inline char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }
inline char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

// Maps ASCII characters with `ascii` and each run of other characters with
// `other` (the locale's mapping). ASCII letters keep their ASCII case partner
// under every locale: the helpers compare with ASCII texts ("IN", "COM"), and
// a Turkish locale would upper-case "i" to U+0130 and lower-case "I" to U+0131.
template <class Ascii, class Other>
std::u16string MapCase(std::u16string_view text, Ascii ascii, Other other) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] < 0x80) {
      out.push_back(ascii(text[i++]));
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] >= 0x80) ++end;
    out += other(text.substr(i, end - i));
    i = end;
  }
  return out;
}

inline std::u16string Upper(const automation::Locale& locale, std::u16string_view text) {
  return MapCase(text, AsciiUpper, [&](std::u16string_view run) { return locale.ToUpper(run); });
}
inline std::u16string Lower(const automation::Locale& locale, std::u16string_view text) {
  return MapCase(text, AsciiLower, [&](std::u16string_view run) { return locale.ToLower(run); });
}
inline std::u16string Upper(std::u16string_view text) {
  return Upper(*automation::Locale::Current(), text);
}
inline std::u16string Lower(std::u16string_view text) {
  return Lower(*automation::Locale::Current(), text);
}

// A string-search automaton for one needle (Knuth, Morris and Pratt): fed a
// text one character at a time, it tells how long a prefix of the needle the
// text read so far ends with. Each character is read once, so a search stays
// linear however repetitive the text. Holds a view of the needle, which must
// outlive it.
class NeedleMatcher {
 public:
  explicit NeedleMatcher(std::u16string_view needle) : needle_(needle), fail_(needle.size(), 0) {
    for (size_t i = 1, k = 0; i < needle.size(); ++i) fail_[i] = k = Next(k, needle[i]);
  }

  // The matched length after reading `c` with `matched` characters of the
  // needle held, which must be fewer than all of them.
  size_t Next(size_t matched, char16_t c) const {
    while (matched > 0 && c != needle_[matched]) matched = fail_[matched - 1];
    return c == needle_[matched] ? matched + 1 : matched;
  }

 private:
  std::u16string_view needle_;
  // fail_[i]: the longest proper prefix of needle_[0..i] that is also its suffix.
  std::vector<size_t> fail_;
};

// The first occurrence of `needle` in `haystack` at or after `from`, or npos;
// an empty needle is found at `from`. Linear in both lengths, whatever the
// text (a plain search can go quadratic on repetitive input).
inline size_t Find(std::u16string_view haystack, std::u16string_view needle, size_t from = 0) {
  if (from > haystack.size()) return std::u16string_view::npos;
  if (needle.empty()) return from;
  if (needle.size() == 1) return haystack.find(needle[0], from);
  const NeedleMatcher matcher(needle);
  for (size_t i = from, k = 0; i < haystack.size(); ++i) {
    k = matcher.Next(k, haystack[i]);
    if (k == needle.size()) return i + 1 - k;
  }
  return std::u16string_view::npos;
}

// Every occurrence of `from` (not empty) replaced by `to`, scanning from the
// first character and going on after each inserted text, so that an inserted
// text is never searched again.
inline std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from,
                                 std::u16string_view to) {
  std::u16string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at; (at = Find(text, from, start)) != std::u16string_view::npos;
       start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace kestrum::internal
