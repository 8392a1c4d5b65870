// The builder's command line: DIR and PROBLEM, then the options in any
// order, each once; anything else is refused saying what is wrong, before
// anything is written.

#include "evolution/BuilderArguments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/StoredPopulationCheck.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Words = std::vector<std::string>;

// What the options say, as one line: generations, founders, seed (-: not
// given), whether the loss of the log is accepted.
std::string summary(const BuildOptions& o) {
  // Presence is tested, not value: a seed given as -7 shows as "s=-7" and one left out as "s=-",
  // so a default filled in by the parser would show up. " accept" is added only when the flag is
  // set, so the rows without it also check that it stays off.
  return o.directory + " " + o.problemName + " g=" + std::to_string(o.generations) +
         " f=" + (o.founders ? std::to_string(*o.founders) : "-") + " s=" + (o.seed ? std::to_string(*o.seed) : "-") +
         (o.acceptLostLog ? " accept" : "");
}

// Each row is parsed and compared as one line, so a value landing in the wrong field fails as
// surely as a wrong value. The numbers include both ends of the 32-bit range and negative ones: a
// word starting with a dash, such as "-7" after --seed, is read as that option's value. The parser
// takes negative generations and founders as they are.
TEST(BuilderArguments, OptionsInAnyOrderEachOnce) {
  const struct {
    Words words;
    std::string options;
  } cases[] = {
      {{"d", "Null", "--generations", "3"}, "d Null g=3 f=- s=-"},
      {{"d", "Null", "--accept-lost-log", "--generations", "0"}, "d Null g=0 f=- s=- accept"},
      {{"d", "Null", "--seed", "-7", "--accept-lost-log", "--founders", "20", "--generations", "1"},
       "d Null g=1 f=20 s=-7 accept"},
      {{"d", "Null", "--generations", "2", "--founders", "1", "--seed", "2147483647", "--accept-lost-log"},
       "d Null g=2 f=1 s=2147483647 accept"},
      {{"d", "Null", "--founders", "-2147483648", "--generations", "-1"}, "d Null g=-1 f=-2147483648 s=-"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(parseBuildArguments(c.words)), c.options);
}

// DIR and PROBLEM are looked for first, and a missing --generations is reported even when the
// other options are well formed. An option takes the next word as its value whatever it looks
// like: in "--founders --seed 3" the word "--seed" is refused as a number, and "needs a value" is
// kept for an option that ends the line. 2147483648 is one past the largest value accepted, and
// "12x" and "+1" show that the whole word must be digits after an optional minus.
TEST(BuilderArguments, WhatIsWrongIsSaid) {
  const struct {
    Words words;
    const char* error;
  } cases[] = {
      {{}, "DIR and PROBLEM are missing"},
      {{"d"}, "PROBLEM is missing"},
      {{"--generations", "1", "d", "Null"}, "DIR and PROBLEM come first: \"--generations\" is an option"},
      {{"d", "--accept-lost-log", "Null", "--generations", "1"},
       "DIR and PROBLEM come first: \"--accept-lost-log\" is an option"},
      {{"d", "Null"}, "--generations G is missing"},
      {{"d", "Null", "--founders", "5"}, "--generations G is missing"},
      {{"d", "Null", "--generations", "1", "--fonders", "5"}, "unknown option \"--fonders\""},
      {{"d", "Null", "--generations", "1", "5"}, "unknown option \"5\""},
      {{"d", "Null", "-g", "1"}, "unknown option \"-g\""},
      {{"d", "Null", "--generations", "1", "--generations", "2"}, "--generations is given twice"},
      {{"d", "Null", "--accept-lost-log", "--generations", "1", "--accept-lost-log"},
       "--accept-lost-log is given twice"},
      {{"d", "Null", "--generations"}, "--generations needs a value"},
      {{"d", "Null", "--generations", "1", "--seed"}, "--seed needs a value"},
      {{"d", "Null", "--generations", "ten"},
       "--generations: \"ten\" is not a whole number from -2147483648 to 2147483647"},
      {{"d", "Null", "--generations", "1", "--founders", "--seed", "3"},
       "--founders: \"--seed\" is not a whole number from -2147483648 to 2147483647"},
      {{"d", "Null", "--generations", "1", "--founders", "2147483648"},
       "--founders: \"2147483648\" is not a whole number from -2147483648 to 2147483647"},
      {{"d", "Null", "--generations", "1", "--seed", "12x"},
       "--seed: \"12x\" is not a whole number from -2147483648 to 2147483647"},
      {{"d", "Null", "--generations", ""}, "--generations: \"\" is not a whole number from -2147483648 to 2147483647"},
      {{"d", "Null", "--generations", "+1"},
       "--generations: \"+1\" is not a whole number from -2147483648 to 2147483647"},
  };
  for (const auto& c : cases) {
    // Several rows expect the same message, so the words are needed to tell which one failed.
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(testsupport::errorOf([&] { parseBuildArguments(c.words); }), c.error);
  }
}

// On the builder: `--accept-lost-log` before the other options continues a
// population as anywhere else; a command line it cannot read ends it with
// status 1, the reason and the usage, before anything is written.
TEST(BuilderArguments, TheBuilderTakesTheOptionsInAnyOrderAndRefusesTheRest) {
  testsupport::Watchdog watchdog(120s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const BuilderRun made = runBuilderWith({dir, "Null", "--accept-lost-log", "--founders", "20", "--seed", "4",
                                          "--generations", "1"},
                                         tmp / "out");
  // Everything below works on this population, so the test ends here if it was not made.
  ASSERT_TRUE(made.exitedWith(0)) << made.output;
  // The founders are time 1, so one generation ends at time 2, and the two more of the next run
  // end at 4.
  EXPECT_EQ(finalTime(made.output), 2);
  const BuilderRun continued = runBuilderWith({dir, "Null", "--accept-lost-log", "--generations", "2"}, tmp / "out");
  ASSERT_TRUE(continued.exitedWith(0)) << continued.output;
  EXPECT_EQ(finalTime(continued.output), 4);
  // This looks at the stored population itself, where finalTime only reads what the builder
  // printed.
  EXPECT_EQ(checkConsistentPopulation(dir), 4);

  // Taken after both good runs. The builder's output goes to a file beside the population, not in
  // it, so it cannot show up as a change.
  const auto before = directoryBytes(dir);
  const std::string usage = std::string(kBuildUsage) + "\n";
  // Once on the existing population, which must keep its bytes, and once on a directory that does
  // not exist, which must not be created.
  for (const std::string& target : {dir, tmp / "new"}) {
    SCOPED_TRACE(target);
    const BuilderRun twice =
        runBuilderWith({target, "Null", "--generations", "1", "--accept-lost-log", "--generations", "2"}, tmp / "out");
    EXPECT_TRUE(twice.exitedWith(1)) << twice.output;
    // The whole output is compared, standard output and error together, so a progress line printed
    // before the refusal would fail too.
    EXPECT_EQ(twice.output, "build-population: --generations is given twice\n" + usage);
    const BuilderRun missing = runBuilderWith({target, "Null", "--founders", "20", "--generations"}, tmp / "out");
    EXPECT_TRUE(missing.exitedWith(1)) << missing.output;
    EXPECT_EQ(missing.output, "build-population: --generations needs a value\n" + usage);
  }
  expectUnchanged(before, dir);
  EXPECT_FALSE(fs::exists(tmp / "new"));
}

}  // namespace
}  // namespace kestrova
