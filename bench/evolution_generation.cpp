// One Copy21W generation over 500 living agents: the selection and breeding
// step alone, the 300 ratings on one thread and on the worker pool, and
// whole stored generations with 1 to 8 workers and their serial part (below).

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>
#include <mutex>
#include <string>
#include <vector>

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

// Stored generations as build-population runs them: the fixture copied once
// per benchmark, opened once, then one generation (one unit of work: the
// selection, the eggs built and rated on the pool, births and deaths
// written, time step closed, committed) per iteration, timed whole.
//
// BM_StoredGenerations/W limits the pool to W threads (the caller included).
// Each rating's own CPU time is summed (`ratings_serial_ms`: the ratings of a
// generation run one after the other, what W = 1 spends on them) and every
// genome's rating is kept on a tape.
//
// BM_SerialPart/W runs the same generations again from the same start, with
// every rating read back from the tape: what remains is the work that the
// ratings do not hide, the calling thread's serial time (`serial_ms`, the
// commit included). `serial_share` = serial_ms / ratings_serial_ms of W = 1.
constexpr int kGenerations = 12;

struct RatingTape {
  std::mutex mutex;
  std::unordered_map<uint64_t, int32_t> ratings;  // genome digest -> rating
  std::atomic<int64_t> cpuNanos{0};
  double ratingsSerialMs = 0;  // of the W = 1 run
};

RatingTape& tape() {
  static RatingTape t;
  return t;
}

int64_t threadCpuNanos() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A digest of the genome's bits and length (FNV-1a over its 32-bit pieces).
uint64_t genomeKey(const GeneralBitString& g) {
  const int32_t n = bsNumBits(g);
  uint64_t h = 0xcbf29ce484222325u ^ static_cast<uint32_t>(n);
  for (int32_t i = 0; i < n; i += 32) h = (h ^ bsGetBitsAsWord(i, std::min(i + 32, n), g)) * 0x100000001b3u;
  return h;
}

void runGenerations(benchmark::State& state, bool replay) {
  Fixture& f = fixture();
  const std::size_t workers = static_cast<std::size_t>(state.range(0));
  const std::size_t before = limitParallelWorkers(workers);
  const std::string copy = f.dir + "-copy";
  std::filesystem::remove_all(copy);
  std::filesystem::copy(f.dir, copy, std::filesystem::copy_options::recursive);
  const BitPatternProblem p = mkCopy21WProblem(copy);
  RatingTape& t = tape();
  t.cpuNanos = 0;
  const RatingFunction rate = [&](const GeneralBitString& genome) {
    if (replay) {
      std::lock_guard lock(t.mutex);
      return t.ratings.at(genomeKey(genome));
    }
    const int64_t start = threadCpuNanos();
    const int32_t r = rateGenome(p, genome);
    t.cpuNanos += threadCpuNanos() - start;
    std::lock_guard lock(t.mutex);
    t.ratings[genomeKey(genome)] = r;
    return r;
  };
  double seconds = 0;
  withPopDBCache(p.bpDBSpec, [&](PopulationCache& cache) {
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      nextGeneration(p.bpSelectionSpec, p.bpCrossoverSpec, p.bpMutationSpec, rate, cache);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      seconds += s;
      state.SetIterationTime(s);
    }
  });
  std::filesystem::remove_all(copy);
  limitParallelWorkers(before);
  const double n = static_cast<double>(state.iterations());
  state.counters["workers"] = static_cast<double>(workers);
  if (replay) {
    state.counters["serial_ms"] = 1000 * seconds / n;
    if (t.ratingsSerialMs > 0) state.counters["serial_share"] = 1000 * seconds / n / t.ratingsSerialMs;
  } else {
    const double ratingsMs = static_cast<double>(t.cpuNanos.load()) / 1e6 / n;
    state.counters["ratings_serial_ms"] = ratingsMs;
    if (workers == 1) t.ratingsSerialMs = ratingsMs;
  }
}

void BM_StoredGenerations(benchmark::State& state) { runGenerations(state, false); }
BENCHMARK(BM_StoredGenerations)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kGenerations);

void BM_SerialPart(benchmark::State& state) { runGenerations(state, true); }
BENCHMARK(BM_SerialPart)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kGenerations);

}  // namespace

BENCHMARK_MAIN();
