// Founding holds every founder at once: a founder count this machine cannot
// found is refused before anything is written, naming the limit, and a long
// founding says how far it got.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/FounderLimit.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/ProblemDefinitions.h"
#include "evolution/StoredPopulationCheck.h"
#include "support/Logging.h"
#include "support/ProgressReport.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The genomes of every problem here: 32 genes of 3 x (4 + 3 x 6) = 66 bits,
// 2,112 bits in 66 words (264 bytes).
const RandomDNA kStandard{32, GenomeSpec{MajorityCode{1}, GeneSpec{4, 6}}};
// One gene of 1 x (1 + 3 x 1) = 4 bits: one word.
const RandomDNA kTiny{1, GenomeSpec{MajorityCode{0}, GeneSpec{1, 1}}};

TEST(FounderLimit, AFounderCostsItsGenomeAndTheRest) {
  EXPECT_EQ(founderMemoryBytes(kStandard), 1264u);
  EXPECT_EQ(founderDiskBytes(kStandard), 1656u);
  EXPECT_EQ(founderMemoryBytes(kTiny), 1004u);
  EXPECT_EQ(founderDiskBytes(kTiny), 616u);
}

// The least of what memory, the disk and the one record that lists the
// living allow, and why.
TEST(FounderLimit, TheLeastOfMemoryDiskAndTheListOfTheLiving) {
  const std::string byMemory = "founding holds every founder in memory at once, some 1,264 bytes each, in at most ";
  const std::string byDisk =
      "founding writes some 1,656 bytes a founder (its records and the log of the founding, kept until it is "
      "stored), and the file system of /pop has ";
  const std::string byRecord =
      "the living agents are listed in one record, 8 bytes each, and a record holds less than 4 GB";
  const struct {
    const char* what;
    std::uint64_t memory;
    std::optional<std::uint64_t> disk;
    std::int64_t count;
    std::string reason;
  } cases[] = {
      {"memory", 1264 * 1000 + 1263, 1656 * 5000, 1000, byMemory + "the test's memory"},
      {"the disk", 1ull << 40, 1656 * 3 + 1655, 3, byDisk + "6,623 bytes free"},
      {"the disk, in megabytes", 1ull << 40, 5ull << 20, 3165, byDisk + "5 MB free"},
      {"the disk, in gigabytes", 1ull << 50, 3ull << 29, 972'592, byDisk + "1.5 GB free"},
      {"memory where the disk cannot be told", 1264 * 7, std::nullopt, 7, byMemory + "the test's memory"},
      {"the list of the living", 1ull << 50, std::nullopt, 536'870'910, byRecord},
      {"nothing", 1263, 1ull << 40, 0, byMemory + "the test's memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FoundingResources resources{c.memory, "the test's memory", c.disk, "/pop"};
    const FounderLimit limit = founderLimit(kStandard, resources);
    EXPECT_EQ(limit.count, c.count);
    EXPECT_EQ(limit.reason, c.reason);
    EXPECT_NO_THROW(refuseFoundersBeyondLimit(c.count, kStandard, resources));
    EXPECT_EQ(testsupport::errorOf([&] { refuseFoundersBeyondLimit(c.count + 1, kStandard, resources); }),
              "the founder count " + std::to_string(c.count + 1) + " cannot be founded here: " + c.reason +
                  (c.count > 0 ? "; found the population with at most " + groupedDigits(c.count)
                               : "; not one founder fits"));
  }
}

// Under a limit on the process's address space (ulimit -v) or data (-d),
// founding gets the limit less what the rest of the builder keeps of it:
// 512 MB, and 72 MB for each rating thread (worked out here by hand).
TEST(FounderLimit, AProcessLimitLeavesTheBuildersReserve) {
  constexpr std::uint64_t MB = 1ull << 20;
  const struct {
    const char* what;
    ProcessMemory memory;
    std::uint64_t bytes;
    std::string text;
  } cases[] = {
      {"no limit", {16384 * MB, std::nullopt, std::nullopt, 8}, 8192 * MB, "half of this machine's 16.0 GB of memory"},
      {"-v, one thread", {16384 * MB, 1000 * MB, std::nullopt, 1}, 416 * MB,
       "the 1,000 MB this process is limited to (ulimit -v), less 584 MB for the rest of the builder"},
      {"-v, two threads", {16384 * MB, 1000 * MB, std::nullopt, 2}, 344 * MB,
       "the 1,000 MB this process is limited to (ulimit -v), less 656 MB for the rest of the builder"},
      {"-d, eight threads", {16384 * MB, std::nullopt, 3072 * MB, 8}, 1984 * MB,
       "the 3.0 GB this process is limited to (ulimit -d), less 1.1 GB for the rest of the builder"},
      {"-d below -v", {16384 * MB, 3072 * MB, 2048 * MB, 8}, 960 * MB,
       "the 2.0 GB this process is limited to (ulimit -d), less 1.1 GB for the rest of the builder"},
      {"a limit within the reserve", {16384 * MB, 600 * MB, std::nullopt, 2}, 0,
       "the 600 MB this process is limited to (ulimit -v), less 656 MB for the rest of the builder"},
      {"a limit above half the memory", {4096 * MB, 8192 * MB, std::nullopt, 2}, 2048 * MB,
       "half of this machine's 4.0 GB of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FoundingResources r = foundingMemory(c.memory);
    EXPECT_EQ(r.memoryBytes, c.bytes);
    EXPECT_EQ(r.memoryText, c.text);
  }
}

// The real builder under ulimit -v, on two rating threads: the count it
// names (1,000 MB less 656 MB, 1,264 bytes a founder: 285,371; 700 MB:
// 36,501) leaves the reserve, and that many are founded under the limit.
// (A sanitizer's shadow memory does not start under such a limit.)
TEST(FounderLimit, TheBuilderUnderAnAddressSpaceLimitNamesACountItFounds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized builder does not start under ulimit -v";
#else
  testsupport::Watchdog watchdog(120s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  auto underLimit = [&](int megabytes, const std::string& founders) {
    const std::string limit = "ulimit -v " + std::to_string(megabytes * 1024);
    const pid_t child =
        startBuilderWith({dir, "Null", "--generations", "1", "--founders", founders, "--seed", "1"}, tmp / "out",
                         std::nullopt, {"sh", "-c", limit + " && export KESTROVA_WORKERS=2 && exec \"$0\" \"$@\""});
    BuilderRun run{waitForChild(child, 60s), ""};
    run.output = readText(tmp / "out");
    return run;
  };
  const std::string reason =
      "build-population: the founder count 2147483647 cannot be founded here: founding holds every founder in "
      "memory at once, some 1,264 bytes each, in at most the ";
  for (const auto& [megabytes, count] : {std::pair{1000, "285,371"}, std::pair{700, "36,501"}}) {
    const BuilderRun refused = underLimit(megabytes, "2147483647");
    EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
    EXPECT_EQ(refused.errorLine(), reason + groupedDigits(megabytes) +
                                       " MB this process is limited to (ulimit -v), less 656 MB for the rest of the "
                                       "builder; found the population with at most " + count);
    EXPECT_FALSE(fs::exists(dir));
  }
  const BuilderRun founded = underLimit(700, "36501");
  EXPECT_TRUE(founded.exitedWith(0)) << founded.output;
  EXPECT_NE(founded.output.find("time 1: 36501 living"), std::string::npos) << founded.output;
#endif
}

// This machine's resources: half its memory (or less under a limit of the
// process), and the free space of the file system the population goes to,
// found from the nearest directory that exists.
TEST(FounderLimit, ThisMachinesResources) {
  TempDir tmp;
  const FoundingResources here = foundingResources(tmp / "a/b/pop");
  EXPECT_GT(here.memoryBytes, 0u);
  EXPECT_TRUE(here.memoryText.starts_with("half of this machine's ") || here.memoryText.starts_with("the "))
      << here.memoryText;
  EXPECT_EQ(here.diskPlace, tmp.path());
  ASSERT_TRUE(here.freeDiskBytes);
  EXPECT_FALSE(fs::exists(tmp / "a"));
}

// 2,147,483,647 founders are past the limit on every machine (the list of
// the living alone holds at most 536,870,910): refused before anything is
// written, a new directory not made, by the library and by the builder
// (status 1). The count binds a founding alone: a population that has agents
// goes on whatever it is.
// Files that hold no agent (a founding killed before its commit) are
// founded anew: there the count is refused once the opening has told, before
// the founding or "problemName.txt" is written, and a count that fits then
// founds the population a new directory would have.
TEST(FounderLimit, ACountPastTheLimitRefusesAFoundingAloneBeforeItWritesAnything) {
  testsupport::Watchdog watchdog(120s);
  TempDir tmp;
  const std::string refusal = "the founder count 2147483647 cannot be founded here: ";
  const std::string advice = "; found the population with at most ";
  BuildOptions o = smallNullPopulation(tmp / "new", 1, 1);
  o.founders = 2147483647;
  const std::string error = testsupport::errorOf([&] { buildPopulation(o); });
  EXPECT_TRUE(error.starts_with(refusal)) << error;
  EXPECT_NE(error.find(advice), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(tmp / "new"));

  const std::vector<std::string> tooMany = {"Null", "--generations", "1", "--founders", "2147483647"};
  auto builder = [&](const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), dir);
    return runBuilderWith(args, tmp / "out");
  };
  const BuilderRun run = builder(tmp / "new", tooMany);
  EXPECT_TRUE(run.exitedWith(1)) << run.output;
  EXPECT_TRUE(run.errorLine().starts_with("build-population: " + refusal)) << run.output;
  EXPECT_NE(run.errorLine().find(advice), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(tmp / "new"));

  const std::string dir = tmp / "continued";
  buildPopulation(smallNullPopulation(dir, 1, 1));
  o.directory = dir;
  o.generations = 1;
  EXPECT_EQ(buildPopulation(o).timeStep, 3);
  const BuilderRun continued = builder(dir, tooMany);
  EXPECT_TRUE(continued.exitedWith(0)) << continued.output;
  EXPECT_EQ(finalTime(continued.output), 4) << continued.output;
  buildPopulation(smallNullPopulation(tmp / "straight", 1, 3));
  expectSameRecords(dir, tmp / "straight");

  // Files that hold no agent: opened and closed, nothing founded.
  const std::string empty = tmp / "empty";
  withPopulationDatabase(mkStdDBSpec(empty), [](PopulationDatabase& db) { openEveryDatabase(db); });
  const BuilderRun refused = builder(empty, tooMany);
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  EXPECT_TRUE(refused.errorLine().starts_with("build-population: " + refusal)) << refused.output;
  EXPECT_FALSE(fs::exists(empty + "/problemName.txt"));
  const BuilderRun founded = builder(empty, {"Null", "--generations", "1", "--founders", "20", "--seed", "1"});
  EXPECT_TRUE(founded.exitedWith(0)) << founded.output;
  buildPopulation(smallNullPopulation(tmp / "fresh", 1, 1));
  expectSameRecords(empty, tmp / "fresh");
}

// A founding says how far it got, drawing the genomes, laying the eggs,
// rating and storing the agents, every five seconds after five quiet ones,
// and then that it stores the list of the living; here on a clock that
// moves on 100 ms at every reading (two readings at the opening, by the
// index checks of the new population, one when the founding starts, then
// one a genome, one an egg and one an agent). What it stores is what a
// founding that says nothing stores.
TEST(Founding, ALongFoundingSaysHowFarItGot) {
  testsupport::Watchdog watchdog(120s);
  TempDir tmp;
  BuildOptions o = smallNullPopulation(tmp / "told", 5, 0);
  o.founders = 500;
  std::vector<std::string> lines;
  {
    int readings = 0;
    ScopedProgressClock clock([&] { return ProgressClock::time_point{} + 100ms * readings++; });
    LogCapture log;
    EXPECT_EQ(buildPopulation(o).living, 500);
    lines = log.messages();
  }
  std::vector<std::string> expected;
  for (int drawn = 50; drawn <= 500; drawn += 50)
    expected.push_back("Founding: " + std::to_string(drawn) + " of 500 genomes drawn");
  for (int laid = 50; laid <= 500; laid += 50)
    expected.push_back("Founding: " + std::to_string(laid) + " of 500 eggs laid");
  for (int stored = 50; stored <= 500; stored += 50)
    expected.push_back("Founding: " + std::to_string(stored) + " of 500 agents rated and stored");
  expected.push_back("Founding: storing the list of the 500 living agents");
  EXPECT_EQ(lines, expected);

  o.directory = tmp / "quiet";
  LogCapture log;
  EXPECT_EQ(buildPopulation(o).living, 500);
  EXPECT_EQ(log.messages(), std::vector<std::string>{});
  for (const char* db : kDatabaseFiles)
    EXPECT_EQ(dumpRecords(tmp / "told/" + db), dumpRecords(tmp / "quiet/" + db)) << db;
}

}  // namespace
}  // namespace kestrova
