// "landmarks" empty or missing in a population that has landmarks: the
// explorer (its opening, in this process) refuses it, changing nothing, in
// the builder's words and with the builder's command; that command (a child
// process) rebuilds it from "agents", whose records hold no genome, and says
// so: that the landmarks "meta" counts are lost, and that the rebuilt ones
// hold no genome; the explorer then opens it. A population whose "meta"
// counts no landmark lost opens in both as it is.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "bits/BitString.h"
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

// The explorer's opening of `dir`, as its database server opens it: the
// landmarks it reads.
std::map<std::int32_t, Agent> explorerLandmarks(const std::string& dir, const std::string& problem) {
  const OpeningMode browse{PopulationAccess::Browse, false, repairCommand(dir, problem)};
  return withPopDBCache(
      mkStdDBSpec(dir), [](PopulationCache& cache) { return getLandmarks(cache); }, browse);
}

// The arguments of the builder command that `refusal` names between
// backquotes (its first word, the builder's name, left out).
std::vector<std::string> namedCommand(const std::string& refusal) {
  const std::size_t open = refusal.find('`');
  const std::size_t close = refusal.find('`', open + 1);
  if (open == std::string::npos || close == std::string::npos) return {};
  std::istringstream words(refusal.substr(open + 1, close - open - 1));
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  if (args.empty() || args.front() != "build-population") return {};
  args.erase(args.begin());
  return args;
}

// `text` with "DIR", "CMD" and "BEST" put in.
std::string filledIn(std::string text, const std::string& dir, const std::string& command, std::int32_t best) {
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"DIR", dir}, {"CMD", command}, {"BEST", std::to_string(best)}})
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  return text;
}

TEST(RebuiltLandmarks, TheBuilderSaysTheyHoldNoGenome) {
  testsupport::Watchdog watchdog(360s);
  const std::string noGenome =
      "from \"agents\" (the rebuilt landmarks hold no genome, as the records of \"agents\" hold none)";
  const auto lostWhere = [&](const std::string& is) {
    return "DIR: \"landmarks\" is " + is + ", yet \"meta\" says the best rating is BEST: the landmarks are lost, and are "
           "rebuilt " + noGenome;
  };
  const std::string lost = lostWhere("empty");
  const std::string rebuilt =
      "landmarks: rebuilt from \"agents\", up to the best rating BEST; the rebuilt landmarks hold no genome, as the "
      "records of \"agents\" hold none (a landmark agent's genome is now read from \"genomes\", and is lost where "
      "\"genomes\" no longer holds it)";
  const struct {
    const char* what;
    const char* problem;  // Copy21W rates its founders above 0, Null at 0
    std::function<void(const std::string&)> apply;
    std::string refusal;            // the explorer's, "" when it opens
    std::vector<std::string> said;  // the builder's lines before its status line
  } cases[] = {
      {"landmarks emptied",
       "Copy21W",
       [](const std::string& d) { deleteEveryRecord(d, kLandmarks); },
       "DIR: \"landmarks\" is empty, yet \"meta\" says the best rating is BEST: the landmarks are lost; `CMD` "
       "rebuilds it " +
           noGenome,
       {lost, rebuilt}},
      // Created empty by the builder's opening: lost as well.
      {"landmarks removed",
       "Copy21W",
       [](const std::string& d) { fs::remove(d + "/landmarks"); },
       "DIR: \"landmarks\" is missing; `CMD` rebuilds it " + noGenome,
       {lostWhere("missing"), rebuilt}},
      // Cut to no bytes (not even a database's first page): an empty index.
      {"landmarks cut to 0 bytes",
       "Copy21W",
       [](const std::string& d) { fs::resize_file(d + "/landmarks", 0); },
       "DIR: \"landmarks\" is empty (it holds no byte, not even a database's first page); `CMD` rebuilds it " +
           noGenome,
       {lost, rebuilt}},
      // Right after founding: the first founder rated 0 is the landmark of
      // the best rating 0.
      {"founded", "Null", [](const std::string&) {}, "", {}},
      // No landmark was there to lose that "meta" counts: it opens as it is;
      // the builder rebuilds it (its founder rated 0, without its genome).
      {"founded, landmarks emptied",
       "Null",
       [](const std::string& d) { deleteEveryRecord(d, kLandmarks); },
       "",
       {rebuilt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    BuildOptions o = smallNullPopulation(dir, 7, c.problem == std::string("Null") ? 0 : 1);
    o.problemName = c.problem;
    o.founders = 40;
    const GenerationReport built = buildPopulation(o);
    const std::int32_t best = built.bestRating;
    ASSERT_EQ(best > 0, c.problem == std::string("Copy21W"));
    c.apply(dir);
    const std::string command = repairCommand(dir, c.problem);

    // The explorer opens it, or refuses naming the command that mends it;
    // either way it changes nothing.
    const auto before = directoryBytes(dir);
    const std::string opening = testsupport::errorOf([&] { explorerLandmarks(dir, c.problem); });
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    std::vector<std::string> args = {dir, c.problem, "--generations", "0"};
    if (c.refusal.empty()) {
      EXPECT_EQ(opening, "<no error>");
    } else {
      EXPECT_EQ(opening, filledIn(c.refusal, dir, command, best));
      args = namedCommand(opening);
      ASSERT_FALSE(args.empty()) << opening;
    }

    // The builder (with that command) opens it, saying what it rebuilt.
    const BuilderRun run = runBuilderWith(args, tmp / "out");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    std::string said;
    for (const std::string& line : c.said) said += filledIn(line, dir, command, best) + "\n";
    EXPECT_EQ(run.output, said + dir + ": problem " + c.problem + ", time " + std::to_string(built.timeStep) + ", " +
                              std::to_string(built.living) + " living, best rating " + std::to_string(best) + "\n");

    // Then the explorer opens it, with the landmarks up to the best rating:
    // rebuilt ones without their genomes.
    const auto landmarks = explorerLandmarks(dir, c.problem);
    ASSERT_FALSE(landmarks.empty());
    EXPECT_EQ(landmarks.rbegin()->second.rating, best);
    for (const auto& [id, agent] : landmarks) EXPECT_EQ(bsNull(agent.genome()), !c.said.empty()) << id;

    // Rebuilt, they are there: the next run says nothing of them.
    const BuilderRun next = runBuilder(dir, tmp / "out", 1, {}, std::nullopt, c.problem);
    ASSERT_TRUE(next.exitedWith(0)) << next.output;
    EXPECT_EQ(next.output.find("landmarks"), std::string::npos) << next.output;
  }
}

}  // namespace
}  // namespace kestrova
