#pragma once
// Reading agents back from an open population.
//
// Every query is a population operation (PopulationCache.h) that writes no
// database record; databases are opened on first use through their cells.
// Missing records are results, never failures: no agent, an empty genome, an
// empty map. A stored record that does not decode fails with DecodeError.
//
//   getPartialAgent  the landmark record under the identifier, else the agent
//                    record, as stored (the agent record's genome is empty)
//   getAgent         the same, with the genome taken from the genome database
//                    when the record's genome is empty (landmarks written at
//                    hatching carry theirs, so the genome database is then not
//                    read)
//   getAgentsByID    getAgent on each identifier; absent ones are left out
//   getGeneration    the agents listed for a time step in "generations"
//   getLandmarks     every landmark record, as stored (genomes not completed)
//   getLivingAgents  the cache's living agents, loaded on the first call
//
// Thread safety: as the cache, one thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "database/PopulationCache.h"

namespace kestrova {

std::optional<Agent> getPartialAgent(std::int32_t identifier, PopulationCache& cache);
std::optional<Agent> getAgent(std::int32_t identifier, PopulationCache& cache);
std::map<std::int32_t, Agent> getAgentsByID(const std::vector<std::int32_t>& identifiers,
                                            PopulationCache& cache);
std::map<std::int32_t, Agent> getGeneration(std::int32_t timeStep, PopulationCache& cache);
std::map<std::int32_t, Agent> getLandmarks(PopulationCache& cache);

// The living agents (with their genomes). The first call on a cache whose
// cell is empty runs the cell's loader (loadLivingAgents); later calls read
// no database. A failed load leaves the cell empty, so the next call tries
// again.
LivingAgents getLivingAgents(PopulationCache& cache);

// The map held by the living-agent cell, loading it first when empty. The
// reference stays valid until the cell is written or closed.
const LivingAgents& readLivingAgents(PopulationCache& cache);

}  // namespace kestrova
