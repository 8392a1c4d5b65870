#pragma once
// One generation's births and deaths, applied to an open population.
//
// A `PopulationBirthDeathDelta` names the living agents whose lives end
// (`toKill`; order and repetitions do not matter, identifiers that are not
// living are ignored) and the new eggs with their ratings (`newEggsRatings`,
// in birth order). The selection step hands the ratings over unrun, as
// `DeferredRating`s: they are the expensive part of a generation.
//
// `applyBirthDeathDelta`, in this order:
//   1. reads the living agents (loading them on first use);
//   2. computes every rating, all in parallel, each exactly once; a failure
//      (the first in list order) ends the operation here, before anything is
//      written (inside a unit of work the ratings are computed while the
//      deaths and births are written, and a failure aborts the unit:
//      see applyBirthsAndDeaths);
//   3. ends the killed agents' lives in ascending identifier order
//      (endLifespan, AgentStore.h), saying how far it got when that runs
//      long ("Generation at time 1: 250,000 of 999,500 deaths stored",
//      ProgressReport.h);
//   4. hatches the eggs in order (`hatchEggs`): identifiers continue from the
//      cache's current identifier + 1, every agent alive since the current
//      time, stored and then offered to updateLandmarks before the next egg;
//   5. replaces the living agents: the old map without the killed ones, plus
//      the hatched agents (changed in place, no agent copied).
// Identifier counter, best rating and living agents change in the cache
// only; the write-back stores them.
//
// Thread safety: the population belongs to the calling thread. Only the
// ratings run on other threads; they must touch nothing of the population.
// A DeferredRating may be forced from several threads at once; it computes
// its value once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database/PopulationCache.h"

namespace kestrova {

// A rating, possibly still to be computed.
class DeferredRating {
 public:
  // An already known rating.
  DeferredRating(std::int32_t value);  // NOLINT(google-explicit-constructor)
  // A rating computed by `compute` the first time it is forced. A failing
  // computation rethrows its failure to the forcing caller and stays unrun.
  explicit DeferredRating(std::function<std::int32_t()> compute);

  std::int32_t force() const;

 private:
  struct State {
    std::mutex mutex;
    std::function<std::int32_t()> compute;
    bool done = false;
    std::int32_t value = 0;
  };
  std::shared_ptr<State> state_;
};

struct PopulationBirthDeathDelta {
  std::vector<std::int32_t> toKill;
  std::vector<std::pair<Egg, DeferredRating>> newEggsRatings;
};

// "PopulationBirthDeathDelta {toKill = [9,3], newEggsRatings = [(Egg {...},7)]}";
// forces the ratings.
void showsPrec(int d, const PopulationBirthDeathDelta& delta, std::string& out);

// Computes the rating of one pair (the egg is a complete value already).
std::int32_t deepEvalEggRating(const std::pair<Egg, DeferredRating>& eggRating);

std::vector<Agent> hatchEggs(const std::vector<std::pair<Egg, std::int32_t>>& eggsRatings,
                             PopulationCache& cache);

// (identifier, agent) for each hatched agent, in order.
std::vector<std::pair<std::int32_t, Agent>> identifierPairs(const std::vector<Agent>& agents);

// Called on the calling thread after each egg is hatched, with the number
// hatched so far (a long founding reports its progress through it).
using HatchedCount = std::function<void(std::size_t hatched)>;

void applyBirthDeathDelta(const PopulationBirthDeathDelta& delta, PopulationCache& cache,
                          const HatchedCount& hatched = {});

// The i-th new egg with its rating.
using HatchlingFunction = std::function<std::pair<Egg, std::int32_t>(std::size_t)>;

// What applying births and deaths changed in the living agents: the entries
// of the agents whose lives ended, as they were, and the identifiers of the
// hatched agents that were added, in order. `undo` puts the living agents
// back as they were before the change (it allocates nothing and cannot fail);
// a caller that changes the living agents of a unit of work in place
// (nextGeneration) uses it when a later step of the unit fails.
struct LivingAgentsChange {
  std::vector<LivingAgents::node_type> ended;
  std::vector<std::int32_t> added;
  void undo(LivingAgents& living) noexcept;
};

// applyBirthDeathDelta with the births given as `nEggs` computations, each run
// once in a task of its own (hatchling(i) must touch nothing of the
// population, and may run on any thread). The writes are those of
// applyBirthDeathDelta, in its order. Inside a unit of work (cache.txn set,
// PopulationUnit.h) the calling thread writes the deaths while the pool
// computes the births, then hatches each egg as soon as it is done; a failing
// computation reaches the caller from there, and the unit takes back what
// was written. Outside one every computation ends before the first write, as
// applyBirthDeathDelta says. applyBirthDeathDelta is this with hatchling(i)
// the i-th egg and its rating forced. With `change` (empty when given), the
// change made to the living agents is left there, the killed agents' entries
// with it. `hatched` as for applyBirthDeathDelta.
void applyBirthsAndDeaths(const std::vector<std::int32_t>& toKill, std::size_t nEggs,
                          const HatchlingFunction& hatchling, PopulationCache& cache,
                          LivingAgentsChange* change = nullptr, const HatchedCount& hatched = {});

}  // namespace kestrova
