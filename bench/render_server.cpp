// The render server against the work it relays and renders.
//
//   BM_RelayAgentBatches / BM_BareMailboxBatches: 10,000 FetchAgentsMore
//   batches of 50 agents relayed by the render server to a client that
//   drains its replies, beside the same batches handed from one thread to
//   another through a bare one-slot mailbox (target: the relay at least a
//   quarter of the bare rate).
//   BM_BuildTraceRoundTrip / BM_DirectTraceAndListing: a BuildTrace request
//   of a 32-gene agent answered by a database server that has the agent at
//   hand, beside calling traceGenomeOn and richShowGenome directly on it
//   (target: the round trip at most 1.3 times the direct calls).
//   BM_TraceOnAWorkerThread: the same direct calls made on a second thread
//   that hands the listing and the trace over through one-slot mailboxes:
//   what any two-thread hand-over of this work costs, beside the round
//   trip; its counter is the worker's CPU time per trace, which shows the
//   work itself against the time the threads spend waiting to run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "agent/RandomPopulation.h"
#include "evolution/BitPatternProblem.h"
#include "evolution/ProblemDefinitions.h"
#include "render/GeneFilterEval.h"
#include "render/GenomeListing.h"
#include "render/RenderServer.h"
#include "support/RandomST.h"
#include "BenchFixtures.h"

namespace {

using namespace kestrova;

constexpr int kBatches = 10000;
constexpr int kBatchSize = 50;

const BitPatternProblem& problem() { return bench::copy21W(); }

// A founder-like agent: a random 32-gene genome of the problem.
Agent benchAgent(int32_t id, int32_t seed) {
  const GeneralBitString genome = bench::randomGenomes(1, seed).front();
  return Agent{id, 100 + id, Lifespan::AliveSince(1), Egg{Ancestry::Crossover(id - 2, id - 1, 66 * 7), {}, genome}};
}

const std::vector<Agent>& batch() {
  static const std::vector<Agent> b = [] {
    std::vector<Agent> agents;
    for (int32_t i = 0; i < kBatchSize; ++i) agents.push_back(benchAgent(1000 + i, i + 1));
    return agents;
  }();
  return b;
}

// A database server that answers every listing with kBatches batches and
// every FetchAgent with `agent`, until DBShutDown.
class BenchDBServer {
 public:
  BenchDBServer(DBConnection cnx, Agent agent)
      : cnx_(std::move(cnx)), agent_(std::move(agent)), thread_([this] { run(); }) {}
  ~BenchDBServer() {
    sendRequest(cnx_, DBShutDown{});
    thread_.join();
  }

 private:
  void run() {
    for (;;) {
      const DBRequest request = waitForRequest(cnx_);
      if (std::holds_alternative<DBShutDown>(request)) return;
      setWorking(cnx_, true);
      if (std::holds_alternative<FetchAgent>(request)) {
        sendReply(cnx_, FetchAgentDone{agent_});
      } else {
        for (int i = 0; i < kBatches; ++i) sendReply(cnx_, FetchAgentsMore{batch()});
        sendReply(cnx_, DBRequestComplete{1});
      }
      setWorking(cnx_, false);
    }
  }

  DBConnection cnx_;
  Agent agent_;
  std::thread thread_;
};

// The render server with that database server behind it.
struct Servers {
  explicit Servers(Agent agent) : db(dbCnx, std::move(agent)), render([this] {
    renderServer(problem(), dbCnx, rCnx);
  }) {}
  ~Servers() {
    sendRequest(rCnx, RShutDown{});
    while (!std::holds_alternative<RShutDownDone>(waitForReply(rCnx))) {
    }
    render.join();
  }

  DBConnection dbCnx;
  RenderConnection rCnx;
  BenchDBServer db;
  std::thread render;
};

void BM_RelayAgentBatches(benchmark::State& state) {
  batch();
  Servers servers(benchAgent(7, 7));
  for (auto _ : state) {
    sendRequest(servers.rCnx, ListLivingAgents{1});
    int agents = 0;
    for (;;) {
      const RenderReply reply = waitForReply(servers.rCnx);
      if (auto* more = std::get_if<ListAgentsMore>(&reply)) agents += static_cast<int>(more->agents.size());
      if (std::holds_alternative<EndStoppableProcess>(reply)) break;
    }
    if (agents != kBatches * kBatchSize) state.SkipWithError("agents lost in the relay");
  }
  state.SetItemsProcessed(state.iterations() * kBatches);
}
BENCHMARK(BM_RelayAgentBatches)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareMailboxBatches(benchmark::State& state) {
  batch();
  for (auto _ : state) {
    Mailbox<std::vector<Agent>> mailbox;
    std::thread producer([&] {
      for (int i = 0; i < kBatches; ++i) mailbox.put(batch());
    });
    int agents = 0;
    for (int i = 0; i < kBatches; ++i) agents += static_cast<int>(mailbox.take().size());
    producer.join();
    benchmark::DoNotOptimize(agents);
  }
  state.SetItemsProcessed(state.iterations() * kBatches);
}
BENCHMARK(BM_BareMailboxBatches)->UseRealTime()->Unit(benchmark::kMillisecond);

const std::vector<int32_t> kTraceInputs{1, 0};

void BM_BuildTraceRoundTrip(benchmark::State& state) {
  const Agent agent = benchAgent(7, 4242);
  Servers servers(agent);
  for (auto _ : state) {
    sendRequest(servers.rCnx, BuildTrace{kTraceInputs, agent.identifier});
    benchmark::DoNotOptimize(waitForReply(servers.rCnx));
    benchmark::DoNotOptimize(waitForReply(servers.rCnx));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildTraceRoundTrip)->UseRealTime();

void BM_DirectTraceAndListing(benchmark::State& state) {
  const Agent agent = benchAgent(7, 4242);
  for (auto _ : state) {
    TraceResult trace = traceGenomeOn(problem(), agent.genome(), kTraceInputs);
    benchmark::DoNotOptimize(richShowGenome(problem(), GeneFilter(), agent, rangeSummary(trace.activationRanges)));
    benchmark::DoNotOptimize(trace);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectTraceAndListing)->UseRealTime();

int64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void BM_TraceOnAWorkerThread(benchmark::State& state) {
  const Agent agent = benchAgent(7, 4242);
  Mailbox<bool> go;  // false ends the worker
  Mailbox<RichText> listings;
  Mailbox<TraceResult> traces;
  std::atomic<int64_t> workerCpuNs{0};
  std::thread worker([&] {
    const int64_t start = threadCpuNs();
    while (go.take()) {
      TraceResult trace = traceGenomeOn(problem(), agent.genome(), kTraceInputs);
      listings.put(richShowGenome(problem(), GeneFilter(), agent, rangeSummary(trace.activationRanges)));
      traces.put(std::move(trace));
    }
    workerCpuNs = threadCpuNs() - start;
  });
  for (auto _ : state) {
    go.put(true);
    benchmark::DoNotOptimize(listings.take());
    benchmark::DoNotOptimize(traces.take());
  }
  go.put(false);
  worker.join();
  state.SetItemsProcessed(state.iterations());
  state.counters["workerCpuNs"] =
      benchmark::Counter(static_cast<double>(workerCpuNs.load()) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TraceOnAWorkerThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
