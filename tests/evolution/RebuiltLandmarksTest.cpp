// "landmarks" empty or missing in a population that has landmarks: the
// builder (a child process) rebuilds it from "agents", whose records hold no
// genome, and says so: that the landmarks "meta" counts are lost, and that
// the rebuilt ones hold no genome.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "bits/BitString.h"
#include "database/Cursor.h"
#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/PopulationBuilder.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every record of "landmarks" deleted: the file stays the population's own.
void emptyLandmarks(const std::string& dir) {
  onDatabase(dir, [](PopulationDatabase& db) {
    withCursor(db, kLandmarks, nullptr, [](Cursor& c) {
      while (hopCursorToFirst_(c)) deleteAtCursor(c);
    });
  });
}

TEST(RebuiltLandmarks, TheBuilderSaysTheyHoldNoGenome) {
  testsupport::Watchdog watchdog(240s);
  const struct {
    const char* what;
    std::function<void(const std::string&)> apply;
  } cases[] = {
      {"landmarks emptied", emptyLandmarks},
      {"landmarks removed", [](const std::string& d) { fs::remove(d + "/landmarks"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    BuildOptions o = smallNullPopulation(dir, 7, 1);
    o.problemName = "Copy21W";
    o.founders = 40;
    const GenerationReport built = buildPopulation(o);
    const std::int32_t best = built.bestRating;
    ASSERT_GT(best, 0);
    c.apply(dir);
    const BuilderRun run = runBuilder(dir, tmp / "out", 0, {}, std::nullopt, "Copy21W");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    const std::string b = std::to_string(best);
    EXPECT_EQ(run.output, "landmarks: empty, yet \"meta\" says the best rating is " + b +
                              ": the landmarks are lost, and are rebuilt from \"agents\"\n"
                              "landmarks: rebuilt from \"agents\", up to the best rating " + b +
                              "; the rebuilt landmarks hold no genome, as the records of \"agents\" hold none (a "
                              "landmark agent's genome is now read from \"genomes\", and is lost where \"genomes\" no "
                              "longer holds it)\n" +
                              dir + ": problem Copy21W, time " + std::to_string(built.timeStep) + ", " +
                              std::to_string(built.living) + " living, best rating " + b + "\n");
    onCache(dir, [&](PopulationCache& cache) {
      const auto landmarks = getLandmarks(cache);
      ASSERT_FALSE(landmarks.empty());
      EXPECT_EQ(landmarks.rbegin()->second.rating, best);
      for (const auto& [id, agent] : landmarks) EXPECT_TRUE(bsNull(agent.genome())) << id;
    });
    // Rebuilt, they are there: the next run says nothing of them.
    const BuilderRun next = runBuilder(dir, tmp / "out", 1, {}, std::nullopt, "Copy21W");
    ASSERT_TRUE(next.exitedWith(0)) << next.output;
    EXPECT_EQ(next.output.find("landmarks"), std::string::npos) << next.output;
  }
}

}  // namespace
}  // namespace kestrova
