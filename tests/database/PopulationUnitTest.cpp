// Units of work: a transaction that ends with the cache's write-back.

#include "database/PopulationUnit.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "database/AgentStore.h"
#include "database/DbDump.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;

// Living agents 1, 2 and 3 at time 1.
void storeThreeLiving(const std::string& dir) {
  onCache(dir, [](PopulationCache& cache) {
    LivingAgents living;
    for (std::int32_t id : {1, 2, 3}) {
      storeAgent(livingAgent(id, id), cache);
      living.emplace(id, livingAgent(id, id));
    }
    writeDVar(*cache.cachedLivingAgents, living);
    cache.cachedCurrentIdentifier = 3;
    cache.cachedCurrentTime = 1;
  });
}

// What a unit of work does to a generation: a death, a birth, a new best
// rating, the living agents replaced and the time advanced.
void advance(PopulationCache& unit) {
  endLifespan(livingAgent(1, 1), unit);
  const Agent born = livingAgent(4, 40, unit.cachedCurrentTime);
  storeAgent(born, unit);
  updateLandmarks(born, unit);
  LivingAgents living = readLivingAgents(unit);
  living.erase(1);
  living.emplace(4, born);
  writeDVar(*unit.cachedLivingAgents, living);
  unit.cachedCurrentIdentifier = 4;
  nextTime(unit);
}

TEST(PopulationUnit, AFailedUnitLeavesTheDatabasesAndTheCacheAsTheyWere) {
  TempDir tmp;
  storeThreeLiving(tmp.path());
  std::map<std::string, std::string> before;
  for (const char* f : kDatabaseFiles) before[f] = dumpRecords(tmp / f);
  onCache(tmp.path(), [](PopulationCache& cache) {
    const LivingAgents living = readLivingAgents(cache);
    const PopulationCache copy = cache;
    EXPECT_THROW(withUnit(cache,
                          [](PopulationCache& unit) {
                            EXPECT_NE(unit.txn, nullptr);
                            advance(unit);
                            throw std::runtime_error("unit failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(cache.txn, nullptr);
    EXPECT_EQ(cache.cachedCurrentIdentifier, 3);
    EXPECT_EQ(cache.cachedCurrentTime, 1);
    EXPECT_EQ(cache.bestRating, copy.bestRating);
    EXPECT_EQ(cache.cachedRandomSeed, copy.cachedRandomSeed);
    EXPECT_EQ(cache.cachedLivingAgents, copy.cachedLivingAgents);
    EXPECT_EQ(readLivingAgents(cache), living);
    EXPECT_FALSE(rawGet<Agent>(kAgents, 4, cache));
    EXPECT_EQ(rawGet<Agent>(kAgents, 1, cache), withoutGenome(livingAgent(1, 1)));
  });
  // The write-back at close stored what the meta keys held before.
  for (const char* f : kDatabaseFiles) EXPECT_EQ(dumpRecords(tmp / f), before[f]) << f;
}

TEST(PopulationUnit, ACommittedUnitHasStoredItsCacheWithItsRecords) {
  TempDir tmp;
  storeThreeLiving(tmp.path());
  onCache(tmp.path(), [](PopulationCache& cache) {
    const PopulationCache older = cache;  // shares the living-agent cell
    withUnit(cache, advance);
    EXPECT_EQ(cache.txn, nullptr);
    EXPECT_EQ(cache.cachedCurrentTime, 2);
    EXPECT_EQ(cache.bestRating, 40);
    PopulationCache reader = older;
    const LivingAgents& living = readLivingAgents(reader);
    EXPECT_EQ(living.size(), 3u);
    EXPECT_EQ(living.count(1), 0u);
    EXPECT_EQ(living.count(4), 1u);
    // Committed with the records, before any write-back at close: the meta
    // keys and the seed of the new time step.
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("nextIdentifier"), cache), 4);
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("currentTime"), cache), 2);
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("bestRating"), cache), 40);
    EXPECT_EQ(rawGet<IdentifierList>(kMeta, std::string("currentlyAlive"), cache), (IdentifierList{2, 3, 4}));
    EXPECT_EQ(rawGet<WordList>(kSeeds, 2, cache), cache.cachedRandomSeed);
    EXPECT_EQ(rawGet<IdentifierList>(kGenerations, 1, cache), (IdentifierList{2, 3, 4}));
  });
}

TEST(PopulationUnit, AnInnerUnitJoinsTheEnclosingOne) {
  TempDir tmp;
  storeThreeLiving(tmp.path());
  onCache(tmp.path(), [](PopulationCache& cache) {
    EXPECT_THROW(withUnit(cache,
                          [](PopulationCache& outer) {
                            withUnit(outer, [&](PopulationCache& inner) {
                              EXPECT_EQ(&inner, &outer);
                              EXPECT_EQ(inner.txn, outer.txn);
                              advance(inner);
                            });
                            EXPECT_EQ(outer.cachedCurrentTime, 2);
                            throw std::runtime_error("outer failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(cache.cachedCurrentTime, 1);
    EXPECT_FALSE(rawGet<Agent>(kAgents, 4, cache));
    EXPECT_FALSE(rawGet<IdentifierList>(kGenerations, 1, cache));
  });
}

// Outside a unit, a cursor runs in a transaction of its own: its writes are
// all made, or none when its action fails.
TEST(PopulationUnit, CursorWritesOutsideAUnitAreAllOrNothing) {
  TempDir tmp;
  onDatabase(tmp.path(), [](PopulationDatabase& db) {
    auto putTwo = [](Cursor& c) {
      putWithCursor(std::int32_t{1}, std::int32_t{10}, c);
      putWithCursor(std::int32_t{2}, std::int32_t{20}, c);
    };
    EXPECT_THROW(withCursor(db, kAgents, nullptr,
                            [&](Cursor& c) {
                              putTwo(c);
                              throw std::runtime_error("action failed");
                            }),
                 std::runtime_error);
    EXPECT_FALSE(rawGet<std::int32_t>(kAgents, 1, db));
    withCursor(db, kAgents, nullptr, putTwo);
    EXPECT_EQ(rawGet<std::int32_t>(kAgents, 2, db), 20);
  });
}

}  // namespace
}  // namespace kestrova
