// Utils: Roman numerals, written with the subtractive forms and read back.
#include <array>
#include <cstdint>

#include "Common/Utils.h"
#include "Common/internal/Text.h"

namespace kestrum {
namespace {

struct DigitRow {
  char16_t one, five, ten;
};
constexpr std::array<DigitRow, 3> kRows = {
    {{u'C', u'D', u'M'}, {u'X', u'L', u'C'}, {u'I', u'V', u'X'}}};

int32_t SymbolValue(char16_t c) {
  switch (c) {
    case u'M':
      return 1000;
    case u'D':
      return 500;
    case u'C':
      return 100;
    case u'L':
      return 50;
    case u'X':
      return 10;
    case u'V':
      return 5;
    case u'I':
      return 1;
    default:
      return 0;
  }
}

}  // namespace

std::u16string Utils::RomanFromNumeric(int32_t Value) {
  std::u16string text;
  if (Value <= 0) return text;
  text.assign(static_cast<size_t>(Value / 1000), u'M');
  int32_t rest = Value % 1000;
  for (int32_t place = 100, row = 0; place >= 1; place /= 10, ++row) {
    const int32_t d = rest / place;
    rest %= place;
    const DigitRow& r = kRows[static_cast<size_t>(row)];
    if (d == 9) {
      text += r.one;
      text += r.ten;
    } else if (d >= 5) {
      text += r.five;
      text.append(static_cast<size_t>(d - 5), r.one);
    } else if (d == 4) {
      text += r.one;
      text += r.five;
    } else {
      text.append(static_cast<size_t>(d), r.one);
    }
  }
  return text;
}

int32_t Utils::RomanToNumeric(const std::u16string& Roman) {
  // Past the 16-bit position limit the numeral is refused like any other
  // unusable input; the sum of a numeral within it always fits a Long.
  if (Roman.size() > internal::kMaxPosition) return 0;
  int32_t sum = 0;
  for (size_t i = 0; i < Roman.size(); ++i) {
    const int32_t value = SymbolValue(Roman[i]);
    if (value == 0) return 0;
    const int32_t next = i + 1 < Roman.size() ? SymbolValue(Roman[i + 1]) : 0;
    sum += next > value ? -value : value;
  }
  return sum;
}

}  // namespace kestrum
