// Utils: the phonetic key of a word, so that names that sound alike compare
// equal ("Robert" and "Rupert" both give "R163").
#include <algorithm>
#include <array>
#include <cstdint>

#include "Common/Utils.h"
#include "Common/internal/Text.h"
#include "automation/conversion/Convert.h"

namespace kestrum {
namespace {

// Digit class of each letter A..Z; '0' letters are dropped.
constexpr std::array<char16_t, 26> kClass = {u'0', u'1', u'2', u'3', u'0', u'1', u'2', u'0', u'0',
                                             u'2', u'2', u'4', u'5', u'5', u'0', u'1', u'2', u'6',
                                             u'2', u'3', u'0', u'1', u'0', u'2', u'0', u'2'};

}  // namespace

std::u16string Utils::SoundsLike(const std::u16string& pWord, uint8_t& pAccuracy) {
  const size_t length = std::clamp<size_t>(pAccuracy, 4, 10);
  pAccuracy = static_cast<uint8_t>(length - 1);
  internal::CheckPosition(pWord.size());
  // An empty word has no first character to lead the key: its key is empty.
  if (pWord.empty()) return {};

  std::u16string digits;
  for (char16_t c : pWord) {
    c = internal::AsciiUpper(c);
    if (c < u'A' || c > u'Z') continue;
    const char16_t d = kClass[c - u'A'];
    if (d != u'0' && (digits.empty() || digits.back() != d)) digits.push_back(d);
  }
  const size_t first = (pWord.size() > 1 && pWord[0] >= 0xD800 && pWord[0] <= 0xDBFF) ? 2 : 1;
  const std::u16string lead = internal::Upper(std::u16string_view(pWord).substr(0, first));
  const char16_t lead_letter = internal::AsciiUpper(pWord[0]);
  if (lead_letter >= u'A' && lead_letter <= u'Z' && kClass[lead_letter - u'A'] != u'0' &&
      !digits.empty()) {
    digits.erase(0, 1);
  }
  digits.resize(length - 1, u'0');
  return lead + digits;
}

}  // namespace kestrum
