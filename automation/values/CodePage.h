// The common single-byte Western code page (CP1252) next to UTF-8:
// reading text files whose bytes may be either, and the single-byte code of a
// character for helpers that work on character codes. Pure functions; safe
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// Decodes `bytes` as UTF-8; each byte that does not belong to a valid UTF-8
// sequence (stray continuation bytes, truncated or overlong sequences,
// surrogates) is read as its CP1252 character instead. Nothing is lost:
// the five bytes that code page leaves undefined map to U+0081, U+008D, ….
std::u16string DecodeUtf8OrWestern(std::string_view bytes);

// The CP1252 code of `c`: ASCII and Latin-1 as themselves, the 27
// characters of the 0x80..0x9F row to their codes, anything else to '?' (63).
uint8_t WesternCode(char16_t c);

}  // namespace automation
