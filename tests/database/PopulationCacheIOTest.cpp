/*
 * Checks what building a population cache reads from the database and what ending its operation
 * writes back. A typical test prepares records through onDatabase, runs an operation on a
 * PopulationCache through withPopDBCache, onCache or withCache, then opens the directory again and
 * looks at what is stored. Where it matters whether a record was rewritten, the raw bytes are
 * compared, since decoded values can be equal before and after a rewrite. The seed also depends on
 * the process-wide RNGSEED variable, so tests that turn on it hold it in a ScopedEnv, and captured
 * log lines show which path was taken.
 */
#include "database/PopulationCacheIO.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;

// The order matters: tests pick entries of storedState by position, so index 2 is
// "currentlyAlive", and the seed follows the last key at index 5.
const char* const kMetaKeys[] = {"currentTime", "nextIdentifier", "currentlyAlive", "bestRating", "keepDead"};

// The raw bytes of the five meta keys and of the seed under time 0.
std::vector<std::optional<Bytes>> storedState(const std::string& dir) {
  // A key without a record gives an empty optional, so an absent value differs from one of zero
  // bytes.
  std::vector<std::optional<Bytes>> state;
  onDatabase(dir, [&](PopulationDatabase& db) {
    for (const char* key : kMetaKeys)
      state.push_back(dbGetBytes(readDVar(db.metaDB), nullptr, encodeToDB(std::string(key))));
    state.push_back(dbGetBytes(readDVar(db.randomSeedDB), nullptr, encodeToDB(std::int32_t{0})));
  });
  return state;
}

// Compares whole lines; a line that merely begins with the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WithPopDBCache, AFreshPopulationRebuildsBothIndexesAndStoresBestRatingMinusOne) {
  TempDir tmp;
  ScopedEnv noSeed("RNGSEED", nullptr);
  VerboseCapture log;
  const auto seen = withPopDBCache(mkStdDBSpec(tmp / "pop"), [](PopulationCache& c) {
    return std::pair(c.bestRating, c.cachedRandomSeed);
  });
  EXPECT_EQ(seen.first, -1);
  EXPECT_EQ(seen.second.size(), 8u);
  const auto lines = log.messages();
  const auto landmarks = std::find(lines.begin(), lines.end(), "No landmarks, rebuilding");
  const auto generations = std::find(lines.begin(), lines.end(), "No generations, rebuilding");
  EXPECT_NE(landmarks, lines.end());
  EXPECT_NE(generations, lines.end());
  // Both iterators point into the same vector, so "less than" means the landmarks message was
  // logged first.
  EXPECT_LT(landmarks, generations);
  EXPECT_FALSE(contains(lines, "Initializing random seed: $RNGSEED="));
  // The population is opened afresh, so these values come from what the finished operation left
  // stored, not from the cache it used.
  onDatabase(tmp / "pop", [&](PopulationDatabase& db) {
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("bestRating"), db), -1);
    EXPECT_EQ(rawGet<WordList>(kSeeds, 0, db), seen.second);
  });
}

TEST(LoadPopulationCache, RngSeedGivesTheSameSeedToEveryFreshPopulation) {
  TempDir tmp;
  ScopedEnv seed("RNGSEED", "42");
  VerboseCapture log;
  std::vector<Bytes> stored;
  for (const char* name : {"a", "b"}) {
    withPopDBCache(mkStdDBSpec(tmp / name), [](PopulationCache&) {});
    onDatabase(tmp / name, [&](PopulationDatabase& db) {
      stored.push_back(*dbGetBytes(readDVar(db.randomSeedDB), nullptr, encodeToDB(std::int32_t{0})));
    });
  }
  EXPECT_EQ(stored[0], stored[1]);
  // 40 bytes are an 8-byte length followed by eight 4-byte words.
  EXPECT_EQ(stored[0].size(), 40u);
  // The operation draws no number, so nextSeed is still the state that 42 itself leads to.
  EXPECT_EQ(decodeFromDB<WordList>(stored[0]).get(), withSeedFromInt(42, [](Generator&) { return 0; }).nextSeed);
  const auto lines = log.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Initializing random seed: $RNGSEED=42"), 2);
}

