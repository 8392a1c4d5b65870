// Builder throughput: founding a 500-agent Copy21W population and running
// generations, in agents hatched per second (items).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "evolution/PopulationBuilder.h"

namespace {

using namespace kestrova;

void BM_BuildPopulation(benchmark::State& state) {
  const int32_t generations = static_cast<int32_t>(state.range(0));
  std::string pattern = "/tmp/kestrova-bench-XXXXXX";
  // mkdtemp rewrites the X's in place, so `pattern` names the real directory from here on.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  int run = 0;
  for (auto _ : state) {
    BuildOptions o;
    // A fresh subdirectory for each iteration, since building in an existing one would continue
    // that population instead of founding it.
    o.directory = pattern + "/p" + std::to_string(run++);
    o.problemName = "Copy21W";
    o.generations = generations;
    o.seed = 5;
    benchmark::DoNotOptimize(buildPopulation(o));
  }
  std::filesystem::remove_all(pattern);
  // Founders plus 300 eggs a generation: Arg(10) counts 500 + 3000 = 3500 per iteration.
  state.SetItemsProcessed(state.iterations() * (500 + 300 * static_cast<int64_t>(generations)));
}
// Wall-clock time, because ratings run on worker threads.
BENCHMARK(BM_BuildPopulation)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
