// Cost of the text forms: the double text (exact digit generation) beside
// std::to_chars, and readM of a trace-input list.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/DoubleText.h"
#include "support/Read.h"
#include "support/Show.h"

namespace {

// The generator is seeded with a fixed value, so both double benchmarks format the same 1024
// numbers and their times can be compared.
std::vector<double> sampleDoubles() {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> xs;
  // Even positions are scaled below 0.001 and odd ones up to a million, so small and large
  // magnitudes alternate from one iteration to the next.
  for (int i = 0; i < 1024; ++i) xs.push_back(unit(gen) * (i % 2 ? 1e6 : 1e-3));
  return xs;
}

void BM_DoubleText(benchmark::State& state) {
  const std::vector<double> xs = sampleDoubles();
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so once the buffer has grown the loop times formatting
    // rather than allocation.
    out.clear();
    kestrova::appendDoubleText(xs[i++ % xs.size()], out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DoubleText);

void BM_ToCharsShortest(benchmark::State& state) {
  const std::vector<double> xs = sampleDoubles();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = std::to_chars(buf, buf + sizeof buf, xs[i++ % xs.size()]);
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK(BM_ToCharsShortest);

void BM_ReadMIntList(benchmark::State& state) {
  std::vector<std::int32_t> xs;
  // Runs from -500000 to 7411081; the first 64 values are negative, so the reader meets minus
  // signs too.
  for (int i = 0; i < 1000; ++i) xs.push_back(i * 7919 - 500000);
  const std::string text = kestrova::show(xs);
  for (auto _ : state) {
    auto r = kestrova::readM<std::vector<std::int32_t>>(text);
    benchmark::DoNotOptimize(r.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadMIntList);

}  // namespace

BENCHMARK_MAIN();
