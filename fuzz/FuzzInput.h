// Helpers shared by the fuzz targets: turning the fuzzer's bytes into the
// texts and values the platform takes, and reporting a broken invariant as a
// crash the fuzzer records. One process runs one target on one thread.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "automation/platform/Locale.h"
#include "automation/values/Unicode.h"
#include "automation/values/Variant.h"

namespace fuzzing {

// A text of UTF-16 units taken two bytes at a time, so that lone surrogates,
// NULs and every other unit reach the code under test.
inline std::u16string Units(FuzzedDataProvider& in, size_t max_units) {
  std::u16string text;
  size_t n = in.ConsumeIntegralInRange<size_t>(0, max_units);
  for (size_t i = 0; i < n && in.remaining_bytes() >= 2; ++i) {
    text.push_back(in.ConsumeIntegral<char16_t>());
  }
  return text;
}

// A text read as UTF-8 (invalid bytes and all), for inputs people type.
inline std::u16string Typed(std::string_view bytes) { return automation::FromUtf8(bytes); }

// Now and then switches to another of the locales the platform is tested
// under (building a locale costs far more than one run).
inline void MaybeSwitchLocale(FuzzedDataProvider& in) {
  static const char* const kLocales[] = {"en-US", "en-GB", "de-DE", "fr-FR", "tr-TR"};
  const size_t pick = in.ConsumeIntegralInRange<size_t>(0, 63);
  if (pick < 5) automation::Locale::SetCurrent(kLocales[pick]);
}

// A value of any automation type; by-reference and array values hold values
// of the simple kinds.
inline automation::Variant AnyValue(FuzzedDataProvider& in, int depth = 0) {
  using automation::Variant;
  switch (in.ConsumeIntegralInRange<int>(0, depth < 2 ? 13 : 11)) {
    case 0:
      return Variant();
    case 1:
      return Variant(automation::NullValue{});
    case 2:
      return Variant::Missing();
    case 3:
      return Variant(in.ConsumeIntegral<int16_t>());
    case 4:
      return Variant(in.ConsumeIntegral<int32_t>());
    case 5:
      return Variant(in.ConsumeIntegral<uint8_t>());
    case 6:
      return Variant(in.ConsumeFloatingPoint<float>());
    case 7:
      return Variant(in.ConsumeFloatingPoint<double>());
    case 8:
      return Variant(automation::Currency::FromScaled(in.ConsumeIntegral<int64_t>()));
    case 9:
      return Variant(automation::Date{in.ConsumeFloatingPoint<double>()});
    case 10:
      return Variant(in.ConsumeBool());
    case 11:
      return Variant(Units(in, 40));
    case 12: {
      std::vector<Variant> elements;
      size_t n = in.ConsumeIntegralInRange<size_t>(0, 4);
      for (size_t i = 0; i < n; ++i) elements.push_back(AnyValue(in, depth + 1));
      return Variant(automation::SafeArray::FromVector(std::move(elements)));
    }
    default:
      return Variant::Nothing();
  }
}

// A broken invariant: print it and abort, so that the fuzzer keeps the input.
[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzzing
