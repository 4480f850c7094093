/*
 * Converts Variants to typed values, formats them as text and compares them. The To functions
 * start with Unwrap, which follows references and replaces an object by its default value. Several
 * targets read texts with a parser of their own; other values become a Number, which keeps its
 * exact kind until the target's rounding and range rules apply. Failures are thrown as Error,
 * while comparing with Null gives Comparison::Null. Formatting and case-blind comparison use the
 * current Locale, and objects convert only once SetDefaultValueReader has installed a reader.
 */
#include "automation/conversion/Convert.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "automation/conversion/internal/DefaultValue.h"
#include "automation/conversion/internal/TextScan.h"
#include "automation/platform/Locale.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {

namespace {

// Dates outside 1 January 100 .. 31 December 9999 do not exist.
constexpr double kMinDateDays = -657435.0;  // exclusive
// Day 0 is 30 December 1899, which makes 2958465 the last valid day. The limit lies one day later
// so that every time on that day passes: 2958465.75 is accepted, 2958466 is not.
constexpr double kMaxDateDays = 2958466.0;  // exclusive

// A numeric value as one of its kinds, so that integers, Currency and
// Decimal keep every digit until the target type is known.
struct Number {
  // Tells which one of the fields below holds the value; the others keep their zero defaults.
  enum class Kind { Integer, Currency, Decimal, Double } kind;
  int64_t integer = 0;
  Currency currency;
  Decimal decimal;
  double real = 0.0;

