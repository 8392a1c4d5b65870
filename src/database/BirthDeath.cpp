#include "database/BirthDeath.h"

#include <set>

#include "database/AgentStore.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationQueries.h"
#include "support/ParUtil.h"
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

std::vector<Agent> hatchEggs(const std::vector<std::pair<Egg, std::int32_t>>& eggsRatings,
                             PopulationCache& cache) {
  PopulationCache c = cache;
  std::vector<Agent> hatched;
  hatched.reserve(eggsRatings.size());
  for (const auto& [egg, rating] : eggsRatings) {
    c.cachedCurrentIdentifier = successor(c.cachedCurrentIdentifier);
    Agent agent{c.cachedCurrentIdentifier, rating, Lifespan::AliveSince(c.cachedCurrentTime), egg};
    storeAgent(agent, c);
    updateLandmarks(agent, c);
    hatched.push_back(std::move(agent));
  }
  cache = std::move(c);
  return hatched;
}

std::vector<std::pair<std::int32_t, Agent>> identifierPairs(const std::vector<Agent>& agents) {
  std::vector<std::pair<std::int32_t, Agent>> pairs;
  pairs.reserve(agents.size());
  for (const Agent& a : agents) pairs.emplace_back(a.identifier, a);
  return pairs;
}

void applyBirthDeathDelta(const PopulationBirthDeathDelta& delta, PopulationCache& cache) {
  PopulationCache c = cache;
  const LivingAgents living = readLivingAgents(c);
  const std::set<std::int32_t> killKeys(delta.toKill.begin(), delta.toKill.end());
  std::vector<Agent> killed;
  for (std::int32_t id : killKeys) {
    auto it = living.find(id);
    if (it != living.end()) killed.push_back(it->second);
  }
  // Every rating is computed before the first death is written, so a
  // failing rating leaves the stored population untouched.
  const std::vector<std::int32_t> ratings = parListDeep(delta.newEggsRatings, deepEvalEggRating);
  endLifespans(killed, c);
  std::vector<std::pair<Egg, std::int32_t>> eggsRatings;
  eggsRatings.reserve(ratings.size());
  for (std::size_t i = 0; i < ratings.size(); ++i)
    eggsRatings.emplace_back(delta.newEggsRatings[i].first, ratings[i]);
  const std::vector<Agent> hatched = hatchEggs(eggsRatings, c);
  LivingAgents newLiving = living;
  for (std::int32_t id : killKeys) newLiving.erase(id);
  for (auto& [id, agent] : identifierPairs(hatched)) newLiving.emplace(id, std::move(agent));
  writeDVar(*c.cachedLivingAgents, std::move(newLiving));
  cache = std::move(c);
}

}  // namespace kestrova
