// Locale is the process-wide set of regional conventions: separators, the
// currency format, the short date and time forms, month names and case
// mapping. United States English ("en-US") is the default; a host selects
// another by name. Locale data, case mapping and currency formatting come
// from ICU; the automation rules that use them live in Convert.h.
//
// Current() may be called from any thread; SetCurrent() swaps the locale
// atomically, and a Locale object is immutable once built.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/values/Currency.h"
#include "automation/values/Date.h"

namespace automation {

class Locale {
 public:
  // The locale in force; en-US until SetCurrent() is called.
  static std::shared_ptr<const Locale> Current();
  // Selects a locale by its name ("en-US", "en-GB", "de-DE", "fr-FR", …);
  // raises Error(kInvalidProcedureCall) for a name ICU does not know.
  static void SetCurrent(std::string_view name);
  // Builds a locale without installing it.
  static std::shared_ptr<const Locale> Make(std::string_view name);

  virtual ~Locale() = default;

  virtual std::string name() const = 0;  // "en-US"
  virtual char16_t decimal_separator() const = 0;
  virtual char16_t thousands_separator() const = 0;
  virtual std::u16string currency_symbol() const = 0;  // "$", "£", "€"
  // The separator of the short date's numeric fields: '/', '.', '-'.
  virtual char16_t date_separator() const = 0;

  // "$12.50", "$1,234.00", "($5.00)" under en-US: United States English
  // shows negative amounts in parentheses, all other locales with the minus
  // sign of their standard pattern ("-£5.00", "-5,00 €"). Rounds to the
  // currency's digits, halves to even; an amount that rounds to zero has no
  // sign.
  virtual std::u16string FormatCurrency(Currency amount) const = 0;
  // The same for an amount held as a Double, which may lie beyond Currency:
  // its shortest decimal form, formatted as above. Raises Error(kOverflow)
  // for NaN and infinities.
  virtual std::u16string FormatCurrency(double amount) const = 0;
  // The short date ("3/7/2001" under en-US, "07.03.2001" under de-DE), always
  // with a four-digit year, and the time ("2:05:09 PM", "14:05:09") of a
  // Date, to the nearest second. Both raise Error(kOverflow) for a value
  // outside the Date range.
  virtual std::u16string FormatShortDate(Date date) const = 0;
  virtual std::u16string FormatTime(Date date) const = 0;

  // The order of day, month and year in the short date: 'M', 'D', 'Y'.
  virtual std::u16string date_order() const = 0;
  virtual std::vector<std::u16string> month_names() const = 0;          // 12 entries
  virtual std::vector<std::u16string> month_abbreviations() const = 0;  // 12 entries
  // Names of the days of the week, Sunday first.
  virtual std::vector<std::u16string> day_names() const = 0;          // 7 entries
  virtual std::vector<std::u16string> day_abbreviations() const = 0;  // 7 entries
  virtual std::u16string am_designator() const = 0;
  virtual std::u16string pm_designator() const = 0;

  virtual std::u16string ToUpper(std::u16string_view text) const = 0;
  virtual std::u16string ToLower(std::u16string_view text) const = 0;
};

}  // namespace automation
