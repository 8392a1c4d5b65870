#pragma once
// The selection-and-breeding step, and one generation of a stored population.
//
// `selectAndBreed` computes one generation's births and deaths from the
// living agents: it ranks them (higher rating first, at equal rating the
// higher identifier first), breeds the eggs of every block of the selection
// parameters from the top of the ranking, pairs each egg with its rating left
// unrun, and lists the agents ranked after the survivors. It reads no
// database and changes nothing but the generator it draws from. Its draws are
// exactly, block by block and egg by egg: first parent, second parent, the
// crossover point (single-point kinds only), the mutations. The ranking, the
// deaths and the ratings take none. A stored population replays bit for bit
// only when this order is kept.
//
// `nextGeneration` advances an open population by one time step t: it runs
// the step on a generator made from the seed stored for t, keeps the 8 words
// drawn right after it as the next seed, applies the births and deaths
// (where the ratings are computed, in parallel) and closes the time step
// (generations[t] := the living identifiers, randomSeeds[t + 1] := the next
// seed). The generation is one unit of work (PopulationUnit.h), committed
// with the meta keys: a failure, or a kill, leaves the stored population and
// the caller's cache as they were before it.
//
// Threads: the step is a pure random computation on the caller's thread.
// The deferred ratings it creates are later computed on worker threads: each
// reads only its egg's genome and the rating function, which must be pure.
// In `nextGeneration` the tasks also build the eggs from their drafts.
// `nextGeneration` runs on the thread that owns the open population.

#include <cstdint>
#include <functional>
#include <vector>

#include "agent/Agent.h"
#include "agent/RandomPopulation.h"
#include "database/BirthDeath.h"
#include "database/PopulationCache.h"
#include "evolution/SelectionSpec.h"
#include "genetics/Genome.h"
#include "support/CSFMT.h"
#include "support/Distributions.h"

namespace kestrova {

struct BitPatternProblem;

// Genome -> rating; pure and deterministic.
using RatingFunction = std::function<int32_t(const GeneralBitString&)>;

// Every living agent once, best first. The pointers refer into the map the
// ranking was made from, which must outlive it.
using Ranking = std::vector<const Agent*>;

// The values of `living` in ascending key order, stably sorted by the agent
// ranking order.
Ranking rankAgents(const LivingAgents& living);

// The identifiers at ranking positions numToKeep, numToKeep + 1, ..., worst
// first. numToKeep <= 0 lists every agent.
std::vector<int32_t> agentsToKill(const Ranking& ranking, int32_t numToKeep);

// The eggs of one block: numOffspring eggs (none, and no draw, for 0 or
// less), each bred from two parents picked uniformly from the first
// numToBreed agents of the ranking. Offspring asked from an empty pool fail
// (Error naming breedBlock) before anything is drawn.
std::vector<Egg> breedBlock(Generator& gen, const SelectFromBlock& block, CrossoverSpec crossover,
                            const MutationSpec& mutation, const Ranking& ranking);

// breedBlock's draws without building the eggs (draftEgg, RandomPopulation.h):
// breedBlock is the drafts, each built.
std::vector<EggDraft> draftBlock(Generator& gen, const SelectFromBlock& block, CrossoverSpec crossover,
                                 const MutationSpec& mutation, const Ranking& ranking);

// The whole step with every draw taken and no egg built: the drafts of every
// block in block order, and the deaths.
struct SelectionDraft {
  std::vector<EggDraft> eggs;
  std::vector<int32_t> toKill;
};
SelectionDraft draftSelection(Generator& gen, const SelectionSpec& selection, CrossoverSpec crossover,
                              const MutationSpec& mutation, const LivingAgents& living);

// The whole step: eggs of every block in block order, each paired with
// rate(its genome) unrun, and the deaths.
PopulationBirthDeathDelta selectAndBreed(Generator& gen, const SelectionSpec& selection, CrossoverSpec crossover,
                                         const MutationSpec& mutation, const RatingFunction& rate,
                                         const LivingAgents& living);

// The two steps as samplers of their descriptions.
struct BlockBreeding {
  SelectFromBlock block;
  CrossoverSpec crossover = CrossoverSpec::NoCrossover;
  MutationSpec mutation;
  const Ranking* ranking = nullptr;
};
struct SelectionStep {
  SelectionSpec selection;
  CrossoverSpec crossover = CrossoverSpec::NoCrossover;
  MutationSpec mutation;
  RatingFunction rate;
  const LivingAgents* living = nullptr;
};
template <>
struct Sample<BlockBreeding, std::vector<Egg>> {
  static std::vector<Egg> pull(Generator& gen, const BlockBreeding& d) {
    return breedBlock(gen, d.block, d.crossover, d.mutation, *d.ranking);
  }
};
template <>
struct SampleResult<BlockBreeding> {
  using type = std::vector<Egg>;
};
template <>
struct Sample<SelectionStep, PopulationBirthDeathDelta> {
  static PopulationBirthDeathDelta pull(Generator& gen, const SelectionStep& d) {
    return selectAndBreed(gen, d.selection, d.crossover, d.mutation, d.rate, *d.living);
  }
};
template <>
struct SampleResult<SelectionStep> {
  using type = PopulationBirthDeathDelta;
};

// One generation of the open population (see above). Only the draws run on
// the calling thread, in their order; each egg is built from its draft and
// rated in a task of its own (applyBirthsAndDeaths, BirthDeath.h). The living
// agents are lent to the unit of work, not copied (PopulationUnit.h).
void nextGeneration(const SelectionSpec& selection, CrossoverSpec crossover, const MutationSpec& mutation,
                    const RatingFunction& rate, PopulationCache& cache);

// nextGeneration with the problem's selection, crossover and mutation
// parameters and rateGenome of the problem. The problem must outlive the call.
void bpNextGeneration(const BitPatternProblem& problem, PopulationCache& cache);

}  // namespace kestrova
