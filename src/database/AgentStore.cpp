#include "database/AgentStore.h"

#include <string>

#include "bits/BitString.h"
#include "database/PopulationQueries.h"
#include "database/PopulationUnit.h"
#include "support/Logging.h"

namespace kestrova {

namespace {
const DbSelector kLandmarks = &PopulationDatabase::landmarkDB;
const DbSelector kAgents = &PopulationDatabase::agentDB;
const DbSelector kGenomes = &PopulationDatabase::genomeDB;

// Whether a genome is stored under the (encoded) key. Keys sort as their
// bytes do, so no genome is stored under a key after the greatest one.
bool hasGenomeRecord(const Bytes& key, PopulationCache& cache, const GenomeKeyBound* bound) {
  if (bound != nullptr && (!bound->greatest || *bound->greatest < key)) return false;
  return withDBErrorReport("dbGetTxn", [&] { return dbHasBytes(dbHandle(kGenomes, cache), cache.txn, key); });
}
}  // namespace

Agent withoutGenome(const Agent& agent) {
  Agent partial = agent;
  partial.egg.genome = bsEmpty();
  return partial;
}

namespace {

// An agent as the agent database stores it: with the empty genome, and
// with `lifespan` in place of its own when given. Encoded from the agent
// itself, which is not copied.
struct AgentRecord {
  const Agent& agent;
  const Lifespan* lifespan = nullptr;
};

void encode(RecordWriter& w, const AgentRecord& r) {
  encodeWithGenome(w, r.agent, r.lifespan != nullptr ? *r.lifespan : r.agent.lifespan, bsEmpty());
}

void putAgentRecord(const AgentRecord& record, PopulationCache& cache) {
  dbPutTxn(record.agent.identifier, record, dbHandle(kAgents, cache), cache.txn);
}

// storeAgent of the agent as `record` shows it (its genome is the agent's),
// its key encoded once for the look-up and both puts.
void storeAgentRecord(const AgentRecord& record, PopulationCache& cache, const GenomeKeyBound* bound) {
  const Bytes key = encodeToDB(record.agent.identifier);
  const bool genomeStored = hasGenomeRecord(key, cache, bound);
  DB* agents = dbHandle(kAgents, cache);
  withDBErrorReport("dbPutTxn", [&] { dbPutBytes(agents, cache.txn, key, encodeToDB(record)); });
  if (genomeStored) return;
  DB* genomes = dbHandle(kGenomes, cache);
  withDBErrorReport("dbPutTxn", [&] { dbPutBytes(genomes, cache.txn, key, encodeToDB(record.agent.egg.genome)); });
}

// Replaces the landmark record under `identifier`, if there is one, with the
// agent `current()` makes (only then).
template <class Current>
void refreshLandmark(std::int32_t identifier, const Current& current, PopulationCache& cache) {
  auto landmark = dbGetTxn<Agent>(dbHandle(kLandmarks, cache), cache.txn, identifier);
  if (!landmark) return;
  // A landmark record that does not decode is left alone and reported.
  landmark->get();
  dbPutTxn(identifier, current(), dbHandle(kLandmarks, cache), cache.txn);
}

}  // namespace

void putAgentRecord(const Agent& agent, PopulationCache& cache) { putAgentRecord(AgentRecord{agent}, cache); }

GenomeKeyBound genomeKeyBound(PopulationCache& cache) {
  GenomeKeyBound bound;
  withCursor(cache, kGenomes, [&](Cursor& c) {
    Bytes key;
    if (cursor_detail::cursorGet(c.internalCursor, DB_LAST, &key, nullptr)) bound.greatest = std::move(key);
  });
  return bound;
}

void storeAgent(const Agent& agent, PopulationCache& cache, const GenomeKeyBound* bound) {
  storeAgentRecord(AgentRecord{agent}, cache, bound);
}

void refreshLandmarkCopy(const Agent& agent, PopulationCache& cache) {
  refreshLandmark(agent.identifier, [&]() -> const Agent& { return agent; }, cache);
}

void endLifespan(const Agent& agent, PopulationCache& cache) {
  if (!agent.lifespan.isAlive()) {
    // The agent by its identifier, not its whole record (genome and all).
    const std::string message = "endLifespan: unexpected agent " + std::to_string(agent.identifier) +
                                ": it is listed as living, but its life already ended (" +
                                describeLifespan(agent.lifespan) + ")";
    msgError(message);
    throw FatalError(message, 2);
  }
  // The ended agent is encoded from the living one and its closed lifespan;
  // a whole copy is made only for a landmark record to rewrite.
  const Lifespan lived = Lifespan::Lived(agent.lifespan.birth(), cache.cachedCurrentTime);
  refreshLandmark(agent.identifier, [&] {
    Agent ended = agent;
    ended.lifespan = lived;
    return ended;
  }, cache);
  const AgentRecord ended{agent, &lived};
  if (cache.keepDead) {
    storeAgentRecord(ended, cache, nullptr);
  } else {
    putAgentRecord(ended, cache);
    dbDeleteTxn(agent.identifier, kGenomes, cache);
  }
}

void endLifespans(const std::vector<Agent>& agents, PopulationCache& cache) {
  for (const Agent& agent : agents) endLifespan(agent, cache);
}

void deleteAgent(const Agent& agent, PopulationCache& cache) {
  // A deleted agent must not stay living: the write-back would list it
  // under "currentlyAlive" again. The living agents are loaded before the
  // deletion (loading refuses a listed agent without its records).
  PopulationCache c = cache;
  readLivingAgents(c);
  refreshLandmarkCopy(agent, c);
  dbDeleteTxn(agent.identifier, kAgents, c);
  dbDeleteIfPresent(agent.identifier, kGenomes, c);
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
