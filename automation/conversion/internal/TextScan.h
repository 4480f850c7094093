// Character classes shared by the readers of numeric and date text
// (NumericText.cpp, DateText.cpp). Pure functions; safe from any thread.
#pragma once

namespace automation::internal {

// The blanks that may surround a number or a date: space, tab, line breaks
// and the no-break spaces ICU puts into formatted text.
constexpr bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
         c == 0x00A0 || c == 0x202F;
}

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace automation::internal
