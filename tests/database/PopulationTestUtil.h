#pragma once
// Shared helpers of the population tests: small agents, raw record access
// beside the code under test, and info-level log capture.

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "agent/Agent.h"
#include "bits/BitString.h"
#include "database/Cursor.h"
#include "database/PopulationCache.h"
#include "database/PopulationCacheIO.h"
#include "support/Logging.h"

namespace kestrova::testing_support {

inline GeneralBitString bitsOf(const std::string& zeroOnes) {
  std::vector<bool> bits;
  for (char c : zeroOnes) bits.push_back(c == '1');
  return bsFromBits(bits);
}

// A genome told apart by its identifier: 40 bits, the identifier's low bits first.
inline GeneralBitString genomeFor(std::int32_t id) {
  std::vector<bool> bits(40, true);
  for (int i = 0; i < 32; ++i) bits[i] = ((static_cast<std::uint32_t>(id) >> i) & 1u) != 0;
  return bsFromBits(bits);
}

inline Agent livingAgent(std::int32_t id, std::int32_t rating, std::int32_t birth = 0) {
  return Agent{id, rating, Lifespan::AliveSince(birth),
               Egg{Ancestry::Crossover(1, 2, 8), {}, genomeFor(id)}};
}

inline Agent deadAgent(std::int32_t id, std::int32_t rating, std::int32_t birth, std::int32_t death) {
  Agent a = livingAgent(id, rating, birth);
  a.lifespan = Lifespan::Lived(birth, death);
  return a;
}

inline Egg eggFor(std::int32_t parent) {
  return Egg{Ancestry::Crossover(parent, parent, 0), {}, genomeFor(1000 + parent)};
}

// The record under `key` in the selected database, decoded, or nothing.
template <class V, class K>
std::optional<V> rawGet(DbSelector selector, const K& key, PopulationCache& cache) {
  auto rec = dbGetTxn<V>(dbHandle(selector, cache), nullptr, key);
  if (!rec) return std::nullopt;
  return rec->get();
}

template <class V, class K>
std::optional<V> rawGet(DbSelector selector, const K& key, PopulationDatabase& db) {
  auto rec = dbGetTxn<V>(readDVar(db.*selector), nullptr, key);
  if (!rec) return std::nullopt;
  return rec->get();
}

template <class K, class V>
void rawPut(DbSelector selector, const K& key, const V& value, PopulationDatabase& db) {
  dbPutTxn(key, value, readDVar(db.*selector), nullptr);
}

inline const DbSelector kMeta = &PopulationDatabase::metaDB;
inline const DbSelector kAgents = &PopulationDatabase::agentDB;
inline const DbSelector kGenomes = &PopulationDatabase::genomeDB;
inline const DbSelector kSeeds = &PopulationDatabase::randomSeedDB;
inline const DbSelector kLandmarks = &PopulationDatabase::landmarkDB;
inline const DbSelector kGenerations = &PopulationDatabase::generationDB;

// Records in "meta" that the identifiers up to `last` were handed out, as
// hatching them would have ("nextIdentifier" holds the last one), for tests
// that store agents without hatching them: an opening refuses records
// after the last identifier handed out.
inline void handOutUpTo(std::int32_t last, PopulationDatabase& db) {
  rawPut(kMeta, std::string("nextIdentifier"), last, db);
}

// Runs `f(cache)` on the population in `dir` with its cache built and
// written back, but without the index checks of withPopDBCache.
template <class F>
decltype(auto) onCache(const std::string& dir, F&& f) {
  return withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase& db) -> decltype(auto) {
    return withCache(db, f);
  });
}

// Runs `f(db)` on the population in `dir`, opened without a cache.
template <class F>
decltype(auto) onDatabase(const std::string& dir, F&& f) {
  return withPopulationDatabase(mkStdDBSpec(dir), f);
}

// Every record of the selected database of the population in `dir` deleted
// (in one opening, no cache built): the file stays the population's own.
inline void deleteEveryRecord(const std::string& dir, DbSelector selector) {
  onDatabase(dir, [&](PopulationDatabase& db) {
    withCursor(db, selector, nullptr, [](Cursor& c) {
      while (hopCursorToFirst_(c)) deleteAtCursor(c);
    });
  });
}

// The meta values of the population in `dir` and the generator state stored
// for its current time step, each missing when it is not stored.
struct MetaValues {
  std::optional<int32_t> nextIdentifier, currentTime, bestRating;
  std::optional<IdentifierList> currentlyAlive;
  std::optional<bool> keepDead;
  std::optional<WordList> seed;
  bool operator==(const MetaValues&) const = default;
};

inline MetaValues metaValues(const std::string& dir) {
  return onDatabase(dir, [](PopulationDatabase& db) {
    MetaValues m;
    m.nextIdentifier = rawGet<int32_t>(kMeta, std::string("nextIdentifier"), db);
    m.currentTime = rawGet<int32_t>(kMeta, std::string("currentTime"), db);
    m.bestRating = rawGet<int32_t>(kMeta, std::string("bestRating"), db);
    m.currentlyAlive = rawGet<IdentifierList>(kMeta, std::string("currentlyAlive"), db);
    m.keepDead = rawGet<bool>(kMeta, std::string("keepDead"), db);
    m.seed = rawGet<WordList>(kSeeds, m.currentTime.value_or(0), db);
    return m;
  });
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Records every message from `level` up (info by default) while it exists.
class VerboseCapture {
 public:
  explicit VerboseCapture(spdlog::level::level_enum level = spdlog::level::info) {
    spdlog::get(loggerName)->set_level(level);
  }
  ~VerboseCapture() { spdlog::get(loggerName)->set_level(spdlog::level::warn); }
  VerboseCapture(const VerboseCapture&) = delete;
  VerboseCapture& operator=(const VerboseCapture&) = delete;
  std::vector<std::string> messages() const { return capture_.messages(); }

 private:
  LogCapture capture_;
};

}  // namespace kestrova::testing_support
