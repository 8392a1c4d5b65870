/*
 * Exercises how agent records, genomes and landmark copies are written, ended and deleted
 * together. An agent's record is stored without its genome, which goes to a table of its own under
 * the same identifier, while a landmark is a separate copy that can outlive both. Each test works
 * in a fresh temporary directory, changes the database through a cache and reads the tables raw,
 * so that what was stored is checked apart from what getAgent pieces together. Where persistence
 * matters, the cache is closed and the database opened again.
 */
#include "database/AgentStore.h"

#include <gtest/gtest.h>

#include <vector>

#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;

TEST(StoreAgent, WritesTheRecordAndOnlyAMissingGenome) {
  TempDir tmp;
  onCache(tmp.path(), [](PopulationCache& cache) {
    const Agent first = livingAgent(7, 3);
    storeAgent(first, cache);
    EXPECT_EQ(rawGet<Agent>(kAgents, 7, cache), withoutGenome(first));
    EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, 7, cache), first.egg.genome);
    // Again with another rating and genome: the record changes, the stored
    // genome stays.
    Agent second = first;
    second.rating = 4;
    // A genome other than the first one, so that an overwrite would show in the check below.
    second.egg.genome = genomeFor(8);
    storeAgent(second, cache);
    EXPECT_EQ(rawGet<Agent>(kAgents, 7, cache), withoutGenome(second));
    EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, 7, cache), first.egg.genome);
    // The empty genome is stored like any other.
    storeAgent(withoutGenome(livingAgent(9, 0)), cache);
    EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, 9, cache), bsEmpty());
  });
}

// Taken before a run of stores, the greatest genome key spares the look-up
// only for keys after it: a stored genome is never replaced, also under a
// negative identifier, whose key (sign-extended, big-endian) sorts last.
TEST(StoreAgent, AGenomeKeyBoundNeverReplacesAStoredGenome) {
  struct Case {
    std::vector<std::int32_t> stored;
    std::int32_t id;
    bool keepsStored;
  };
  // With 5 and 20 stored the bound is the key of 20, so 21 can be written without a look-up, while
  // 5 and 20 must still be looked up. With -3 and 5 stored the bound is the key of -3, which
  // starts with 0xFF bytes; 6 sorts before it, so it is looked up, found missing and stored.
  const Case cases[] = {
      {{}, 4, false},     {{5, 20}, 5, true}, {{5, 20}, 20, true},
      {{5, 20}, 21, false}, {{-3, 5}, -3, true}, {{-3, 5}, 5, true}, {{-3, 5}, 6, false},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    onCache(tmp.path(), [&](PopulationCache& cache) {
      for (std::int32_t id : c.stored) storeAgent(livingAgent(id, 1), cache);
      // Taken after the stores above, since a bound older than a stored genome could let that
      // genome be overwritten.
      const GenomeKeyBound bound = genomeKeyBound(cache);
      Agent agent = livingAgent(c.id, 2);
      agent.egg.genome = genomeFor(99);
      storeAgent(agent, cache, &bound);
      EXPECT_EQ(rawGet<Agent>(kAgents, c.id, cache), withoutGenome(agent)) << c.id;
      EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, c.id, cache),
                c.keepsStored ? livingAgent(c.id, 1).egg.genome : agent.egg.genome)
          << "identifier " << c.id;
    });
  }
}

TEST(RefreshLandmarkCopy, ReplacesAnExistingLandmarkAndNeverMakesOne) {
  TempDir tmp;
  onCache(tmp.path(), [](PopulationCache& cache) {
    // Even a rating of 1000 makes no landmark here, as there is none to replace.
    refreshLandmarkCopy(livingAgent(1, 1000), cache);
    EXPECT_FALSE(rawGet<Agent>(kLandmarks, 1, cache));
    updateLandmarks(livingAgent(2, 5), cache);
    const Agent newer = deadAgent(2, 5, 0, 4);
    refreshLandmarkCopy(newer, cache);
    EXPECT_EQ(rawGet<Agent>(kLandmarks, 2, cache), newer);
    // The copy is replaced as a whole, so an agent passed without its genome leaves the landmark
    // without one too.
    refreshLandmarkCopy(withoutGenome(newer), cache);
    EXPECT_EQ(rawGet<Agent>(kLandmarks, 2, cache), withoutGenome(newer));
  });
}

struct EndCase {
  bool keepDead;
  bool genomeStored;
  bool landmark;
};

