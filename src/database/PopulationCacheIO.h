#pragma once
// Opening a population with its cache, and writing the cache back.
//
// `withPopDBCache(spec, op)` is the entry through which a thread works on a
// stored population, in this order: open the population; build the cache
// (`loadPopulationCache`); rebuild the landmark index, then the generation
// index, when its database holds no record ("No landmarks, rebuilding",
// "No generations, rebuilding"); run `op(cache)`; write the cache back
// (`writeCacheBack`); close. The close runs whenever the open succeeded, also
// when a step failed; the write-back runs only when `op` returned normally,
// so after any failure (a FatalError included) the meta database keeps what
// it held. It yields what `op` yields.
//
// The cache build reads "nextIdentifier", "currentTime" and "keepDead"
// (each required: a missing one fails the build, naming it) and
// "bestRating" (0 when absent), decoding each at once. The seed of the
// current time step is the one stored in "randomSeeds". A population that
// has run a generation (current time not 0) without it is refused
// ("randomSeeds: record 12: missing, yet \"meta\" says the population is at
// time 12 ...", as `refuseMissingSeed` says): a fresh seed would part it from its stored history. For one
// that has not, when none is stored, it is made from the environment
// variable RNGSEED (an integer literal; the
// seed is the first 8 words of a generator seeded with its low 32 bits,
// after the info line "Initializing random seed: $RNGSEED=<value>"), else
// read from /dev/urandom, and stored at once. Before the seed, the living
// agents listed in "currentlyAlive" are checked as `loadLivingAgents` reads
// them: each must have its record in "agents" and its genome in "genomes",
// and both must decode, or the opening fails naming the file and the record
// ("agents: record 17: missing, yet \"meta\" lists the agent as living")
// before anything is written. `withPopDBCache` keeps them in the cache's
// cell (`LivingAgentsAtOpening::Loaded`: the builder and the explorer read
// them at once); otherwise the cell still loads them on first use
// (`loadLivingAgents`, with the same checks), and the write-back leaves
// "currentlyAlive" as it is stored unless they were loaded or replaced.
//
// The write-back stores, in this order: "nextIdentifier", "currentTime",
// "currentlyAlive" (only when the living agents were loaded or replaced),
// "keepDead", "bestRating", then the seed under the current time step. It
// ends every unit of work (PopulationUnit.h), so the meta keys always agree
// with the records of the last committed unit; `withCache` runs it once more,
// as a unit of its own, when the caller's work has ended normally.
//
// An index rebuild runs as a unit of its own, so the best rating found by
// the landmark rebuild is stored together with the landmarks. Landmarks
// rebuilt from "agents" lack their genomes, which the user is told at
// warning level: first, when "meta" holds a best rating above 0 (landmarks
// were there), "DIR: \"landmarks\" is empty, yet \"meta\" says the best
// rating is 60320: the landmarks are lost, and are rebuilt from \"agents\"
// (the rebuilt landmarks hold no genome, as the records of \"agents\" hold
// none)" (a browser refuses such a population in the same words); then,
// when the rebuild found a landmark, "landmarks: rebuilt from \"agents\", up
// to the best rating 60320; the rebuilt landmarks hold no genome, ...".
//
// A population opened to browse (`PopulationAccess::Browse`) is only read:
// no index is rebuilt, no seed stored (a population without one gets an
// empty seed: nothing that browses draws from it) and nothing written back.
//
// Thread safety: everything runs on the calling thread, which owns the
// population for the whole call.

#include <type_traits>
#include <utility>

#include "database/PopulationCache.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationUnit.h"

namespace kestrova {

// What the cache build does with the living agents it checks.
enum class LivingAgentsAtOpening { Checked, Loaded };

PopulationCache loadPopulationCache(PopulationDatabase& db,
                                    LivingAgentsAtOpening living = LivingAgentsAtOpening::Checked);
LivingAgents loadLivingAgents(PopulationCache& cache);

// The files a living agent is read from. `landmarks` may be null (no
// landmark file): the agent record is then all there is.
struct LivingAgentFiles {
  DB* meta;
  DB* agents;
  DB* genomes;
  DB* landmarks;
};
// The living agent `id` as the living-agent loader reads it: its landmark
// copy first, else its agent record, with its genome from "genomes" when
// the copy read has none. Its agent record and its genome record must be
// there and decode (also when the landmark copy carries everything), or it
// fails naming the file and the record: "agents: record 17: missing, yet
// \"meta\" lists the agent as living", "agents: record 17: no parse. ...".
// The opening's look (FileCheck.h) reads every living agent so too.
Agent readLivingAgent(const LivingAgentFiles& files, DB_TXN* txn, std::int32_t id);
void writeCacheBack(const PopulationCache& cache);

// The seed words that the RNGSEED value gives; fails (Error) unless the
// value reads as one integer literal.
Seed seedFromRngSeed(const std::string& value);

// Builds the cache on an open population, runs `op(cache)`, writes the cache
// back after a normal end. Neither opens nor closes the population.
template <class Op>
decltype(auto) withCache(PopulationDatabase& db, Op&& op,
                         LivingAgentsAtOpening living = LivingAgentsAtOpening::Checked) {
  PopulationCache cache = loadPopulationCache(db, living);
  // The write-back is a unit of its own: a transaction that writes nothing
  // but the cache.
  auto writeBack = [&cache] {
    if (cache.popDB->access == PopulationAccess::Write) withUnit(cache, [](PopulationCache&) {});
  };
  if constexpr (std::is_void_v<std::invoke_result_t<Op&, PopulationCache&>>) {
    op(cache);
    writeBack();
  } else {
    auto result = op(cache);
    writeBack();
    return result;
  }
}

// The landmark check, then the generation check (see above).
void ensureIndexes(PopulationCache& cache);

template <class Op>
decltype(auto) withPopDBCache(const DatabaseSpec& spec, Op&& op, const OpeningMode& mode = {}) {
  return withPopulationDatabase(
      spec,
      [&](PopulationDatabase& db) -> decltype(auto) {
        return withCache(
            db,
            [&](PopulationCache& cache) -> decltype(auto) {
              if (mode.access == PopulationAccess::Write) ensureIndexes(cache);
              return op(cache);
            },
            LivingAgentsAtOpening::Loaded);
      },
      mode);
}

}  // namespace kestrova