  // An Integer beyond 2^53 can lose its last digits here: 9007199254740993 becomes
  // 9007199254740992. Callers that must stay exact switch on kind instead.
  double AsDouble() const {
    switch (kind) {
      case Kind::Integer:
        return static_cast<double>(integer);
      case Kind::Currency:
        return currency.ToDouble();
      case Kind::Decimal:
        return decimal.ToDouble();
      default:
        return real;
    }
  }
  // Only for the exact kinds.
  Decimal AsDecimal() const {
    switch (kind) {
      case Kind::Integer:
        return Decimal::FromInteger(integer);
      case Kind::Currency:
        return Decimal::FromCurrency(currency);
      default:
        return decimal;
    }
  }
};

// The braces fill the fields by position, so these four helpers depend on the order in which
// Number declares them.
Number IntegerNumber(int64_t value) { return Number{Number::Kind::Integer, value, {}, {}, 0.0}; }
Number CurrencyNumber(Currency value) { return Number{Number::Kind::Currency, 0, value, {}, 0.0}; }
Number DecimalNumber(Decimal value) { return Number{Number::Kind::Decimal, 0, {}, value, 0.0}; }
Number DoubleNumber(double value) { return Number{Number::Kind::Double, 0, {}, {}, value}; }

// While this is null, Unwrap reports every object as a type mismatch. It is a plain pointer read
// without a lock, so it has to be set before other threads start converting.
internal::DefaultValueReader default_value_reader = nullptr;

// The value an object argument stands for: its default member (a field's
// Value, for example) when that needs no arguments, else a type mismatch. A
// default value that is an object again is not followed, so a cycle cannot
// recurse.
const Variant& Unwrap(const Variant& v, Variant& holder) {
  // The returned reference may point into `holder`, so the caller must keep holder alive as long
  // as it uses the result. A value that is not an object comes back uncopied and leaves holder
  // untouched.
  const Variant& value = v.Deref();
  const ObjectRef* ref = value.object();
  if (ref == nullptr) return value;
  // An empty reference, Nothing, has no object whose default value could be read.
  if (!*ref) throw Error(kTypeMismatch);
  if (default_value_reader == nullptr) throw Error(kTypeMismatch);
  holder = default_value_reader(*ref->get());
  if (holder.IsObject()) throw Error(kTypeMismatch);
  return holder.Deref();
}

// Returns a view into the caller's characters; a text made only of blanks becomes empty.
std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && internal::IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && internal::IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "True"/"False" in any case, as Boolean texts read.
std::optional<bool> BooleanText(std::u16string_view text) {
  text = TrimBlanks(text);
  if (EqualsIgnoreCaseAscii(text, u"True")) return true;
  if (EqualsIgnoreCaseAscii(text, u"False")) return false;
  return std::nullopt;
}

double NumericText(const std::u16string& text) {
  std::optional<double> value = ParseNumber(text);
  // ParseNumber also returns nothing for a number beyond the Double range, so "1e999" ends as a
  // type mismatch here, not as an overflow.
  if (!value) throw Error(kTypeMismatch);
  return *value;
}

// Every value that converts to a number: Empty is 0, True is -1, a Date is
// its day count, a text must be numeric.
Number ToNumber(const Variant& v) {
  // Callers may pass a value they have already unwrapped. It is no object any more, so the default
  // member is not read a second time.
  Variant holder;
  const Variant& value = Unwrap(v, holder);
  switch (value.type()) {
    case VarType::Empty:
      return IntegerNumber(0);
    case VarType::Null:
      throw Error(kInvalidUseOfNull);
    case VarType::Integer:
      return IntegerNumber(*value.get_if<int16_t>());
    case VarType::Long:
      return IntegerNumber(*value.get_if<int32_t>());
    case VarType::LongLong:
      return IntegerNumber(*value.get_if<int64_t>());
    case VarType::Byte:
      return IntegerNumber(*value.get_if<uint8_t>());
    case VarType::Boolean:
      return IntegerNumber(*value.get_if<bool>() ? -1 : 0);
    case VarType::Single:
      // Widening is exact and keeps the Single's own error: 0.1 as a Single arrives as about
      // 0.100000001490116.
      return DoubleNumber(*value.get_if<float>());
    case VarType::Double:
      return DoubleNumber(*value.get_if<double>());
    case VarType::Date:
      return DoubleNumber(value.get_if<Date>()->days);
    case VarType::Currency:
      return CurrencyNumber(*value.get_if<Currency>());
    case VarType::Decimal:
      return DecimalNumber(*value.get_if<Decimal>());
    case VarType::String:
      return DoubleNumber(NumericText(*value.get_if<std::u16string>()));
    default:
      throw Error(kTypeMismatch);
  }
}

// Rounds a Currency to whole units, halves to even, exactly.
int64_t RoundCurrency(Currency c) {
  // Division truncates toward zero and the remainder takes the sign of the amount. 2.5 is scaled
  // 25000: whole 2, rest 5000, an exact half with an even whole, so 2. For -3.5 the whole is -3,
  // which is odd, and one more step away from zero gives -4.
  int64_t whole = c.scaled() / Currency::kScale;
  const int64_t rest = c.scaled() % Currency::kScale;
  const int64_t half = Currency::kScale / 2;
  const int64_t magnitude = rest < 0 ? -rest : rest;
  if (magnitude > half || (magnitude == half && whole % 2 != 0)) whole += rest < 0 ? -1 : 1;
  return whole;
}

template <class T>
T ToIntegral(const Variant& v) {
  // The limits are held in 64 bits so that values are compared before they are narrowed. Casting
  // first would turn 40000 into the Integer -25536.
  constexpr int64_t kMin = std::numeric_limits<T>::min();
  constexpr int64_t kMax = std::numeric_limits<T>::max();
  Variant holder;
  const Variant& value = Unwrap(v, holder);
  // Texts are read exactly: a Double would lose digits before the rounding.
  if (const std::u16string* text = value.get_if<std::u16string>()) {
    const std::optional<int64_t> whole = ParseWholeNumber(*text);
    if (!whole) throw Error(kTypeMismatch);
    if (*whole < kMin || *whole > kMax) throw Error(kOverflow);
    return static_cast<T>(*whole);
  }
  const Number n = ToNumber(value);
  int64_t whole;
  switch (n.kind) {
    case Number::Kind::Integer:
      whole = n.integer;
      break;
    case Number::Kind::Currency:
      whole = RoundCurrency(n.currency);
      break;
    case Number::Kind::Decimal:
      whole = n.decimal.RoundedInteger();
      break;
    default: {
      // Rounding comes before the range check. For a Byte, 255.4 becomes 255 and passes, 255.5
      // becomes 256 and overflows, and -0.5 becomes 0 and passes.
      const double rounded = RoundHalfEven(n.real);
      // Also false for NaN and the infinities. The upper limit is exclusive:
      // the largest 64-bit integer has no Double, its neighbour 2^63 does.
      if (!(rounded >= static_cast<double>(kMin) && rounded < static_cast<double>(kMax) + 1.0)) {
        throw Error(kOverflow);
      }
      whole = static_cast<int64_t>(rounded);
    }
  }
  // Needed for the exact kinds, which have not been checked yet: a Long of 70000 fails here when
  // the target is Integer.
  if (whole < kMin || whole > kMax) throw Error(kOverflow);
  return static_cast<T>(whole);
}

double CheckedDateDays(double days) {
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(days > kMinDateDays && days < kMaxDateDays)) throw Error(kOverflow);
  return days;
}

