// A stored generation with its commit timed apart: one unit of work is the
// generation (selection, ratings, births and deaths written, time step
// closed), the write-back of the cache, and the commit (the log written
// without a flush; now and then a checkpoint, which flushes). The counter
// `commit_share` is the commit's part of the whole unit, measured in the same
// run; the Copy21W run is a real generation, the Null run (ratings cost
// nothing) is the storing alone. `commit_median_ms` is a commit without a
// checkpoint; the mean `commit_ms` spreads the checkpoints over all commits.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/PopulationCacheIO.h"
#include "database/PopulationUnit.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/Evolution.h"
#include "evolution/PopulationBuilder.h"

namespace {

using namespace kestrova;
using Clock = std::chrono::steady_clock;

std::string makeDir() {
  std::string pattern = "/tmp/kestrova-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void BM_StoredGenerationCommit(benchmark::State& state, const char* problemName) {
  const std::string root = makeDir();
  const std::string dir = root + "/pop";
  BuildOptions o;
  o.directory = dir;
  o.problemName = problemName;
  o.generations = 1;
  o.seed = 99;
  buildPopulation(o);
  const auto problem = findProblem(problemName, dir);
  double generationSeconds = 0, commitSeconds = 0;
  std::vector<double> commits;
  withPopDBCache(problem->bpDBSpec, [&](PopulationCache& cache) {
    for (auto _ : state) {
      const auto start = Clock::now();
      PopulationUnit unit(cache);
      bpNextGeneration(*problem, unit.cache());  // joins the unit
      unit.writeBack();
      const auto written = Clock::now();
      unit.commitTransaction();
      unit.finish();  // a checkpoint when enough log has accumulated
      const auto committed = Clock::now();
      const double generation = std::chrono::duration<double>(written - start).count();
      const double commit = std::chrono::duration<double>(committed - written).count();
      generationSeconds += generation;
      commitSeconds += commit;
      commits.push_back(commit);
      state.SetIterationTime(generation + commit);
    }
  });
  std::filesystem::remove_all(root);
  const double n = static_cast<double>(state.iterations());
  state.counters["commit_ms"] = 1000 * commitSeconds / n;
  std::nth_element(commits.begin(), commits.begin() + commits.size() / 2, commits.end());
  if (!commits.empty()) state.counters["commit_median_ms"] = 1000 * commits[commits.size() / 2];
  state.counters["unit_ms"] = 1000 * (generationSeconds + commitSeconds) / n;
  state.counters["commit_share"] = commitSeconds / (generationSeconds + commitSeconds);
}
BENCHMARK_CAPTURE(BM_StoredGenerationCommit, Copy21W, "Copy21W")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_StoredGenerationCommit, Null, "Null")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
