/*
 * Looks agents up by identifier, by time step or as whole sets, through the cache's handles and
 * its current transaction. The lookups build on each other: getGeneration resolves its list
 * through getAgentsByID, which calls getAgent, which completes what getPartialAgent finds. The
 * living agents come instead from a cell that loads them once.
 */
#include "database/PopulationQueries.h"

#include "bits/BitString.h"

namespace kestrova {

namespace {
const DbSelector kLandmarks = &PopulationDatabase::landmarkDB;
const DbSelector kAgents = &PopulationDatabase::agentDB;
const DbSelector kGenomes = &PopulationDatabase::genomeDB;
const DbSelector kGenerations = &PopulationDatabase::generationDB;
}  // namespace

std::optional<Agent> getPartialAgent(std::int32_t identifier, PopulationCache& cache) {
  // Landmarks are asked first because their record may already carry a genome, which spares
  // getAgent a further read.
  if (auto landmark = dbGetTxn<Agent>(dbHandle(kLandmarks, cache), cache.txn, identifier))
    return landmark->get();
  if (auto record = dbGetTxn<Agent>(dbHandle(kAgents, cache), cache.txn, identifier))
    return record->get();
  return std::nullopt;
}

std::optional<Agent> getAgent(std::int32_t identifier, PopulationCache& cache) {
  std::optional<Agent> agent = getPartialAgent(identifier, cache);
  // When no genome record exists either, the agent is still returned, with its genome empty.
  if (!agent || !bsNull(agent->egg.genome)) return agent;
  if (auto genome = dbGetTxn<GeneralBitString>(dbHandle(kGenomes, cache), cache.txn, identifier))
    agent->egg.genome = genome->get();
  return agent;
}

std::map<std::int32_t, Agent> getAgentsByID(const std::vector<std::int32_t>& identifiers,
                                            PopulationCache& cache) {
  std::map<std::int32_t, Agent> found;
  for (std::int32_t id : identifiers) {
    // A repeated identifier is read again but ends as one entry in the map.
    if (std::optional<Agent> agent = getAgent(id, cache)) found.insert_or_assign(id, std::move(*agent));
  }
  return found;
}

std::map<std::int32_t, Agent> getGeneration(std::int32_t timeStep, PopulationCache& cache) {
  auto record = dbGetTxn<IdentifierList>(dbHandle(kGenerations, cache), cache.txn, timeStep);
  // An unrecorded step and a recorded step with an empty list give the caller the same empty map.
  if (!record) return {};
  return getAgentsByID(record->get(), cache);
}

std::map<std::int32_t, Agent> getLandmarks(PopulationCache& cache) {
  // Records are collected inside the cursor step and decoded after it.
  std::vector<CursorRecord<std::int32_t, Agent>> records =
      withCursor(cache, kLandmarks, [](Cursor& cursor) {
        return cursorForEach<std::int32_t, Agent>(cursor, [](CursorRecord<std::int32_t, Agent>& r) {
          return std::move(r);
        });
      });
  std::map<std::int32_t, Agent> landmarks;
  for (const auto& r : records) landmarks.insert_or_assign(r.key.get(), r.value.get());
  return landmarks;
}

const LivingAgents& readLivingAgents(PopulationCache& cache) {
  // Loading may change the cache, so it runs on a copy that is assigned back only on success. The
  // returned reference outlives that copy because the map sits in the cell both share.
  PopulationCache working = cache;
  const LivingAgents& living = readDVar(*working.cachedLivingAgents, working);
  cache = std::move(working);
  return living;
}

// Returns a copy of the map, which later writes to the cell do not touch.
LivingAgents getLivingAgents(PopulationCache& cache) { return readLivingAgents(cache); }

}  // namespace kestrova
