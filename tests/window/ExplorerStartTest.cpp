// The explorer's start and its orderly end when it cannot show a window, run
// in a child process of its own (death tests in the "threadsafe" style
// re-run this program for the one statement, so GTK starts fresh there).
#include "window/Explorer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "database/TempDir.h"
#include "evolution/PopulationBuilder.h"

namespace kestrova {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;
using testsupport::Watchdog;

// A render server that answers RShutDown and takes nothing else.
void shutDownOnlyRenderServer(const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
  for (;;)
    if (std::holds_alternative<RShutDown>(waitForRequest(rCnx))) {
      sendReply(rCnx, RShutDownDone{});
      return;
    }
}

int explorer(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runExplorer(static_cast<int>(args.size()), argv.data(), shutDownOnlyRenderServer);
}

// The meta values of a population, read by opening it.
std::vector<int32_t> metaOf(const std::string& dir) {
  return withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& c) {
    std::vector<int32_t> m{c.cachedCurrentTime, c.cachedCurrentIdentifier, c.bestRating, c.keepDead ? 1 : 0};
    for (const auto& [id, agent] : getLivingAgents(c)) m.push_back(id);
    return m;
  });
}

class ExplorerStartDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExplorerStartDeathTest, FailuresBeforeAnyThread) {
  Watchdog dog;
  TempDir dir;
  EXPECT_EXIT(std::exit(explorer({"explorer"})), ::testing::ExitedWithCode(1),
              "^usage: explorer POPULATION-DIRECTORY\n$");
  EXPECT_EXIT(std::exit(explorer({"explorer", dir.path()})), ::testing::ExitedWithCode(1), "problemName.txt");
  writeFile(dir / "problemName.txt", " \n\t");
  EXPECT_EXIT(std::exit(explorer({"explorer", dir.path()})), ::testing::ExitedWithCode(1), "no problem name");
  writeFile(dir / "problemName.txt", "X more\n");
  EXPECT_EXIT(std::exit(explorer({"explorer", dir.path()})), ::testing::ExitedWithCode(1000 & 0xff),
              "^Unknown problem: X\n$");
  EXPECT_FALSE(testing_support::exists(dir / "meta"));  // nothing was opened
}

TEST_F(ExplorerStartDeathTest, NoDisplayShutsDownInOrderAndThePopulationReopensIntact) {
  Watchdog dog(std::chrono::seconds(120));
  // All of it in the child: it builds its own population, runs the explorer
  // without a display and ends with the explorer's status when the
  // population then reopens with the same meta values (else 99).
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        TempDir dir;
        BuildOptions o;
        o.directory = dir / "pop";
        o.problemName = "Copy21W";
        o.generations = 2;
        o.founders = 20;
        o.seed = 1;
        buildPopulation(o);
        const std::vector<int32_t> before = metaOf(o.directory);
        const int status = explorer({"explorer", o.directory});
        std::exit(metaOf(o.directory) == before ? status : 99);
      },
      ::testing::ExitedWithCode(1), "cannot open the display");
}

}  // namespace
}  // namespace kestrova
