// Linearity of the Utils text helpers: each runs on a text of 16,383 and of
// 32,767 characters (the largest the 16-bit positions allow), and the run
// ends with the ratio of the two times per helper. The baseline is the same
// helper at the smaller size; a linear helper shows a ratio near 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Common/Utils.h"
#include "Common/sqlUtils.h"
#include "automation/values/Unicode.h"
#include "bench/RatioReporter.h"

namespace {

using kestrum::Utils;

constexpr int64_t kSmall = 16383;
constexpr int64_t kLarge = 32767;

std::u16string Text(int64_t length) {
  const std::u16string piece = u"The QUICK  brown fox's (555) 123-4567 \t jumps, ";
  std::u16string text;
  while (static_cast<int64_t>(text.size()) < length) text += piece;
  text.resize(static_cast<size_t>(length));
  return text;
}

std::u16string Repeated(char16_t c, int64_t length) {
  return std::u16string(static_cast<size_t>(length), c);
}

using Helper = std::function<size_t(Utils&, const std::u16string&)>;

struct Case {
  const char* name;
  std::u16string (*input)(int64_t length);
  Helper helper;
};

std::u16string RepeatedA(int64_t length) { return Repeated(u'a', length); }

// Each helper returns something of its result so that the work is not dropped.
std::vector<Case> Cases() {
  return {
      {"AlphaNumbers", Text,
       [](Utils& u, const std::u16string& t) {
         return u.AlphaNumbers(t, false).get_if<std::u16string>()->size();
       }},
      {"CapitaliseWords", Text,
       [](Utils& u, const std::u16string& t) {
         std::u16string message = t, delimiter;
         return u.CapitaliseWords(message, delimiter, 0).size();
       }},
      {"Convert", Text,
       [](Utils& u, const std::u16string& t) {
         return u.Convert(t, u"abcdefghij '", u"ABCDEFGHIJ").size();
       }},
      {"GetToken", Text,
       [](Utils& u, const std::u16string& t) {
         // Every token, one call each: linear overall, not per call.
         const auto pieces = std::count(t.begin(), t.end(), u' ');
         size_t total = u.GetToken(t, u" ").size();
         for (int64_t i = 0; i < pieces; ++i) total += u.GetToken(u"", u" ").size();
         return total;
       }},
      {"NumberOfSpaces", Text,
       [](Utils& u, const std::u16string& t) { return size_t(u.NumberOfSpaces(t)); }},
      {"NumberOfWords", Text,
       [](Utils& u, const std::u16string& t) { return size_t(u.NumberOfWords(t)); }},
      {"RemoveChars", Text,
       [](Utils& u, const std::u16string& t) { return u.RemoveChars(t, u"()- '\t").size(); }},
      {"Swap", Text,
       [](Utils& u, const std::u16string& t) { return u.Swap(t, u"  ", u" ").size(); }},
      {"TrimSpaces", Text,
       [](Utils& u, const std::u16string& t) { return u.TrimSpaces(t).size(); }},
      {"SoundsLike", Text,
       [](Utils& u, const std::u16string& t) {
         uint8_t accuracy = 10;
         return u.SoundsLike(t, accuracy).size();
       }},
      {"IsValidIPHost", Text,
       [](Utils& u, const std::u16string& t) { return size_t(u.IsValidIPHost(t + u".com")); }},
      {"FileExtension", Text,
       [](Utils& u, const std::u16string& t) { return u.FileExtension(t).size(); }},
      {"PrepSQL", Text,
       [](Utils&, const std::u16string& t) {
         return kestrum::sqlUtils().PrepSQL(automation::Variant(t)).size();
       }},
      // Repetitive input, where a naive search or a rebuild per character
      // goes quadratic.
      {"SwapResumingInside", RepeatedA,
       [](Utils& u, const std::u16string& t) {
         return u.Swap(t.substr(0, t.size() - 1), u"aa", u"xa").size();
       }},
      {"SwapEveryCharacter", RepeatedA,
       [](Utils& u, const std::u16string& t) { return u.Swap(t, u"a", u"b").size(); }},
      {"ConvertRemovingHalf", RepeatedA,
       [](Utils& u, const std::u16string& t) {
         return u.Convert(t + std::u16string(t.size(), u'b'), u"b", u"").size();
       }},
      {"GetTokenLongDelimiter", RepeatedA,
       [](Utils& u, const std::u16string& t) {
         return u.GetToken(t, std::u16string(64, u'a') + u"b").size();
       }},
      {"RomanToNumeric", RepeatedA,
       [](Utils& u, const std::u16string& t) {
         return size_t(u.RomanToNumeric(std::u16string(t.size(), u'M')));
       }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : Cases()) {
    for (int64_t length : {kSmall, kLarge}) {
      const std::u16string input = c.input(length);
      // Five repetitions each; the ratio uses the medians, which a shared
      // machine disturbs least.
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + std::to_string(length)).c_str(),
                                   [helper = c.helper, input](benchmark::State& state) {
                                     Utils u;
                                     for (auto _ : state) {
                                       benchmark::DoNotOptimize(helper(u, input));
                                     }
                                   })
          ->Repetitions(5)
          ->ReportAggregatesOnly(true)
          ->MinTime(0.1);
    }
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-24s %14s %14s %8s\n", "helper", "16383 chars", "32767 chars", "ratio");
  for (const Case& c : Cases()) {
    const auto small = reporter.Time(std::string(c.name) + "/" + std::to_string(kSmall));
    const auto large = reporter.Time(std::string(c.name) + "/" + std::to_string(kLarge));
    if (!small || !large) continue;
    std::printf("%-24s %14.0f %14.0f %8.2f\n", c.name, *small, *large, *large / *small);
  }
  benchmark::Shutdown();
  return 0;
}
