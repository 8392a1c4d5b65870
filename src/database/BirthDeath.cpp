#include "database/BirthDeath.h"

#include <optional>
#include <set>

#include "database/AgentStore.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationQueries.h"
#include "support/ParUtil.h"
#include "support/ProgressReport.h"
#include "support/Show.h"

namespace kestrova {

DeferredRating::DeferredRating(std::int32_t value) : state_(std::make_shared<State>()) {
  state_->done = true;
  state_->value = value;
}

DeferredRating::DeferredRating(std::function<std::int32_t()> compute)
    : state_(std::make_shared<State>()) {
  state_->compute = std::move(compute);
}

std::int32_t DeferredRating::force() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->done) {
    state_->value = state_->compute();
    state_->done = true;
    state_->compute = nullptr;
  }
  return state_->value;
}

void showsPrec(int d, const PopulationBirthDeathDelta& delta, std::string& out) {
  std::vector<std::pair<Egg, std::int32_t>> pairs;
  pairs.reserve(delta.newEggsRatings.size());
  for (const auto& [egg, rating] : delta.newEggsRatings) pairs.emplace_back(egg, rating.force());
  showRecord(d, out, "PopulationBirthDeathDelta", named("toKill", delta.toKill),
             named("newEggsRatings", pairs));
}

std::int32_t deepEvalEggRating(const std::pair<Egg, DeferredRating>& eggRating) {
  return eggRating.second.force();
}

namespace {

// One egg hatched: the next identifier, alive since the current time, stored,
// then offered to updateLandmarks. `genomes` was taken before the first egg
// of the run (AgentStore.h).
Agent hatchEgg(Egg egg, std::int32_t rating, PopulationCache& cache, const GenomeKeyBound& genomes) {
  cache.cachedCurrentIdentifier = successor(cache.cachedCurrentIdentifier);
  Agent agent{cache.cachedCurrentIdentifier, rating, Lifespan::AliveSince(cache.cachedCurrentTime), std::move(egg)};
  storeAgent(agent, cache, &genomes);
  updateLandmarks(agent, cache);
  return agent;
}

// The living agents without the killed ones and with the hatched ones,
// changed in place: the killed agents' entries are unlinked (and kept in the
// change returned) and the hatched agents moved in, so no agent is copied.
// If a hatched agent cannot be added (memory), the map is put back as it was
// and the failure goes on.
LivingAgentsChange replaceLiving(LivingAgents& living, const std::set<std::int32_t>& killKeys,
                                 std::vector<Agent>& hatched) {
  LivingAgentsChange change;
  // Room for the record first, so that nothing fails once the map changes.
  change.ended.reserve(killKeys.size());
  change.added.reserve(hatched.size());
  for (std::int32_t id : killKeys)
    if (auto node = living.extract(id)) change.ended.push_back(std::move(node));
  try {
    for (Agent& agent : hatched) {
      const std::size_t before = living.size();
      const std::int32_t id = agent.identifier;
      living.emplace_hint(living.end(), id, std::move(agent));
      if (living.size() > before) change.added.push_back(id);
    }
  } catch (...) {
    change.undo(living);
    throw;
  }
  return change;
}

}  // namespace

std::vector<Agent> hatchEggs(const std::vector<std::pair<Egg, std::int32_t>>& eggsRatings,
                             PopulationCache& cache) {
  PopulationCache c = cache;
  std::vector<Agent> hatched;
  hatched.reserve(eggsRatings.size());
  const GenomeKeyBound genomes = eggsRatings.empty() ? GenomeKeyBound{} : genomeKeyBound(c);
  for (const auto& [egg, rating] : eggsRatings) hatched.push_back(hatchEgg(egg, rating, c, genomes));
  cache = std::move(c);
  return hatched;
}

std::vector<std::pair<std::int32_t, Agent>> identifierPairs(const std::vector<Agent>& agents) {
  std::vector<std::pair<std::int32_t, Agent>> pairs;
  pairs.reserve(agents.size());
  for (const Agent& a : agents) pairs.emplace_back(a.identifier, a);
  return pairs;
}

void applyBirthsAndDeaths(const std::vector<std::int32_t>& toKill, std::size_t nEggs,
                          const HatchlingFunction& hatchling, PopulationCache& cache, LivingAgentsChange* change,
                          const HatchedCount& hatched) {
  PopulationCache c = cache;
  LivingAgents& living = readDVar(*c.cachedLivingAgents, c);
  const std::set<std::int32_t> killKeys(toKill.begin(), toKill.end());
  std::vector<const Agent*> killed;
  for (std::int32_t id : killKeys) {
    auto it = living.find(id);
    if (it != living.end()) killed.push_back(&it->second);
  }
  std::vector<std::optional<std::pair<Egg, std::int32_t>>> born(nEggs);
  ParallelRun births(nEggs, [&](std::size_t i) { born[i].emplace(hatchling(i)); });
  // Outside a unit of work nothing written could be taken back: every egg is
  // computed before the first write, so that a failing one writes nothing.
  // Inside one, the deaths and births are written while the pool computes,
  // and a failure aborts them all with the unit.
  if (c.txn == nullptr)
    for (std::size_t i = 0; i < nEggs; ++i) births.await(i);
  // After a large founding the first generation ends the lives of nearly
  // all of them: minutes of writes.
  if (!killed.empty()) {
    ProgressReport progress;
    for (std::size_t k = 0; k < killed.size(); ++k) {
      endLifespan(*killed[k], c);
      progress.advance([&] {
        return "Generation at time " + std::to_string(c.cachedCurrentTime) + ": " +
               groupedDigits(static_cast<std::int64_t>(k + 1)) + " of " +
               groupedDigits(static_cast<std::int64_t>(killed.size())) + " deaths stored";
      });
    }
  }
  std::vector<Agent> agents;
  agents.reserve(nEggs);
  const GenomeKeyBound genomes = nEggs == 0 ? GenomeKeyBound{} : genomeKeyBound(c);
  for (std::size_t i = 0; i < nEggs; ++i) {
    births.await(i);
    auto& [egg, rating] = *born[i];
    agents.push_back(hatchEgg(std::move(egg), rating, c, genomes));
    born[i].reset();
    if (hatched) hatched(i + 1);
  }
  // The map is moved out of its cell, changed and written back: the cell is
  // written (writeDVar) as ever, and nothing is copied. The killed agents'
  // entries go to the caller's `change`, or are freed here.
  LivingAgents next = std::move(living);
  LivingAgentsChange made;
  try {
    made = replaceLiving(next, killKeys, agents);
  } catch (...) {
    living = std::move(next);
    throw;
  }
  writeDVar(*c.cachedLivingAgents, std::move(next));
  if (change != nullptr) *change = std::move(made);
  cache = std::move(c);
}

void LivingAgentsChange::undo(LivingAgents& living) noexcept {
  for (auto id = added.rbegin(); id != added.rend(); ++id) living.erase(*id);
  for (auto node = ended.rbegin(); node != ended.rend(); ++node) living.insert(std::move(*node));
  added.clear();
  ended.clear();
}

void applyBirthDeathDelta(const PopulationBirthDeathDelta& delta, PopulationCache& cache,
                          const HatchedCount& hatched) {
  applyBirthsAndDeaths(
      delta.toKill, delta.newEggsRatings.size(),
      [&](std::size_t i) {
        const auto& eggRating = delta.newEggsRatings[i];
        return std::pair<Egg, std::int32_t>(eggRating.first, deepEvalEggRating(eggRating));
      },
      cache, nullptr, hatched);
}

}  // namespace kestrova