// Widens char by char, which is correct only for ASCII such as digits, signs and points.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// `precision` significant digits; the exponent form outside 1E-05 .. 10^precision.
std::u16string FormatReal(double value, int precision) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value < 0 ? u"-Infinity" : u"Infinity";
  if (value == 0) return u"0";  // also for -0
  char buffer[64];
  // to_chars ignores the C locale and writes '.' and 'e', which the loop below replaces. With
  // precision 15, 1e15 comes out as "1E+15"; with a decimal comma 1234.5 comes out as "1234,5".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  const char16_t separator = Locale::Current()->decimal_separator();
  std::u16string text;
  for (const char* p = buffer; p != result.ptr; ++p) {
    if (*p == '.') {
      text += separator;
    } else if (*p == 'e') {
      text += u'E';
    } else {
      text += static_cast<char16_t>(*p);
    }
  }
  return text;
}

std::u16string FormatCurrency(Currency value) {
  const int64_t scaled = value.scaled();
  // Through unsigned, so that the most negative amount has a magnitude too.
  const uint64_t magnitude =
      scaled < 0 ? ~static_cast<uint64_t>(scaled) + 1 : static_cast<uint64_t>(scaled);
  std::u16string text = scaled < 0 ? u"-" : u"";
  text += Ascii(std::to_string(magnitude / Currency::kScale));
  uint64_t fraction = magnitude % Currency::kScale;
  if (fraction != 0) {
    // Adding the scale preserves leading zeros. For 1.05 the fraction is 500; 10500 without its
    // first digit is "0500", and trimming leaves "05". The trimming loop stops because a nonzero
    // fraction has a nonzero digit.
    std::string digits = std::to_string(fraction + Currency::kScale).substr(1);  // 4 digits
    while (digits.back() == '0') digits.pop_back();
    text += Locale::Current()->decimal_separator();
    text += Ascii(digits);
  }
  return text;
}

