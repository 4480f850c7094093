/*
 * Builds a locale object from ICU data and keeps the one in force for the process. The constructor
 * resolves the name, then reads separators, date patterns, day and month names and the currency
 * formatter into fields that the const methods merely read. Dates and times are written here, by
 * walking a pattern split into fields and literals, while amounts go to ICU as decimal text. The
 * current locale sits in a shared slot: a change builds the new object first and then swaps it in.
 */
#include "automation/platform/Locale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "automation/platform/internal/SharedSlot.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {

namespace {

// ICU writes narrow and ordinary no-break spaces into times, amounts and
// grouped numbers; the texts we produce and read use the plain space.
bool IsIcuSpace(char16_t c) { return c == 0x202F || c == 0x00A0; }

// The length is passed along because ICU's buffer need not end in a null.
std::u16string ToU16(const icu::UnicodeString& text) {
  return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

// ICU counts in int32_t, so a longer text is refused before the cast could turn its length into a
// wrong or negative one.
icu::UnicodeString ToIcu(std::u16string_view text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) throw Error(kOverflow);
  return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()));
}

[[noreturn]] void UnknownLocale(std::string_view name) {
  throw Error(kInvalidProcedureCall, u"Locale '" + FromUtf8(name) +
                                         u"' is unknown; expected a name such as en-US or de-DE");
}

// A locale name ICU has data for: its language, and its full name when it
// names a region or script.
icu::Locale ResolveLocale(std::string_view name) {
  std::string tag(name);
  // Both "en_US" and "en-US" are accepted; the language tag parser wants the hyphen.
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  if (tag.empty() || tag.find('\0') != std::string::npos) UnknownLocale(name);
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') UnknownLocale(name);
  // For "de-DE" the entry "de" sets the first flag and "de_DE" the second; for plain "de" one
  // entry sets both. A known language with a region ICU does not list therefore fails. The base
  // name leaves out keywords, so these do not affect the check.
  bool language_known = false, name_known = false;
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) {
    const char* candidate = available[i].getBaseName();
    if (std::string_view(candidate) == locale.getLanguage()) language_known = true;
    if (std::string_view(candidate) == locale.getBaseName()) name_known = true;
  }
  if (!language_known || !name_known) UnknownLocale(name);
  return locale;
}

// One field or literal of a date or time pattern ("dd", "/", "a").
struct PatternItem {
  char16_t field = 0;  // 0 for a literal
  // The number of times the letter is repeated, 2 for "dd"; 0 for a literal.
  int width = 0;
  // The text with its pattern quotes resolved; empty for a field.
  std::u16string literal;
};

// Cuts an ICU pattern into items in order: "M/d/yy" gives M of width 1, "/", d of width 1, "/", y
// of width 2. Neighbouring literal characters share one item, quoted or not, so "h 'o''clock' a"
// gives h, " o'clock " and a.
std::vector<PatternItem> SplitPattern(const icu::UnicodeString& pattern) {
  std::vector<PatternItem> items;
  auto add_literal = [&](char16_t c) {
    if (items.empty() || items.back().field != 0) items.push_back({});
    items.back().literal += c;
  };
  const int32_t n = pattern.length();
  for (int32_t i = 0; i < n;) {
    char16_t c = pattern.charAt(i);
    if (c == u'\'') {
      // Two quotes in a row stand for one quote character and do not open quoted text.
      if (i + 1 < n && pattern.charAt(i + 1) == u'\'') {
        add_literal(u'\'');
        i += 2;
        continue;
      }
      // Inside quotes letters are plain text. A doubled quote is again one character, a single one
      // ends the run, and without a closing quote the run goes to the end of the pattern.
      for (++i; i < n; ++i) {
        if (pattern.charAt(i) == u'\'') {
          if (i + 1 < n && pattern.charAt(i + 1) == u'\'') {
            add_literal(u'\'');
            ++i;
          } else {
            break;
          }
        } else {
          add_literal(pattern.charAt(i));
        }
      }
      ++i;
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      int width = 0;
      // A field ends where the letter changes, so two fields may follow each other with no literal
      // between them.
      while (i < n && pattern.charAt(i) == c) {
        ++width;
        ++i;
      }
      items.push_back({c, width, {}});
    } else {
      add_literal(IsIcuSpace(c) ? u' ' : c);
      ++i;
    }
  }
  return items;
}

// Writes a value of zero or more in decimal, padded with zeros to at least `width`: 7 at width 2
// gives "07". A longer number is never cut, and the loop runs once even for 0, giving "0".
std::u16string Digits(int value, int width) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  while (static_cast<int>(text.size()) < width) text.insert(text.begin(), u'0');
  return text;
}

