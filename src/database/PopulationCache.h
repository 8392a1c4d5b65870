#pragma once
// The in-memory state of an open population, and the shape of every
// population operation.
//
// A `PopulationCache` holds what the population's meta keys describe (the
// identifier most recently handed out, the current time step, the best
// rating, the keep-dead flag), the random seed of the current time step, and
// a lazily loaded cell with the living agents. It is built once per opening
// (`loadPopulationCache`, PopulationCacheIO.h) and written back once when the
// caller's work has ended normally; in between, the operations change these
// values only here, never in the meta database.
//
// Population operations take their own arguments and then the cache, as
// `R op(args..., PopulationCache& cache)`. An operation that returns
// normally leaves the updated cache in `cache`; one that throws leaves
// `cache` as it was (operations work on a copy and commit it at the end), so
// no half-advanced counter or best rating reaches the caller. Every database
// call passes the cache's transaction: inside a unit of work
// (PopulationUnit.h) a failure aborts the unit's writes together with its
// cache; outside one each write commits on its own.
//
// Ownership: the cache refers to the open `PopulationDatabase` (owned by the
// opening bracket) and shares its living-agent cell with every copy of
// itself, so a map written through one copy is seen through all of them.
// Copies are cheap.
//
// Thread safety: none. A cache, its cell and the population it refers to
// belong to the one thread that opened the population.

#include <db.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "agent/Agent.h"
#include "database/Cursor.h"
#include "database/DVar.h"
#include "database/PopulationDatabase.h"
#include "support/RandomST.h"

namespace kestrova {

struct PopulationCache;

// The living agents by identifier, ascending.
// Loaded from the meta key "currentlyAlive" on first use; see loadLivingAgents.
using LivingAgentsCell = DVar<LivingAgents, PopulationCache>;

struct PopulationCache {
  PopulationDatabase* popDB = nullptr;
  // Handed to every database call: the transaction of the unit of work the
  // cache belongs to, null outside one (each write then commits on its own).
  DB_TXN* txn = nullptr;
  // The identifier most recently handed out (0 before the first hatching),
  // meta key "nextIdentifier".
  std::int32_t cachedCurrentIdentifier = 0;
  std::int32_t cachedCurrentTime = 0;
  // The seed words from which the next random computation starts.
  Seed cachedRandomSeed;
  std::int32_t bestRating = 0;
  bool keepDead = true;
  std::shared_ptr<LivingAgentsCell> cachedLivingAgents;
};

// ---- Accessors -------------------------------------------------------------

inline std::int32_t currentTime(const PopulationCache& cache) { return cache.cachedCurrentTime; }
inline std::int32_t currentIdentifier(const PopulationCache& cache) {
  return cache.cachedCurrentIdentifier;
}
inline std::int32_t getBestRating(const PopulationCache& cache) { return cache.bestRating; }
// Reaches the meta key "keepDead" at write-back.
inline void setKeepDead(bool flag, PopulationCache& cache) { cache.keepDead = flag; }

// Runs a random computation on a generator made from the cache's seed words
// and replaces them by the next seed drawn after it (withSeed), so successive
// calls chain. No database is touched.
template <class F>
RandomResult<F> withCurrentRandomSeed(F&& computation, PopulationCache& cache) {
  Seeded<RandomResult<F>> run = withSeed(cache.cachedRandomSeed, std::forward<F>(computation));
  cache.cachedRandomSeed = std::move(run.nextSeed);
  return std::move(run.result);
}

// ---- Database access through the cache ----------------------------------------

// The handle of the selected database, opening it on first use.
inline DB* dbHandle(DbSelector selector, PopulationCache& cache) {
  return readDVar(cache.popDB->*selector);
}

// Deletes the record under `key` in the selected database ("dbDeleteTxn"). A
// key without a record is a failure (Berkeley DB's not-found), logged and
// raised like every failing step.
template <class K>
void dbDeleteTxn(const K& key, DbSelector selector, PopulationCache& cache) {
  DB* db = dbHandle(selector, cache);
  dbDeleteKey(key, db, cache.txn);
}

// As dbDeleteTxn, but a key without a record is no failure. Yields whether a
// record was deleted.
template <class K>
bool dbDeleteIfPresent(const K& key, DbSelector selector, PopulationCache& cache) {
  DB* db = dbHandle(selector, cache);
  return withDBErrorReport("dbDeleteTxn", [&] { return dbDeleteBytesIfPresent(db, cache.txn, encodeToDB(key)); });
}

// Runs `action(Cursor&)` with a cursor on the selected database; see
// Cursor.h. The action reaches the cache by capturing it.
template <class F>
decltype(auto) withCursor(PopulationCache& cache, DbSelector selector, F&& action) {
  return withCursor(*cache.popDB, selector, cache.txn, std::forward<F>(action));
}

// Writes the agent's record into the agent database with the empty bit
// string in place of its genome ("dbPutTxn"); the genome database is not
// touched. (`putPartialAgent` and `putAgentRecord` are the same operation.)
void putAgentRecord(const Agent& agent, PopulationCache& cache);
inline void putPartialAgent(const Agent& agent, PopulationCache& cache) { putAgentRecord(agent, cache); }

// The agent with its genome replaced by the empty bit string.
Agent withoutGenome(const Agent& agent);

}  // namespace kestrova
