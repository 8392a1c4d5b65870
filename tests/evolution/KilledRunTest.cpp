// A population whose writer is killed: it reopens as after its last commit,
// and a continuation replays bit for bit what an uninterrupted run stores.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "TestSupport.h"
#include "database/AgentStore.h"
#include "database/BirthDeath.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationUnit.h"
#include "database/DbDump.h"
#include "database/ProcessTable.h"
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
  std::atomic<pid_t> child{-1};
  testsupport::Watchdog watchdog(240s, [&] {
    if (const pid_t pid = child.load(); pid > 0) ::kill(pid, SIGKILL);
  });
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  constexpr int32_t kEnd = 24;  // the time both runs end at
  buildPopulation(smallNullPopulation(dir, 5, 1));

  // One continuation of two generations run to its end: how long a run takes
  // here (sanitizers and load change it), so that the kill moments fall
  // inside the runs.
  auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  const auto started = std::chrono::steady_clock::now();
  child = startBuilder(dir, "Null", 2, out);
  ASSERT_GT(child.load(), 0);
  const std::optional<int> whole = waitForChild(child.load(), 120s);
  child = -1;
  std::chrono::milliseconds runTime = since(started);
  ASSERT_TRUE(whole && WIFEXITED(*whole) && WEXITSTATUS(*whole) == 0) << readText(out);
  int32_t committed = checkConsistentPopulation(dir);
  ASSERT_EQ(committed, 4);
  int reported = lastReportedTime(readText(out));

  // The moments as fractions of that run time, drawn from a fixed seed.
  std::mt19937 rng(20240517);
  std::uniform_real_distribution<double> moment(0.0, 1.0);
  int kills = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Up to two generations; once at the end, a run that only opens and
    // closes the population, which is killed as well.
    const auto killAt = std::chrono::milliseconds(static_cast<long>(moment(rng) * runTime.count()));
    const auto start = std::chrono::steady_clock::now();
    child = startBuilder(dir, "Null", std::min(2, kEnd - committed), out);
    ASSERT_GT(child.load(), 0);
    // Still running at the kill moment: killed with SIGKILL there.
    const std::optional<int> status = waitForChild(child.load(), killAt);
    child = -1;
    const std::string output = readText(out);
    if (status) {
      // A run that ended before its kill moment ended normally; the next
      // moments are drawn within its time.
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
      runTime = since(start);
    } else {
      ++kills;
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
  // Most moments fall inside a run.
  EXPECT_GE(kills, 10);

  if (committed < kEnd) {
    child = startBuilder(dir, "Null", kEnd - committed, out);
    const std::optional<int> status = waitForChild(child.load(), 120s);
    child = -1;
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readText(out);
  }
  EXPECT_EQ(checkConsistentPopulation(dir), kEnd);
  const std::string reference = tmp / "reference";
  buildReference(reference, kEnd);
  expectSameRecords(dir, reference);
}

// A write outside any unit, a committed unit, and a unit open at a kill.
[[noreturn]] void killedInASecondUnit(const std::string& dir) {
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
    storeAgent(livingAgent(1, 10), cache);
    withUnit(cache, [](PopulationCache& unit) {
      storeAgent(livingAgent(2, 20), unit);
      unit.cachedCurrentIdentifier = 2;
    });
    withUnit(cache, [](PopulationCache& unit) {
      storeAgent(livingAgent(3, 30), unit);
      unit.cachedCurrentIdentifier = 3;
      ::raise(SIGKILL);
    });
  });
  std::abort();
}

// Commits write the log without flushing it, yet a kill loses none of them:
// a write outside any unit (committed on its own) and a committed unit are
// there after the kill; the writes of the unit open at the kill are not.
TEST(KilledRun, CommittedWritesSurviveAKillAndAnOpenUnitsDoNot) {
  testsupport::Watchdog watchdog(120s);
  // The death test's child runs the statement straight away, on the
  // parent's directory.
  if (const auto dir = testsupport::deathTestHanded()) killedInASecondUnit(*dir);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  {
    const testsupport::DeathTestChild child(dir);
    EXPECT_EXIT(killedInASecondUnit(dir), testing::KilledBySignal(SIGKILL), "");
  }
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) {
    EXPECT_EQ(keysOf(db, kAgents), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(keysOf(db, kGenomes), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("nextIdentifier"), db), 2);
  });
}