std::unique_ptr<icu::SimpleDateFormat> MakeFormat(const icu::Locale& locale, bool time) {
  std::unique_ptr<icu::DateFormat> format(
      time ? icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale)
           : icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  // The pattern can be read only from a SimpleDateFormat. A null result from ICU also ends in the
  // error below, as the cast of null is null.
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
  if (simple == nullptr) throw Error(kInvalidProcedureCall, u"Locale has no date pattern");
  // Released only after the cast has succeeded; until then `format` still owns the object and
  // frees it if the error is thrown.
  format.release();
  return std::unique_ptr<icu::SimpleDateFormat>(simple);
}

class IcuLocale final : public Locale {
 public:
  // The order matters: locale_ is resolved first because everything else is read from it, and
  // name_ is set before the Load methods, which put it into their errors. The Load methods append
  // to empty fields, so they are meant to run once.
  explicit IcuLocale(std::string_view name) : locale_(ResolveLocale(name)) {
    UErrorCode status = U_ZERO_ERROR;
    // The name reported is ICU's canonical tag, so a locale asked for as "en_us" calls itself
    // "en-US".
    std::string tag = locale_.toLanguageTag<std::string>(status);
    name_ = U_SUCCESS(status) ? tag : std::string(name);

    status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale_, status);
    if (U_FAILURE(status)) UnknownLocale(name);
    decimal_ =
        FirstUnit(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), u'.');
    thousands_ = FirstUnit(
        symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), u',');
    currency_symbol_ = ToU16(symbols.getConstSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));

    LoadDatePatterns();
    LoadDateSymbols();
    LoadCurrencyFormatter();
  }

  std::string name() const override { return name_; }
  char16_t decimal_separator() const override { return decimal_; }
  char16_t thousands_separator() const override { return thousands_; }
  std::u16string currency_symbol() const override { return currency_symbol_; }
  char16_t date_separator() const override { return date_separator_; }

  std::u16string FormatCurrency(Currency amount) const override {
    // The exact decimal text, so that no amount passes through a Double.
    int64_t scaled = amount.scaled();
    // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose positive
    // value does not fit in an int64_t.
    uint64_t magnitude =
        scaled < 0 ? uint64_t{0} - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    // The sign is written separately because an amount such as -0.5 has a whole part of 0, which
    // would lose it.
    std::string text = scaled < 0 ? "-" : "";
    text += std::to_string(magnitude / Currency::kScale);
    std::string fraction = std::to_string(magnitude % Currency::kScale);
    // Zeros are put in front of the fraction so that its digits keep their places: with a scale of
    // 10000, 120500 splits into 12 and 500 and becomes "12.0500". The padding relies on a fraction
    // of at most four digits.
    text += '.' + std::string(4 - fraction.size(), '0') + fraction;
    return FormatDecimalText(text);
  }

  std::u16string FormatCurrency(double amount) const override {
    // Must come first, since to_chars would write NaN and infinities as words instead of digits.
    if (!std::isfinite(amount)) throw Error(kOverflow);
    char digits[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double; 32
    // characters are enough for that.
    const auto end = std::to_chars(digits, digits + sizeof digits, amount).ptr;
    return FormatDecimalText(std::string(digits, end));
  }

  // `text`, a decimal number ICU reads ("-12.5", "1e+15"), in the currency
  // format.
  std::u16string FormatDecimalText(const std::string& text) const {
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once the status holds a failure, so one check after both steps is
    // enough.
    icu::UnicodeString formatted = currency_format_.formatDecimal(text, status).toString(status);
    if (U_FAILURE(status)) throw Error(kOverflow);
    std::u16string result = ToU16(formatted);
    for (char16_t& c : result) {
      if (IsIcuSpace(c)) c = u' ';
    }
    return result;
  }

  // Fills the split pattern with the date's parts: 7 March 2001 under "M/d/yy" becomes "3/7/2001".
  std::u16string FormatShortDate(Date date) const override {
    DateParts parts = Split(date);
    std::u16string text;
    for (const PatternItem& item : short_date_) {
      switch (item.field) {
        case 0:
          text += item.literal;
          break;
        case u'd':
          text += Digits(parts.day, item.width);
          break;
        case u'M':
        case u'L':
          if (item.width >= 4) {
            // Months count from 1 and the list from 0. LoadDateSymbols makes sure there are 12
            // entries, so the index stays in range.
            text += month_names_[parts.month - 1];
          } else if (item.width == 3) {
            text += month_abbreviations_[parts.month - 1];
          } else {
            text += Digits(parts.month, item.width);
          }
          break;
        case u'y':
          // The pattern's own width is ignored, so that "yy" also gives 2001 and not 01.
          text += Digits(parts.year, 4);
          break;
        default:
          break;  // eras and week days have no place in the short date
      }
    }
    return text;
  }

  std::u16string FormatTime(Date date) const override {
    DateParts parts = Split(date);
    std::u16string text;
    for (const PatternItem& item : time_) {
      switch (item.field) {
        case 0:
          text += item.literal;
          break;
        case u'h':
          // The 12-hour clock without a zero: hour 0 gives 12, 12 stays 12 and 14 gives 2.
          text += Digits(parts.hour % 12 == 0 ? 12 : parts.hour % 12, item.width);
          break;
        case u'K':
          // The 12-hour clock from 0 to 11, so noon gives 0.
          text += Digits(parts.hour % 12, item.width);
          break;
        case u'H':
          text += Digits(parts.hour, item.width);
          break;
        case u'k':
          // The 24-hour clock from 1 to 24, where midnight is 24.
          text += Digits(parts.hour == 0 ? 24 : parts.hour, item.width);
          break;
        case u'm':
          text += Digits(parts.minute, item.width);
          break;
        case u's':
          text += Digits(parts.second, item.width);
          break;
        case u'a':
        case u'b':
        case u'B':
          // ICU's finer day periods (b and B) are reduced to the two halves of the day; noon
          // counts as the second.
          text += parts.hour < 12 ? am_ : pm_;
          break;
        default:
          break;  // time zones: Dates carry none
      }
    }
    return text;
  }

  std::u16string date_order() const override { return date_order_; }
  std::vector<std::u16string> month_names() const override { return month_names_; }
  std::vector<std::u16string> month_abbreviations() const override { return month_abbreviations_; }
  std::vector<std::u16string> day_names() const override { return day_names_; }
  std::vector<std::u16string> day_abbreviations() const override { return day_abbreviations_; }
  std::u16string am_designator() const override { return am_; }
  std::u16string pm_designator() const override { return pm_; }

  // Case mapping follows the locale (Turkish maps "i" to a dotted capital) and may change the
  // length, as "ß" becomes "SS".
  std::u16string ToUpper(std::u16string_view text) const override {
    return ToU16(ToIcu(text).toUpper(locale_));
  }
  std::u16string ToLower(std::u16string_view text) const override {
    return ToU16(ToIcu(text).toLower(locale_));
  }

 private:
  // Separators are single UTF-16 units here, so only the first unit of ICU's text counts. A
  // no-break space, as French uses for grouping, becomes a plain one.
  static char16_t FirstUnit(const icu::UnicodeString& text, char16_t fallback) {
    if (text.isEmpty()) return fallback;
    char16_t c = text.charAt(0);
    return IsIcuSpace(c) ? u' ' : c;
  }

  // Turns the empty result for a date that cannot be split into the overflow error, so the
  // formatters need no check of their own.
  static DateParts Split(Date date) {
    std::optional<DateParts> parts = SplitDate(date);
    if (!parts) throw Error(kOverflow);
    return *parts;
  }

  // Derives field order and separator from the short date pattern: "dd.MM.y" gives "DMY" and '.'.
  void LoadDatePatterns() {
    icu::UnicodeString pattern;
    MakeFormat(locale_, false)->toPattern(pattern);
    short_date_ = SplitPattern(pattern);
    bool between_fields = false;
    for (const PatternItem& item : short_date_) {
      char16_t order = 0;
      if (item.field == u'd') order = u'D';
      if (item.field == u'M' || item.field == u'L') order = u'M';
      if (item.field == u'y') order = u'Y';
      // Each letter is added once, at its first appearance, so a repeated field does not change
      // the order.
      if (order != 0 && date_order_.find(order) == std::u16string::npos) date_order_ += order;
      if (item.field != 0) between_fields = true;
      // Only a literal after the first field can supply the separator, and the first one with a
      // character other than a space does: ". " gives '.'.
      if (item.field == 0 && between_fields && date_separator_ == 0) {
        for (char16_t c : item.literal) {
          if (c != u' ') {
            date_separator_ = c;
            break;
          }
        }
      }
    }
    // Without all three of day, month and year the order found is dropped as a whole, not
    // completed.
    if (date_order_.size() != 3) date_order_ = u"MDY";
    if (date_separator_ == 0) date_separator_ = u'/';

    MakeFormat(locale_, true)->toPattern(pattern);
    time_ = SplitPattern(pattern);
  }

  void LoadDateSymbols() {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale_, status);
    if (U_FAILURE(status)) UnknownLocale(name_);
    int32_t count = 0;
    // The names belong to `symbols`, so they are copied out. Some ICU calendars have a thirteenth
    // month, which the limit of 12 leaves out.
    const icu::UnicodeString* names = symbols.getMonths(count);
    for (int32_t i = 0; i < count && i < 12; ++i) month_names_.push_back(ToU16(names[i]));
    names = symbols.getShortMonths(count);
    for (int32_t i = 0; i < count && i < 12; ++i) month_abbreviations_.push_back(ToU16(names[i]));
    // Should ICU supply fewer names, empty ones fill the list, so that indexing by month stays
    // valid.
    month_names_.resize(12);
    month_abbreviations_.resize(12);
    // ICU numbers the days from 1 (Sunday); entry 0 is empty.
    names = symbols.getWeekdays(count);
    for (int32_t i = 1; i < count && i <= 7; ++i) day_names_.push_back(ToU16(names[i]));
    names = symbols.getShortWeekdays(count);
    for (int32_t i = 1; i < count && i <= 7; ++i) day_abbreviations_.push_back(ToU16(names[i]));
    day_names_.resize(7);
    day_abbreviations_.resize(7);
    names = symbols.getAmPmStrings(count);
    am_ = count > 0 ? ToU16(names[0]) : u"AM";
    pm_ = count > 1 ? ToU16(names[1]) : u"PM";
  }

  void LoadCurrencyFormatter() {
    UErrorCode status = U_ZERO_ERROR;
    // Three letters of the currency code and the ending null.
    char16_t code[4] = {};
    ucurr_forLocale(locale_.getName(), code, 4, &status);
    if (U_FAILURE(status) || code[0] == 0) {
      // The failure must be cleared, or the CurrencyUnit constructor below would fail as well. XXX
      // is the ISO code for "no currency".
      status = U_ZERO_ERROR;
      code[0] = u'X', code[1] = u'X', code[2] = u'X';
    }
    icu::CurrencyUnit unit(code, status);
    if (U_FAILURE(status)) UnknownLocale(name_);
    // United States English writes negative amounts in parentheses; an amount
    // that rounds to zero carries no sign anywhere.
    bool parentheses = std::string_view(locale_.getLanguage()) == "en" &&
                       std::string_view(locale_.getCountry()) == "US";
    // ICU takes the number of decimals from the currency. With halves going to the even digit,
    // 0.125 dollars gives 0.12 and 0.135 gives 0.14.
    currency_format_ = icu::number::NumberFormatter::withLocale(locale_)
                           .unit(unit)
                           .roundingMode(UNUM_ROUND_HALFEVEN)
                           .sign(parentheses ? UNUM_SIGN_ACCOUNTING_NEGATIVE : UNUM_SIGN_NEGATIVE);
  }

  icu::Locale locale_;
  std::string name_;
  char16_t decimal_ = u'.';
  char16_t thousands_ = u',';
  // 0 means that none has been found yet; LoadDatePatterns replaces it with '/' if the pattern has
  // none.
  char16_t date_separator_ = 0;
  std::u16string currency_symbol_;
  std::vector<PatternItem> short_date_;
  std::vector<PatternItem> time_;
  std::u16string date_order_;
  std::vector<std::u16string> month_names_;
  std::vector<std::u16string> month_abbreviations_;
  std::vector<std::u16string> day_names_;
  std::vector<std::u16string> day_abbreviations_;
  std::u16string am_, pm_;
  icu::number::LocalizedNumberFormatter currency_format_;
};

internal::SharedSlot<const Locale>& CurrentSlot() {
  // Built on the first call, which C++ guarantees happens once even when threads race, and so not
  // dependent on the order in which globals are initialised.
  static internal::SharedSlot<const Locale> current(Locale::Make("en-US"));
  return current;
}

}  // namespace

// The caller shares ownership, so its locale stays valid even if another is installed meanwhile.
std::shared_ptr<const Locale> Locale::Current() { return CurrentSlot().Load(); }

// Make runs before Store, so an unknown name raises its error and leaves the current locale in
// force.
void Locale::SetCurrent(std::string_view name) { CurrentSlot().Store(Make(name)); }

std::shared_ptr<const Locale> Locale::Make(std::string_view name) {
  return std::make_shared<const IcuLocale>(name);
}

}  // namespace automation
