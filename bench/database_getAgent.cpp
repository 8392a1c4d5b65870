// Reading agents from a stored population: getAgent beside raw Berkeley DB
// gets of the same records, and a full decoding scan of the agent database.
//
// The population (100000 agents with 2112-bit genomes) is built once in a
// temporary directory and removed at exit. It is opened with the cache size
// that a benchmark names: "bdb-default" is Berkeley DB's own (256 KB, what
// every population ran on before the environment set one), "configured" the
// population's default (kDefaultDbCacheMB). Random reads are timed warm:
// every identifier of the benchmark has been read once before timing starts.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "bits/BitString.h"
#include "bits/WordBlock.h"
#include "database/AgentStore.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"

using namespace kestrova;

namespace {

constexpr std::int32_t kAgents = 100000;
constexpr int kGenomeWords = 66;  // 2112 bits

// Builds the population once; opens it with one cache setting at a time
// (a population is open at most once, even within a process).
class StoredPopulation {
 public:
  StoredPopulation() {
    std::string pattern = "/tmp/kestrova-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    ::setenv("RNGSEED", "1", 1);
    open(nullptr);
    std::mt19937 rng(7);
    for (std::int32_t id = 0; id < kAgents; ++id) {
      std::vector<std::uint32_t> words(kGenomeWords);
      for (auto& w : words) w = rng();
      GeneralBitString genome(BitBlock{0, 32 * kGenomeWords, makeWordBlock(words)});
      Agent agent{id, static_cast<std::int32_t>(rng() % 1000), Lifespan::AliveSince(id / 100),
                  Egg{Ancestry::Crossover(id - 1, id - 2, 66), {Mutation::ToggleBit(5)}, genome}};
      storeAgent(agent, cache);
    }
    close();
  }
  ~StoredPopulation() {
    close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Open with KESTROVA_DB_CACHE_MB set to `cacheMB` (null: unset).
  void open(const char* cacheMB) {
    const std::string setting = cacheMB ? cacheMB : "";
    if (db && setting == setting_) return;
    close();
    if (cacheMB) {
      ::setenv("KESTROVA_DB_CACHE_MB", cacheMB, 1);
    } else {
      ::unsetenv("KESTROVA_DB_CACHE_MB");
    }
    setting_ = setting;
    db = openPopulationDatabase(mkStdDBSpec(dir_));
    cache = loadPopulationCache(*db);
  }

  std::unique_ptr<PopulationDatabase> db;
  PopulationCache cache;

 private:
  void close() {
    if (db) closePopulationDatabase(*db);
    db.reset();
  }

  std::string dir_;
  std::string setting_;
};

StoredPopulation& population(const char* cacheMB) {
  static StoredPopulation p;
  p.open(cacheMB);
  return p;
}

std::vector<std::int32_t> randomIds() {
  std::mt19937 rng(11);
  std::vector<std::int32_t> ids(4096);
  for (auto& id : ids) id = static_cast<std::int32_t>(rng() % kAgents);
  return ids;
}

// Arg 0: Berkeley DB's own cache size; arg 1: the configured default.
void BM_getAgent(benchmark::State& state) {
  const bool configured = state.range(0) != 0;
  StoredPopulation& p = population(configured ? nullptr : "0");
  state.SetLabel(configured ? "configured" : "bdb-default");
  const auto ids = randomIds();
  for (std::int32_t id : ids) benchmark::DoNotOptimize(getAgent(id, p.cache));
  std::size_t i = 0;
  for (auto _ : state) {
    std::optional<Agent> agent = getAgent(ids[i++ & 4095], p.cache);
    benchmark::DoNotOptimize(agent);
  }
}
BENCHMARK(BM_getAgent)->Arg(0)->Arg(1);

// The same two records fetched with DB->get, copied out, not decoded.
void BM_rawGetSameRecords(benchmark::State& state) {
  StoredPopulation& p = population(nullptr);
  DB* agents = readDVar(p.db->agentDB);
  DB* genomes = readDVar(p.db->genomeDB);
  const auto ids = randomIds();
  std::size_t i = 0;
  state.SetLabel("configured");
  for (auto _ : state) {
    Bytes key = encodeToDB(ids[i++ & 4095]);
    DBT k, v;
    std::memset(&k, 0, sizeof k);
    k.data = key.data();
    k.size = static_cast<u_int32_t>(key.size());
    std::size_t total = 0;
    for (DB* db : {agents, genomes}) {
      std::memset(&v, 0, sizeof v);
      if (db->get(db, nullptr, &k, &v, 0) == 0) {
        Bytes copy(static_cast<std::uint8_t*>(v.data), static_cast<std::uint8_t*>(v.data) + v.size);
        total += copy.size();
      }
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_rawGetSameRecords);

void BM_decodingScanOfAgents(benchmark::State& state) {
  StoredPopulation& p = population(nullptr);
  for (auto _ : state) {
    std::int64_t ratings = 0;
    withCursor(p.cache, &PopulationDatabase::agentDB, [&](Cursor& c) {
      cursorForEach_<std::int32_t, Agent>(c, [&](CursorRecord<std::int32_t, Agent>& r) {
        ratings += r.value.get().rating;
      });
    });
    benchmark::DoNotOptimize(ratings);
  }
  state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_decodingScanOfAgents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
