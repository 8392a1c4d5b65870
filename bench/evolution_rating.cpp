// Rating genomes on Copy21W: the time of one `rateGenome` on random
// 32-gene genomes, beside the time of the machine steps alone that the same
// ratings perform (every run's steps in both cells, replayed with qmStep on
// clones). The counter `stepShare` is machine-step time / rating time.

#include <benchmark/benchmark.h>

#include <vector>

#include "agent/RandomPopulation.h"
#include "evolution/BitPatternProblem.h"
#include "evolution/ProblemDefinitions.h"
#include "machine/VirtualMachine.h"
#include "support/RandomST.h"

namespace {

using namespace kestrova;

const BitPatternProblem& problem() {
  static const BitPatternProblem p = mkCopy21WProblem("/tmp/unused");
  return p;
}

const std::vector<GeneralBitString>& genomes() {
  static const std::vector<GeneralBitString> g = [] {
    Generator gen = newGeneratorFromInt(12345);
    return pullSampleList<GeneralBitString>(gen, 64, problem().bpDNASpec);
  }();
  return g;
}

void BM_RateGenome(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rateGenome(problem(), genomes()[i]));
    i = (i + 1) % genomes().size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RateGenome);

// The machine steps the ratings above take: for each genome, the steps of its
// run on every task, in both cells.
void BM_MachineStepsOfRatings(benchmark::State& state) {
  struct Work {
    HQuorlanMachine machine;
    int64_t steps;
  };
  std::vector<Work> work;
  for (const GeneralBitString& g : genomes()) {
    int64_t steps = 0;
    for (const Task& t : problem().bpAllTasks) steps += runGenomeOn(problem(), g, t).stepOutputs.size();
    const FrozenColony c = genomeColony(problem(), g);
    const auto& cells = c.colonyMembers().vertexAnnotationMap();
    work.push_back({unsafeThaw(cells.begin()->second), steps * static_cast<int64_t>(cells.size())});
  }
  std::size_t i = 0;
  for (auto _ : state) {
    HQuorlanMachine m = qmClone(work[i].machine);
    for (int64_t s = 0; s < work[i].steps; ++s) qmStep(m);
    benchmark::DoNotOptimize(qmGetActivation(0, m));
    i = (i + 1) % work.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MachineStepsOfRatings);

}  // namespace

BENCHMARK_MAIN();
