// One Copy21W generation over 500 living agents: the selection and breeding
// step alone, the 300 ratings on one thread and on the worker pool, and a
// whole stored generation (selection, ratings in parallel, births and deaths
// written, time step closed). `scaling` = (one-thread time / pool time) /
// number of pool threads.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "evolution/Evolution.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/ProblemDefinitions.h"
#include "support/ParUtil.h"
#include "support/RandomST.h"

namespace {

using namespace kestrova;

struct Fixture {
  std::string dir;
  BitPatternProblem problem;
  LivingAgents living;
  Fixture() : dir(makeDir()), problem(mkCopy21WProblem(dir)) {
    BuildOptions o;
    o.directory = dir;
    o.problemName = "Copy21W";
    o.generations = 1;
    o.seed = 99;
    buildPopulation(o);
    withPopDBCache(problem.bpDBSpec, [&](PopulationCache& c) { living = readLivingAgents(c); });
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  static std::string makeDir() {
    std::string pattern = "/tmp/kestrova-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern + "/pop";
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

PopulationBirthDeathDelta step(uint32_t seed) {
  Fixture& f = fixture();
  Generator gen = newGeneratorFromInt(static_cast<int32_t>(seed));
  const BitPatternProblem& p = f.problem;
  return selectAndBreed(gen, p.bpSelectionSpec, p.bpCrossoverSpec, p.bpMutationSpec,
                        [&p](const GeneralBitString& g) { return rateGenome(p, g); }, f.living);
}

void BM_SelectionStep(benchmark::State& state) {
  uint32_t seed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(step(++seed));
}
BENCHMARK(BM_SelectionStep)->Unit(benchmark::kMillisecond);

void BM_Ratings(benchmark::State& state) {
  const bool pool = state.range(0) != 0;
  const PopulationBirthDeathDelta d = step(1);
  const BitPatternProblem& p = fixture().problem;
  for (auto _ : state) {
    std::vector<int32_t> out(d.newEggsRatings.size());
    if (pool) {
      par_detail::parallelFor(out.size(), [&](std::size_t i) { out[i] = rateGenome(p, d.newEggsRatings[i].first.genome); });
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = rateGenome(p, d.newEggsRatings[i].first.genome);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = pool ? static_cast<double>(parallelWorkers()) : 1.0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.newEggsRatings.size()));
}
BENCHMARK(BM_Ratings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole stored generation, on a copy of the population made per iteration.
void BM_StoredGeneration(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string copy = f.dir + "-copy";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(copy);
    std::filesystem::copy(f.dir, copy, std::filesystem::copy_options::recursive);
    const BitPatternProblem p = mkCopy21WProblem(copy);
    state.ResumeTiming();
    withPopDBCache(p.bpDBSpec, [&](PopulationCache& c) { bpNextGeneration(p, c); });
  }
  std::filesystem::remove_all(copy);
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_StoredGeneration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
