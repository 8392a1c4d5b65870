// The renderers against the work they present.
//
//   BM_RichRunOnAllInputs / BM_BareRunOnePatternLoop: the run listing of
//   Copy21W genomes beside the runOnePattern calls it makes (target: the
//   listing at most 1.3 times the bare loop).
//   BM_RichShowGenome/withSummary:0|1: the listing of a 200-gene genome
//   without and with the range summary of a trace (target: with at most
//   twice without).

#include <benchmark/benchmark.h>

#include <vector>

#include "agent/RandomPopulation.h"
#include "evolution/BitPatternProblem.h"
#include "evolution/ProblemDefinitions.h"
#include "render/GeneFilterEval.h"
#include "render/GenomeListing.h"
#include "render/RunOnAllInputs.h"
#include "support/RandomST.h"
#include "BenchFixtures.h"

namespace {

using namespace kestrova;

const BitPatternProblem& problem() { return bench::copy21W(); }

const std::vector<GeneralBitString>& runGenomes() {
  static const std::vector<GeneralBitString> g = bench::randomGenomes(16, 12345, 32);
  return g;
}

void BM_RichRunOnAllInputs(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(richRunOnAllInputs(problem(), runGenomes()[i]));
    i = (i + 1) % runGenomes().size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RichRunOnAllInputs);

void BM_BareRunOnePatternLoop(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    for (const Task& t : problem().bpAllTasks) benchmark::DoNotOptimize(runOnePattern(problem(), runGenomes()[i], t));
    i = (i + 1) % runGenomes().size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRunOnePatternLoop);

// A 200-gene agent bred by crossover with a few mutations, and the range
// summary of its trace on the input [1,0].
struct ListingCase {
  Agent agent;
  std::optional<RangeSummary> summary;
};

const ListingCase& listingCase() {
  static const ListingCase c = [] {
    const GeneralBitString genome = bench::randomGenomes(1, 777, 200).front();
    Agent agent{1000, 0, Lifespan::AliveSince(3),
                Egg{Ancestry::Crossover(400, 500, 66 * 120),
                    {Mutation::ToggleBit(70), Mutation::Duplicate(66 * 40, 66), Mutation::ToggleBit(66 * 150 + 5)},
                    genome}};
    const TraceResult trace = traceGenomeOn(problem(), genome, {1, 0});
    return ListingCase{std::move(agent), rangeSummary(trace.activationRanges)};
  }();
  return c;
}

void BM_RichShowGenome(benchmark::State& state) {
  const ListingCase& c = listingCase();
  const std::optional<RangeSummary> summary = state.range(0) ? c.summary : std::nullopt;
  for (auto _ : state) benchmark::DoNotOptimize(richShowGenome(problem(), GeneFilter(), c.agent, summary));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RichShowGenome)->ArgName("withSummary")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
