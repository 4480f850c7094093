// Utils: amounts of money in English words, as written on a cheque.
#include <array>
#include <cstdint>
#include <string>

#include "Common/Utils.h"

namespace kestrum {
namespace {

constexpr std::array<const char16_t*, 20> kUnits = {
    u"",         u"one",     u"two",     u"three",     u"four",     u"five",    u"six",
    u"seven",    u"eight",   u"nine",    u"ten",       u"eleven",   u"twelve",  u"thirteen",
    u"fourteen", u"fifteen", u"sixteen", u"seventeen", u"eighteen", u"nineteen"};
// Entries 0 and 1 are placeholders that keep the index equal to the tens digit; 10 to 19 are
// spelled from kUnits.
constexpr std::array<const char16_t*, 10> kTens = {
    u"", u"", u"twenty", u"thirty", u"forty", u"fifty", u"sixty", u"seventy", u"eighty", u"ninety"};

struct Scale {
  uint64_t size;
  const char16_t* word;
};
// The order must stay largest first, because English divides by each size in turn and passes the
// remainder on. Each word brings its own leading space.
constexpr std::array<Scale, 4> kScales = {{{1000000000000ULL, u" trillion"},
                                           {1000000000ULL, u" billion"},
                                           {1000000ULL, u" million"},
                                           {1000ULL, u" thousand"}}};

// `value` with exactly `digits` digits, leading zeros kept.
std::u16string Digits(uint64_t value, int digits) {
  std::u16string text(static_cast<size_t>(digits), u'0');
  // Fills from the right, so places the value does not reach keep their zero: 5 in two digits
  // becomes "05".
  for (int i = digits - 1; i >= 0; --i, value /= 10)
    text[static_cast<size_t>(i)] = u'0' + value % 10;
  return text;
}

}  // namespace

// Spells 0 to 999, with 0 giving an empty text. For 115 the hundreds step writes "one hundred" and
// leaves 15, which is below 20 and comes straight from kUnits. A larger n would keep its hundreds
// and index past the tables, so callers split the number first.
std::u16string Utils::GroupToWords(int16_t n) {
  std::u16string text;
  const int hundreds = n / 100;
  if (hundreds >= 1 && hundreds <= 9) {
    text = kUnits[static_cast<size_t>(hundreds)];
    text += u" hundred";
    n = static_cast<int16_t>(n % 100);
  }
  if (n == 0) return text;
  if (!text.empty()) text += u' ';
  const int tens = n / 10;
  bool wrote_tens = false;
  if (tens >= 2 && tens <= 9) {
    text += kTens[static_cast<size_t>(tens)];
    wrote_tens = true;
    n = static_cast<int16_t>(n % 10);
  }
  if (n == 0) return text;
  if (wrote_tens) text += u'-';
  text += kUnits[static_cast<size_t>(n)];
  return text;
}

std::u16string Utils::English(Currency n) {
  const int64_t scaled = n.scaled();
  if (scaled == 0) return u"zero";
  std::u16string text = scaled < 0 ? u"negative " : u"";
  // Unsigned magnitudes keep the smallest Currency value exact.
  const uint64_t magnitude =
      scaled < 0 ? ~static_cast<uint64_t>(scaled) + 1 : static_cast<uint64_t>(scaled);
  uint64_t whole = magnitude / Currency::kScale;
  const uint64_t fraction = magnitude % Currency::kScale;
  const bool has_whole = whole >= 1;
  for (const Scale& scale : kScales) {
    if (whole < scale.size) continue;
    // The quotient fits a group: the largest whole amount is 922,337,203,685,477, so the trillions
    // reach 922 at most, and each later quotient stays below 1000 because of the preceding
    // remainder.
    text += GroupToWords(static_cast<int16_t>(whole / scale.size));
    text += scale.word;
    whole %= scale.size;
    // The space is written only if more words follow; otherwise 1000.50 would get two spaces
    // before "and".
    if (whole >= 1) text += u' ';
  }
  if (whole >= 1) text += GroupToWords(static_cast<int16_t>(whole));
  if (fraction == 0) {
    text += u" exactly";
  } else {
    // Amounts below one have no words to join, so 0.05 is written "05/100" without "and".
    if (has_whole) text += u" and ";
    // Whole hundredths are shortened: a fraction of 5600 becomes "56/100", while 3450 needs all
    // four digits and becomes "3450/10000".
    if (fraction % 100 == 0) {
      text += Digits(fraction / 100, 2) + u"/100";
    } else {
      text += Digits(fraction, 4) + u"/10000";
    }
  }
  const size_t begin = text.find_first_not_of(u' ');
  const size_t end = text.find_last_not_of(u' ');
  return begin == std::u16string::npos ? std::u16string() : text.substr(begin, end - begin + 1);
}

}  // namespace kestrum
