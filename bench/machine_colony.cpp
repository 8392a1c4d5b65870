// Colony step and run costs on the problems' two-cell colony template.
//
// BM_ucStep counts heap allocations per step (global operator new is
// counted): a step should allocate nothing beyond its output list, which
// needs one allocation only when some emitter is active.
// BM_cRunOnInputsUntil100 reports 100-step runs per second (items/s).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "machine/Colony.h"

namespace {
std::atomic<long> gAllocations{0};
}

// The counting replacements pair malloc with free; g++ cannot see that the
// replaced operator new is the one that produced the pointer.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestrova {
namespace {

// 32 genes of 6-bit patterns and 4-bit thresholds, as the problems decode.
std::vector<Gene> randomGenes(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Gene> genes;
  for (int i = 0; i < 32; ++i) {
    const int32_t sw = int32_t(rng() % 64);
    const int32_t thr = int32_t(rng() % 16);
    const int32_t up = int32_t(rng() % 64);
    const int32_t down = int32_t(rng() % 64);
    genes.push_back(Gene{sw, thr, up, down});
  }
  return genes;
}

// Input cell 1, output cell 2, role patterns 1/2/1, one synapse along 1 -> 2,
// three emitters; one frozen machine at both vertices.
FrozenColony problemColony(unsigned seed) {
  VirtualMachine m = vmConstruct(randomGenes(seed));
  AnnotatedGraph<VirtualMachine> members({{1, m}, {2, m}}, AdjacencyMap{{1, {2}}});
  return FrozenColony(1, 2, 1, 2, 1, ChannelList{Channel{3, 10, 4, 0, 1}},
                      ChannelList{Channel{0, 10, -1, 0, 1}, Channel{12, 10, 0, 0, 1}, Channel{13, 10, 1, 0, 1}},
                      std::move(members));
}

void BM_ucStep(benchmark::State& state) {
  const PatternList inputs{8, 9};
  long steps = 0, allocations = 0, nonEmpty = 0;
  unsigned seed = 1;
  WorkingColony work = thawCopy(problemColony(seed));
  for (auto _ : state) {
    if (++steps % 100 == 0) {
      state.PauseTiming();
      work = thawCopy(problemColony(++seed));
      state.ResumeTiming();
    }
    const long before = gAllocations.load(std::memory_order_relaxed);
    OutputList out = ucStep(inputs, work);
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
    nonEmpty += out.empty() ? 0 : 1;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocsPerStep"] = double(allocations) / double(steps);
  state.counters["nonEmptyOutputsPerStep"] = double(nonEmpty) / double(steps);
}
BENCHMARK(BM_ucStep);

void BM_cRunOnInputsUntil100(benchmark::State& state) {
  std::vector<FrozenColony> colonies;
  for (unsigned s = 1; s <= 16; ++s) colonies.push_back(problemColony(s));
  const PatternList inputs{8, 9};
  size_t i = 0;
  for (auto _ : state) {
    // A stop symbol no emitter yields: every run makes all 100 steps.
    ColonyRunUntil r = cRunOnInputsUntil(12345, 100, inputs, colonies[i++ % colonies.size()]);
    benchmark::DoNotOptimize(r.stepOutputs.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_cRunOnInputsUntil100);

}  // namespace
}  // namespace kestrova

BENCHMARK_MAIN();
