#include "automation/values/Unicode.h"

#include <cstdint>
#include <cstring>

namespace automation {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one well-formed UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF). Returns its length, or 0 when the bytes
// there do not start one; then the maximal ill-formed prefix is `bad_length`.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& c, size_t& bad_length) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  bad_length = 1;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  uint8_t min_second = 0x80, max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) min_second = 0xA0;  // no overlong forms
    if (lead == 0xED) max_second = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    const uint8_t b = byte(i + k);
    const uint8_t lo = k == 1 ? min_second : 0x80;
    const uint8_t hi = k == 1 ? max_second : 0xBF;
    if (b < lo || b > hi) return 0;
    value = (value << 6) | (b & 0x3F);
    bad_length = k + 1;
  }
  c = value;
  return length;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  // SQL texts and names are mostly ASCII: copied as they are up to the first
  // other unit.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
  const std::u16string_view head = text.substr(0, ascii);
  std::string out(head.begin(), head.end());
  if (ascii == text.size()) return out;
  out.reserve(text.size());
  for (size_t i = ascii; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                         (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, c);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  // A UTF-8 text never needs more UTF-16 units than it has bytes, so the
  // result is written in place and trimmed once; database rows are mostly
  // ASCII, which takes the short path.
  size_t ascii = 0;
  for (uint64_t word; ascii + 8 <= text.size(); ascii += 8) {  // eight bytes at a time
    std::memcpy(&word, text.data() + ascii, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (ascii < text.size() && static_cast<uint8_t>(text[ascii]) < 0x80) ++ascii;
  if (ascii == text.size()) return std::u16string(text.begin(), text.end());
  std::u16string out(text.size(), u'\0');
  for (size_t k = 0; k < ascii; ++k) out[k] = static_cast<char16_t>(text[k]);
  size_t n = ascii;
  size_t i = ascii;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      out[n++] = lead;
      ++i;
      continue;
    }
    char32_t c = 0;
    size_t bad_length = 1;
    const size_t length = DecodeUtf8(text, i, c, bad_length);
    if (length == 0) {
      // One replacement per maximal ill-formed prefix, the usual practice.
      out[n++] = static_cast<char16_t>(kReplacement);
      i += bad_length;
    } else if (c < 0x10000) {
      out[n++] = static_cast<char16_t>(c);
      i += length;
    } else {
      c -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 | (c >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      i += length;
    }
  }
  out.resize(n);
  return out;
}

}  // namespace automation
