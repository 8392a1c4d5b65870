/*
 * Exercises one generation step: the living agents named in a kill list die, new eggs are rated
 * and hatch under the next identifiers, and the living set is replaced to match. Outside a unit of
 * work every rating is forced before the first write, so a failing rating changes nothing, but a
 * death that fails leaves the earlier deaths stored. Inside a unit the eggs are computed while the
 * deaths are written, and a failure rolls everything back. Most tests start from prepareLiving and
 * check the cache, the reopened database or both.
 */
#include "database/BirthDeath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "TestSupport.h"
#include "database/AgentStore.h"
#include "database/DbDump.h"
#include "database/PopulationUnit.h"
#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "support/Logging.h"
#include "support/ProgressReport.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using namespace testing_support;

// A population with living agents 3, 5, 7 and 9 (stored with genomes) and
// the given current identifier.
void prepareLiving(const std::string& dir, std::int32_t currentIdentifier) {
  onCache(dir, [&](PopulationCache& cache) {
    LivingAgents living;
    for (std::int32_t id : {3, 5, 7, 9}) {
      storeAgent(livingAgent(id, id), cache);
      living.emplace(id, livingAgent(id, id));
    }
    // Needed beside the stored records: a step takes who is alive from this set, and its
    // identifiers are what is saved under currentlyAlive.
    writeDVar(*cache.cachedLivingAgents, living);
    cache.cachedCurrentIdentifier = currentIdentifier;
    cache.cachedCurrentTime = 2;
  });
}

TEST(HatchEggs, ConsecutiveIdentifiersAndLandmarksOnlyAboveTheBest) {
  TempDir tmp;
  onCache(tmp.path(), [](PopulationCache& cache) {
    // The last identifier handed out, so hatching starts at 42.
    cache.cachedCurrentIdentifier = 41;
    cache.cachedCurrentTime = 6;
    // Each birth is held against the best so far, not the best at the start: 5 is below 6, 9 beats
    // it and becomes the best, and then 7 no longer counts, though it is above 6.
    cache.bestRating = 6;
    VerboseCapture log;
    const std::vector<Agent> hatched =
        hatchEggs({{eggFor(1), 5}, {eggFor(2), 9}, {eggFor(3), 7}}, cache);
    ASSERT_EQ(hatched.size(), 3u);
    const std::int32_t ratings[] = {5, 9, 7};
    for (int i = 0; i < 3; ++i) {
      const Agent expected{42 + i, ratings[i], Lifespan::AliveSince(6), eggFor(i + 1)};
      EXPECT_EQ(hatched[i], expected);
      EXPECT_EQ(getAgent(42 + i, cache), expected);
      EXPECT_EQ(rawGet<Agent>(kAgents, 42 + i, cache), withoutGenome(expected));
    }
    EXPECT_EQ(cache.cachedCurrentIdentifier, 44);
    EXPECT_EQ(cache.bestRating, 9);
    EXPECT_EQ(getLandmarks(cache), (std::map<std::int32_t, Agent>{{43, hatched[1]}}));
    std::vector<std::string> landmarkLines;
    for (const std::string& m : log.messages())
      if (m.rfind("Landmark", 0) == 0) landmarkLines.push_back(m);
    EXPECT_EQ(landmarkLines, std::vector<std::string>{"Landmark: new best rating of 9 agent #43"});
    EXPECT_EQ(identifierPairs({hatched[0], hatched[1]}),
              (std::vector<std::pair<std::int32_t, Agent>>{{42, hatched[0]}, {43, hatched[1]}}));
    const PopulationCache before = cache;
    EXPECT_TRUE(hatchEggs({}, cache).empty());
    EXPECT_EQ(cache.cachedCurrentIdentifier, before.cachedCurrentIdentifier);
  });
}

TEST(ApplyBirthDeathDelta, KillsHatchesAndReplacesTheLivingAgents) {
  TempDir tmp;
  prepareLiving(tmp.path(), 41);
  onCache(tmp.path(), [](PopulationCache& cache) {
    cache.cachedCurrentTime = 2;
    // High enough that ratings 1 and 2 make no landmark.
    cache.bestRating = 100;
    // 8 is not living; 7 is named twice.
    applyBirthDeathDelta({{7, 8, 7}, {{eggFor(1), DeferredRating(1)}, {eggFor(2), DeferredRating(2)}}}, cache);
    EXPECT_EQ(cache.cachedCurrentIdentifier, 43);
    const LivingAgents living = getLivingAgents(cache);
    std::vector<std::int32_t> ids;
    for (const auto& entry : living) ids.push_back(entry.first);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{3, 5, 9, 42, 43}));
    EXPECT_EQ(living.at(3), livingAgent(3, 3));
    EXPECT_EQ(living.at(43), (Agent{43, 2, Lifespan::AliveSince(2), eggFor(2)}));
    EXPECT_EQ(rawGet<Agent>(kAgents, 7, cache), withoutGenome(deadAgent(7, 7, 0, 2)));
    EXPECT_FALSE(rawGet<Agent>(kAgents, 8, cache));
  });
  onDatabase(tmp.path(), [](PopulationDatabase& db) {
    EXPECT_EQ(rawGet<IdentifierList>(kMeta, std::string("currentlyAlive"), db),
              (IdentifierList{3, 5, 9, 42, 43}));
    // Despite its key, the stored number is the last identifier used, not the next free one.
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("nextIdentifier"), db), 43);
  });
}

