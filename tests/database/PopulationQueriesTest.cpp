#include "database/PopulationQueries.h"

#include <gtest/gtest.h>

#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;

TEST(PopulationQueries, GetAgentLooksAtLandmarksFirstAndCompletesEmptyGenomes) {
  TempDir tmp;
  const Agent plain = livingAgent(1, 10);
  const Agent landmark = deadAgent(2, 20, 0, 3);
  const Agent fullRecord = livingAgent(3, 30);
  const Agent genomeGone = deadAgent(4, 40, 0, 1);
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    rawPut(kAgents, 1, withoutGenome(plain), db);
    rawPut(kGenomes, 1, plain.egg.genome, db);
    // The landmark holds the dead agent with its genome; the agent record
    // is an older, living state and the genome record is gone.
    rawPut(kLandmarks, 2, landmark, db);
    rawPut(kAgents, 2, withoutGenome(livingAgent(2, 20)), db);
    // A record stored with its genome is taken as it is.
    rawPut(kAgents, 3, fullRecord, db);
    rawPut(kGenomes, 3, genomeFor(99), db);
    rawPut(kAgents, 4, withoutGenome(genomeGone), db);
    handOutUpTo(4, db);
  });
  onCache(tmp.path(), [&](PopulationCache& cache) {
    EXPECT_EQ(getAgent(1, cache), plain);
    EXPECT_EQ(getAgent(2, cache), landmark);
    EXPECT_EQ(getAgent(3, cache), fullRecord);
    EXPECT_EQ(getAgent(4, cache), withoutGenome(genomeGone));
    EXPECT_EQ(getAgent(5, cache), std::nullopt);
    EXPECT_EQ(getPartialAgent(1, cache), withoutGenome(plain));
  });
}

TEST(PopulationQueries, AMissingAgentOpensNoGenomeDatabase) {
  TempDir tmp;
  onCache(tmp.path(), [&](PopulationCache& cache) {
    EXPECT_EQ(getAgent(5, cache), std::nullopt);
    EXPECT_TRUE(isLoadedDVar(cache.popDB->agentDB));
    EXPECT_FALSE(isLoadedDVar(cache.popDB->genomeDB));
    EXPECT_TRUE(getAgentsByID({}, cache).empty());
  });
  EXPECT_FALSE(exists(tmp / "genomes"));
}

TEST(PopulationQueries, ByIdentifierGenerationAndLandmarks) {
  TempDir tmp;
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    for (std::int32_t id : {1, 2, 5}) {
      rawPut(kAgents, id, withoutGenome(livingAgent(id, id)), db);
      rawPut(kGenomes, id, genomeFor(id), db);
    }
    rawPut(kGenerations, 3, IdentifierList{1, 2, 99}, db);
    rawPut(kLandmarks, 2, withoutGenome(livingAgent(2, 2)), db);
    rawPut(kLandmarks, 5, livingAgent(5, 5), db);
    // At time 4 (with its seed), 99 identifiers handed out.
    handOutUpTo(99, db);
    rawPut(kMeta, std::string("currentTime"), std::int32_t{4}, db);
    rawPut(kSeeds, 4, WordList{1, 2, 3, 4, 5, 6, 7, 8}, db);
  });
  onCache(tmp.path(), [&](PopulationCache& cache) {
    auto byId = getAgentsByID({5, 5, 9}, cache);
    ASSERT_EQ(byId.size(), 1u);
    EXPECT_EQ(byId.at(5), livingAgent(5, 5));

    EXPECT_TRUE(getGeneration(4, cache).empty());
    auto generation = getGeneration(3, cache);
    ASSERT_EQ(generation.size(), 2u);
    EXPECT_EQ(generation.at(1), livingAgent(1, 1));

    // Landmarks as stored: the empty genome of a rebuilt one is not completed
    // here (getAgent would).
    auto landmarks = getLandmarks(cache);
    ASSERT_EQ(landmarks.size(), 2u);
    EXPECT_EQ(landmarks.at(2), withoutGenome(livingAgent(2, 2)));
    EXPECT_EQ(landmarks.at(5), livingAgent(5, 5));
    EXPECT_EQ(getAgent(2, cache), livingAgent(2, 2));
  });
  TempDir empty;
  onCache(empty.path(), [&](PopulationCache& cache) { EXPECT_TRUE(getLandmarks(cache).empty()); });
}

TEST(PopulationQueries, LivingAgentsAreLoadedOnceFromCurrentlyAlive) {
  TempDir tmp;
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    for (std::int32_t id : {3, 5}) {
      rawPut(kAgents, id, withoutGenome(livingAgent(id, id)), db);
      rawPut(kGenomes, id, genomeFor(id), db);
    }
    // (A listed agent without its record is refused at opening: see
    // DamagedPopulationTest.)
    rawPut(kMeta, std::string("currentlyAlive"), IdentifierList{5, 3, 5}, db);
    handOutUpTo(5, db);
  });
  onCache(tmp.path(), [&](PopulationCache& cache) {
    EXPECT_FALSE(isLoadedDVar(*cache.cachedLivingAgents));
    LivingAgents first = getLivingAgents(cache);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.at(3), livingAgent(3, 3));
    EXPECT_EQ(first.at(5), livingAgent(5, 5));
    // A second read comes from the cell, not from the database; so does a
    // read through an older copy of the cache, which shares the cell.
    dbPutTxn(std::string("currentlyAlive"), IdentifierList{}, readDVar(cache.popDB->metaDB), nullptr);
    PopulationCache older = cache;
    EXPECT_EQ(getLivingAgents(cache), first);
    EXPECT_EQ(getLivingAgents(older), first);
  });
}

TEST(PopulationQueries, CurrentRandomSeedChainsRuns) {
  TempDir tmp;
  onCache(tmp.path(), [&](PopulationCache& cache) {
    auto draw = [](Generator& g) { return randomInt<std::uint32_t>(g); };
    PopulationCache twin = cache;
    const Seed start = cache.cachedRandomSeed;
    const std::uint32_t a = withCurrentRandomSeed(draw, cache);
    const Seed afterOne = cache.cachedRandomSeed;
    const std::uint32_t b = withCurrentRandomSeed(draw, cache);
    EXPECT_NE(afterOne, start);
    EXPECT_NE(cache.cachedRandomSeed, afterOne);
    EXPECT_EQ(afterOne, withSeed(start, draw).nextSeed);
    EXPECT_EQ(b, withSeed(afterOne, draw).result);
    // Equal seeds, equal results and next seeds.
    EXPECT_EQ(withCurrentRandomSeed(draw, twin), a);
    EXPECT_EQ(twin.cachedRandomSeed, afterOne);
    // The accessors.
    setKeepDead(false, cache);
    EXPECT_FALSE(cache.keepDead);
    EXPECT_EQ(currentTime(cache), 0);
    EXPECT_EQ(currentIdentifier(cache), 0);
    EXPECT_EQ(getBestRating(cache), 0);
  });
}

}  // namespace
}  // namespace kestrova
