// The whole-genome GraphML documents of Copy21W genomes (`fullYEDGraph`)
// beside tracing each of the problem's tasks once (`traceGenomeOn`), on the
// same random 32-gene genomes. Target: the documents cost at most 1.3 times
// the traces.

#include <benchmark/benchmark.h>

#include <vector>

#include "agent/RandomPopulation.h"
#include "analysis/GenomeNetwork.h"
#include "evolution/BitPatternProblem.h"
#include "evolution/ProblemDefinitions.h"
#include "support/RandomST.h"
#include "BenchFixtures.h"

namespace {

using namespace kestrova;

const BitPatternProblem& problem() { return bench::copy21W(); }

const std::vector<GeneralBitString>& genomes() {
  static const std::vector<GeneralBitString> g = bench::randomGenomes(32, 2024);
  return g;
}

void BM_traceEachTaskOnce(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    for (const Task& task : problem().bpAllTasks) {
      TraceResult t = traceGenomeOn(problem(), genomes()[i], task);
      benchmark::DoNotOptimize(t);
    }
    i = (i + 1) % genomes().size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_traceEachTaskOnce)->Unit(benchmark::kMicrosecond);

void BM_fullYEDGraph(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto documents = fullYEDGraph(problem(), genomes()[i]);
    benchmark::DoNotOptimize(documents);
    i = (i + 1) % genomes().size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fullYEDGraph)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
