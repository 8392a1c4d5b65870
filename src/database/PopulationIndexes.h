#pragma once
// The two derived indexes of a population, "landmarks" and "generations",
// and the close of a time step.
//
// `nextTime` closes the current time step t: it stores the living agents'
// identifiers (ascending) under t in "generations" and the cache's seed under
// t + 1 in "randomSeeds", then advances the cache's time to t + 1. It draws
// no random numbers.
//
// `updateLandmarks` records an agent whose rating is strictly above the
// cache's best rating: it logs "Landmark: new best rating of R agent #I",
// stores the whole agent (genome included, as passed) under its identifier
// in "landmarks" and raises the best rating. Any other agent changes nothing.
//
// The rebuilds run when a population is opened (withPopDBCache) and only on
// an index that holds no record at all:
//   - `rebuildLandmarks` (given a cursor on "landmarks") logs "No landmarks,
//     rebuilding", sets the best rating to -1 and presents every agent record
//     to updateLandmarks in ascending identifier order, logging "build
//     landmarks: up to I" for identifiers that are multiples of 1000. A
//     rebuilt landmark holds the agent record's empty genome (the opening
//     warns of it: PopulationCacheIO.h).
//   - `buildGenerations` (given a cursor on "agents") stores, for every time
//     step t from 0 to the cache's current time - 1, the identifiers of the
//     agents alive at t (birth <= t < death), ascending, in one pass over the
//     agent database; "build generations: up to time T of length N" is
//     logged every 100 steps. An empty agent database writes nothing.
//
// Both rebuilds walk the whole of "agents": on a large population they say
// now and then how far they got (ProgressReport.h): "Rebuilding \"landmarks\"
// from \"agents\": read up to agent 250,000 of 1,000,000" (of the last
// identifier handed out), "Rebuilding \"generations\": 150 of 300
// generations stored".
//
// Thread safety: as the cache, one thread only.

#include <cstdint>

#include "database/PopulationCache.h"

namespace kestrova {

void nextTime(PopulationCache& cache);
void updateLandmarks(const Agent& agent, PopulationCache& cache);
void rebuildLandmarks(const Cursor& landmarkCursor, PopulationCache& cache);
void buildGenerations(const Cursor& agentCursor, PopulationCache& cache);

// t + 1 without signed overflow (wraps as the stored 32-bit integers do).
inline std::int32_t successor(std::int32_t t) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1u);
}

}  // namespace kestrova
