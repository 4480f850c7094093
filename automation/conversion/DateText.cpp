// Date text: the reading of a text as a date, a time or both under the
// current locale, and the date test built on it.
//
// Forms read (blanks around the text ignored, month names and AM/PM in any
// case):
//   numeric dates in the locale's order with "/", "-" or "." ("3/7/2001",
//     "07.03.2001"); a first field of three or four digits is a year and
//     reads year-month-day whatever the locale ("2001-03-07", "2001/3/7");
//   day and month alone with "/" or the locale's separator ("3/7"), in the
//     year of the platform clock;
//   the locale's month names and abbreviations (with or without the
//     abbreviation's dot, or any unambiguous start of at least three letters)
//     before or after the day: "March 7, 2001", "Mar 7 2001", "7 March 2001",
//     "7-Mar-01", "7. März 2001", "March 7" (clock year), "March 2001" (the
//     first of the month);
//   any of these after the locale's day of the week and a comma, dot or blank
//     ("Wednesday, March 7, 2001"), the day not checked against the date;
//   times "14:05:09", "14:05", "2:05 PM", "2:05:09PM", "2 PM" (the locale's
//     AM/PM designators or AM/PM), alone or after a date and a blank or "T".
// Years of one or two digits read 00-29 as 2000-2029 and 30-99 as 1930-1999.
// Fields must form a real calendar date and time; a number alone is not a
// date. A time alone falls on 30 December 1899.

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "automation/conversion/Convert.h"
#include "automation/conversion/internal/TextScan.h"
#include "automation/platform/Locale.h"
#include "automation/platform/Platform.h"

