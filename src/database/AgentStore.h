#pragma once
// Writing agents into an open population, ending lives and deleting.
//
// Stored forms: "agents" holds every agent under its identifier with the
// empty bit string in place of its genome; "genomes" holds the genome under
// the same identifier; "landmarks" holds, under the identifier of every agent
// that set a new best rating, that whole agent. A landmark record is never
// deleted; the operations below that hold a newer state of a landmark agent
// rewrite its record with it, always with the agent's genome, so a landmark
// outlives its agent's own records.
//
//   storeAgent           the agent record, then the genome only when none is
//                        stored under the identifier yet
//   refreshLandmarkCopy  replaces an existing landmark record with the agent
//                        as passed; never creates one
//   endLifespan          closes a living agent's lifespan at the current time,
//                        refreshes its landmark copy, then stores it (keep-dead
//                        on) or rewrites its record and deletes its genome
//                        (keep-dead off). An agent already dead logs
//                        "endLifespan: unexpected agent 5: it is listed as
//                        living, but its life already ended (born at time 0,
//                        died at time 1)" and raises FatalError with exit
//                        code 2; nothing is written for it
//   deleteAgent          refreshes its landmark copy, deletes its agent record
//                        and its genome (a genome already gone is no failure)
//                        and drops it from the living agents
//   deleteAllDead        deletes the genome of every dead agent with parents
//                        (a genome already gone is no failure), first
//                        refreshing a dead agent's landmark copy with its
//                        genome; logs "deleteAllDead: checking I" for
//                        identifiers that are multiples of 10000. One unit of
//                        work (PopulationUnit.h): all of it or nothing
//
// None of them changes a field of the cache, except that deleteAgent may
// load and replace the living agents.
//
// Thread safety: as the cache, one thread only.

#include <optional>
#include <vector>

#include "database/PopulationCache.h"

namespace kestrova {

// The genome database's greatest key (keys sort as their bytes), taken once
// before a run of stores: storeAgent needs no look-up for the identifiers
// whose keys sort after it. Valid until a genome is stored under a key
// that is not among the run's own.
struct GenomeKeyBound {
  std::optional<Bytes> greatest;  // none: no genome is stored
};
GenomeKeyBound genomeKeyBound(PopulationCache& cache);

void storeAgent(const Agent& agent, PopulationCache& cache, const GenomeKeyBound* bound = nullptr);
void refreshLandmarkCopy(const Agent& agent, PopulationCache& cache);
void endLifespan(const Agent& agent, PopulationCache& cache);
// endLifespan on each agent, in the given order.
void endLifespans(const std::vector<Agent>& agents, PopulationCache& cache);
void deleteAgent(const Agent& agent, PopulationCache& cache);
void deleteAllDead(PopulationCache& cache);

}  // namespace kestrova