std::u16string FormatDecimal(Decimal value) {
  std::string digits = value.ToText();
  // Zeros may go only when there are decimals: "1.50" becomes "1.5" and "2.00" becomes "2", but
  // "100" with scale 0 must keep its zeros.
  if (value.scale() > 0) {
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  std::u16string text = Ascii(digits);
  for (char16_t& c : text) {
    if (c == u'.') c = Locale::Current()->decimal_separator();
  }
  return text;
}

std::u16string FormatDate(Date date) {
  const std::optional<DateParts> parts = SplitDate(date);
  if (!parts) throw Error(kOverflow);
  const Locale& locale = *Locale::Current();
  // Day zero stands for a time without a date, so 0.5 is formatted as noon alone. This test comes
  // before the midnight test; otherwise the value 0 would be formatted as a date.
  if (parts->year == 1899 && parts->month == 12 && parts->day == 30) return locale.FormatTime(date);
  if (parts->hour == 0 && parts->minute == 0 && parts->second == 0) {
    return locale.FormatShortDate(date);
  }
  return locale.FormatShortDate(date) + u" " + locale.FormatTime(date);
}

// Numbers compared by value, exactly where both sides are exact.
Comparison CompareNumbers(const Number& a, const Number& b) {
  const auto order = [](auto x, auto y) {
    return x < y ? Comparison::Less : (y < x ? Comparison::Greater : Comparison::Equal);
  };
  using Kind = Number::Kind;
  // NaN has no decimal form, so a Decimal beside NaN skips this block and is settled by the NaN
  // rule below.
  if ((a.kind == Kind::Decimal || b.kind == Kind::Decimal) &&
      (a.kind != Kind::Double || !std::isnan(a.real)) &&
      (b.kind != Kind::Double || !std::isnan(b.real))) {
    // A Double beside a Decimal is read as its shortest decimal form, so that
    // 0.1 equals the Decimal 0.1; beyond the Decimal range its sign decides.
    const auto decimal = [](const Number& n) -> std::optional<Decimal> {
      if (n.kind != Kind::Double) return n.AsDecimal();
      // A Decimal has a 96-bit magnitude, so 2^96, about 7.9e28, is the first whole number it
      // cannot hold.
      if (std::isinf(n.real) || std::fabs(n.real) >= std::ldexp(1.0, 96)) return std::nullopt;
      return Decimal::FromDouble(n.real);
    };
    const std::optional<Decimal> x = decimal(a), y = decimal(b);
    // Only a Double can lack a decimal form, and the other side is then the Decimal. Its sign is
    // enough: 1e30 is greater than any Decimal, -1e30 less.
    if (!x) return a.real < 0 ? Comparison::Less : Comparison::Greater;
    if (!y) return b.real < 0 ? Comparison::Greater : Comparison::Less;
    return order(*x, *y);
  }
  if (a.kind != Kind::Double && b.kind != Kind::Double) {
    // Both sides are counted in Currency's smallest unit, so Integer 3 (30000) is less than
    // Currency 3.0001 (30001). The product needs 128 bits because a large Integer times the scale
    // overflows 64.
    const auto scaled = [](const Number& n) -> __int128 {
      return n.kind == Kind::Currency ? __int128{n.currency.scaled()}
                                      : __int128{n.integer} * Currency::kScale;
    };
    return order(scaled(a), scaled(b));
  }
  // At least one side is a Double here. Where long double has a 64-bit mantissa, as on x86 Linux,
  // a 64-bit integer stays exact, and 2^53 + 1 is still greater than the Double 2^53.
  const auto wide = [](const Number& n) -> long double {
    if (n.kind == Kind::Integer) return static_cast<long double>(n.integer);
    if (n.kind == Kind::Currency)
      return static_cast<long double>(n.currency.scaled()) / Currency::kScale;
    // Reached only when the other side is NaN, so digits lost here cannot change the result.
    if (n.kind == Kind::Decimal) return n.decimal.ToDouble();
    return n.real;
  };
  const long double x = wide(a), y = wide(b);
  // NaN sorts before every number and equals itself, so that sorting stays a
  // total order.
  if (std::isnan(x) || std::isnan(y)) {
    return std::isnan(x) && std::isnan(y)
               ? Comparison::Equal
               : (std::isnan(x) ? Comparison::Less : Comparison::Greater);
  }
  return order(x, y);
}

// Date and Boolean count as numbers because ToNumber gives them a day count and 0 or -1. Empty is
// not included; Compare admits it separately.
bool IsNumberType(VarType type) {
  switch (type) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Decimal:
    case VarType::LongLong:
    case VarType::Date:
    case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

// The text side of a comparison with a number: read as the number's kind of
// value (a date text against a Date, "True"/"False" against a Boolean), else
// as numeric text.
Number TextAsNumber(const std::u16string& text, VarType other) {
  // A failed special reading falls through to the numeric one: "1" beside True is compared as 1
  // with -1 and is greater. Text that fails there too is a type mismatch.
  if (other == VarType::Date) {
    if (std::optional<Date> date = ParseDate(text)) return DoubleNumber(date->days);
  }
  if (other == VarType::Boolean) {
    if (std::optional<bool> flag = BooleanText(text)) return IntegerNumber(*flag ? -1 : 0);
  }
  return DoubleNumber(NumericText(text));
}

Comparison CompareTexts(const std::u16string& a, const std::u16string& b, bool ignore_case) {
  // Without ignore_case the order is that of the UTF-16 code units, so "Z" (0x5A) comes before "a"
  // (0x61).
  const int order = ignore_case
                        ? Locale::Current()->ToLower(a).compare(Locale::Current()->ToLower(b))
                        : a.compare(b);
  return order < 0 ? Comparison::Less : (order > 0 ? Comparison::Greater : Comparison::Equal);
}

}  // namespace

void internal::SetDefaultValueReader(DefaultValueReader reader) { default_value_reader = reader; }

int16_t ToInteger(const Variant& v) { return ToIntegral<int16_t>(v); }
int32_t ToLong(const Variant& v) { return ToIntegral<int32_t>(v); }
int64_t ToLongLong(const Variant& v) { return ToIntegral<int64_t>(v); }
uint8_t ToByte(const Variant& v) { return ToIntegral<uint8_t>(v); }

float ToSingle(const Variant& v) {
  Variant holder;
  const Variant& text_or_number = Unwrap(v, holder);
  if (const std::u16string* text = text_or_number.get_if<std::u16string>()) {
    const std::optional<float> value = ParseSingle(*text);
    if (!value) throw Error(kTypeMismatch);
    return *value;
  }
  const double value = ToNumber(text_or_number).AsDouble();
  // Only finite values can overflow; infinities and NaN have a Single form and pass through.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    throw Error(kOverflow);
  }
  return static_cast<float>(value);
}

