/*
 * Checks how one generation of selection and breeding follows from a ranking of the living agents
 * and the draws of a random generator. Small populations are built from pairs of id and rating,
 * with genomes that spell out the id, so an egg's parents can be read off its ancestry and genome.
 * Scripted generators fix the draws where exact parents matter, while seeded ones let two ways of
 * breeding be compared egg by egg. Draw counts are checked as well, since an extra or missing draw
 * would shift everything bred later on the same generator.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "agent/RandomPopulation.h"
#include "evolution/Evolution.h"
#include "support/Error.h"
#include "support/RandomST.h"

namespace kestrova {
namespace {

// The id's low 31 bits go in lowest first and the rest stay false, so different non-negative ids
// give different genomes as long as the bits suffice: id 3 sets bits 0 and 1 only.
GeneralBitString genomeOf(int32_t id, int32_t bits = 132) {
  std::vector<bool> v(static_cast<std::size_t>(bits), false);
  for (int i = 0; i < 31 && i < bits; ++i) v[static_cast<std::size_t>(i)] = ((id >> i) & 1) != 0;
  return bsFromBits(v);
}

Agent agent(int32_t id, int32_t rating) {
  return Agent{id, rating, Lifespan::AliveSince(0), Egg{Ancestry::Poof(), {}, genomeOf(id)}};
}

LivingAgents livingOf(const std::vector<std::pair<int32_t, int32_t>>& idRatings) {
  LivingAgents m;
  for (auto [id, r] : idRatings) m.emplace(id, agent(id, r));
  return m;
}

// A ranking holds pointers to agents, not copies, so the tests keep the living agents in a named
// variable for as long as they use the ranking.
std::vector<int32_t> ids(const Ranking& r) {
  std::vector<int32_t> out;
  for (const Agent* a : r) out.push_back(a->identifier);
  return out;
}

// With all three rates at zero no mutation draw is taken, which lets the scripted tests count two
// draws per egg.
const MutationSpec noMutation{66, 0.0, 0.0, 0.0};
const MutationSpec problemMutation{66, 0.005, 0.001, 0.001};
const RatingFunction zeroRating = [](const GeneralBitString&) { return 0; };

TEST(Selection, RankingAndDeaths) {
  // Agents 1 and 3 tie at 5, and the higher id ranks first, hence 2, 3, 1.
  const LivingAgents living = livingOf({{1, 5}, {2, 7}, {3, 5}});
  const Ranking r = rankAgents(living);
  EXPECT_EQ(ids(r), (std::vector<int32_t>{2, 3, 1}));
  struct Case {
    int32_t keep;
    // Deaths are listed from the worst rank upwards: keeping 1 of 2, 3, 1 kills 1 and then 3. A
    // keep beyond the population kills none, and zero or less kills all.
    std::vector<int32_t> toKill;
  } cases[] = {{1, {1, 3}}, {2, {1}}, {3, {}}, {7, {}}, {0, {1, 3, 2}}, {-4, {1, 3, 2}}};
  for (const Case& c : cases) EXPECT_EQ(agentsToKill(r, c.keep), c.toKill) << c.keep;
  EXPECT_TRUE(rankAgents(LivingAgents{}).empty());
}

TEST(Selection, ParentPicksFromScriptedDraws) {
  // Ranking 4, 3, 2, 1 (ratings 40, 30, 20, 10): floor(0.30 * 4) = 1 and
  // floor(0.99 * 4) = 3.
  const LivingAgents living = livingOf({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  Generator gen = newScriptedGenerator({0.30, 0.99});
  const PopulationBirthDeathDelta d = selectAndBreed(gen, SelectionSpec{{{4, 1}}, 4}, CrossoverSpec::NoCrossover,
                                                     noMutation, zeroRating, living);
  // Index 1 of the ranking is agent 3 and index 3 is agent 1, in the order of the draws. Without
  // crossover or mutation the egg's genome is the first parent's.
  ASSERT_EQ(d.newEggsRatings.size(), 1u);
  const Egg& egg = d.newEggsRatings[0].first;
  EXPECT_EQ(egg.ancestry, Ancestry::Crossover(3, 1, 0));
  EXPECT_EQ(egg.genome, genomeOf(3));
  EXPECT_TRUE(egg.mutations.empty());
  EXPECT_TRUE(d.toKill.empty());
  EXPECT_EQ(gen.drawCount(), 2u);
}

TEST(Selection, BlocksWithoutOffspringTakeNoDraw) {
  const LivingAgents living = livingOf({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  // The last block has a pool of zero as well, which is no error as long as it asks for no
  // offspring. The middle block must still get the first two draws, or its parents would not be 3
  // and 1.
  for (int32_t none : {0, -3}) {
    Generator gen = newScriptedGenerator({0.30, 0.99});
    const PopulationBirthDeathDelta d =
        selectAndBreed(gen, SelectionSpec{{{4, none}, {4, 1}, {0, none}}, 2}, CrossoverSpec::NoCrossover,
                       noMutation, zeroRating, living);
    ASSERT_EQ(d.newEggsRatings.size(), 1u);
    EXPECT_EQ(d.newEggsRatings[0].first.ancestry, Ancestry::Crossover(3, 1, 0));
    EXPECT_EQ(d.toKill, (std::vector<int32_t>{1, 2}));
  }
  // No block at all: no egg, no draw, only the deaths.
  Generator gen = newScriptedGenerator({});
  const PopulationBirthDeathDelta d =
      selectAndBreed(gen, SelectionSpec{{}, 1}, CrossoverSpec::SinglePointKeepTail, problemMutation, zeroRating,
                     living);
  EXPECT_TRUE(d.newEggsRatings.empty());
  EXPECT_EQ(d.toKill, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(gen.drawCount(), 0u);
}

TEST(Selection, PoolOfOneAndOversizedPools) {
  const LivingAgents one = livingOf({{9, 1}});
  // In a pool of one, every draw below 1 gives index 0, so agent 9 is both parents; two eggs still
  // take four draws.
  Generator gen = newScriptedGenerator({0.5, 0.7, 0.1, 0.2});
  const PopulationBirthDeathDelta d =
      selectAndBreed(gen, SelectionSpec{{{1, 2}}, 1}, CrossoverSpec::NoCrossover, noMutation, zeroRating, one);
  ASSERT_EQ(d.newEggsRatings.size(), 2u);
  for (const auto& [egg, rating] : d.newEggsRatings) EXPECT_EQ(egg.ancestry, Ancestry::Crossover(9, 9, 0));
  EXPECT_EQ(gen.drawCount(), 4u);

  // numToBreed beyond the living agents: the pool is the whole ranking.
  const LivingAgents three = livingOf({{1, 1}, {2, 2}, {3, 3}});
  // The draws are scaled by the three agents there are, not by 500: floor(0.99 * 3) = 2 picks
  // agent 1, and 0.0 picks the best, agent 3.
  Generator g2 = newScriptedGenerator({0.99, 0.0});
  const PopulationBirthDeathDelta d2 =
      selectAndBreed(g2, SelectionSpec{{{500, 1}}, 3}, CrossoverSpec::NoCrossover, noMutation, zeroRating, three);
  EXPECT_EQ(d2.newEggsRatings[0].first.ancestry, Ancestry::Crossover(1, 3, 0));
}

TEST(Selection, EmptyPoolWithOffspringFails) {
  Generator gen = newScriptedGenerator({0.5, 0.5});
  EXPECT_THROW(selectAndBreed(gen, SelectionSpec{{{10, 1}}, 0}, CrossoverSpec::NoCrossover, noMutation,
                              zeroRating, LivingAgents{}),
               Error);
  const LivingAgents living = livingOf({{1, 1}});
  EXPECT_THROW(selectAndBreed(gen, SelectionSpec{{{0, 1}}, 0}, CrossoverSpec::NoCrossover, noMutation,
                              zeroRating, living),
               Error);
  // Both refusals came before any draw, so the generator shared by them has not moved.
  EXPECT_EQ(gen.drawCount(), 0u);
  const PopulationBirthDeathDelta d = selectAndBreed(gen, SelectionSpec{{{10, 0}}, 0}, CrossoverSpec::NoCrossover,
                                                     noMutation, zeroRating, LivingAgents{});
  EXPECT_TRUE(d.newEggsRatings.empty());
  EXPECT_TRUE(d.toKill.empty());
}

TEST(Selection, BlocksChainTheGeneratorAndRatingsStayUnrun) {
  LivingAgents living;
  // The ratings repeat every 101 ids, so each value is held by four or five agents and the order
  // among ties matters too.
  for (int32_t id = 1; id <= 500; ++id) living.emplace(id, agent(id, (id * 37) % 101));
  // The ratings hold a reference to this counter and run only when forced, so it has to outlive
  // the delta.
  std::atomic<int> calls{0};
  const RatingFunction rate = [&calls](const GeneralBitString& g) {
    ++calls;
    return bsNumBits(g);
  };
  const SelectionSpec spec{{{100, 200}, {500, 100}}, 200};
  Generator gen = newGeneratorFromInt(42);
  const PopulationBirthDeathDelta d =
      selectAndBreed(gen, spec, CrossoverSpec::SinglePointKeepTail, problemMutation, rate, living);
  EXPECT_EQ(calls.load(), 0);
  ASSERT_EQ(d.newEggsRatings.size(), 300u);
  EXPECT_EQ(d.toKill.size(), 300u);

  // The same eggs come from breeding the blocks one after the other on one
  // generator, block A's last egg leaving the state block B starts from.
  const Ranking ranking = rankAgents(living);
  Generator g2 = newGeneratorFromInt(42);
  std::vector<Egg> eggs = breedBlock(g2, {100, 200}, CrossoverSpec::SinglePointKeepTail, problemMutation, ranking);
  const std::vector<Egg> b = breedBlock(g2, {500, 100}, CrossoverSpec::SinglePointKeepTail, problemMutation, ranking);
  eggs.insert(eggs.end(), b.begin(), b.end());
  // Equal counts show that ranking and choosing the deaths take no draws of their own.
  EXPECT_EQ(gen.drawCount(), g2.drawCount());
  std::vector<int32_t> best100;
  for (std::size_t i = 0; i < 100; ++i) best100.push_back(ranking[i]->identifier);
  for (std::size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(d.newEggsRatings[i].first, eggs[i]) << i;
    // Only the first 200 eggs are bred from the best 100; the second block's pool is all 500
    // agents, so its parents need no such check.
    if (i < 200) {
      const Ancestry& a = eggs[i].ancestry;
      EXPECT_NE(std::find(best100.begin(), best100.end(), a.firstParent()), best100.end());
      EXPECT_NE(std::find(best100.begin(), best100.end(), a.secondParent()), best100.end());
    }
  }
  // Forcing a rating runs the rating function on the egg's genome, once.
  EXPECT_EQ(d.newEggsRatings[7].second.force(), bsNumBits(eggs[7].genome));
  // The second force returns the kept result, so the counter stays at 1.
  EXPECT_EQ(d.newEggsRatings[7].second.force(), bsNumBits(eggs[7].genome));
  EXPECT_EQ(calls.load(), 1);

  // Swapping the blocks changes the order of the eggs.
  Generator g3 = newGeneratorFromInt(42);
  const PopulationBirthDeathDelta swapped =
      selectAndBreed(g3, SelectionSpec{{{500, 100}, {100, 200}}, 200}, CrossoverSpec::SinglePointKeepTail,
                     problemMutation, rate, living);
  EXPECT_NE(swapped.newEggsRatings[0].first, d.newEggsRatings[0].first);
}

TEST(Selection, SamplerInstancesAgree) {
  const LivingAgents living = livingOf({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  const Ranking ranking = rankAgents(living);
  Generator a = newGeneratorFromInt(5), b = newGeneratorFromInt(5);
  const std::vector<Egg> viaSample =
      pullSample(a, BlockBreeding{{3, 4}, CrossoverSpec::SinglePointLengthNeutral, problemMutation, &ranking});
  const std::vector<Egg> direct = breedBlock(b, {3, 4}, CrossoverSpec::SinglePointLengthNeutral, problemMutation, ranking);
  EXPECT_EQ(viaSample, direct);
  // Generator a has already moved on by the eggs above; the deaths can still be compared, as they
  // depend on the ranking and the number kept, not on draws.
  const PopulationBirthDeathDelta d =
      pullSample(a, SelectionStep{SelectionSpec{{{3, 4}}, 1}, CrossoverSpec::NoCrossover, noMutation, zeroRating, &living});
  EXPECT_EQ(d.toKill, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kestrova
