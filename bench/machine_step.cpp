// Time of one machine step (`qm_step`) over pattern counts, gene counts and
// the share of genes that fire, beside a minimal kernel of the same
// arithmetic over one contiguous gene array (the floor the machine's layout
// should come close to).
//
// Genes get random switching and target patterns; a firing gene has the
// lowest threshold and a silent one the highest, so the share that fires
// stays the same from step to step while the activations drift.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "machine/QuorlanMachine.h"

namespace {

struct BenchGene {
  int32_t switchPattern;
  int32_t threshold;
  int32_t toIncrement;
  int32_t toDecrement;
};

// Genes sorted by switching pattern, as the machine groups them.
std::vector<BenchGene> makeGenes(int32_t nPatterns, int32_t nGenes, int32_t firingPercent) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int32_t> pattern(0, nPatterns - 1);
  const int32_t nFiring = static_cast<int32_t>(int64_t{nGenes} * firingPercent / 100);
  std::vector<bool> fires(static_cast<size_t>(nGenes), false);
  std::fill(fires.begin(), fires.begin() + nFiring, true);
  std::shuffle(fires.begin(), fires.end(), rng);
  std::vector<BenchGene> genes;
  for (int32_t k = 0; k < nGenes; ++k) {
    BenchGene g{};
    g.switchPattern = pattern(rng);
    g.threshold = fires[static_cast<size_t>(k)] ? std::numeric_limits<int32_t>::min()
                                                : std::numeric_limits<int32_t>::max();
    g.toIncrement = pattern(rng);
    g.toDecrement = pattern(rng);
    genes.push_back(g);
  }
  std::stable_sort(genes.begin(), genes.end(),
                   [](const BenchGene& a, const BenchGene& b) { return a.switchPattern < b.switchPattern; });
  return genes;
}

void setLabels(benchmark::State& state) {
  state.counters["patterns"] = static_cast<double>(state.range(0));
  state.counters["genes"] = static_cast<double>(state.range(1));
  state.counters["firing%"] = static_cast<double>(state.range(2));
}

void BM_qm_step(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<BenchGene> genes =
      makeGenes(n, static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
  QuorlanMachine* m = qm_create(static_cast<uint32_t>(n));
  for (const BenchGene& g : genes) qm_addGene(m, g.switchPattern, g.threshold, g.toIncrement, g.toDecrement);
  qm_step(m);  // lays the genes out
  for (auto _ : state) {
    qm_step(m);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(qm_getActivity(m, 0));
  qm_finalize(m);
  setLabels(state);
}

void BM_plain_kernel(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<BenchGene> genes = makeGenes(static_cast<int32_t>(n), static_cast<int32_t>(state.range(1)),
                                                 static_cast<int32_t>(state.range(2)));
  std::vector<uint32_t> current(n, 0);
  std::vector<uint32_t> next(n, 0);
  for (auto _ : state) {
    std::memcpy(next.data(), current.data(), n * sizeof(uint32_t));
    for (const BenchGene& g : genes) {
      if (static_cast<int32_t>(current[static_cast<size_t>(g.switchPattern)]) >= g.threshold) {
        next[static_cast<size_t>(g.toIncrement)] += 1;
        next[static_cast<size_t>(g.toDecrement)] -= 1;
      }
    }
    current.swap(next);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(current.data());
  setLabels(state);
}

const std::vector<std::vector<int64_t>> grid = {{8, 64, 1024}, {32, 256, 4096}, {0, 50, 100}};

BENCHMARK(BM_qm_step)->ArgsProduct(grid);
BENCHMARK(BM_plain_kernel)->ArgsProduct(grid);

}  // namespace

BENCHMARK_MAIN();
