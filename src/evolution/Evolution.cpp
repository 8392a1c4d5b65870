#include "evolution/Evolution.h"

#include <algorithm>
#include <string>
#include <utility>

#include "agent/RandomPopulation.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationQueries.h"
#include "database/PopulationUnit.h"
#include "evolution/BitPatternProblem.h"
#include "support/Error.h"
#include "support/RandomST.h"

namespace kestrova {

Ranking rankAgents(const LivingAgents& living) {
  Ranking ranking;
  ranking.reserve(living.size());
  for (const auto& [id, agent] : living) ranking.push_back(&agent);
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const Agent* a, const Agent* b) { return AgentRanking::ranksBefore(*a, *b); });
  return ranking;
}

std::vector<int32_t> agentsToKill(const Ranking& ranking, int32_t numToKeep) {
  const std::size_t keep = numToKeep <= 0 ? 0 : std::min(static_cast<std::size_t>(numToKeep), ranking.size());
  std::vector<int32_t> out;
  out.reserve(ranking.size() - keep);
  for (std::size_t i = ranking.size(); i > keep; --i) out.push_back(ranking[i - 1]->identifier);
  return out;
}

std::vector<EggDraft> draftBlock(Generator& gen, const SelectFromBlock& block, CrossoverSpec crossover,
                                 const MutationSpec& mutation, const Ranking& ranking) {
  std::vector<EggDraft> drafts;
  if (block.numOffspring <= 0) return drafts;
  // The pool is a prefix of the ranking: a parent pick is one indexed lookup.
  const std::size_t poolSize =
      block.numToBreed <= 0 ? 0 : std::min(static_cast<std::size_t>(block.numToBreed), ranking.size());
  if (poolSize == 0) {
    failIn("breedBlock", "no agent to breed " + std::to_string(block.numOffspring) +
                             " offspring from (pool of " + std::to_string(block.numToBreed) + " of " +
                             std::to_string(ranking.size()) + " living agents)");
  }
  const UniformDistribution<int32_t> pick{0, static_cast<int32_t>(poolSize) - 1};
  drafts.reserve(static_cast<std::size_t>(block.numOffspring));
  for (int32_t i = 0; i < block.numOffspring; ++i) {
    const int32_t first = pullSample(gen, pick);
    const int32_t second = pullSample(gen, pick);
    drafts.push_back(draftEgg(gen, crossover, mutation, *ranking[static_cast<std::size_t>(first)],
                              *ranking[static_cast<std::size_t>(second)]));
  }
  return drafts;
}

std::vector<Egg> breedBlock(Generator& gen, const SelectFromBlock& block, CrossoverSpec crossover,
                            const MutationSpec& mutation, const Ranking& ranking) {
  std::vector<Egg> eggs;
  for (EggDraft& draft : draftBlock(gen, block, crossover, mutation, ranking)) eggs.push_back(buildEgg(std::move(draft)));
  return eggs;
}

SelectionDraft draftSelection(Generator& gen, const SelectionSpec& selection, CrossoverSpec crossover,
                              const MutationSpec& mutation, const LivingAgents& living) {
  const Ranking ranking = rankAgents(living);
  SelectionDraft out;
  for (const SelectFromBlock& block : selection.selectFromBlocks) {
    std::vector<EggDraft> drafts = draftBlock(gen, block, crossover, mutation, ranking);
    out.eggs.insert(out.eggs.end(), std::make_move_iterator(drafts.begin()), std::make_move_iterator(drafts.end()));
  }
  out.toKill = agentsToKill(ranking, selection.numToKeep);
  return out;
}

PopulationBirthDeathDelta selectAndBreed(Generator& gen, const SelectionSpec& selection, CrossoverSpec crossover,
                                         const MutationSpec& mutation, const RatingFunction& rate,
                                         const LivingAgents& living) {
  SelectionDraft draft = draftSelection(gen, selection, crossover, mutation, living);
  PopulationBirthDeathDelta delta;
  delta.newEggsRatings.reserve(draft.eggs.size());
  for (EggDraft& d : draft.eggs) {
    Egg egg = buildEgg(std::move(d));
    // The rating is left unrun: it is the expensive part, computed in
    // parallel when the births are applied.
    DeferredRating rating([rate, genome = egg.genome] { return rate(genome); });
    delta.newEggsRatings.emplace_back(std::move(egg), std::move(rating));
  }
  delta.toKill = std::move(draft.toKill);
  return delta;
}

void nextGeneration(const SelectionSpec& selection, CrossoverSpec crossover, const MutationSpec& mutation,
                    const RatingFunction& rate, PopulationCache& cache) {
  // One unit of work: the caller's cache and the stored population change
  // only when the whole generation has been applied and committed. The
  // living agents are lent to it, not copied: the births and deaths are the
  // one change made to them, and they are undone when a later step fails.
  PopulationUnit unit(cache, LivingAgentsInUnit::Lent);
  PopulationCache& work = unit.cache();
  // The draws of the selection step, in their order, and nothing else: the
  // eggs are built from their drafts in the tasks that rate them.
  Seeded<SelectionDraft> step = [&] {
    const LivingAgents& living = readLivingAgents(work);
    return withSeed(work.cachedRandomSeed, [&](Generator& gen) {
      return draftSelection(gen, selection, crossover, mutation, living);
    });
  }();
  work.cachedRandomSeed = std::move(step.nextSeed);
  std::vector<EggDraft>& drafts = step.result.eggs;
  LivingAgentsChange change;
  applyBirthsAndDeaths(
      step.result.toKill, drafts.size(),
      [&](std::size_t i) {
        Egg egg = buildEgg(std::move(drafts[i]));
        const int32_t rating = rate(egg.genome);
        return std::pair<Egg, int32_t>(std::move(egg), rating);
      },
      work, &change);
  try {
    nextTime(work);
    unit.writeBack();
    unit.commitTransaction();
  } catch (...) {
    if (unit.lendsLivingAgents()) change.undo(readDVar(*work.cachedLivingAgents, work));
    throw;
  }
  unit.finish();
}

void bpNextGeneration(const BitPatternProblem& problem, PopulationCache& cache) {
  const RatingFunction rate = [&problem](const GeneralBitString& genome) { return rateGenome(problem, genome); };
  nextGeneration(problem.bpSelectionSpec, problem.bpCrossoverSpec, problem.bpMutationSpec, rate, cache);
}

}  // namespace kestrova