double ToDouble(const Variant& v) { return ToNumber(v).AsDouble(); }

Currency ToCurrency(const Variant& v) {
  Variant holder;
  const Variant& value = Unwrap(v, holder);
  // Texts are read exactly: a Double would lose digits of the larger amounts.
  if (const std::u16string* text = value.get_if<std::u16string>()) {
    std::optional<Currency> amount = ParseCurrency(*text);
    if (!amount) throw Error(kTypeMismatch);
    return *amount;
  }
  const Number n = ToNumber(value);
  switch (n.kind) {
    case Number::Kind::Integer:
      return Currency::FromWhole(n.integer);
    case Number::Kind::Currency:
      return n.currency;
    case Number::Kind::Decimal:
      return n.decimal.ToCurrency();
    default:
      return Currency::FromDouble(n.real);
  }
}

Decimal ToDecimal(const Variant& v) {
  Variant holder;
  const Variant& value = Unwrap(v, holder);
  if (const std::u16string* text = value.get_if<std::u16string>()) {
    std::optional<Decimal> amount = ParseDecimal(*text);
    if (!amount) throw Error(kTypeMismatch);
    return *amount;
  }
  const Number n = ToNumber(value);
  // AsDecimal does not handle a Double, so that kind must be picked out first.
  return n.kind == Number::Kind::Double ? Decimal::FromDouble(n.real) : n.AsDecimal();
}

Date ToDate(const Variant& v) {
  Variant holder;
  const Variant& value = Unwrap(v, holder);
  // An existing Date is returned as it stands; the range check below applies to numbers.
  if (const Date* date = value.get_if<Date>()) return *date;
  if (const std::u16string* text = value.get_if<std::u16string>()) {
    std::optional<Date> date = ParseDate(*text);
    // There is no numeric fallback here, unlike in TextAsNumber: a text that ParseDate refuses is
    // a mismatch.
    if (!date) throw Error(kTypeMismatch);
    return *date;
  }
  return Date{CheckedDateDays(ToNumber(value).AsDouble())};
}

bool ToBoolean(const Variant& v) {
  Variant holder;
  const Variant& value = Unwrap(v, holder);
  if (const std::u16string* text = value.get_if<std::u16string>()) {
    // The words are tried before numbers. "0" then gives False, any other numeric text True, and
    // the rest is a type mismatch from NumericText.
    if (std::optional<bool> flag = BooleanText(*text)) return *flag;
    return NumericText(*text) != 0;
  }
  const Number n = ToNumber(value);
  switch (n.kind) {
    case Number::Kind::Integer:
      return n.integer != 0;
    case Number::Kind::Currency:
      // Tests the unrounded amount, so 0.0001, scaled 1, is True.
      return n.currency.scaled() != 0;
    case Number::Kind::Decimal:
      return n.decimal.magnitude() != 0;
    default:
      return n.real != 0;  // NaN counts as nonzero
  }
}

