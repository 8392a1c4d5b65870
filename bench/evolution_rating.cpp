// Rating genomes on Copy21W: the time of one `rateGenome` on random
// 32-gene genomes, beside the time of the machine steps alone that the same
// ratings perform (every run's steps in both cells, replayed with qmStep on
// clones).
//
// BM_RatingsOnThreads/T rates the genomes of an evolved population (Copy21W,
// seed 99, after 3 generations) on T threads at once, each thread its share,
// and reports the CPU time per rating summed over the threads
// (`cpu_us_per_rating`, from each thread's own CPU clock): with no contention
// between threads it stays what it is on one thread, so the figure to read is
// cpu_us_per_rating at 8 threads over that at 1.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "agent/RandomPopulation.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/BitPatternProblem.h"
#include "evolution/ProblemDefinitions.h"
#include "machine/VirtualMachine.h"
#include "support/RandomST.h"
#include "BenchFixtures.h"

namespace {

using namespace kestrova;

const BitPatternProblem& problem() { return bench::copy21W(); }

const std::vector<GeneralBitString>& genomes() {
  static const std::vector<GeneralBitString> g = bench::randomGenomes(64, 12345);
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

const std::vector<GeneralBitString>& evolvedGenomes() {
  static const std::vector<GeneralBitString> g = [] {
    std::string pattern = "/tmp/kestrova-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    BuildOptions o;
    o.directory = pattern + "/pop";
    o.problemName = "Copy21W";
    o.generations = 3;
    o.seed = 99;
    buildPopulation(o);
    std::vector<GeneralBitString> out;
    const BitPatternProblem p = mkCopy21WProblem(o.directory);
    withPopDBCache(p.bpDBSpec, [&](PopulationCache& c) {
      for (const auto& [id, agent] : readLivingAgents(c)) out.push_back(agent.egg.genome);
    });
    std::filesystem::remove_all(pattern);
    return out;
  }();
  return g;
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_RatingsOnThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::vector<GeneralBitString>& genomes = evolvedGenomes();
  constexpr int kRounds = 2;  // each genome rated this often per iteration
  const std::size_t total = kRounds * genomes.size();
  double cpuSeconds = 0;
  for (auto _ : state) {
    std::latch start(threads);
    std::vector<double> cpu(static_cast<std::size_t>(threads));
    std::vector<std::thread> team;
    for (int t = 0; t < threads; ++t) {
      team.emplace_back([&, t] {
        start.arrive_and_wait();
        const double before = threadCpuSeconds();
        int32_t sum = 0;
        for (std::size_t i = static_cast<std::size_t>(t); i < total; i += static_cast<std::size_t>(threads))
          sum += rateGenome(problem(), genomes[i % genomes.size()]);
        cpu[static_cast<std::size_t>(t)] = threadCpuSeconds() - before;
        benchmark::DoNotOptimize(sum);
      });
    }
    for (std::thread& t : team) t.join();
    for (double c : cpu) cpuSeconds += c;
  }
  const double ratings = static_cast<double>(state.iterations()) * static_cast<double>(total);
  state.counters["cpu_us_per_rating"] = 1e6 * cpuSeconds / ratings;
  state.SetItemsProcessed(static_cast<int64_t>(ratings));
}
BENCHMARK(BM_RatingsOnThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
