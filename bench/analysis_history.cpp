// Gene histories over a stored lineage: `geneHistory` in batches of ten
// generations (as the database server runs it, with a counted monitor)
// beside a raw walk of the same lineage with `getAgent`, following each
// agent's first parent. Target: the history costs at most 1.25 times the
// walk.
//
// The lineage (1000 agents with 2112-bit genomes, each bred from the one
// before without crossover and with a few toggles) is stored once in a
// temporary directory and removed at exit.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>

#include "analysis/CommonAncestry.h"
#include "analysis/GeneHistory.h"
#include "bits/BitString.h"
#include "bits/WordBlock.h"
#include "database/AgentStore.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"

using namespace kestrova;

namespace {

constexpr std::int32_t kLineage = 1000;
constexpr int kGenomeWords = 66;  // 2112 bits: 32 genes of 66 bits
constexpr std::int32_t kGeneLength = 66;

struct StoredLineage {
  std::string dir;
  std::unique_ptr<PopulationDatabase> db;
  PopulationCache cache;

  StoredLineage() {
    std::string pattern = "/tmp/kestrova-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    ::setenv("RNGSEED", "1", 1);
    db = openPopulationDatabase(mkStdDBSpec(dir));
    cache = loadPopulationCache(*db);
    std::mt19937 rng(7);
    for (std::int32_t id = 1; id <= kLineage; ++id) {
      std::vector<std::uint32_t> words(kGenomeWords);
      for (auto& w : words) w = rng();
      GeneralBitString genome(BitBlock{0, 32 * kGenomeWords, makeWordBlock(words)});
      std::vector<Mutation> toggles;
      for (int t = 0; t < 10; ++t) toggles.push_back(Mutation::ToggleBit(static_cast<std::int32_t>(t * 211 + rng() % 200)));
      const Ancestry ancestry = id == 1 ? Ancestry::Poof() : Ancestry::Crossover(id - 1, id - 1, 0);
      storeAgent(Agent{id, 0, Lifespan::AliveSince(id), Egg{ancestry, toggles, genome}}, cache);
    }
  }
  ~StoredLineage() {
    closePopulationDatabase(*db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

StoredLineage& lineage() {
  static StoredLineage l;
  return l;
}

void BM_rawGetAgentWalk(benchmark::State& state) {
  StoredLineage& l = lineage();
  for (auto _ : state) {
    std::int32_t id = kLineage;
    std::int64_t bits = 0;
    for (;;) {
      std::optional<Agent> agent = getAgent(id, l.cache);
      bits += bsNumBits(agent->genome());
      if (agent->ancestry().isPoof()) break;
      id = agent->ancestry().firstParent();
    }
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(state.iterations() * kLineage);
}
BENCHMARK(BM_rawGetAgentWalk)->Unit(benchmark::kMillisecond);

void BM_geneHistoryInBatchesOfTen(benchmark::State& state) {
  StoredLineage& l = lineage();
  std::int64_t reports = 0;
  const AgentMonitor monitor = countedMonitor<std::int32_t>(100, [&](const std::int32_t&) { ++reports; });
  for (auto _ : state) {
    std::optional<GenePoint> at = GenePoint{kLineage, 5 * kGeneLength};
    std::size_t records = 0;
    while (at) {
      GeneHistoryBatch batch = geneHistory(kGeneLength, 10, monitor, *at, l.cache);
      records += batch.records.size();
      at = batch.next;
    }
    if (records != static_cast<std::size_t>(kLineage)) state.SkipWithError("the history lost records");
    benchmark::DoNotOptimize(records);
  }
  benchmark::DoNotOptimize(reports);
  state.SetItemsProcessed(state.iterations() * kLineage);
}
BENCHMARK(BM_geneHistoryInBatchesOfTen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
