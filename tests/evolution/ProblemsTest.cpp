/*
 * Holds the ready-made problems to fixed values and checks how a problem is picked by name. One
 * table lists what differs between the problems; it drives the value checks, the inventory lookups
 * and the check of known names, so a new problem needs a row there and its name in the inventory's
 * expected list. Reading a name and judging it are separate steps: readProblemName returns an
 * unknown word as it stands, while checkProblemName ends the program on one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/ProblemDefinitions.h"
#include "support/Error.h"

namespace kestrova {
namespace {

struct ProblemRow {
  const char* name;
  BitPatternProblem (*make)(const std::string&);
  // True when the problem has tasks to score; it selects which set of expectations TableOfValues
  // applies.
  bool copy;
  std::vector<SelectFromBlock> blocks;
  CrossoverSpec crossover;
};

const std::vector<ProblemRow>& rows() {
  using enum CrossoverSpec;
  // Built on the first call and kept, so the reference returned stays valid for every test.
  static const std::vector<ProblemRow> r = {
      {"Null", mkNullProblem, false, {{500, 300}}, SinglePointKeepTail},
      {"NullNC", mkNullNCProblem, false, {{500, 300}}, NoCrossover},
      {"NullLN", mkNullLNProblem, false, {{500, 300}}, SinglePointLengthNeutral},
      {"Copy21WVW", mkCopy21WVWProblem, true, {{500, 300}}, SinglePointKeepTail},
      {"Copy21W", mkCopy21WProblem, true, {{100, 200}, {500, 100}}, SinglePointKeepTail},
      {"Copy21WS", mkCopy21WSProblem, true, {{100, 300}}, SinglePointKeepTail},
      {"Copy21WVS", mkCopy21WVSProblem, true, {{10, 300}}, SinglePointKeepTail},
      {"Copy21WLN", mkCopy21WLNProblem, true, {{100, 200}, {500, 100}}, SinglePointLengthNeutral},
      {"Copy21WNC", mkCopy21WNCProblem, true, {{100, 200}, {500, 100}}, NoCrossover},
  };
  return r;
}

TEST(Problems, TableOfValues) {
  for (const ProblemRow& row : rows()) {
    SCOPED_TRACE(row.name);
    const BitPatternProblem p = row.make("/some/dir");
    EXPECT_EQ(p.bpMinVMSteps, 20);
    EXPECT_EQ(p.bpMaxVMSteps, 100);
    EXPECT_EQ(p.bpStopIndex, -1);
    EXPECT_EQ(p.bpTaskScoreFactor, 100);
    EXPECT_EQ(p.bpDNASpec, (RandomDNA{32, GenomeSpec{MajorityCode{1}, GeneSpec{4, 6}}}));
    // 2112 is 32 genes times 66, the number the mutation spec below starts with.
    EXPECT_EQ(randomGenomeLength(p.bpDNASpec), 2112);
    EXPECT_EQ(p.bpPopulationSize, 500);
    // In each row the offspring add up to 300, which with the 200 kept gives the population size
    // of 500: for Copy21W, 200 + 100 + 200.
    EXPECT_EQ(p.bpSelectionSpec, (SelectionSpec{row.blocks, 200}));
    EXPECT_EQ(p.bpCrossoverSpec, row.crossover);
    EXPECT_EQ(p.bpMutationSpec, (MutationSpec{66, 0.005, 0.001, 0.001}));
    EXPECT_EQ(p.bpDBSpec, mkStdDBSpec("/some/dir"));
    EXPECT_EQ(p.bpTaskElementToPattern(0), 8);
    EXPECT_EQ(p.bpTaskElementToPattern(1), 9);
    if (row.copy) {
      EXPECT_EQ(p.bpAllTasks, (std::vector<Task>{{}, {0}, {1}, {1, 0}}));
      EXPECT_EQ(p.bpAllTaskInputElements, (std::vector<int32_t>{0, 1}));
      EXPECT_EQ(p.bpAllTaskOutputElements, (std::vector<int32_t>{0, 1}));
      // Order does not count: both output elements are right here, so the score is 2. In the next
      // line element 1 is output without being asked for, which leaves 1.
      EXPECT_EQ(p.bpScore({1, 0}, {0, 1}), 2);
      EXPECT_EQ(p.bpScore({0}, {0, 1}), 1);
      // Four tasks, each at best scoring 2 and stopping by the minimum step: 4 * (100 * 100 * 2 +
      // (100 - 20)) = 80320.
      EXPECT_EQ(bpMaximumRating(p), 80320);
    } else {
      EXPECT_TRUE(p.bpAllTasks.empty());
      EXPECT_TRUE(p.bpAllTaskInputElements.empty());
      EXPECT_TRUE(p.bpAllTaskOutputElements.empty());
      EXPECT_EQ(p.bpScore({}, {}), 0);
      // Without tasks the maximum is still the step part alone, 100 - 20 = 80.
      EXPECT_EQ(bpMaximumRating(p), 80);
    }
  }
}

TEST(Problems, ColonyTemplate) {
  // Binding to a data member of the returned temporary keeps the whole problem alive to the end of
  // the test; an accessor returning a reference would leave c dangling.
  const TemplateColony& c = mkCopy21WProblem("x").bpColonyTemplate;
  EXPECT_EQ(c.inputVertex(), 1);
  EXPECT_EQ(c.outputVertex(), 2);
  EXPECT_EQ(c.inputRolePattern(), 1);
  EXPECT_EQ(c.outputRolePattern(), 2);
  EXPECT_EQ(c.internalRolePattern(), 1);
  EXPECT_EQ(c.synapses(), (ChannelList{{3, 10, 4, 0, 1}}));
  // The third number of each emitter is what it outputs: -1 is the bpStopIndex of the table test,
  // 0 and 1 are the task output elements.
  EXPECT_EQ(c.emitters(), (ChannelList{{0, 10, -1, 0, 1}, {12, 10, 0, 0, 1}, {13, 10, 1, 0, 1}}));
  EXPECT_EQ(c.colonyMembers().vertexAnnotationMap().size(), 2u);
  EXPECT_EQ(c.colonyMembers().adjacencies(), (AdjacencyMap{{1, {2}}}));
}

TEST(Problems, DirectoryEntersOnlyTheDatabaseSpec) {
  BitPatternProblem a = mkCopy21WProblem("/a"), b = mkCopy21WProblem("/b/");
  EXPECT_EQ(a.bpDBSpec.environmentDirectory, "/a");
  EXPECT_EQ(b.bpDBSpec.environmentDirectory, "/b/");
  EXPECT_EQ(b.bpDBSpec.agentDBFile, "agents");
  EXPECT_EQ(a.bpColonyTemplate, b.bpColonyTemplate);
  EXPECT_EQ(a.bpSelectionSpec, b.bpSelectionSpec);
}

TEST(Inventory, NineNames) {
  std::vector<std::string> names;
  for (const auto& [name, make] : inventory()) {
    names.push_back(name);
    EXPECT_EQ(make("/p").bpDBSpec.environmentDirectory, "/p");
  }
  // Iteration yields the names in alphabetical order, not in the order of rows().
  EXPECT_EQ(names, (std::vector<std::string>{"Copy21W", "Copy21WLN", "Copy21WNC", "Copy21WS", "Copy21WVS",
                                             "Copy21WVW", "Null", "NullLN", "NullNC"}));
  for (const ProblemRow& row : rows())
    EXPECT_EQ(findProblem(row.name, "d")->bpSelectionSpec, row.make("d").bpSelectionSpec) << row.name;
  // Lookup is by the exact name: another case finds nothing, nor does a known name with a letter
  // added.
  EXPECT_FALSE(findProblem("copy21w", "d"));
  EXPECT_FALSE(findProblem("Copy21WVSX", "d"));
}

// Gives each test an empty directory named by process id and test name, so that test processes
// running side by side do not share a problemName.txt.
class ProblemNameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrova-name-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk before a test reads it; binary mode keeps the line ends as given.
  void write(const std::string& text) { std::ofstream(dir_ / "problemName.txt", std::ios::binary) << text; }
  std::string dir() const { return dir_.string(); }
  std::filesystem::path dir_;
};

TEST_F(ProblemNameFile, FirstWordCounts) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Copy21W\n", "Copy21W"},
      {"Copy21W more words\nNull\n", "Copy21W"},
      {"\t\r\n\f\vNullNC", "NullNC"},
      {"copy21w\n", "copy21w"},
      {"Copy21WVSX", "Copy21WVSX"},
      // No-break space (U+00A0) and ideographic space (U+3000) separate words too.
      {"\u00a0Null\u00a0Copy21W", "Null"},
      {"\u3000NullLN\u3000", "NullLN"},
  };
  for (const auto& [text, name] : cases) {
    write(text);
    EXPECT_EQ(readProblemName(dir()), name) << text;
    // A trailing slash on the directory makes no difference.
    EXPECT_EQ(readProblemName(dir() + "/"), name) << text;
  }
}

// The missing file has to come first, while nothing has been written yet; its error must name the
// path. A file of white space alone fails like an empty one.
TEST_F(ProblemNameFile, EmptyOrMissingFileFails) {
  try {
    readProblemName(dir());
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(dir() + "/problemName.txt"), std::string::npos) << e.what();
  }
  for (const char* text : {"", "  \n\t "}) {
    write(text);
    EXPECT_THROW(readProblemName(dir()), Error) << text;
  }
}

TEST(ProblemNamePath, Separators) {
  EXPECT_EQ(problemNamePath("a/b"), "a/b/problemName.txt");
  EXPECT_EQ(problemNamePath("a/b/"), "a/b/problemName.txt");
  // An empty directory gives a relative name, not a path at the root.
  EXPECT_EQ(problemNamePath(""), "problemName.txt");
}

TEST(ProblemNameDeathTest, UnknownNameEndsTheProgramWith1000) {
  testsupport::Watchdog watchdog(std::chrono::seconds(60));
  // This style runs the test program afresh for each death check, so the lines above run again in
  // the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit status keeps only the low 8 bits: 1000 - 3 * 256 = 232. The anchors also require that
  // nothing else is printed to stderr.
  EXPECT_EXIT(checkProblemName("copy21w"), ::testing::ExitedWithCode(232), "^Unknown problem: copy21w\n$");
  EXPECT_EXIT(checkProblemName("Copy21WVSX"), ::testing::ExitedWithCode(1000 & 0xff), "Unknown problem: Copy21WVSX");
}

// Has no assertion to fail: an unknown name would end the whole test program.
TEST(ProblemName, KnownNamesPass) {
  for (const ProblemRow& row : rows()) checkProblemName(row.name);
}

}  // namespace
}  // namespace kestrova
