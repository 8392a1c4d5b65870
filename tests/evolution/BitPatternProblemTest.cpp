#include <gtest/gtest.h>

#include "evolution/BitPatternProblem.h"
#include "evolution/GenomeBuilder.h"
#include "evolution/ProblemDefinitions.h"
#include "machine/ColonyTrace.h"
#include "support/Error.h"

namespace kestrova {
namespace {

using testing_support::buildGenome;
using testing_support::G;
using testing_support::perfectCopyGenome;

const BitPatternProblem& copy21w() {
  static const BitPatternProblem p = mkCopy21WProblem("/tmp/unused");
  return p;
}

TEST(PatternUtilities, AllInputPatterns) {
  EXPECT_EQ(allInputPatterns(1), (std::vector<Task>{{}, {0}, {1}, {1, 0}}));
  EXPECT_EQ(allInputPatterns(2),
            (std::vector<Task>{{}, {0}, {1}, {1, 0}, {2}, {2, 0}, {2, 1}, {2, 1, 0}}));
  EXPECT_EQ(allInputPatterns(0), (std::vector<Task>{{}, {0}}));
  EXPECT_EQ(allInputPatterns(-1), (std::vector<Task>{{}}));
  EXPECT_EQ(allInputPatterns(-7), (std::vector<Task>{{}}));
  EXPECT_THROW(allInputPatterns(40), Error);
}

TEST(PatternUtilities, ZeroOneTexts) {
  EXPECT_EQ(patternIxsTo01s(2, {1, 0}), "11");
  EXPECT_EQ(patternIxsTo01s(2, {}), "00");
  EXPECT_EQ(patternIxsTo01s(2, {5}), "00");
  EXPECT_EQ(patternIxsTo01s(3, {2, 2, -1}), "001");
  EXPECT_EQ(patternIxsTo01s(0, {0}), "");
  EXPECT_EQ(patternIxsTo01s(-3, {0}), "");
  EXPECT_EQ(patternIxsToBools(3, {1}), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(boolsTo01s({false, true, true}), "011");
  EXPECT_EQ(boolsTo01s({}), "");
}

TEST(PatternUtilities, PartialThreshold) {
  int calls = 0;
  auto f = [&](int a, int b) {
    ++calls;
    return a + b;
  };
  EXPECT_EQ(partialThreshold(5, f, 2, 2), 0);
  EXPECT_EQ(partialThreshold(5, f, 2, 3), 5);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(partialThreshold(0.5, [](double a, double b) { return a * b; }, 0.5, 0.5), 0.0);
}

TEST(BitPatternProblem, DerivedAccessors) {
  EXPECT_EQ(bpExpansionFactor(copy21w()), 3);
  EXPECT_EQ(bpBlockSize(copy21w()), 66);
  EXPECT_EQ(bpGeneSpec(copy21w()), (GeneSpec{4, 6}));
  EXPECT_EQ(bpRedundancySpec(copy21w()).k, 1);
  EXPECT_EQ(bpGenomeSpec(copy21w()), (GenomeSpec{MajorityCode{1}, GeneSpec{4, 6}}));
}

TEST(Rating, CountCorrectCopiedBits) {
  struct Case {
    int32_t n;
    std::vector<int32_t> xs, ys;
    int32_t expected;
  } cases[] = {
      {1, {1, 0}, {0, 1}, 2}, {1, {}, {0, 1}, 0},      {1, {0}, {0}, 2},
      {1, {0}, {0, 1}, 1},    {1, {1, 0}, {-1, 0, 1}, 2}, {1, {}, {}, 2},
      {-1, {0}, {}, 0},       {-1, {}, {}, 0},         {0, {0, 1}, {0}, 1},
      {0, {1}, {}, 1},        {2, {2, 2, 7}, {2}, 3},  {2147483647, {}, {}, -2147483648},
  };
  for (const Case& c : cases)
    EXPECT_EQ(countCorrectCopiedBits(c.n, c.xs, c.ys), c.expected) << c.n << " " << c.expected;
}

// Rating goldens: factor 100 and 100 steps make a score point worth 10000; a
// stop after step k adds 100 - max(k, 20).
struct RatingCase {
  const char* what;
  std::vector<G> genes;
  Task task;
  std::optional<int32_t> stopStep;
  int32_t rating;
};

TEST(Rating, OneRunGoldens) {
  const RatingCase cases[] = {
      // Pattern 2 (the output cell's role) counts the steps; two genes fire
      // from step 1 and bring pattern 0 to 10 after step 5.
      {"score 2, stop after 5",
       {{2, 1, 0, 63, 2}, {2, 1, 12, 63, 2}, {2, 1, 13, 63, 2}},
       {1, 0},
       5,
       20080},
      // A chain of counters: pattern 20 from step 15, 21 from step 30,
      // pattern 0 from step 41, reaching 10 after step 50.
      {"score 2, stop after 50",
       {{2, 15, 20, 63}, {20, 15, 21, 63}, {21, 11, 0, 63}, {2, 1, 12, 63}, {2, 1, 13, 63}},
       {1, 0},
       50,
       20050},
      {"score 1, no stop", {{2, 1, 12, 63}, {2, 1, 13, 63}}, {0}, std::nullopt, 10000},
      {"score 0, stop after 3", {{2, 1, 0, 63, 4}}, {1, 0}, 3, 80},
      {"score 2 on the empty task, no stop", {{2, 1, 5, 63}}, {}, std::nullopt, 20000},
      // Chains of counters, each starting 15 steps after the one before:
      // patterns 20 to 24 from steps 15, 30, 45, 60, 75, pattern 0 from step
      // 90, at 10 after step 99. The second chain has a one-step delay
      // (pattern 25 from step 16), so pattern 0 reaches 10 after step 100:
      // a stop after the last allowed step still counts, with bonus 0.
      {"score 2, stop after 99",
       {{2, 15, 20, 63}, {20, 15, 21, 63}, {21, 15, 22, 63}, {22, 15, 23, 63}, {23, 15, 24, 63}, {24, 15, 0, 63}},
       {},
       99,
       20001},
      {"score 2, stop after the last step",
       {{2, 15, 20, 63},
        {20, 1, 25, 63},
        {25, 15, 21, 63},
        {21, 15, 22, 63},
        {22, 15, 23, 63},
        {23, 15, 24, 63},
        {24, 15, 0, 63}},
       {},
       100,
       20000},
  };
  for (const RatingCase& c : cases) {
    const GeneralBitString genome = buildGenome(c.genes);
    const FrozenColony colony = genomeColony(copy21w(), genome);
    EXPECT_EQ(rateColonyOn(copy21w(), colony, c.task), c.rating) << c.what;
    const ColonyRunUntil run = runGenomeOn(copy21w(), genome, c.task);
    EXPECT_EQ(run.stopStep, c.stopStep) << c.what;
    EXPECT_EQ(run.stepOutputs.size(), static_cast<std::size_t>(c.stopStep.value_or(100))) << c.what;
  }
}

TEST(Rating, StopBeforeTheFirstStep) {
  // A stop emitter of threshold 0 is active before any step: stop step 0,
  // bonus 100 - max(0, 20) = 80; the empty task with only -1 emitted scores 2.
  BitPatternProblem p = copy21w();
  const TemplateColony& t = p.bpColonyTemplate;
  p.bpColonyTemplate = TemplateColony(t.inputVertex(), t.outputVertex(), t.inputRolePattern(),
                                      t.outputRolePattern(), t.internalRolePattern(), t.synapses(),
                                      ChannelList{{0, 0, -1, 0, 1}, {12, 10, 0, 0, 1}, {13, 10, 1, 0, 1}},
                                      t.colonyMembers());
  const GeneralBitString genome = buildGenome({{2, 1, 12, 63}});
  EXPECT_EQ(rateColonyOn(p, genomeColony(p, genome), {}), 20080);
  // The task holding 0 scores 1 (symbol 0 is not emitted before any step).
  EXPECT_EQ(rateColonyOn(p, genomeColony(p, genome), {0}), 10080);
  const ColonyRunUntil run = runGenomeOn(p, genome, {0});
  EXPECT_EQ(run.stopStep, 0);
  EXPECT_TRUE(run.stepOutputs.empty());
  EXPECT_EQ(run.lastOutputs, (OutputList{-1}));
}

TEST(Rating, PerfectGenomeReachesMaximum) {
  const GeneralBitString genome = perfectCopyGenome();
  EXPECT_EQ(bpMaximumRating(copy21w()), 80320);
  const FrozenColony colony = genomeColony(copy21w(), genome);
  for (const Task& t : copy21w().bpAllTasks) EXPECT_EQ(rateColonyOn(copy21w(), colony, t), 20080);
  EXPECT_EQ(rateGenome(copy21w(), genome), 80320);
  EXPECT_EQ(rateColony(copy21w(), colony), 80320);
}

TEST(Rating, NullProblems) {
  for (auto mk : {mkNullProblem, mkNullNCProblem, mkNullLNProblem}) {
    const BitPatternProblem p = mk("d");
    EXPECT_EQ(bpMaximumRating(p), 80);
    EXPECT_EQ(rateGenome(p, perfectCopyGenome()), 0);
    // No task, no colony: not even a genome that is no whole number of genes
    // is decoded.
    EXPECT_EQ(rateGenome(p, bsFromBits(std::vector<bool>(5, true))), 0);
  }
}

TEST(Rating, MaximumRatingFormula) {
  BitPatternProblem p = copy21w();
  p.bpAllTaskOutputElements = {};
  EXPECT_EQ(bpMaximumRating(p), 80);
  p.bpAllTaskOutputElements = {0, 1, 2};
  // 8 * (3 * 100 * 100 + 80)
  EXPECT_EQ(bpMaximumRating(p), 240640);
}

TEST(Rating, GenomesThatAreNoWholeGenes) {
  // 65 bits: the decoded bits end inside a gene.
  const GeneralBitString partial = bsTake(65, perfectCopyGenome());
  EXPECT_THROW(rateGenome(copy21w(), partial), Error);
  EXPECT_THROW(genomeColony(copy21w(), partial), Error);
}

TEST(Rating, GenomeWithoutGenesRatesAsSilentColony) {
  // No machine pattern: nothing is emitted on any task, so each task scores
  // the positions it leaves off: 2 + 1 + 1 + 0.
  EXPECT_EQ(rateGenome(copy21w(), bsEmpty()), 40000);
  // A genome whose genes never reach the colony's patterns rates the same.
  EXPECT_EQ(rateGenome(copy21w(), buildGenome({{5, 0, 6, 7}})), 40000);
}

TEST(Running, RunOnePatternFollowsTheSynapse) {
  const GeneralBitString genome = perfectCopyGenome();
  // Input 1 holds pattern 3 of the input cell at 10 after steps 1 to 5: the
  // synapse is active in the snapshots of steps 2 to 6 (positions 1 to 5).
  const OnePatternResult r = runOnePattern(copy21w(), genome, {1});
  EXPECT_EQ(r.stopStep, 20);
  EXPECT_EQ(r.outputs, (OutputList{-1, 1}));
  ASSERT_EQ(r.synapseActivity.size(), 1u);
  EXPECT_EQ(r.synapseActivity[0].first, 4);
  std::vector<bool> expected(21, false);
  for (int i = 1; i <= 5; ++i) expected[i] = true;
  EXPECT_EQ(r.synapseActivity[0].second, expected);

  const OnePatternResult both = runOnePattern(copy21w(), genome, {1, 0});
  EXPECT_EQ(both.outputs, (OutputList{-1, 0, 1}));
  // Input 0 adds the late window: pattern 3 is at least 10 after steps 10 on.
  for (int i = 10; i <= 20; ++i) expected[i] = true;
  EXPECT_EQ(both.synapseActivity[0].second, expected);
}

TEST(Running, RunsWithoutStopGoToTheLimit) {
  const GeneralBitString genome = buildGenome({{2, 1, 12, 63}});
  const TraceResult trace = traceGenomeOn(copy21w(), genome, {0});
  EXPECT_EQ(trace.snapshots.size(), 101u);
  EXPECT_FALSE(trace.stopStep);
  const OnePatternResult r = runOnePattern(copy21w(), genome, {0});
  EXPECT_EQ(r.outputs, (OutputList{0}));
  EXPECT_EQ(r.synapseActivity[0].second, std::vector<bool>(101, false));
  // Repeating the run gives the same result.
  EXPECT_EQ(runOnePattern(copy21w(), genome, {0}), r);
}

TEST(Running, StopAfterStepSevenGivesEightSnapshots) {
  // Two genes from step 3 (pattern 2 at 3 or more): 2, 4, ... 10 after step 7.
  const GeneralBitString genome = buildGenome({{2, 3, 0, 63, 2}});
  const TraceResult trace = traceGenomeOn(copy21w(), genome, {});
  EXPECT_EQ(trace.stopStep, 7);
  EXPECT_EQ(trace.snapshots.size(), 8u);
  const ColonyRunUntil run = runGenomeOn(copy21w(), genome, {});
  EXPECT_EQ(run.stepOutputs.size(), 7u);
  EXPECT_EQ(run.lastOutputs, (OutputList{-1}));
}

TEST(Running, TaskElementsFeedPatternsInTaskOrder) {
  EXPECT_EQ(taskPatterns(copy21w(), {1, 0}), (PatternList{9, 8}));
  EXPECT_EQ(taskPatterns(copy21w(), {}), PatternList{});
}

TEST(Running, GenomeColonySharesOneMachine) {
  const FrozenColony c = genomeColony(copy21w(), perfectCopyGenome());
  EXPECT_EQ(c.inputVertex(), 1);
  EXPECT_EQ(c.outputVertex(), 2);
  const auto& cells = c.colonyMembers().vertexAnnotationMap();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(unsafeThaw(cells.at(1)).machine(), unsafeThaw(cells.at(2)).machine());
  EXPECT_EQ(c.synapses(), copy21w().bpColonyTemplate.synapses());
  EXPECT_EQ(c.colonyMembers().adjacencies(), copy21w().bpColonyTemplate.colonyMembers().adjacencies());
}

// Genome colonies, runs and traces are kept by their callers (the explorer
// keeps traces): they hold the template's lists themselves and outlive the
// problem. (Under AddressSanitizer a borrowed list would be a use after free.)
TEST(Running, ColoniesAndTracesOutliveTheProblem) {
  FrozenColony colony;
  ColonyRunUntil run;
  TraceResult trace;
  {
    const BitPatternProblem p = mkCopy21WProblem("/tmp/unused");
    colony = genomeColony(p, perfectCopyGenome());
    run = runGenomeOn(p, perfectCopyGenome(), {1});
    trace = traceGenomeOn(p, perfectCopyGenome(), {1});
  }
  const Channel synapse = copy21w().bpColonyTemplate.synapses().at(0);
  EXPECT_EQ(colony.synapses(), ChannelList{synapse});
  EXPECT_EQ(run.colony.synapses(), ChannelList{synapse});
  EXPECT_EQ(trace.snapshots.back().synapses(), ChannelList{synapse});
  EXPECT_EQ(trace.snapshots.back().emitters(), copy21w().bpColonyTemplate.emitters());
  EXPECT_EQ(trace.snapshots.back().colonyMembers().adjacencies(),
            copy21w().bpColonyTemplate.colonyMembers().adjacencies());
  EXPECT_EQ(cRunOnInputsUntilEnd(-1, 100, {9}, colony).lastOutputs, run.lastOutputs);
}

}  // namespace
}  // namespace kestrova
