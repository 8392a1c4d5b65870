#include "database/AgentStore.h"

#include <string>

#include "bits/BitString.h"
#include "database/PopulationQueries.h"
#include "database/PopulationUnit.h"
#include "support/Logging.h"
#include "support/Show.h"

namespace kestrova {

namespace {
const DbSelector kLandmarks = &PopulationDatabase::landmarkDB;
const DbSelector kAgents = &PopulationDatabase::agentDB;
const DbSelector kGenomes = &PopulationDatabase::genomeDB;

bool hasGenomeRecord(std::int32_t identifier, PopulationCache& cache) {
  return dbGetTxn<GeneralBitString>(dbHandle(kGenomes, cache), cache.txn, identifier).has_value();
}
}  // namespace

Agent withoutGenome(const Agent& agent) {
  Agent partial = agent;
  partial.egg.genome = bsEmpty();
  return partial;
}

namespace {

// An agent as the agent database stores it: with the empty genome. Encoded
// from the agent itself, which is not copied.
struct AgentRecord {
  const Agent& agent;
};

void encode(RecordWriter& w, const AgentRecord& r) { encodeWithGenome(w, r.agent, bsEmpty()); }

}  // namespace

void putAgentRecord(const Agent& agent, PopulationCache& cache) {
  dbPutTxn(agent.identifier, AgentRecord{agent}, dbHandle(kAgents, cache), cache.txn);
}

void storeAgent(const Agent& agent, PopulationCache& cache) {
  const bool genomeStored = hasGenomeRecord(agent.identifier, cache);
  putAgentRecord(agent, cache);
  if (!genomeStored) dbPutTxn(agent.identifier, agent.egg.genome, dbHandle(kGenomes, cache), cache.txn);
}

void refreshLandmarkCopy(const Agent& agent, PopulationCache& cache) {
  auto landmark = dbGetTxn<Agent>(dbHandle(kLandmarks, cache), cache.txn, agent.identifier);
  if (!landmark) return;
  // A landmark record that does not decode is left alone and reported.
  landmark->get();
  dbPutTxn(agent.identifier, agent, dbHandle(kLandmarks, cache), cache.txn);
}

void endLifespan(const Agent& agent, PopulationCache& cache) {
  if (!agent.lifespan.isAlive()) {
    const std::string message = "endLifespan: unexpected agent " + show(agent);
    msgError(message);
    throw FatalError(message, 2);
  }
  Agent ended = agent;
  ended.lifespan = Lifespan::Lived(agent.lifespan.birth(), cache.cachedCurrentTime);
  refreshLandmarkCopy(ended, cache);
  if (cache.keepDead) {
    storeAgent(ended, cache);
  } else {
    putAgentRecord(ended, cache);
    dbDeleteTxn(ended.identifier, kGenomes, cache);
  }
}

void endLifespans(const std::vector<Agent>& agents, PopulationCache& cache) {
  for (const Agent& agent : agents) endLifespan(agent, cache);
}

void deleteAgent(const Agent& agent, PopulationCache& cache) {
  refreshLandmarkCopy(agent, cache);
  dbDeleteTxn(agent.identifier, kAgents, cache);
  dbDeleteIfPresent(agent.identifier, kGenomes, cache);
  // A deleted agent must not stay living: the write-back would list it
  // under "currentlyAlive" again.
  PopulationCache c = cache;
  const LivingAgents& living = readLivingAgents(c);
  if (living.count(agent.identifier) != 0) {
    LivingAgents rest = living;
    rest.erase(agent.identifier);
    writeDVar(*c.cachedLivingAgents, std::move(rest));
  }
  cache = std::move(c);
}

namespace {

// The walk of deleteAllDead, inside its unit.
void removeDeadGenomes(PopulationCache& cache) {
  withCursor(cache, kAgents, [&](Cursor& agents) {
    cursorForEach_<std::int32_t, Agent>(agents, [&](CursorRecord<std::int32_t, Agent>& record) {
      const Agent& agent = record.value.get();
      const std::int32_t key = record.key.get();
      if (key % 10000 == 0) msgInfo("deleteAllDead: checking " + std::to_string(key));
      if (agent.lifespan.isAlive()) return;
      // The landmark copy keeps the agent's genome: after this walk it may
      // be the only stored copy of it.
      if (auto landmark = dbGetTxn<Agent>(dbHandle(kLandmarks, cache), cache.txn, agent.identifier)) {
        // A landmark record that does not decode is left alone and reported,
        // before anything is written for this agent.
        const Agent& stored = landmark->get();
        Agent copy = agent;
        if (bsNull(copy.egg.genome)) {
          if (auto genome = dbGetTxn<GeneralBitString>(dbHandle(kGenomes, cache), cache.txn, agent.identifier))
            copy.egg.genome = genome->get();
          else
            copy.egg.genome = stored.egg.genome;
        }
        dbPutTxn(agent.identifier, copy, dbHandle(kLandmarks, cache), cache.txn);
      }
      if (!agent.ancestry().isPoof()) dbDeleteIfPresent(agent.identifier, kGenomes, cache);
    });
  });
}

}  // namespace

void deleteAllDead(PopulationCache& cache) {
  withUnit(cache, [](PopulationCache& unit) { removeDeadGenomes(unit); });
}

}  // namespace kestrova
