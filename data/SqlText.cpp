/*
 * Builds SQL text from typed values without any locale-aware formatting. PlainDecimal fills a
 * fixed buffer from the right, and SqlCurrency calls it once for the whole units and once for the
 * padded fraction. SqlDateTime puts quotes around the ISO text it gets from IsoDateText.
 */
#include "data/SqlText.h"

#include "automation/values/Unicode.h"
#include "data/internal/Values.h"

namespace data {

std::u16string DoubleApostrophes(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'\'') out.push_back(c);
  }
  return out;
}

std::u16string PlainDecimal(int64_t value) {
  // Digits from the magnitude as unsigned, so that the least value has one.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The longest result, the least int64_t, takes 19 digits and a sign, so 21 places suffice.
  char16_t digits[21];
  size_t at = sizeof digits / sizeof digits[0];
  do {
    digits[--at] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = u'-';
  return std::u16string(digits + at, digits + sizeof digits / sizeof digits[0]);
}

std::u16string SqlCurrency(automation::Currency amount) {
  const int64_t scaled = amount.scaled();
  const int64_t whole = scaled / automation::Currency::kScale;
  int64_t fraction = scaled % automation::Currency::kScale;
  // A minus sign of its own when the whole units (0) cannot carry it.
  std::u16string text = scaled < 0 && whole == 0 ? u"-" : u"";
  text += PlainDecimal(whole);
  if (fraction == 0) return text;
  if (fraction < 0) fraction = -fraction;
  // Adding the scale keeps leading zeros: 10001 leaves fraction 1, which becomes 10001 again and,
  // without its first digit, 0001. Zero has already returned, so trimming stops at a nonzero
  // digit.
  std::u16string digits = PlainDecimal(fraction + automation::Currency::kScale).substr(1);
  while (digits.back() == u'0') digits.pop_back();
  return text + u"." + digits;
}

std::u16string SqlDateTime(automation::Date date) {
  return u'\'' + automation::FromUtf8(internal::IsoDateText(date)) + u'\'';
}

}  // namespace data