// After a large founding the first generation ends nearly every life:
// the deaths say how far they got, now and then (here on a clock that moves
// on two seconds at every reading: due at 6 s, the third death).
TEST(ApplyBirthDeathDelta, ManyDeathsSayHowFarTheyGot) {
  TempDir tmp;
  prepareLiving(tmp.path(), 9);
  onCache(tmp.path(), [](PopulationCache& cache) {
    int readings = 0;
    // Each reading adds two seconds: 0 s at the start, then 2, 4 and 6 s at the first three
    // deaths. The fourth comes only 2 s after the report, so no second line appears.
    ScopedProgressClock clock([&] { return ProgressClock::time_point{} + std::chrono::seconds(2 * readings++); });
    LogCapture log;
    applyBirthDeathDelta({{3, 5, 7, 9}, {}}, cache);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Generation at time 2: 3 of 4 deaths stored"});
    EXPECT_TRUE(getLivingAgents(cache).empty());
  });
}

TEST(ApplyBirthDeathDelta, AnEmptyDeltaWritesNothingButLoadsTheLiving) {
  TempDir tmp;
  prepareLiving(tmp.path(), 9);
  onCache(tmp.path(), [](PopulationCache& cache) {
    const PopulationCache before = cache;
    applyBirthDeathDelta({}, cache);
    EXPECT_TRUE(isLoadedDVar(*cache.cachedLivingAgents));
    EXPECT_EQ(getLivingAgents(cache).size(), 4u);
    EXPECT_EQ(cache.cachedCurrentIdentifier, before.cachedCurrentIdentifier);
    EXPECT_EQ(cache.bestRating, before.bestRating);
    EXPECT_FALSE(rawGet<Agent>(kAgents, 10, cache));
  });
}

TEST(ApplyBirthDeathDelta, DeathsComeInAscendingIdentifierOrder) {
  // With the keep-dead flag off, ending 5 fails for want of its genome: the
  // agents ended before it (3) show ended, those after it (9) untouched.
  TempDir tmp;
  prepareLiving(tmp.path(), 9);
  onCache(tmp.path(), [](PopulationCache& cache) {
    // Loaded first: a living agent without its genome is refused at loading.
    (void)getLivingAgents(cache);
    dbDeleteTxn(5, kGenomes, cache);
    cache.keepDead = false;
    EXPECT_THROW(applyBirthDeathDelta({{9, 3, 5}, {}}, cache), DbError);
    EXPECT_FALSE(rawGet<Agent>(kAgents, 3, cache)->lifespan.isAlive());
    // The record of 5 is written before its genome is deleted, so it shows the death although the
    // deletion failed.
    EXPECT_FALSE(rawGet<Agent>(kAgents, 5, cache)->lifespan.isAlive());
    EXPECT_TRUE(rawGet<Agent>(kAgents, 9, cache)->lifespan.isAlive());
  });
}

TEST(ApplyBirthDeathDelta, EveryRatingIsComputedExactlyOnce) {
  TempDir tmp;
  prepareLiving(tmp.path(), 9);
  constexpr int kEggs = 16;
  std::atomic<int> calls[kEggs] = {};
  onCache(tmp.path(), [&](PopulationCache& cache) {
    PopulationBirthDeathDelta delta;
    delta.toKill = {3};
    for (int i = 0; i < kEggs; ++i)
      delta.newEggsRatings.emplace_back(eggFor(i), DeferredRating([&calls, i] {
                                          calls[i].fetch_add(1);
                                          return 10 * i;
                                        }));
    applyBirthDeathDelta(delta, cache);
    for (int i = 0; i < kEggs; ++i) {
      EXPECT_EQ(calls[i].load(), 1) << i;
      // Egg i hatches as agent 10 + i, in list order; egg 3, for example, becomes agent 13 with
      // rating 30.
      EXPECT_EQ(getAgent(10 + i, cache)->rating, 10 * i);
    }
    // A rating that is forced again is not computed again.
    EXPECT_EQ(deepEvalEggRating(delta.newEggsRatings[2]), 20);
    // The first result is remembered, so forcing the rating again returns 20 without a second
    // call.
    EXPECT_EQ(calls[2].load(), 1);
  });
}

