// Agents per second through the database server, with a client that takes
// every reply at once, beside a plain getAgent loop over the same
// identifiers on the same population. Targets: the identifier range at least
// 0.7 and the ancestor listing at least 0.4 of the plain loop's agents per
// second.
//
// The population is a chain of 100000 agents (each the child of the one
// before, 1320-bit genomes), built once in a temporary directory and removed
// at exit.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "database/AgentStore.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "evolution/BitPatternProblemInventory.h"
#include "server/DBServer.h"

using namespace kestrova;

namespace {

constexpr int32_t kAgents = 100000;
constexpr int kGenomeWords = 42;  // 1344 bits, cut to 1320

struct ChainPopulation {
  std::string dir;

  ChainPopulation() {
    std::string pattern = "/tmp/kestrova-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    ::setenv("RNGSEED", "1", 1);
    withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
      std::mt19937 rng(7);
      for (int32_t id = 1; id <= kAgents; ++id) {
        std::vector<uint32_t> words(kGenomeWords);
        for (auto& w : words) w = rng();
        GeneralBitString genome(BitBlock{0, 1320, makeWordBlock(words)});
        Ancestry ancestry = id == 1 ? Ancestry::Poof() : Ancestry::Crossover(id - 1, id - 1, 0);
        storeAgent(Agent{id, 0, Lifespan::AliveSince(0), Egg{ancestry, {}, genome}}, cache);
      }
    });
    // Opening once more builds the landmark index, so that no timed open
    // does it.
    withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {});
  }
  ~ChainPopulation() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

ChainPopulation& population() {
  static ChainPopulation p;
  return p;
}

void BM_PlainGetAgentLoop(benchmark::State& state) {
  ChainPopulation& p = population();
  withPopDBCache(mkStdDBSpec(p.dir), [&](PopulationCache& cache) {
    for (auto _ : state) {
      for (int32_t id = kAgents; id >= 1; --id) benchmark::DoNotOptimize(getAgent(id, cache));
    }
  });
  state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_PlainGetAgentLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the request on a server thread once per iteration; the client takes
// every reply and counts the agents.
void serveAndDrain(benchmark::State& state, const DBRequest& request) {
  ChainPopulation& p = population();
  DBConnection cnx;
  std::promise<std::exception_ptr> opened;
  std::future<std::exception_ptr> openedFuture = opened.get_future();
  const BitPatternProblem problem = *findProblem("Copy21W", p.dir);
  std::thread server([&, promise = std::move(opened)]() mutable { dbServer(problem, cnx, std::move(promise)); });
  if (openedFuture.get()) std::abort();
  clockid_t serverClock;
  pthread_getcpuclockid(server.native_handle(), &serverClock);
  const auto cpuSeconds = [&] {
    timespec t;
    clock_gettime(serverClock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  const double serverStart = cpuSeconds();
  int64_t agents = 0;
  for (auto _ : state) {
    sendRequest(cnx, request);
    for (;;) {
      DBReply reply = waitForReply(cnx);
      if (auto* more = std::get_if<FetchAgentsMore>(&reply)) agents += static_cast<int64_t>(more->agents.size());
      if (std::holds_alternative<DBRequestComplete>(reply)) break;
    }
  }
  // The server thread's processor time per request, beside the client's
  // (the benchmark's own CPU column).
  state.counters["server_cpu_ms"] =
      benchmark::Counter(1e3 * (cpuSeconds() - serverStart) / static_cast<double>(state.iterations()));
  sendRequest(cnx, DBShutDown{});
  waitForReply(cnx);
  server.join();
  if (agents != state.iterations() * kAgents) state.SkipWithError("not every agent arrived");
  state.SetItemsProcessed(agents);
}

void BM_ServerIdRange(benchmark::State& state) { serveAndDrain(state, FetchIdRange{1, 1, kAgents}); }
BENCHMARK(BM_ServerIdRange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServerAncestors(benchmark::State& state) { serveAndDrain(state, FetchAncestors{1, kAgents}); }
BENCHMARK(BM_ServerAncestors)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