TEST(EndLifespan, KeepDeadDecidesTheGenomeAndLandmarksKeepTheirGenome) {
  const EndCase cases[] = {
      {true, true, false}, {true, false, true}, {false, true, true}, {false, true, false}};
  for (const EndCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keepDead " << c.keepDead << " genome " << c.genomeStored
                                      << " landmark " << c.landmark);
    TempDir tmp;
    onCache(tmp.path(), [&](PopulationCache& cache) {
      const Agent agent = livingAgent(5, 8, 4);
      // Writes the record alone, so the genome table stays empty unless the case fills it.
      putAgentRecord(agent, cache);
      const GeneralBitString oldGenome = genomeFor(55);
      if (c.genomeStored) dbPutTxn(5, oldGenome, dbHandle(kGenomes, cache), nullptr);
      if (c.landmark) updateLandmarks(agent, cache);
      cache.keepDead = c.keepDead;
      // Becomes the time of death in the expected agent: born at 4, died at 9.
      cache.cachedCurrentTime = 9;
      const PopulationCache before = cache;
      endLifespan(agent, cache);
      EXPECT_EQ(cache.bestRating, before.bestRating);
      EXPECT_EQ(cache.cachedCurrentTime, 9);

      const Agent ended = deadAgent(5, 8, 4, 9);
      EXPECT_EQ(rawGet<Agent>(kAgents, 5, cache), withoutGenome(ended));
      std::optional<GeneralBitString> genome = rawGet<GeneralBitString>(kGenomes, 5, cache);
      if (!c.keepDead) {
        // Gone even for a landmark, whose own copy still carries it.
        EXPECT_FALSE(genome);
      } else if (c.genomeStored) {
        EXPECT_EQ(genome, oldGenome);
      } else {
        // No genome was stored before, so ending the life with keepDead on writes the agent's own.
        EXPECT_EQ(genome, agent.egg.genome);
      }
      if (c.landmark) {
        EXPECT_EQ(rawGet<Agent>(kLandmarks, 5, cache), ended);
        // A dead landmark is still read with its genome.
        EXPECT_EQ(getAgent(5, cache), ended);
      } else {
        EXPECT_FALSE(rawGet<Agent>(kLandmarks, 5, cache));
      }
    });
  }
}

TEST(EndLifespan, AMissingGenomeWithKeepDeadOffFailsAfterTheRecord) {
  TempDir tmp;
  onCache(tmp.path(), [](PopulationCache& cache) {
    cache.keepDead = false;
    cache.cachedCurrentTime = 3;
    // No genome was ever stored for 5, so deleting it fails. The record is written before that
    // and, with no unit of work around the call, stays written.
    EXPECT_THROW(endLifespan(livingAgent(5, 1), cache), DbError);
    EXPECT_EQ(rawGet<Agent>(kAgents, 5, cache), withoutGenome(deadAgent(5, 1, 0, 3)));
  });
}

TEST(DeleteAgent, RemovesBothRecordsKeepsTheLandmarkAndLeavesTheLiving) {
  TempDir tmp;
  onCache(tmp.path(), [](PopulationCache& cache) {
    for (std::int32_t id : {1, 2, 3}) storeAgent(livingAgent(id, id), cache);
    writeDVar(*cache.cachedLivingAgents,
              LivingAgents{{1, livingAgent(1, 1)}, {2, livingAgent(2, 2)}, {3, livingAgent(3, 3)}});
    updateLandmarks(livingAgent(2, 2), cache);
    const Agent dead = deadAgent(2, 2, 0, 1);
    // The landmark was recorded while 2 was alive; deleting passes the dead form on to it, and
    // getAgent then answers with that form although the agent's own record is gone.
    deleteAgent(dead, cache);
    EXPECT_FALSE(rawGet<Agent>(kAgents, 2, cache));
    EXPECT_FALSE(rawGet<GeneralBitString>(kGenomes, 2, cache));
    EXPECT_EQ(rawGet<Agent>(kLandmarks, 2, cache), dead);
    EXPECT_EQ(getAgent(2, cache), dead);
    // A genome already gone is no failure.
    dbDeleteTxn(3, kGenomes, cache);
    EXPECT_NO_THROW(deleteAgent(livingAgent(3, 3), cache));
    EXPECT_FALSE(rawGet<Agent>(kAgents, 3, cache));
    const LivingAgents living = getLivingAgents(cache);
    EXPECT_EQ(living.size(), 1u);
    EXPECT_TRUE(living.count(1));
    // An agent without any record is a failure.
    EXPECT_THROW(deleteAgent(livingAgent(9, 9), cache), DbError);
  });
}