TEST(ApplyBirthDeathDelta, AFailingRatingStoresNoBirthAndNoDeath) {
  TempDir tmp;
  prepareLiving(tmp.path(), 9);
  // A type of its own, so that EXPECT_THROW matches this failure and no other.
  struct RatingFailed {};
  onCache(tmp.path(), [](PopulationCache& cache) {
    const PopulationCache before = cache;
    PopulationBirthDeathDelta delta{{3, 5},
                                    {{eggFor(1), DeferredRating(1)},
                                     {eggFor(2), DeferredRating([]() -> std::int32_t { throw RatingFailed{}; })},
                                     {eggFor(3), DeferredRating(3)}}};
    EXPECT_THROW(applyBirthDeathDelta(delta, cache), RatingFailed);
    // The second rating fails before anything is written: neither the deaths of 3 and 5 nor egg 1,
    // whose rating was fine, reach the database.
    EXPECT_TRUE(rawGet<Agent>(kAgents, 3, cache)->lifespan.isAlive());
    EXPECT_TRUE(rawGet<Agent>(kAgents, 5, cache)->lifespan.isAlive());
    EXPECT_TRUE(rawGet<GeneralBitString>(kGenomes, 3, cache));
    EXPECT_FALSE(rawGet<Agent>(kAgents, 10, cache));
    EXPECT_FALSE(rawGet<GeneralBitString>(kGenomes, 10, cache));
    EXPECT_EQ(cache.cachedCurrentIdentifier, before.cachedCurrentIdentifier);
    EXPECT_EQ(getLivingAgents(cache).size(), 4u);
  });
}

// The eggs computed in tasks inside a unit of work: each computed once, and
// exactly the records that applyBirthDeathDelta writes outside one.
TEST(ApplyBirthsAndDeaths, InsideAUnitTheRecordsOfTheDelta) {
  testsupport::Watchdog watchdog;
  TempDir tmp;
  const std::string viaDelta = tmp / "delta", viaTasks = tmp / "tasks";
  prepareLiving(viaDelta, 9);
  prepareLiving(viaTasks, 9);
  // 12 is not alive at the start, but the third egg will hatch as 12. Deaths must be settled
  // against the living set from before the births, or that newborn would die at once.
  const std::vector<std::int32_t> toKill = {9, 3, 12};
  onCache(viaDelta, [&](PopulationCache& cache) {
    PopulationBirthDeathDelta delta{toKill, {}};
    for (std::int32_t i = 0; i < 6; ++i) delta.newEggsRatings.emplace_back(eggFor(i), DeferredRating(4 * i));
    applyBirthDeathDelta(delta, cache);
  });
  std::vector<std::atomic<int>> calls(6);
  onCache(viaTasks, [&](PopulationCache& cache) {
    withUnit(cache, [&](PopulationCache& unit) {
      applyBirthsAndDeaths(
          toKill, 6,
          [&](std::size_t i) {
            calls[i].fetch_add(1);
            return std::pair<Egg, std::int32_t>(eggFor(static_cast<std::int32_t>(i)), 4 * static_cast<std::int32_t>(i));
          },
          unit);
    });
    const LivingAgents& living = readLivingAgents(cache);
    std::vector<std::int32_t> ids;
    for (const auto& [id, agent] : living) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{5, 7, 10, 11, 12, 13, 14, 15}));
  });
  for (const auto& c : calls) EXPECT_EQ(c.load(), 1);
  // The seeds differ: each population drew its own at its first opening.
  for (const char* f : {"meta", "agents", "genomes", "landmarks", "generations"})
    EXPECT_EQ(dumpRecords(viaTasks + "/" + f), dumpRecords(viaDelta + "/" + f)) << f;
}

