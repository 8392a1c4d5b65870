// The opening of a large founding, as the builder (`build-population DIR
// Null --generations 0`) and the explorer make it: the look at every file,
// then the population opened, and closed again. The populations are made
// once: a Null founding of 312,618 agents (some 150 MB, every founder
// living, "meta" listing them in one record of 2.5 MB) and the same after
// its first generation (some 180 MB: "generations" holds the founders in
// one record of 1.25 MB, 500 agents live). Both hold records larger than
// the look's cache, which a walk over their pages must not hold all at
// once. `MB_per_s` is what the opening reads of the files per second of
// its time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/PopulationCacheIO.h"
#include "evolution/PopulationBuilder.h"

namespace {

using namespace kestrova;

constexpr std::int32_t kFounders = 312618;

std::string makeDir() {
  std::string pattern = "/tmp/kestrova-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A Null founding of kFounders agents, then `generations` generations, made
// once for the whole program (removed at its end).
struct Founding {
  std::string root, dir;
  explicit Founding(int32_t generations) : root(makeDir()), dir(root + "/pop") {
    BuildOptions o;
    o.directory = dir;
    o.problemName = "Null";
    o.founders = kFounders;
    o.seed = 1;
    buildPopulation(o);
    if (generations > 0) {
      o.generations = generations;
      buildPopulation(o);
    }
  }
  ~Founding() { std::filesystem::remove_all(root); }
};

const std::string& founding(int32_t generations) {
  if (generations == 0) {
    static const Founding justFounded(0);
    return justFounded.dir;
  }
  static const Founding afterOne(1);
  return afterOne.dir;
}

double megabytes(const std::string& dir) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return static_cast<double>(bytes) / 1e6;
}

void BM_OpenLargeFounding(benchmark::State& state, PopulationAccess access) {
  const std::string& dir = founding(static_cast<int32_t>(state.range(0)));
  BuildOptions o;
  o.directory = dir;
  o.problemName = "Null";
  for (auto _ : state) {
    if (access == PopulationAccess::Write) {
      // As `build-population DIR Null --generations 0` runs.
      buildPopulation(o);
    } else {
      const OpeningMode browse{PopulationAccess::Browse, false, ""};
      withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, browse);
    }
  }
  state.counters["MB_per_s"] =
      benchmark::Counter(megabytes(dir) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The founding just made, and after its first generation; five openings each.
void eachFounding(benchmark::internal::Benchmark* b) {
  b->ArgName("generations")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
}
BENCHMARK_CAPTURE(BM_OpenLargeFounding, builder, PopulationAccess::Write)->Apply(eachFounding);
BENCHMARK_CAPTURE(BM_OpenLargeFounding, explorer, PopulationAccess::Browse)->Apply(eachFounding);

}  // namespace

BENCHMARK_MAIN();