TEST(LoadPopulationCache, RngSeedReadsOneIntegerLiteral) {
  const Seed fortyTwo = seedFromRngSeed("42");
  // The value wraps modulo 2^32: 4294967338 is 4294967296 + 42. 0o52 is octal, 5 * 8 + 2 = 42.
  for (const char* same : {" 42 ", "(42)", "0x2A", "0X2a", "0o52", "4294967338"}) EXPECT_EQ(seedFromRngSeed(same), fortyTwo) << same;
  // Negative literals wrap the same way: -1 becomes 2^32 - 1.
  EXPECT_EQ(seedFromRngSeed("-1"), seedFromRngSeed("4294967295"));
  EXPECT_NE(seedFromRngSeed("43"), fortyTwo);
  for (const char* bad : {"abc", "", "4.2", "1e3", "42 43", "--1"}) EXPECT_THROW(seedFromRngSeed(bad), Error) << bad;
}

TEST(LoadPopulationCache, AnRngSeedThatDoesNotReadStoresNothing) {
  TempDir tmp;
  ScopedEnv seed("RNGSEED", "abc");
  VerboseCapture log;
  EXPECT_THROW(withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache&) { ADD_FAILURE(); }), Error);
  const auto lines = log.messages();
  const auto info = std::find(lines.begin(), lines.end(), "Initializing random seed: $RNGSEED=abc");
  ASSERT_NE(info, lines.end());
  ASSERT_NE(info + 1, lines.end());
  // The literal is found unreadable only while the seed is being stored, so the failure is logged
  // by the put, directly after the line announcing the seed.
  EXPECT_EQ((info + 1)->rfind("At dbPutTxn caught ", 0), 0u) << *(info + 1);
  // The last entry is the seed under time 0.
  EXPECT_FALSE(storedState(tmp.path()).back());
}

TEST(LoadPopulationCache, AStoredSeedIsUsedAsItIs) {
  TempDir tmp;
  ScopedEnv seed("RNGSEED", "42");
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    // The seed lies under the current time, 3, and has three words instead of eight, so a newly
    // made seed could not be mistaken for it.
    rawPut(kSeeds, 3, WordList{1, 2, 3}, db);
    rawPut(kMeta, std::string("currentTime"), std::int32_t{3}, db);
  });
  VerboseCapture log;
  onCache(tmp.path(), [](PopulationCache& c) {
    EXPECT_EQ(c.cachedRandomSeed, (Seed{1, 2, 3}));
    EXPECT_EQ(c.cachedCurrentTime, 3);
  });
  EXPECT_FALSE(contains(log.messages(), "Initializing random seed: $RNGSEED=42"));
}

// The seedStored column pins the order of the build: "nextIdentifier" and "currentTime" are needed
// before a seed is stored, "keepDead" only after. A build that fails on "keepDead" therefore
// leaves the new seed behind. A missing "bestRating" is no failure.
TEST(LoadPopulationCache, RequiredAndOptionalMetaKeys) {
  ScopedEnv seed("RNGSEED", "7");
  struct Case {
    const char* missing;
    bool buildFails;
    bool seedStored;
  } cases[] = {
      {"nextIdentifier", true, false},
      {"currentTime", true, false},
      {"keepDead", true, true},
      {"bestRating", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    TempDir tmp;
    // Opening writes missing keys, so the key is removed on the open
    // population, right before the cache is built.
    onDatabase(tmp.path(), [&](PopulationDatabase& db) {
      // 12 differs from the initial 0, so the check inside the operation proves that the stored
      // value was read.
      rawPut(kMeta, std::string("nextIdentifier"), std::int32_t{12}, db);
      dbDeleteKey(std::string(c.missing), readDVar(db.metaDB), nullptr);
      bool ran = false;
      try {
        withCache(db, [&](PopulationCache& cache) {
          ran = true;
          // Reached only in the "bestRating" case, where the absent key reads as 0.
          EXPECT_EQ(cache.bestRating, 0);
          EXPECT_EQ(cache.cachedCurrentIdentifier, 12);
        });
        EXPECT_FALSE(c.buildFails);
      } catch (const Error& e) {
        EXPECT_TRUE(c.buildFails) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
      }
      EXPECT_EQ(ran, !c.buildFails);
      EXPECT_EQ(rawGet<WordList>(kSeeds, 0, db).has_value(), c.seedStored);
    });
  }
}

TEST(WithPopDBCache, AFailingOperationLeavesTheMetaDatabaseUnchanged) {
  TempDir tmp;
  // A first, successful run stores the seed and the rebuilt best rating, so that the failing run
  // below has nothing of its own to initialize and any difference would come from its operation.
  withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache&) {});
  const auto before = storedState(tmp.path());
  struct Boom {};
  EXPECT_THROW(withPopDBCache(mkStdDBSpec(tmp.path()),
                              [](PopulationCache& c) {
                                c.cachedCurrentIdentifier = 99;
                                c.bestRating = 99;
                                c.keepDead = false;
                                c.cachedRandomSeed = {1};
                                // Filling the cell marks the living agents as loaded, so a
                                // write-back would have replaced "currentlyAlive" too.
                                writeDVar(*c.cachedLivingAgents, LivingAgents{{1, livingAgent(1, 1)}});
                                throw Boom{};
                              }),
               Boom);
  EXPECT_EQ(storedState(tmp.path()), before);
  // The population was closed: it opens again at once.
  EXPECT_NO_THROW(onCache(tmp.path(), [](PopulationCache&) {}));
}

