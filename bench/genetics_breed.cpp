// Breeding one egg's genome at the problems' rates: a single-point crossover
// of two 32-gene parents (2112 bits, granularity 66) and then the genome
// mutator ({66, 0.005, 0.001, 0.001}), which samples about ten toggles and
// applies them, repacking the child into one block.
//
// ApplyToggles shows that applying a mutation list stays linear in its
// length: time per toggle should stay flat from 10 to 1000 toggles.
#include <benchmark/benchmark.h>

#include <vector>

#include "genetics/ApplyMutations.h"
#include "genetics/Crossover.h"

namespace {

using namespace kestrova;

GeneralBitString genome(int32_t bits, uint32_t seed) {
  std::vector<bool> b;
  for (int32_t i = 0; i < bits; ++i) {
    seed = seed * 1664525u + 1013904223u;
    b.push_back((seed >> 31) != 0);
  }
  return bsFromBits(b);
}

const MutationSpec rates{66, 0.005, 0.001, 0.001};

void BM_Mutator(benchmark::State& state) {
  const GeneralBitString g = genome(2112, 1);
  Generator gen = newGeneratorFromInt(42);
  for (auto _ : state) benchmark::DoNotOptimize(mutateGenome(gen, rates, g));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mutator);

void BM_CrossoverThenMutator(benchmark::State& state) {
  const GeneralBitString a = genome(2112, 1), b = genome(2112, 2);
  Generator gen = newGeneratorFromInt(42);
  for (auto _ : state) {
    AnnotatedGenomeC child = sampleCrossover(gen, CrossoverSpec::SinglePointKeepTail, 66, a, b);
    benchmark::DoNotOptimize(mutateGenome(gen, rates, child.genome));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossoverThenMutator);

void BM_SampleMutations(benchmark::State& state) {
  Generator gen = newGeneratorFromInt(42);
  for (auto _ : state) benchmark::DoNotOptimize(sampleMutations(gen, 2112, rates));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleMutations);

void BM_ApplyToggles(benchmark::State& state) {
  const int toggles = static_cast<int>(state.range(0));
  const int32_t length = 2112 * 32;
  const GeneralBitString g = genome(length, 3);
  std::vector<Mutation> ms;
  for (int i = 0; i < toggles; ++i) ms.push_back(Mutation::ToggleBit(i * (length / toggles)));
  for (auto _ : state) benchmark::DoNotOptimize(applyMutations(ms, g));
  state.SetItemsProcessed(state.iterations() * toggles);
}
BENCHMARK(BM_ApplyToggles)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
