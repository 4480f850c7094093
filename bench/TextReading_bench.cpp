// Reading numbers and dates from text, against the standard library's and
// ICU's own readers of the same texts (the baselines).
#include <benchmark/benchmark.h>
#include <unicode/smpdtfmt.h>

#include <charconv>
#include <memory>

#include "automation/conversion/Convert.h"
#include "automation/platform/Locale.h"

namespace automation {
namespace {

void BM_ParseNumber(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseNumber(u" -1,234.5e2 "));
}
BENCHMARK(BM_ParseNumber);

// Baseline: the C++ library's reader, no locale, no blanks, no grouping.
void BM_BaselineFromChars(benchmark::State& state) {
  const std::string_view text = "-1234.5e2";
  for (auto _ : state) {
    double value;
    benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_BaselineFromChars);

void BM_ParseDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDate(u"3/7/2001 2:05:09 PM"));
}
BENCHMARK(BM_ParseDate);

void BM_ParseDateMonthName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDate(u"March 7, 2001"));
}
BENCHMARK(BM_ParseDateMonthName);

// Baseline: ICU parsing the same text with one fixed pattern.
void BM_BaselineIcuParse(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(u"M/d/yyyy h:mm:ss a", icu::Locale("en", "US"), status);
  const icu::UnicodeString text(u"3/7/2001 2:05:09 PM");
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(format.parse(text, status));
  }
}
BENCHMARK(BM_BaselineIcuParse);

void BM_FormatShortDateAndTime(benchmark::State& state) {
  auto locale = Locale::Current();
  const Date date{36957.58691};
  for (auto _ : state) {
    benchmark::DoNotOptimize(locale->FormatShortDate(date) + u" " + locale->FormatTime(date));
  }
}
BENCHMARK(BM_FormatShortDateAndTime);

// Baseline: ICU formatting a UDate with the same pattern.
void BM_BaselineIcuFormat(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(u"M/d/yyyy h:mm:ss a", icu::Locale("en", "US"), status);
  const UDate date = 983973909000.0;
  for (auto _ : state) {
    icu::UnicodeString text;
    benchmark::DoNotOptimize(format.format(date, text));
  }
}
BENCHMARK(BM_BaselineIcuFormat);

}  // namespace
}  // namespace automation