TEST(WriteCacheBack, LivingIdentifiersAreWrittenBackAscendingOnlyWhenLoaded) {
  TempDir tmp;
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    for (std::int32_t id : {3, 5}) {
      rawPut(kAgents, id, withoutGenome(livingAgent(id, id)), db);
      rawPut(kGenomes, id, genomeFor(id), db);
    }
    // Unsorted and with 5 twice, so that a rewrite from the map, which gives 3, 5, cannot leave
    // the same bytes.
    rawPut(kMeta, std::string("currentlyAlive"), IdentifierList{5, 3, 5}, db);
    handOutUpTo(5, db);
  });
  // Never loaded: "currentlyAlive" keeps its bytes; the other keys and the
  // seed are all rewritten (stored with a stray trailing byte beforehand,
  // which a rewrite drops).
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    for (const char* key : {"currentTime", "nextIdentifier", "bestRating", "keepDead"}) {
      Bytes value = *dbGetBytes(readDVar(db.metaDB), nullptr, encodeToDB(std::string(key)));
      value.push_back(0xEE);
      dbPutBytes(readDVar(db.metaDB), nullptr, encodeToDB(std::string(key)), value);
    }
    Bytes seed = encodeToDB(WordList{1, 2, 3, 4, 5, 6, 7, 8});
    seed.push_back(0xEE);
    dbPutBytes(readDVar(db.randomSeedDB), nullptr, encodeToDB(std::int32_t{0}), seed);
  });
  const Bytes aliveBefore = *storedState(tmp.path())[2];
  onCache(tmp.path(), [](PopulationCache&) {});
  const auto after = storedState(tmp.path());
  EXPECT_EQ(*after[2], aliveBefore);
  // An integer takes 8 bytes, so a value not rewritten would still have 9; likewise 2 instead of 1
  // for the boolean and 41 instead of 40 for the seed.
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(after[i]->size(), 8u) << kMetaKeys[i];
  EXPECT_EQ(after[4]->size(), 1u);
  EXPECT_EQ(after[5]->size(), 40u);
  // Loaded: the map holds 3 and 5 once each, written back ascending.
  onCache(tmp.path(), [](PopulationCache& c) {
    const LivingAgents living = getLivingAgents(c);
    EXPECT_EQ(living.size(), 2u);
    EXPECT_TRUE(living.count(3) && living.count(5));
  });
  EXPECT_EQ(*storedState(tmp.path())[2], encodeToDB(IdentifierList{3, 5}));
}

TEST(LoadLivingAgents, AMissingCurrentlyAliveFailsEveryRead) {
  TempDir tmp;
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    // Removed while the population is open, because opening it again would write the key anew.
    dbDeleteKey(std::string("currentlyAlive"), readDVar(db.metaDB), nullptr);
    withCache(db, [](PopulationCache& c) {
      // The second attempt shows that a failed load is not remembered as an empty result: it reads
      // again and fails again.
      for (int attempt = 0; attempt < 2; ++attempt) EXPECT_THROW(getLivingAgents(c), Error);
      // Still unloaded, the cell is one that a write-back leaves out.
      EXPECT_FALSE(isLoadedDVar(*c.cachedLivingAgents));
    });
  });
}

}  // namespace
}  // namespace kestrova
