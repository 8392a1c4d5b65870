/*
 * Maintains two indexes that can be derived again from "agents". In normal running, nextTime
 * appends one generation record per time step and updateLandmarks adds an agent that beats the
 * best rating so far. The two rebuild functions recompute the same records by scanning the agents:
 * the landmark one replays them through updateLandmarks, while the generation one sweeps forward
 * over sorted births and deaths. Writes go through the cache's transaction, and the cache's time
 * and best rating move only after the matching records are written.
 */
#include "database/PopulationIndexes.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/PopulationQueries.h"
#include "support/Logging.h"
#include "support/ProgressReport.h"

namespace kestrova {

namespace {

// A rebuild's reading of "agents", up to the agent `identifier`.
std::string rebuildProgress(const char* index, std::int32_t identifier, const PopulationCache& cache) {
  return "Rebuilding \"" + std::string(index) + "\" from \"agents\": read up to agent " + groupedDigits(identifier) +
         " of " + groupedDigits(cache.cachedCurrentIdentifier);
}

}  // namespace

// With the time at 41, the living identifiers go under 41, the seed under 42, and the time becomes
// 42. The work runs on a copy that is assigned back last, so a failed write leaves the caller's
// time at 41.
void nextTime(PopulationCache& cache) {
  PopulationCache c = cache;
  const LivingAgents& living = readLivingAgents(c);
  IdentifierList ids;
  ids.reserve(living.size());
  for (const auto& entry : living) ids.push_back(entry.first);
  const std::int32_t t = c.cachedCurrentTime;
  dbPutTxn(t, ids, dbHandle(&PopulationDatabase::generationDB, c), c.txn);
  dbPutTxn(successor(t), c.cachedRandomSeed, dbHandle(&PopulationDatabase::randomSeedDB, c), c.txn);
  c.cachedCurrentTime = successor(t);
  cache = std::move(c);
}

void updateLandmarks(const Agent& agent, PopulationCache& cache) {
  // Ties lose: from a best of -1, ratings 5, 7, 7, 6 in that order store only the first two
  // agents.
  if (agent.rating <= cache.bestRating) return;
  msgInfo("Landmark: new best rating of " + std::to_string(agent.rating) + " agent #" +
          std::to_string(agent.identifier));
  // Stored before the best rating rises, so a write that throws leaves the threshold as it was.
  dbPutTxn(agent.identifier, agent, dbHandle(&PopulationDatabase::landmarkDB, cache), cache.txn);
  cache.bestRating = agent.rating;
}

void rebuildLandmarks(const Cursor& landmarkCursor, PopulationCache& cache) {
  if (hopCursorToFirst<std::int32_t, Agent>(landmarkCursor)) return;
  msgInfo("No landmarks, rebuilding");
  PopulationCache c = cache;
  // The threshold must restart below 0 for an agent rated 0 to become a landmark; a leftover
  // higher value would suppress early ones.
  c.bestRating = -1;
  ProgressReport progress;
  withCursor(c, &PopulationDatabase::agentDB, [&](Cursor& agents) {
    cursorForEach_<std::int32_t, Agent>(agents, [&](CursorRecord<std::int32_t, Agent>& record) {
      const Agent& agent = record.value.get();
      updateLandmarks(agent, c);
      if (agent.identifier % 1000 == 0)
        msgInfo("build landmarks: up to " + std::to_string(agent.identifier));
      progress.advance([&] { return rebuildProgress("landmarks", agent.identifier, c); });
    });
  });
  cache = std::move(c);
}

namespace {

struct LifeOfRecord {
  std::int32_t identifier;  // the record's key
  std::int32_t birth;
  // Empty while no death is recorded; such an agent stays listed up to the last step.
  std::optional<std::int32_t> death;
};

}  // namespace

// Every step below the current time gets the agents alive at it. (Stopping
// at the first step in which nobody dies would leave a truncated index that
// is never rebuilt, since only an empty index is.) The agent database is read
// once; only the identifiers and lifespans are kept.
void buildGenerations(const Cursor& agentCursor, PopulationCache& cache) {
  std::vector<LifeOfRecord> lives;
  ProgressReport progress;
  cursorForEach_<std::int32_t, Agent>(agentCursor, [&](CursorRecord<std::int32_t, Agent>& record) {
    const Agent& agent = record.value.get();
    lives.push_back({record.key.get(), agent.lifespan.birth(), agent.lifespan.death()});
    progress.advance([&] { return rebuildProgress("generations", lives.back().identifier, cache); });
  });
  if (lives.empty()) return;
  msgDebug("buildGenerations 1");
  // Birth order lets nextBorn only move forward, so each life is examined once over the whole
  // sweep.
  std::stable_sort(lives.begin(), lives.end(),
                   [](const LifeOfRecord& a, const LifeOfRecord& b) { return a.birth < b.birth; });
  // Agents alive at the step being written, and when each of them dies.
  std::set<std::int32_t> alive;
  // Ordered by death first, so the next agent to remove is at the front. Agents without a death
  // never enter.
  std::multiset<std::pair<std::int32_t, std::int32_t>> deaths;  // (death, identifier)
  std::size_t nextBorn = 0;
  const std::int32_t end = cache.cachedCurrentTime;
  for (std::int32_t t = 0; t < end; ++t) {
    for (; nextBorn < lives.size() && lives[nextBorn].birth <= t; ++nextBorn) {
      const LifeOfRecord& life = lives[nextBorn];
      // A life already over when reached belongs to no step, such as birth 4 and death 4.
      if (life.death && *life.death <= t) continue;
      alive.insert(life.identifier);
      if (life.death) deaths.emplace(*life.death, life.identifier);
    }
    // Removal comes before the list is taken, which keeps the step of death out: birth 3 and death
    // 5 gives steps 3 and 4.
    while (!deaths.empty() && deaths.begin()->first <= t) {
      alive.erase(deaths.begin()->second);
      deaths.erase(deaths.begin());
    }
    if (t % 100 == 0)
      msgInfo("build generations: up to time " + std::to_string(t) + " of length " +
              std::to_string(alive.size()));
    // The set yields ascending identifiers. A step with nobody alive still gets a record, holding
    // an empty list.
    IdentifierList generation(alive.begin(), alive.end());
    dbPutTxn(t, generation, dbHandle(&PopulationDatabase::generationDB, cache), cache.txn);
    progress.advance([&] {
      return "Rebuilding \"generations\": " + groupedDigits(std::int64_t{t} + 1) + " of " + groupedDigits(end) +
             " generations stored";
    });
  }
  msgDebug("buildGenerations 2");
}

}  // namespace kestrova