// Everything of a founding written, the process killed before its commit.
[[noreturn]] void killedBeforeTheFoundingCommits(const std::string& dir) {
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
    withUnit(cache, [](PopulationCache& unit) {
      PopulationBirthDeathDelta founders;
      for (int32_t i = 0; i < 20; ++i) founders.newEggsRatings.emplace_back(Egg{Ancestry::Poof(), {}, bsEmpty()}, i);
      applyBirthDeathDelta(founders, unit);
      nextTime(unit);
      ::raise(SIGKILL);
    });
  });
  std::abort();
}

// Everything of a founding written, the process killed before the commit:
// the next opening finds an empty population, which founds as a fresh one.
TEST(KilledRun, AFoundingKilledBeforeItsCommitLeavesAnEmptyPopulation) {
  testsupport::Watchdog watchdog(120s);
  if (const auto dir = testsupport::deathTestHanded()) killedBeforeTheFoundingCommits(*dir);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  {
    const testsupport::DeathTestChild child(dir);
    EXPECT_EXIT(killedBeforeTheFoundingCommits(dir), testing::KilledBySignal(SIGKILL), "");
  }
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

// The folder an opening decompresses into beside the population, and the
// size of `file` in it so far; nothing while there is none.
std::optional<std::pair<std::string, std::uintmax_t>> decompressedSoFar(const std::string& dir,
                                                                       const std::string& file) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.rfind(".kestrova-unpacking", 0) != 0) continue;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(entry.path() / file, error);
    if (!error) return std::pair(name, size);
  }
  return std::nullopt;
}

// A writer killed (SIGKILL) while it decompresses a ".bz2" copy started no
// program for it, so nothing of its own runs on; the folder it decompressed
// into is left, and the next opening, started at once, removes it and opens
// the population, the archive decompressed into place.
TEST(KilledRun, AWriterKilledWhileItDecompressesLeavesNothingRunning) {
  std::atomic<pid_t> child{-1};
  testsupport::Watchdog watchdog(300s, [&] {
    if (const pid_t pid = child.load(); pid > 0) ::kill(pid, SIGKILL);
  });
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  // Some 10 MB of genomes, which take a moment to decompress.
  BuildOptions options = smallNullPopulation(dir, 5, 0);
  options.founders = 40000;
  buildPopulation(options);
  const std::int32_t time = checkConsistentPopulation(dir);
  const std::uintmax_t genomes = std::filesystem::file_size(dir + "/genomes");
  std::printf("genomes: %ju bytes\n", genomes);
  ASSERT_EQ(runCommand("bzip2 '" + dir + "/genomes'").status, 0);
  const std::string archive = readFile(dir + "/genomes.bz2");
  std::filesystem::copy(dir, tmp / "compressed");
  std::optional<std::string> left;
  std::vector<std::string> children;
  // A try that misses the decompression (a run too quick to be caught
  // inside it, which may have gone on to take the copy in) is made again,
  // on the population as it was.
  for (int attempt = 0; attempt < 5 && !left; ++attempt) {
    if (attempt > 0) {
      std::filesystem::remove_all(dir);
      std::filesystem::copy(tmp / "compressed", dir);
    }
    child = startBuilder(dir, "Null", 0, out);
    ASSERT_GT(child.load(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::optional<std::pair<std::string, std::uintmax_t>> seen;
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(child, nullptr, WNOHANG) == 0) {
      seen = decompressedSoFar(dir, "genomes");
      if (seen && seen->second > 0 && seen->second < genomes) break;
      std::this_thread::sleep_for(1ms);
    }
    children = childProcessesOf(child);
    ::kill(child, SIGKILL);
    waitForChild(child, 20s);
    child = -1;
    const std::optional<std::pair<std::string, std::uintmax_t>> after = decompressedSoFar(dir, "genomes");
    if (after && after->second < genomes) left = after->first;
    if (left) {
      ASSERT_EQ(readFile(dir + "/genomes.bz2"), archive) << "the archive changed";
    }
  }
  ASSERT_TRUE(left) << "no kill came while the writer decompressed";
  EXPECT_EQ(children, std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dir + "/genomes"));

  const BuilderRun next = runBuilder(dir, out, 0);
  EXPECT_TRUE(next.exitedWith(0)) << next.output;
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + *left));
  EXPECT_FALSE(decompressedSoFar(dir, "genomes"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/genomes.bz2"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/genomes"), genomes);
  EXPECT_EQ(checkConsistentPopulation(dir), time);
}

}  // namespace
}  // namespace kestrova