std::u16string ToString(const Variant& v) {
  Variant holder;
  const Variant& value = Unwrap(v, holder);
  switch (value.type()) {
    case VarType::Empty:
      return u"";
    case VarType::Null:
      throw Error(kInvalidUseOfNull);
    case VarType::String:
      return *value.get_if<std::u16string>();
    case VarType::Integer:
      return Ascii(std::to_string(*value.get_if<int16_t>()));
    case VarType::Long:
      return Ascii(std::to_string(*value.get_if<int32_t>()));
    case VarType::LongLong:
      return Ascii(std::to_string(*value.get_if<int64_t>()));
    case VarType::Byte:
      return Ascii(std::to_string(*value.get_if<uint8_t>()));
    case VarType::Boolean:
      return *value.get_if<bool>() ? u"True" : u"False";
    case VarType::Single:
      // Seven digits hide the error that widening a Single exposes: 0.1 prints as "0.1", where 15
      // digits would print "0.100000001490116".
      return FormatReal(*value.get_if<float>(), 7);
    case VarType::Double:
      return FormatReal(*value.get_if<double>(), 15);
    case VarType::Currency:
      return FormatCurrency(*value.get_if<Currency>());
    case VarType::Decimal:
      return FormatDecimal(*value.get_if<Decimal>());
    case VarType::Date:
      return FormatDate(*value.get_if<Date>());
    default:
      throw Error(kTypeMismatch);
  }
}

Variant ChangeType(const Variant& v, VarType target) {
  // Only references are followed here, not default values, so that a target of Object can still
  // return the object itself. The typed targets unwrap it in their own To functions.
  const Variant& value = v.Deref();
  switch (target) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Variant:
      return value;
    case VarType::Integer:
      return Variant(ToInteger(value));
    case VarType::Long:
      return Variant(ToLong(value));
    case VarType::LongLong:
      return Variant(ToLongLong(value));
    case VarType::Byte:
      return Variant(ToByte(value));
    case VarType::Single:
      return Variant(ToSingle(value));
    case VarType::Double:
      return Variant(ToDouble(value));
    case VarType::Currency:
      return Variant(ToCurrency(value));
    case VarType::Decimal:
      return Variant(ToDecimal(value));
    case VarType::Date:
      return Variant(ToDate(value));
    case VarType::Boolean:
      return Variant(ToBoolean(value));
    case VarType::String:
      return Variant(ToString(value));
    case VarType::Object:
    case VarType::Error:
    case VarType::Array:
      // Nothing converts to these three types; a value passes only when it already has the target
      // type.
      if (value.type() == target) return value;
      if (value.IsNull()) throw Error(kInvalidUseOfNull);
      throw Error(kTypeMismatch);
    default:
      throw Error(kTypeMismatch);
  }
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  // floor makes the excess 0 or more for negative values too. 2.5 has below 2, which is even, and
  // stays 2; 3.5 goes to 4; -2.5 has below -3, which is odd, and goes to -2.
  const double below = std::floor(value);
  const double excess = value - below;  // exact: the fraction of a double is a double
  if (excess > 0.5) return below + 1;
  if (excess < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

Comparison Compare(const Variant& a, const Variant& b, bool ignore_case) {
  // Each side needs its own holder because both references are in use at the same time.
  Variant holder_a, holder_b;
  const Variant& x = Unwrap(a, holder_a);
  const Variant& y = Unwrap(b, holder_b);
  const VarType tx = x.type(), ty = y.type();
  // Tested before the types are checked, so Null beside an array gives Comparison::Null and not a
  // type mismatch.
  if (tx == VarType::Null || ty == VarType::Null) return Comparison::Null;
  const bool text_x = tx == VarType::String, text_y = ty == VarType::String;
  const bool number_x = IsNumberType(tx), number_y = IsNumberType(ty);
  if (!(text_x || number_x || tx == VarType::Empty) ||
      !(text_y || number_y || ty == VarType::Empty)) {
    throw Error(kTypeMismatch);
  }
  // Empty takes the part of the other side: "" beside a text, 0 otherwise.
  if (text_x && text_y) {
    return CompareTexts(*x.get_if<std::u16string>(), *y.get_if<std::u16string>(), ignore_case);
  }
  if (text_x && ty == VarType::Empty) {
    return CompareTexts(*x.get_if<std::u16string>(), u"", ignore_case);
  }
  if (tx == VarType::Empty && text_y) {
    return CompareTexts(u"", *y.get_if<std::u16string>(), ignore_case);
  }
  // Each text is read according to the type on the other side, so "True" beside a Boolean becomes
  // -1. Two Empty values also get here and compare equal as 0 and 0.
  const Number nx = text_x ? TextAsNumber(*x.get_if<std::u16string>(), ty) : ToNumber(x);
  const Number ny = text_y ? TextAsNumber(*y.get_if<std::u16string>(), tx) : ToNumber(y);
  return CompareNumbers(nx, ny);
}

}  // namespace automation