// Inside a unit the deaths are written while the eggs are computed; a failing
// egg takes every write of the unit back.
TEST(ApplyBirthsAndDeaths, InsideAUnitAFailingEggTakesEveryWriteBack) {
  testsupport::Watchdog watchdog;
  TempDir tmp;
  prepareLiving(tmp.path(), 9);
  std::map<std::string, std::string> before;
  // Dumped with the database closed, to be compared again after the cache below has closed too.
  for (const char* f : kDatabaseFiles) before[f] = dumpRecords(tmp / f);
  struct EggFailed {};
  onCache(tmp.path(), [](PopulationCache& cache) {
    const PopulationCache copy = cache;
    // A copy, taken before the unit starts: the set is then already loaded, and the rollback has
    // to restore it in memory and not just on disk.
    const LivingAgents living = readLivingAgents(cache);
    EXPECT_THROW(withUnit(cache,
                          [](PopulationCache& unit) {
                            applyBirthsAndDeaths(
                                {3, 5}, 4,
                                [](std::size_t i) {
                                  if (i == 2) {
                                    // Gives the deaths time to be written before the failure, so
                                    // the rollback has something to undo; without the pause the
                                    // check could pass with nothing written.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    throw EggFailed{};
                                  }
                                  return std::pair<Egg, std::int32_t>(eggFor(1), 1);
                                },
                                unit);
                          }),
                 EggFailed);
    EXPECT_EQ(cache.cachedCurrentIdentifier, copy.cachedCurrentIdentifier);
    EXPECT_EQ(readLivingAgents(cache), living);
  });
  for (const char* f : kDatabaseFiles) EXPECT_EQ(dumpRecords(tmp / f), before[f]) << f;
}

// Ends the program the way the explorer's top level does.
[[noreturn]] void endWithDeadAgentAmongTheLiving(const std::string& dir) {
  // runToExitCode turns a failure that escapes the body into the code given to exit; the test
  // expects 2.
  std::exit(runToExitCode([&] {
    withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
      // Differs from the stored identifier 9, so that saving the cache on the way out would show
      // up in the meta records.
      cache.cachedCurrentIdentifier = 77;
      // Agent 5 is listed as living but carries a finished life, which ending it again must
      // refuse.
      writeDVar(*cache.cachedLivingAgents, LivingAgents{{3, livingAgent(3, 3)}, {5, deadAgent(5, 5, 0, 1)}});
      applyBirthDeathDelta({{3, 5}, {{eggFor(1), DeferredRating(1)}}}, cache);
    });
  }));
}

TEST(ApplyBirthDeathDeltaDeathTest, AnAgentAlreadyDeadEndsTheProgramWithCode2) {
  testsupport::Watchdog watchdog(std::chrono::seconds(60));
  // The death test's child runs this test body again from the start; it
  // runs the statement straight away, on the parent's directory.
  if (const auto dir = testsupport::deathTestHanded()) endWithDeadAgentAmongTheLiving(*dir);
  TempDir tmp;
  prepareLiving(tmp.path(), 9);
  // One opening and closing before the snapshot, so that whatever this writes by itself is already
  // part of it.
  withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache&) {});
  auto meta = [&] {
    std::vector<std::optional<Bytes>> state;
    onDatabase(tmp.path(), [&](PopulationDatabase& db) {
      for (const char* key : {"currentTime", "nextIdentifier", "currentlyAlive", "bestRating", "keepDead"})
        state.push_back(dbGetBytes(readDVar(db.metaDB), nullptr, encodeToDB(std::string(key))));
    });
    return state;
  };
  const auto before = meta();
  {
    const testsupport::DeathTestChild child(tmp.path());
    // The text is a regular expression, hence the escaped parentheses around the birth and death
    // times.
    EXPECT_EXIT(endWithDeadAgentAmongTheLiving(tmp.path()), ::testing::ExitedWithCode(2),
                "endLifespan: unexpected agent 5: it is listed as living, but its life already ended \\(born at "
                "time 0, died at time 1\\)");
  }
  // The failed run saved none of its cached state: neither 77 nor the altered living set.
  EXPECT_EQ(meta(), before);
  onCache(tmp.path(), [](PopulationCache& cache) {
    // 3 died before 5 was met; no egg hatched.
    EXPECT_FALSE(rawGet<Agent>(kAgents, 3, cache)->lifespan.isAlive());
    EXPECT_FALSE(rawGet<Agent>(kAgents, 10, cache));
  });
}

TEST(PopulationBirthDeathDelta, TextForm) {
  const Egg egg{Ancestry::Poof(), {}, bsEmpty()};
  EXPECT_EQ(show(PopulationBirthDeathDelta{}), "PopulationBirthDeathDelta {toKill = [], newEggsRatings = []}");
  // The kill list prints in the order given, unsorted, and the deferred rating prints as its
  // value, 7.
  EXPECT_EQ(show(PopulationBirthDeathDelta{{9, -3}, {{egg, DeferredRating(7)}}}),
            "PopulationBirthDeathDelta {toKill = [9,-3], newEggsRatings = [(Egg {ancestry = Poof, mutations = "
            "[], genome = BitString []},7)]}");
  // At precedence 11 the record text is wrapped in parentheses, as Haskell's show does for a
  // constructor argument.
  EXPECT_EQ(showAt(11, PopulationBirthDeathDelta{}),
            "(PopulationBirthDeathDelta {toKill = [], newEggsRatings = []})");
}

}  // namespace
}  // namespace kestrova