TEST(DeleteAgent, RemovesALivingAgentFromCurrentlyAliveAlsoWhenNotYetLoaded) {
  TempDir tmp;
  onCache(tmp.path(), [](PopulationCache& cache) {
    for (std::int32_t id : {1, 2}) storeAgent(livingAgent(id, id), cache);
    writeDVar(*cache.cachedLivingAgents, LivingAgents{{1, livingAgent(1, 1)}, {2, livingAgent(2, 2)}});
    cache.cachedCurrentIdentifier = 2;
  });
  // A new cache on the same directory starts without the living agents loaded, so the deletion has
  // to load the list, or identifier 2 would stay in it.
  onCache(tmp.path(), [](PopulationCache& cache) { deleteAgent(livingAgent(2, 2), cache); });
  onDatabase(tmp.path(), [](PopulationDatabase& db) {
    EXPECT_EQ(rawGet<IdentifierList>(kMeta, std::string("currentlyAlive"), db), IdentifierList{1});
  });
}

TEST(DeleteAllDead, DropsDeadGenomesWithParentsAndKeepsLandmarkGenomes) {
  TempDir tmp;
  // Identifiers 0, 10000 and 20000 line up with the progress messages, which come at multiples of
  // 10000.
  const Agent living = livingAgent(0, 1);
  const Agent deadWithParents = deadAgent(1, 1, 0, 2);
  Agent deadPoof = deadAgent(10000, 1, 0, 2);
  // An agent without parents keeps its genome when dead, unlike agent 1.
  deadPoof.egg.ancestry = Ancestry::Poof();
  const Agent deadLandmark = deadAgent(20000, 9, 0, 3);
  onCache(tmp.path(), [&](PopulationCache& cache) {
    for (const Agent& a : {living, deadWithParents, deadPoof}) storeAgent(a, cache);
    // The landmark was recorded when it was alive and is now dead.
    updateLandmarks(livingAgent(20000, 9), cache);
    storeAgent(deadLandmark, cache);
    cache.cachedCurrentIdentifier = 20000;
  });
  // The second run meets genomes already deleted by the first and must end in the same state
  // without failing.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    VerboseCapture log;
    onCache(tmp.path(), [](PopulationCache& cache) { deleteAllDead(cache); });
    std::vector<std::string> progress;
    for (const std::string& m : log.messages())
      if (m.rfind("deleteAllDead", 0) == 0) progress.push_back(m);
    EXPECT_EQ(progress, (std::vector<std::string>{"deleteAllDead: checking 0", "deleteAllDead: checking 10000",
                                                         "deleteAllDead: checking 20000"}));
    onCache(tmp.path(), [&](PopulationCache& cache) {
      EXPECT_EQ(getAgent(0, cache), living);
      EXPECT_FALSE(rawGet<GeneralBitString>(kGenomes, 1, cache));
      EXPECT_EQ(rawGet<Agent>(kAgents, 1, cache), withoutGenome(deadWithParents));
      EXPECT_EQ(getAgent(10000, cache), deadPoof);
      EXPECT_FALSE(rawGet<GeneralBitString>(kGenomes, 20000, cache));
      // The landmark was recorded alive; it ends up as the dead form and still holds the genome
      // that the genome table has lost.
      EXPECT_EQ(rawGet<Agent>(kLandmarks, 20000, cache), deadLandmark);
      EXPECT_EQ(getAgent(20000, cache), deadLandmark);
    });
  }
}

// The walk is one unit of work: a failure part-way leaves every record as
// it was, also those of the agents visited before it.
TEST(DeleteAllDead, AnUndecodableLandmarkStopsTheWalkAndChangesNothing) {
  TempDir tmp;
  // Two dead agents with parents and their genomes stored; the landmark
  // record of the second is three stray bytes.
  const Agent first = deadAgent(2, 2, 0, 1);
  const Agent dead = deadAgent(4, 2, 0, 1);
  const Bytes garbage{1, 2, 3};
  onCache(tmp.path(), [&](PopulationCache& cache) {
    storeAgent(first, cache);
    storeAgent(dead, cache);
    // Between landmarks that decode: a first or last record that does not
    // is refused at opening.
    for (std::int32_t id : {1, 5}) dbPutTxn(id, livingAgent(id, id), dbHandle(kLandmarks, cache), nullptr);
    // Raw bytes get past the encoder; identifier 4 is also a dead agent, so the walk has to read
    // this record.
    dbPutBytes(dbHandle(kLandmarks, cache), nullptr, encodeToDB(std::int32_t{4}), garbage);
    cache.cachedCurrentIdentifier = 5;
  });
  EXPECT_THROW(onCache(tmp.path(), [](PopulationCache& cache) { deleteAllDead(cache); }), DecodeError);
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    EXPECT_EQ(dbGetBytes(readDVar(db.landmarkDB), nullptr, encodeToDB(std::int32_t{4})), garbage);
    EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, 4, db), dead.egg.genome);
    // Agent 2 comes before 4, so its genome was already due for deletion when the walk failed; it
    // is still there because the whole walk takes effect or none of it.
    EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, 2, db), first.egg.genome);
  });
}

}  // namespace
}  // namespace kestrova
