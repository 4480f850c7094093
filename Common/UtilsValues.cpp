// Utils: code translators, Null-safe text, the emptiness test, the greeting
// for the time of day, the leap-year test, a random whole number and a pause.
#include <cmath>
#include <cstring>
#include <optional>

#include "Common/Utils.h"
#include "Common/internal/Text.h"
#include "automation/conversion/Convert.h"
#include "automation/platform/Platform.h"
#include "automation/values/Date.h"
#include "automation/values/Error.h"

namespace kestrum {

using automation::VarType;

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The value of an argument that passes the numeric test. A numeric text
// beyond the Double range ("1e999") is numeric but has no Double; it counts as
// infinite, so it equals no code and is not 0.
double NumericValue(const Variant& v) {
  try {
    return automation::ToDouble(v);
  } catch (const automation::Error& e) {
    if (e.number() != automation::kOverflow) throw;
    return HUGE_VAL;
  }
}

// The text form of a code translator's argument; Null has none.
bool TextOf(const Variant& v, std::u16string& text) {
  if (v.IsNull()) return false;
  text = internal::Upper(automation::ToString(v));
  return true;
}

}  // namespace

Variant Utils::Direction(const Variant& pDirection) {
  if (automation::IsNumeric(pDirection)) {
    const double code = NumericValue(pDirection);
    if (code == 1) return Variant(std::u16string(u"In"));
    if (code == 2) return Variant(std::u16string(u"Out"));
    return Variant(std::u16string(u"Unknown"));
  }
  std::u16string text;
  if (TextOf(pDirection, text)) {
    if (text == u"ON" || text == u"IN") return Variant(int16_t{1});
    if (text == u"OFF" || text == u"OUT") return Variant(int16_t{2});
  }
  return Variant(int16_t{0});
}

std::u16string Utils::FixNull(const Variant& pVal) {
  try {
    return automation::ToString(pVal);
  } catch (const automation::Error&) {
    return {};
  }
}

Variant Utils::GenderType(const Variant& pGender) {
  if (automation::IsNumeric(pGender)) {
    const double code = NumericValue(pGender);
    if (code == 1) return Variant(std::u16string(u"Female"));
    if (code == 2) return Variant(std::u16string(u"Male"));
    return Variant(std::u16string(u"Unknown"));
  }
  std::u16string text;
  if (TextOf(pGender, text) && !text.empty()) {
    if (text[0] == u'F') return Variant(int16_t{1});
    if (text[0] == u'M') return Variant(int16_t{2});
  }
  return Variant(int16_t{0});
}

std::u16string Utils::Greeting(Variant& vTime) {
  const std::u16string* text = vTime.get_if<std::u16string>();
  if (vTime.IsEmpty() || (text != nullptr && text->empty())) {
    const double seconds = std::round(automation::TimeOfDay(automation::Now()) * kSecondsPerDay);
    vTime = Variant(automation::Date{seconds / kSecondsPerDay});
  }
  // Null compares with nothing, so it falls through to the evening.
  if (vTime.IsNull()) return u"Good evening";
  const double day_count = vTime.type() == VarType::String ? automation::ToDate(vTime).days
                                                           : automation::ToDouble(vTime);
  if (day_count >= 0 && day_count < 0.5) return u"Good morning";
  if (day_count > 0 && day_count < 17.0 / 24.0) return u"Good afternoon";
  return u"Good evening";
}

bool Utils::IsLeapYear(const Variant& SomeValue) {
  int year = 0;
  try {
    if (automation::IsDate(SomeValue)) {
      const auto parts = automation::SplitDate(automation::ToDate(SomeValue));
      if (!parts) return false;
      year = parts->year;
    } else {
      year = automation::ToInteger(SomeValue);
    }
  } catch (const automation::Error&) {
    return false;
  }
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool Utils::IsNothing(const Variant& Value) {
  if (Value.IsEmpty() || Value.IsNull()) return true;
  if (const auto* text = Value.get_if<std::u16string>(); text != nullptr && text->empty()) {
    return true;
  }
  if (automation::IsNumeric(Value)) return NumericValue(Value) == 0;
  if (Value.IsObject()) return Value.IsNothing();
  const automation::SafeArray* array = Value.array();
  if (array == nullptr) return false;
  int32_t start = 0;
  try {
    array->At({0});
  } catch (const automation::Error&) {
    start = 1;
  }
  const int32_t upper = array->UpperBound(1);
  if (upper > static_cast<int32_t>(internal::kMaxPosition) ||
      upper < -static_cast<int32_t>(internal::kMaxPosition) - 1) {
    throw automation::Error(automation::kOverflow);
  }
  for (int32_t i = start; i <= upper; ++i) {
    if (!IsNothing(array->At({i}))) return false;
  }
  return true;
}

int16_t Utils::RandomNumber(const int16_t& Upper, const int16_t& Lower) {
  // Mixing the clock with the sequence's own next value re-seeds from the
  // clock on every call, yet two calls within one tick still differ.
  const double now = automation::Now().days;
  uint64_t clock_bits = 0;
  std::memcpy(&clock_bits, &now, sizeof clock_bits);
  const auto carried = static_cast<uint64_t>(automation::NextRandom() * 0x1p64);
  automation::SeedRandom(clock_bits ^ carried);
  float r = static_cast<float>(automation::NextRandom());
  if (r >= 1.0f) r = std::nextafter(1.0f, 0.0f);

  const int n = Upper - Lower + 1;
  if (n < -32768 || n > 32767) throw automation::Error(automation::kOverflow);
  float value = std::floor(static_cast<float>(n) * r + static_cast<float>(Lower));
  // Single precision can round n * r up to n; the range stays inclusive.
  if (Lower <= Upper && value > Upper) value = Upper;
  if (value < -32768 || value > 32767) throw automation::Error(automation::kOverflow);
  return static_cast<int16_t>(value);
}

void Utils::Wait(const Variant& HowManySecs) {
  const double seconds = automation::RoundHalfEven(automation::ToDouble(HowManySecs));
  if (!(seconds > 0)) return;
  // The end is built from its calendar fields, as the clock builds its
  // readings: a sum of day counts can lie a hair past the clock's reading of
  // that second and so cost a whole extra second.
  const std::optional<automation::DateParts> now = automation::SplitDate(automation::Now());
  if (!now) throw automation::Error(automation::kOverflow);
  const double total = now->hour * 3600.0 + now->minute * 60.0 + now->second + seconds;
  const double extra_days = std::floor(total / kSecondsPerDay);
  const int in_day = static_cast<int>(total - extra_days * kSecondsPerDay);
  std::optional<automation::DateParts> end;
  if (const auto today = automation::MakeDate({now->year, now->month, now->day})) {
    end = automation::SplitDate(automation::Date{today->days + extra_days});
  }
  if (!end) throw automation::Error(automation::kOverflow);
  end->hour = in_day / 3600;
  end->minute = in_day / 60 % 60;
  end->second = in_day % 60;
  const std::optional<automation::Date> until = automation::MakeDate(*end);
  if (!until) throw automation::Error(automation::kOverflow);
  automation::SleepUntil(*until);
}

}  // namespace kestrum