namespace automation {

namespace {

using internal::IsBlank;
using internal::IsDigit;

// No date or time form has more tokens than this; longer texts are refused
// without reading further.
constexpr size_t kMaxTokens = 24;
constexpr int kMaxDigits = 4;

struct Token {
  enum Kind { kNumber, kWord, kSeparator, kBlank } kind = kBlank;
  int value = 0;           // kNumber
  int digits = 0;          // kNumber
  char16_t separator = 0;  // kSeparator
  std::u16string word;     // kWord
  // What a word stands for.
  int month = 0;     // 1..12
  int meridiem = 0;  // 1 AM, 2 PM
  bool is_t = false;
  bool weekday = false;
};

bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'-' || c == u'.' || c == u',' || c == u':';
}

// Folded case, every blank a plain space.
std::u16string Fold(std::u16string_view text) {
  icu::UnicodeString folded(text.data(), static_cast<int32_t>(text.size()));
  folded.foldCase();
  std::u16string result(folded.getBuffer(), static_cast<size_t>(folded.length()));
  for (char16_t& c : result) {
    if (IsBlank(c)) c = u' ';
  }
  return result;
}

std::u16string WithoutTrailingDots(std::u16string text) {
  while (!text.empty() && text.back() == u'.') text.pop_back();
  return text;
}

// The locale's words in folded case, built once per locale and thread.
struct FoldedWords {
  std::shared_ptr<const Locale> owner;
  std::vector<std::u16string> names, abbreviations;
  std::vector<std::u16string> days, day_abbreviations;
  std::u16string am, pm;
  // AM and PM when they hold more than letters ("a. m."), else empty; the
  // tokenizer reads these whole.
  std::vector<std::u16string> dotted;
};

const FoldedWords& WordsOf(const std::shared_ptr<const Locale>& locale) {
  thread_local FoldedWords words;
  if (words.owner != locale) {
    words = FoldedWords{};
    words.owner = locale;
    words.am = Fold(locale->am_designator());
    words.pm = Fold(locale->pm_designator());
    for (const std::u16string& name : locale->month_names()) words.names.push_back(Fold(name));
    for (const std::u16string& name : locale->month_abbreviations()) {
      words.abbreviations.push_back(Fold(WithoutTrailingDots(name)));
    }
    for (const std::u16string& name : locale->day_names()) words.days.push_back(Fold(name));
    for (const std::u16string& name : locale->day_abbreviations()) {
      words.day_abbreviations.push_back(Fold(WithoutTrailingDots(name)));
    }
    for (const std::u16string* designator : {&words.am, &words.pm}) {
      bool letters_only = true;
      for (char16_t c : *designator) letters_only = letters_only && u_isalpha(c);
      words.dotted.push_back(letters_only ? std::u16string() : *designator);
    }
  }
  return words;
}

// 1 or 2 when a designator such as "p. m." starts at `i` (and moves past it).
int DottedDesignatorAt(std::u16string_view text, size_t& i, const FoldedWords& words) {
  for (size_t k = 0; k < words.dotted.size(); ++k) {
    const std::u16string& designator = words.dotted[k];
    if (designator.empty() || text.size() - i < designator.size()) continue;
    if (Fold(text.substr(i, designator.size())) == designator) {
      i += designator.size();
      return static_cast<int>(k) + 1;
    }
  }
  return 0;
}

bool Tokenize(std::u16string_view text, const FoldedWords& words, std::vector<Token>& tokens) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (tokens.size() >= kMaxTokens) return false;
    char16_t c = text[i];
    Token token;
    if (int meridiem = DottedDesignatorAt(text, i, words)) {
      token.kind = Token::kWord;
      token.meridiem = meridiem;
    } else if (IsBlank(c)) {
      while (i < n && IsBlank(text[i])) ++i;
    } else if (IsDigit(c)) {
      token.kind = Token::kNumber;
      while (i < n && IsDigit(text[i])) {
        if (++token.digits > kMaxDigits) return false;
        token.value = token.value * 10 + (text[i++] - u'0');
      }
    } else if (IsSeparator(c)) {
      token.kind = Token::kSeparator;
      token.separator = c;
      ++i;
    } else if (!U16_IS_SURROGATE(c) && u_isalpha(c)) {
      token.kind = Token::kWord;
      while (i < n && !U16_IS_SURROGATE(text[i]) && u_isalpha(text[i])) {
        if (token.word.size() >= 32) return false;
        token.word += text[i++];
      }
    } else {
      return false;
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

// 1-based position of `word` in `list`, 0 when absent.
int PositionIn(const std::vector<std::u16string>& list, const std::u16string& word) {
  for (size_t k = 0; k < list.size(); ++k) {
    if (!list[k].empty() && list[k] == word) return static_cast<int>(k) + 1;
  }
  return 0;
}

// Gives each word its meaning; false for a word that is none of month, day of
// the week, AM/PM or the "T" between an ISO date and time. Whole names come
// before starts of names, so that a day's abbreviation ("mar." for mardi) is
// not taken for the start of a month ("mars").
bool ClassifyWords(std::vector<Token>& tokens, const FoldedWords& words) {
  for (Token& token : tokens) {
    if (token.kind != Token::kWord || token.meridiem != 0) continue;
    if (token.word == u"T" || token.word == u"t") {
      token.is_t = true;
      continue;
    }
    std::u16string word = Fold(token.word);
    if (word == words.am || word == u"am") {
      token.meridiem = 1;
    } else if (word == words.pm || word == u"pm") {
      token.meridiem = 2;
    } else if (int m = PositionIn(words.names, word)) {
      token.month = m;
    } else if (int a = PositionIn(words.abbreviations, word)) {
      token.month = a;
    } else if (PositionIn(words.days, word) || PositionIn(words.day_abbreviations, word)) {
      token.weekday = true;
    } else {
      int matches = 0;
      for (size_t k = 0; k < words.names.size() && word.size() >= 3; ++k) {
        if (words.names[k].compare(0, word.size(), word) == 0) {
          token.month = static_cast<int>(k) + 1;
          ++matches;
        }
      }
      if (matches != 1) return false;
    }
  }
  return true;
}

int ExpandYear(const Token& token) {
  if (token.digits <= 2) return token.value < 30 ? 2000 + token.value : 1900 + token.value;
  return token.value;
}

struct Fields {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

int ClockYear() {
  std::optional<DateParts> now = SplitDate(Now());
  return now ? now->year : 1899;
}

// The part from the first number of a time to the end of the text.
bool ReadTime(const std::vector<Token>& tokens, size_t i, Fields& fields) {
  const size_t n = tokens.size();
  int parts[3] = {0, 0, 0};
  int count = 0;
  while (true) {
    if (i >= n || tokens[i].kind != Token::kNumber || tokens[i].digits > 2) return false;
    parts[count++] = tokens[i++].value;
    if (count == 3 || i >= n || tokens[i].kind != Token::kSeparator ||
        tokens[i].separator != u':') {
      break;
    }
    ++i;
  }
  int meridiem = 0;
  if (i < n && tokens[i].kind == Token::kBlank) ++i;
  if (i < n && tokens[i].meridiem != 0) meridiem = tokens[i++].meridiem;
  if (i != n) return false;
  if (count == 1 && meridiem == 0) return false;  // a number alone
  int hour = parts[0];
  if (meridiem != 0) {
    if (hour > 12) return false;
    if (hour == 12) hour = 0;
    if (meridiem == 2) hour += 12;
  }
  fields.hour = hour;
  fields.minute = parts[1];
  fields.second = parts[2];
  return true;
}

bool IsMonthSeparator(const std::u16string& separator) {
  if (separator.empty()) return false;
  for (char16_t c : separator) {
    if (c != u' ' && c != u',' && c != u'.' && c != u'-' && c != u'/') return false;
  }
  return true;
}

bool ReadDate(const std::vector<Token>& tokens, size_t end, const Locale& locale, Fields& fields) {
  std::vector<const Token*> elements;
  std::vector<std::u16string> separators;  // separators[k] precedes elements[k + 1]
  std::u16string pending;
  size_t i = 0;
  // A leading day of the week ("Wednesday, March 7, 2001") is read past, not
  // checked against the date.
  if (end > 0 && tokens[0].weekday) {
    auto joins = [](const Token& t) {
      return t.kind == Token::kBlank ||
             (t.kind == Token::kSeparator && (t.separator == u',' || t.separator == u'.'));
    };
    for (i = 1; i < end && joins(tokens[i]); ++i) {
    }
    if (i == 1) return false;
  }
  for (; i < end; ++i) {
    const Token& token = tokens[i];
    if (token.kind == Token::kBlank || token.kind == Token::kSeparator) {
      if (elements.empty()) return false;
      pending += token.kind == Token::kBlank ? u' ' : token.separator;
      continue;
    }
    if (token.kind == Token::kWord && token.month == 0) return false;  // AM/PM, T, day
    if (!elements.empty()) {
      separators.push_back(pending);
      pending.clear();
    }
    elements.push_back(&token);
  }
  if (!pending.empty() || elements.size() < 2 || elements.size() > 3) return false;

  int months = 0;
  for (const Token* e : elements) months += e->month != 0;
  if (months > 1) return false;

  auto day_or_month = [](const Token* t) { return t->kind == Token::kNumber && t->digits <= 2; };
  auto year = [](const Token* t) { return t->kind == Token::kNumber; };
  auto long_number = [](const Token* t) { return t->kind == Token::kNumber && t->digits >= 3; };

  if (months == 0) {
    const char16_t sep = separators[0].size() == 1 ? separators[0][0] : 0;
    for (const std::u16string& s : separators) {
      if (s.size() != 1 || s[0] != sep) return false;
    }
    if (elements.size() == 3) {
      if (sep != u'/' && sep != u'-' && sep != u'.') return false;
      const Token *y, *m, *d;
      if (long_number(elements[0])) {
        y = elements[0], m = elements[1], d = elements[2];
      } else {
        const std::u16string order = locale.date_order();
        const Token *ty = nullptr, *tm = nullptr, *td = nullptr;
        for (size_t k = 0; k < 3 && k < order.size(); ++k) {
          if (order[k] == u'Y') ty = elements[k];
          if (order[k] == u'M') tm = elements[k];
          if (order[k] == u'D') td = elements[k];
        }
        if (!ty || !tm || !td) return false;
        y = ty, m = tm, d = td;
      }
      if (!day_or_month(m) || !day_or_month(d) || !year(y)) return false;
      fields.year = ExpandYear(*y), fields.month = m->value, fields.day = d->value;
      return true;
    }
    if (sep != u'/' && sep != locale.date_separator()) return false;
    if (!day_or_month(elements[0]) || !day_or_month(elements[1])) return false;
    bool month_first = locale.date_order().find(u'M') < locale.date_order().find(u'D');
    fields.month = elements[month_first ? 0 : 1]->value;
    fields.day = elements[month_first ? 1 : 0]->value;
    fields.year = ClockYear();
    return true;
  }

  for (const std::u16string& s : separators) {
    if (!IsMonthSeparator(s)) return false;
  }
  const Token* a = elements[0];
  const Token* b = elements[1];
  if (elements.size() == 3) {
    const Token* c = elements[2];
    if (a->month && day_or_month(b) && year(c)) {  // March 7, 2001
      fields.month = a->month, fields.day = b->value, fields.year = ExpandYear(*c);
    } else if (b->month && long_number(a) && day_or_month(c)) {  // 2001-Mar-07
      fields.year = a->value, fields.month = b->month, fields.day = c->value;
    } else if (b->month && day_or_month(a) && year(c)) {  // 7 March 2001
      fields.day = a->value, fields.month = b->month, fields.year = ExpandYear(*c);
    } else {
      return false;
    }
    return true;
  }
  const Token* month = a->month ? a : b;
  const Token* number = a->month ? b : a;
  if (number->kind != Token::kNumber) return false;
  fields.month = month->month;
  if (long_number(number)) {  // March 2001
    fields.year = number->value, fields.day = 1;
  } else {  // March 7, 7 March
    fields.day = number->value, fields.year = ClockYear();
  }
  return true;
}

}  // namespace

std::optional<Date> ParseDate(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  if (text.empty()) return std::nullopt;

  std::shared_ptr<const Locale> locale = Locale::Current();
  std::vector<Token> tokens;
  tokens.reserve(kMaxTokens);
  const FoldedWords& words = WordsOf(locale);
  if (!Tokenize(text, words, tokens) || !ClassifyWords(tokens, words)) return std::nullopt;

  // The time begins at the number before the first ":" or AM/PM.
  size_t time_start = tokens.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::kSeparator && t.separator == u':') {
      if (i == 0 || tokens[i - 1].kind != Token::kNumber) return std::nullopt;
      time_start = i - 1;
      break;
    }
    if (t.meridiem != 0) {
      size_t j = i;
      if (j > 0 && tokens[j - 1].kind == Token::kBlank) --j;
      if (j == 0 || tokens[j - 1].kind != Token::kNumber) return std::nullopt;
      time_start = j - 1;
      break;
    }
  }

  Fields fields;
  size_t date_end = time_start;
  if (time_start < tokens.size()) {
    if (!ReadTime(tokens, time_start, fields)) return std::nullopt;
    if (time_start > 0) {
      const Token& joint = tokens[time_start - 1];
      if (joint.kind != Token::kBlank && !joint.is_t) return std::nullopt;
      date_end = time_start - 1;
      if (date_end == 0) return std::nullopt;
    }
  }
  if (date_end > 0 && !ReadDate(tokens, date_end, *locale, fields)) return std::nullopt;

  DateParts parts;
  parts.year = fields.year, parts.month = fields.month, parts.day = fields.day;
  parts.hour = fields.hour, parts.minute = fields.minute, parts.second = fields.second;
  return MakeDate(parts);
}

bool IsDate(const Variant& v) {
  switch (v.type()) {
    case VarType::Date:
      return true;
    case VarType::String:
      return ParseDate(*v.get_if<std::u16string>()).has_value();
    default:
      return false;
  }
}

}  // namespace automation
