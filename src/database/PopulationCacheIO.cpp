#include "database/PopulationCacheIO.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "bits/BitString.h"
#include "database/FileCheck.h"
#include "database/PopulationQueries.h"
#include "support/Logging.h"
#include "support/Read.h"

namespace kestrova {

namespace {

const std::string kNextIdentifier = "nextIdentifier";
const std::string kCurrentTime = "currentTime";
const std::string kBestRating = "bestRating";
const std::string kKeepDead = "keepDead";
const std::string kCurrentlyAlive = "currentlyAlive";

template <class V>
std::optional<DecodedLater<V>> getMeta(PopulationDatabase& db, const std::string& key) {
  return dbGetTxn<V>(readDVar(db.metaDB), nullptr, key);
}

[[noreturn]] void missingMetaKey(const char* reader, const std::string& key) {
  failIn(reader, "the meta database holds no \"" + key + "\"");
}

template <class V>
V requiredMeta(PopulationDatabase& db, const std::string& key) {
  std::optional<DecodedLater<V>> stored = getMeta<V>(db, key);
  if (!stored) missingMetaKey("loadPopulationCache", key);
  return stored->get();
}

// The seed of time step t: the stored one, else, for a population that has
// not yet run a generation, a fresh one that is stored at once (a browser
// stores none: an empty seed). A population further on without its seed is
// refused: a fresh seed would take it away from its stored history.
Seed settleSeed(PopulationDatabase& db, std::int32_t t) {
  if (auto stored = dbGetTxn<WordList>(readDVar(db.randomSeedDB), nullptr, t)) return stored->get();
  if (t != 0) refuseMissingSeed(dbFileName(readDVar(db.randomSeedDB)), dbFileName(readDVar(db.metaDB)), t);
  if (db.access == PopulationAccess::Browse) return Seed{};
  Seed seed;
  if (const char* rngSeed = std::getenv("RNGSEED")) {
    const std::string value = rngSeed;
    msgInfo("Initializing random seed: $RNGSEED=" + value);
    DB* seeds = readDVar(db.randomSeedDB);
    // The value is read inside the put step, so a value that does not read
    // is reported under its label and nothing is stored.
    withDBErrorReport("dbPutTxn", [&] {
      seed = seedFromRngSeed(value);
      dbPutBytes(seeds, nullptr, encodeToDB(t), encodeToDB(seed));
    });
    return seed;
  }
  seed = newSeedFromDevRandom();
  dbPutTxn(t, seed, readDVar(db.randomSeedDB), nullptr);
  return seed;
}

}  // namespace

Seed seedFromRngSeed(const std::string& value) {
  ReadResult<std::int32_t> n = readM<std::int32_t>(value);
  if (!n) failWith("RNGSEED is no integer: " + show(value));
  return withSeedFromInt(n.value(), [](Generator&) { return 0; }).nextSeed;
}

PopulationCache loadPopulationCache(PopulationDatabase& db, LivingAgentsAtOpening living) {
  PopulationCache cache;
  cache.popDB = &db;
  cache.cachedLivingAgents = withDBErrorReport("newDVar", [] {
    return std::make_shared<LivingAgentsCell>(loadLivingAgents, [](LivingAgents&) {});
  });
  cache.cachedCurrentIdentifier = requiredMeta<std::int32_t>(db, kNextIdentifier);
  cache.cachedCurrentTime = requiredMeta<std::int32_t>(db, kCurrentTime);
  if (auto best = getMeta<std::int32_t>(db, kBestRating)) cache.bestRating = best->get();
  else cache.bestRating = 0;
  // The living agents are checked now, before the seed may be stored: a
  // damaged population is refused before anything is written. The opening's
  // look has read them already when it could (its copy is taken, not read
  // again). Unless they are kept, the cell loads them again on first use (a
  // missing "currentlyAlive" fails there).
  if (db.livingAtOpening) {
    if (living == LivingAgentsAtOpening::Loaded) writeDVar(*cache.cachedLivingAgents, std::move(*db.livingAtOpening));
    db.livingAtOpening.reset();
  } else if (living == LivingAgentsAtOpening::Loaded) {
    readDVar(*cache.cachedLivingAgents, cache);
  } else if (getMeta<IdentifierList>(db, kCurrentlyAlive)) {
    (void)loadLivingAgents(cache);
  }
  cache.cachedRandomSeed = settleSeed(db, cache.cachedCurrentTime);
  cache.keepDead = requiredMeta<bool>(db, kKeepDead);
  msgDebug([&] { return std::string("Flag to keep dead genomes is ") + (cache.keepDead ? "True" : "False"); });
  return cache;
}

LivingAgents loadLivingAgents(PopulationCache& cache) {
  PopulationDatabase& db = *cache.popDB;
  DB* meta = readDVar(db.metaDB);
  auto stored = dbGetTxn<IdentifierList>(meta, cache.txn, kCurrentlyAlive);
  if (!stored) missingMetaKey("loadLivingAgents", kCurrentlyAlive);
  // Every listed agent must have its agent record and its genome, and both
  // must decode: a page that the disk or a copy zeroed reads as no records
  // at all, and a generation run over it would store its agents as if they
  // had never been.
  const IdentifierList& ids = stored->get();
  LivingAgents living;
  for (std::int32_t id : ids) {
    // Opened on first use (a population without living agents opens no
    // genome file).
    const LivingAgentFiles files{meta, readDVar(db.agentDB), readDVar(db.genomeDB), readDVar(db.landmarkDB)};
    living.insert_or_assign(id, readLivingAgent(files, cache.txn, id));
  }
  return living;
}

Agent readLivingAgent(const LivingAgentFiles& files, DB_TXN* txn, std::int32_t id) {
  auto missing = [&](DB* in) {
    failWith(recordName(RecordOrigin{dbFileName(in), encodeToDB(id)}) + ": missing, yet \"" +
             dbFileName(files.meta) + "\" lists the agent as living");
  };
  auto record = dbGetTxn<Agent>(files.agents, txn, id);
  if (!record) missing(files.agents);
  std::optional<DecodedLater<Agent>> landmark;
  if (files.landmarks != nullptr) landmark = dbGetTxn<Agent>(files.landmarks, txn, id);
  Agent agent = landmark ? landmark->get() : record->get();
  if (landmark) (void)record->get();
  if (bsNull(agent.egg.genome)) {
    auto genome = dbGetTxn<GeneralBitString>(files.genomes, txn, id);
    if (!genome) missing(files.genomes);
    agent.egg.genome = genome->get();
  } else if (!withDBErrorReport("dbGetTxn", [&] { return dbHasBytes(files.genomes, txn, encodeToDB(id)); })) {
    missing(files.genomes);
  }
  return agent;
}

void writeCacheBack(const PopulationCache& cache) {
  PopulationDatabase& db = *cache.popDB;
  dbPutTxn(kNextIdentifier, cache.cachedCurrentIdentifier, readDVar(db.metaDB), cache.txn);
  dbPutTxn(kCurrentTime, cache.cachedCurrentTime, readDVar(db.metaDB), cache.txn);
  if (isLoadedDVar(*cache.cachedLivingAgents)) {
    PopulationCache reader = cache;
    const LivingAgents& living = readDVar(*reader.cachedLivingAgents, reader);
    IdentifierList ids;
    ids.reserve(living.size());
    for (const auto& entry : living) ids.push_back(entry.first);
    dbPutTxn(kCurrentlyAlive, ids, readDVar(db.metaDB), cache.txn);
  }
  dbPutTxn(kKeepDead, cache.keepDead, readDVar(db.metaDB), cache.txn);
  dbPutTxn(kBestRating, cache.bestRating, readDVar(db.metaDB), cache.txn);
  dbPutTxn(cache.cachedCurrentTime, cache.cachedRandomSeed, readDVar(db.randomSeedDB), cache.txn);
}

void ensureIndexes(PopulationCache& cache) {
  // Each rebuild is a unit of its own; an index that holds a record is only
  // looked at, so opening writes nothing when both are there.
  const bool hasLandmarks = withCursor(cache, &PopulationDatabase::landmarkDB,
                                       [](Cursor& c) { return hopCursorToFirst_(c); });
  if (!hasLandmarks) {
    // A best rating is raised only together with a landmark: landmarks that
    // were there are gone. (A browser refuses the population in the same
    // words, naming the builder's command.)
    if (cache.bestRating > 0) {
      const DatabaseSpec& spec = cache.popDB->spec();
      msgWarning(spec.environmentDirectory + ": " +
                 lostLandmarks(spec, cache.bestRating, cache.popDB->missingAtOpening.count(spec.landmarkDBFile) > 0) +
                 ", and are rebuilt " +
                 landmarksRebuiltFromAgents(spec));
    }
    withUnit(cache, [](PopulationCache& unit) {
      withCursor(unit, &PopulationDatabase::landmarkDB,
                 [&](Cursor& landmarks) { rebuildLandmarks(landmarks, unit); });
    });
    // Every rebuilt landmark raised the best rating from the rebuild's -1.
    if (cache.bestRating >= 0)
      msgWarning("landmarks: rebuilt from \"agents\", up to the best rating " + std::to_string(cache.bestRating) +
                 "; the rebuilt landmarks hold no genome, as the records of \"agents\" hold none (a landmark "
                 "agent's genome is now read from \"genomes\", and is lost where \"genomes\" no longer holds it)");
  }
  const bool hasGenerations =
      withCursor(cache, &PopulationDatabase::generationDB, [](Cursor& c) { return hopCursorToFirst_(c); });
  if (!hasGenerations) {
    msgInfo("No generations, rebuilding");
    withUnit(cache, [](PopulationCache& unit) {
      withCursor(unit, &PopulationDatabase::agentDB,
                 [&](Cursor& agents) { buildGenerations(agents, unit); });
    });
  }
}

}  // namespace kestrova
