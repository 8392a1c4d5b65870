// A population whose writer is killed: it reopens as after its last commit,
// and a continuation replays bit for bit what an uninterrupted run stores.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "database/BirthDeath.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationUnit.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/StoredPopulationCheck.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;


// A population at time T built in one uninterrupted run.
void buildReference(const std::string& dir, int32_t time) { buildPopulation(smallNullPopulation(dir, 5, time - 1)); }

TEST(KilledRun, ResumesFromItsLastCommitAndReplaysBitForBit) {
  pid_t child = -1;
  testsupport::Watchdog watchdog(240s, [&] {
    if (child > 0) ::kill(child, SIGKILL);
  });
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  constexpr int32_t kEnd = 30;  // the time both runs end at
  buildPopulation(smallNullPopulation(dir, 5, 1));

  std::mt19937 rng(20240517);
  std::uniform_int_distribution<int> delayMs(0, 1000);
  int32_t committed = 2;
  int reported = 2;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Up to two generations; once at the end, a run that only opens and
    // closes the population, which is killed as well.
    child = startBuilder(dir, "Null", std::min(2, kEnd - committed), out);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
    ::kill(child, SIGKILL);
    const std::optional<int> status = waitForChild(child, 60s);
    child = -1;
    ASSERT_TRUE(status);
    const std::string output = readText(out);
    // A run that was not killed in time finished normally.
    if (!(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
    }
    reported = std::max(reported, lastReportedTime(output));
    const int32_t time = checkConsistentPopulation(dir);
    // Nothing committed is lost; the run reports each generation after its
    // commit, so a kill in between leaves one unreported.
    EXPECT_GE(time, committed);
    EXPECT_GE(time, reported);
    EXPECT_LE(time, reported + 1);
    committed = time;
  }

  if (committed < kEnd) {
    child = startBuilder(dir, "Null", kEnd - committed, out);
    const std::optional<int> status = waitForChild(child, 120s);
    child = -1;
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readText(out);
  }
  EXPECT_EQ(checkConsistentPopulation(dir), kEnd);
  const std::string reference = tmp / "reference";
  buildReference(reference, kEnd);
  expectSameRecords(dir, reference);
}

// Everything of a founding written, the process killed before the commit:
// the next opening finds an empty population, which founds as a fresh one.
TEST(KilledRun, AFoundingKilledBeforeItsCommitLeavesAnEmptyPopulation) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  EXPECT_EXIT(
      {
        withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
          withUnit(cache, [](PopulationCache& unit) {
            PopulationBirthDeathDelta founders;
            for (int32_t i = 0; i < 20; ++i) founders.newEggsRatings.emplace_back(Egg{Ancestry::Poof(), {}, bsEmpty()}, i);
            applyBirthDeathDelta(founders, unit);
            nextTime(unit);
            ::raise(SIGKILL);
          });
        });
      },
      testing::KilledBySignal(SIGKILL), "");
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) {
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("nextIdentifier"), db), 0);
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("currentTime"), db), 0);
    EXPECT_EQ(rawGet<IdentifierList>(kMeta, std::string("currentlyAlive"), db), IdentifierList{});
    EXPECT_TRUE(keysOf(db, kAgents).empty());
    EXPECT_TRUE(keysOf(db, kGenomes).empty());
    EXPECT_TRUE(keysOf(db, kGenerations).empty());
  });
  buildPopulation(smallNullPopulation(dir, 5, 1));
  EXPECT_EQ(checkConsistentPopulation(dir), 2);
  const std::string reference = tmp / "reference";
  buildReference(reference, 2);
  expectSameRecords(dir, reference);
}

}  // namespace
}  // namespace kestrova
