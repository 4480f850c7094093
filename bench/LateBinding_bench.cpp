// Late binding for C++ callers: Utils.SoundsLike called through Invoke by
// name and through Invoke with the member resolved once, against the
// baseline, the early-bound call through UtilsInterface. Each late-bound call
// builds its argument list as a client does (the word copied into a Variant).
// The run ends with each case's time as a multiple of the baseline's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Utils.h"
#include "automation/hosting/Dispatch.h"
#include "bench/RatioReporter.h"

namespace {

const std::vector<std::u16string>& Words() {
  static const std::vector<std::u16string> words = {
      u"Robert", u"Rupert", u"Ashcraft", u"Tymczak", u"Pfister", u"Gutierrez", u"Honeyman", u"Lee"};
  return words;
}

void BM_BaselineEarlyBound(benchmark::State& state) {
  auto utils = std::make_shared<kestrum::Utils>();
  kestrum::UtilsInterface& early = *utils;
  size_t i = 0;
  for (auto _ : state) {
    uint8_t accuracy = 4;
    benchmark::DoNotOptimize(early.SoundsLike(Words()[i++ % Words().size()], accuracy));
  }
}
BENCHMARK(BM_BaselineEarlyBound);

void BM_InvokeByName(benchmark::State& state) {
  auto utils = std::make_shared<kestrum::Utils>();
  size_t i = 0;
  for (auto _ : state) {
    automation::ArgumentList args(1);
    args[0] = automation::Variant(Words()[i++ % Words().size()]);
    benchmark::DoNotOptimize(
        automation::Invoke(*utils, u"SoundsLike", automation::MemberKind::Method, args.span()));
  }
}
BENCHMARK(BM_InvokeByName);

void BM_InvokeResolved(benchmark::State& state) {
  auto utils = std::make_shared<kestrum::Utils>();
  const automation::MemberInfo& member = *automation::ResolveMember(
      utils->class_info(), u"SoundsLike", automation::MemberKind::Method);
  size_t i = 0;
  for (auto _ : state) {
    automation::ArgumentList args(1);
    args[0] = automation::Variant(Words()[i++ % Words().size()]);
    benchmark::DoNotOptimize(automation::Invoke(*utils, member, args.span()));
  }
}
BENCHMARK(BM_InvokeResolved);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Every case's time per iteration over the baseline's.
  if (reporter.Time("BM_BaselineEarlyBound")) {
    std::printf("\n%-28s %10s\n", "case", "x baseline");
    for (const auto& [name, time] : reporter.times())
      std::printf("%-28s %10.2f\n", name.c_str(), time / *reporter.Time("BM_BaselineEarlyBound"));
  }
  benchmark::Shutdown();
  return 0;
}
