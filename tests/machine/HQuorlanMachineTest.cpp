/*
 * Checks a copyable handle that shares ownership of a QuorlanMachine, along with the qm functions
 * that build, step, read and print through it. The tests build a machine from gene tuples (switch
 * pattern, threshold, pattern to raise, pattern to lower), act on it, and compare a snapshot of
 * its activations or genes. Copying a handle shares the machine, while qmClone, clone() and thaw
 * make a new one. QuorlanMachine::liveMachines() counts the machines in existence, so tests that
 * watch ownership compare it with a baseline taken at their start.
 */
#include "machine/HQuorlanMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "machine/QuorlanMachine.h"
#include "support/Freezer.h"
#include "TestSupport.h"

namespace kestrova {
namespace {

using testing::HasSubstr;
using testsupport::errorOf;

// Drops the pattern numbers, so element p is the activation of pattern p as long as
// qmGetActivations lists patterns in ascending order.
std::vector<int32_t> values(const HQuorlanMachine& h) {
  std::vector<int32_t> out;
  for (const auto& [p, a] : qmGetActivations(h)) out.push_back(a);
  return out;
}

TEST(HQuorlanMachine, ConstructSizesTheMachineFromTheGenePatterns) {
  const std::vector<GeneTuple> one = {{0, 1, 2, 1}};
  HQuorlanMachine h = qmConstruct(one);
  EXPECT_EQ(h.nPatterns(), 3);
  EXPECT_EQ(qmGetActivations(h), (std::vector<ActivationPair>{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(qmGenes(h), one);

  struct Case {
    std::vector<GeneTuple> genes;
    int32_t nPatterns;
  };
  // The size is one more than the largest number used as a switch, raised or lowered pattern. In
  // the third case the 4 in the first gene beats the 2 in the second, giving 5.
  const std::vector<Case> cases = {
      {{{5, 100, 0, 0}}, 6},             // the threshold does not count
      {{{0, 0, 7, 1}}, 8},               // toIncrement counts
      {{{1, 0, 0, 4}, {0, 0, 2, 0}}, 5}, // toDecrement counts; largest over all genes
      {{{0, -9, 0, 0}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qmConstruct(c.genes).nPatterns(), c.nPatterns);
    // maxPatterns returns the highest pattern number and not a count, hence the + 1.
    EXPECT_EQ(maxPatterns(c.genes) + 1, c.nPatterns);
  }
}

TEST(HQuorlanMachine, ConstructAddsActivationPairsInOrderWithTheClamp) {
  const std::vector<GeneTuple> genes = {{0, 0, 2, 1}};
  struct Case {
    std::vector<ActivationPair> pairs;
    std::vector<int32_t> activations;
  };
  // Pairs are added one at a time to a machine of zeros and the clamp acts after each, so order
  // matters. On pattern 1, 3 then -5 goes 0, 3, 0, while -5 then 3 goes 0, 0, 3. Summing the pairs
  // first would give 0 for both.
  const std::vector<Case> cases = {
      {{{1, 3}, {1, -5}}, {0, 0, 0}},
      {{{1, -5}, {1, 3}}, {0, 3, 0}},
      {{{2, -4}}, {0, 0, 0}},
      {{{0, 2}, {2, 1}, {0, 1}}, {3, 0, 1}},
      {{{3, 5}, {-1, 5}, {2, 1}}, {0, 0, 1}},  // pairs outside the machine are dropped
  };
  for (const Case& c : cases) EXPECT_EQ(values(qmConstruct(genes, c.pairs)), c.activations);
}

TEST(HQuorlanMachine, NoGenesMakeAMachineOfZeroPatterns) {
  // With no patterns even pattern 0 lies outside the machine, so this pair is dropped and the read
  // of pattern 0 below gives 0.
  const std::vector<ActivationPair> pairs = {{0, 3}};
  HQuorlanMachine h = qmConstruct(std::span<const GeneTuple>(), pairs);
  EXPECT_EQ(h.nPatterns(), 0);
  EXPECT_TRUE(qmGetActivations(h).empty());
  EXPECT_TRUE(qmGenes(h).empty());
  EXPECT_EQ(qmShortShow(h), "");
  qmStep(h);
  EXPECT_EQ(qmGetActivation(0, h), 0);

  HQuorlanMachine e = makeQuorlanMachine(0);
  EXPECT_TRUE(qmGetActivations(e).empty());
  EXPECT_TRUE(qmGenes(e).empty());
  EXPECT_EQ(qmShortShow(e), "");
  // An empty list has no largest pattern, so maxPatterns throws. Code that sizes a machine as
  // maxPatterns + 1 has to treat an empty list separately.
  EXPECT_THAT(errorOf([] { maxPatterns({}); }), HasSubstr("maxPatterns"));
}

TEST(HQuorlanMachine, ConstructRejectsBadPatternsBeforeMakingAMachine) {
  const int64_t baseline = QuorlanMachine::liveMachines();
  struct Case {
    std::vector<GeneTuple> genes;
    std::string message;
  };
  // Messages about negative patterns quote the whole gene. INT32_MAX needs 2147483648 patterns,
  // which does not fit in int32_t, so the size must be worked out in a wider type before it is
  // held against the limit.
  const std::vector<Case> cases = {
      {{{0, 0, 1, 1}, {-1, 0, 0, 0}}, "qmConstruct: negative pattern -1 in gene (-1,0,0,0)"},
      {{{0, 0, -7, 0}}, "qmConstruct: negative pattern -7 in gene (0,0,-7,0)"},
      {{{2, 0, 0, INT32_MIN}}, "qmConstruct: negative pattern -2147483648 in gene (2,0,0,-2147483648)"},
      {{{INT32_MAX, 0, 0, 0}}, "qmConstruct: a machine of 2147483648 patterns is more than the limit 1048576"},
      {{{0, 0, qmMaxPatterns, 0}}, "qmConstruct: a machine of 1048577 patterns is more than the limit 1048576"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { qmConstruct(c.genes); }), c.message);
    // A rejected gene list must leave no machine alive.
    EXPECT_EQ(QuorlanMachine::liveMachines(), baseline);
  }
  // Highest pattern number accepted: 1048575 gives exactly the limit of 1048576 patterns.
  const std::vector<GeneTuple> largest = {{0, 0, qmMaxPatterns - 1, 0}};
  EXPECT_EQ(qmConstruct(largest).nPatterns(), qmMaxPatterns);

  EXPECT_THAT(errorOf([] { makeQuorlanMachine(-1); }), HasSubstr("makeQuorlanMachine: pattern count -1"));
  EXPECT_THAT(errorOf([] { makeQuorlanMachine(qmMaxPatterns + 1); }), HasSubstr("makeQuorlanMachine"));
}

TEST(HQuorlanMachine, GenesComeBackGroupedBySwitchPattern) {
  const std::vector<GeneTuple> given = {{2, 1, 0, 1}, {0, 2, 1, 2}, {2, 3, 2, 0}};
  // Genes are ordered by switch pattern, and the two genes of pattern 2 keep the order they were
  // given in.
  EXPECT_EQ(qmGenes(qmConstruct(given)),
            (std::vector<GeneTuple>{{0, 2, 1, 2}, {2, 1, 0, 1}, {2, 3, 2, 0}}));
}

// The genome model's gene record, as far as the handle needs it.
struct GenomeGene {
  int32_t switchPattern;
  int32_t switchThreshold;
  int32_t patternToActivate;
  int32_t patternToInhibit;
};

TEST(HQuorlanMachine, ConstructTakesGeneRecords) {
  // Records with named fields are accepted in place of tuples and read back as tuples. The largest
  // pattern used is 3, so the machine has 4.
  const std::vector<GenomeGene> genes = {{1, 0, 3, 0}, {0, 5, 1, 2}};
  HQuorlanMachine h = qmConstruct(genes);
  EXPECT_EQ(h.nPatterns(), 4);
  EXPECT_EQ(qmGenes(h), (std::vector<GeneTuple>{{0, 5, 1, 2}, {1, 0, 3, 0}}));
}

TEST(HQuorlanMachine, StepAndStepUntil) {
  // Gene (0, 0, 1, 2): pattern 1 gains one per step.
  const std::vector<GeneTuple> genes = {{0, 0, 1, 2}};
  HQuorlanMachine h = qmConstruct(genes);
  qmStep(h);
  EXPECT_EQ(values(h), (std::vector<int32_t>{0, 1, -1}));
  struct Case {
    int32_t limit, pattern, threshold, result, stepsTaken;
  };
  // The threshold is tested before any step is taken, so a limit of 0 or below still returns 1 if
  // it is already met: with limit -1, threshold 0 gives 1 and threshold 1 gives 0. Limit 3 with
  // threshold 9 uses up its three steps and returns 0.
  const Case cases[] = {
      {0, 1, 0, 1, 0},   {0, 1, 1, 0, 0},   {3, 1, 3, 1, 3},  {3, 1, 9, 0, 3},
      {-1, 1, 1, 0, 0},  {-1, 1, 0, 1, 0},  {INT_MIN, 1, 5, 0, 0},
      // A watched pattern outside the machine reads 0 throughout.
      {4, 3, 0, 1, 0},   {4, 3, 1, 0, 4},   {4, -1, -2, 1, 0}, {2, INT32_MAX, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + " pattern " + std::to_string(c.pattern) +
                 " threshold " + std::to_string(c.threshold));
    HQuorlanMachine m = qmConstruct(genes);
    EXPECT_EQ(qmStepUntil(c.limit, c.pattern, c.threshold, m), c.result);
    // Pattern 0 stays at 0 and keeps the gene firing, so patterns 1 and 2 count the steps up and
    // down.
    EXPECT_EQ(values(m), (std::vector<int32_t>{0, c.stepsTaken, -c.stepsTaken}));
  }
}

TEST(HQuorlanMachine, AccessOutsideTheMachineReadsZeroAndDropsAdditions) {
  const std::vector<GeneTuple> genes = {{0, 0, 1, 1}};
  const std::vector<ActivationPair> pairs = {{0, 2}, {1, 3}};
  HQuorlanMachine h = qmConstruct(genes, pairs);
  // The machine has patterns 0 and 1, so 2 is the first number past the end. The extremes cover an
  // index check that overflows or looks at one side only.
  for (const int32_t p : {-1, 2, 13, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(qmGetActivation(p, h), 0) << p;
    qmAddActivation(5, p, h);
  }
  EXPECT_EQ(values(h), (std::vector<int32_t>{2, 3}));
  // 3 - 1 leaves 2, while 2 - 4 = -2 is stored as 0.
  qmAddActivation(-1, 1, h);
  qmAddActivation(-4, 0, h);
  EXPECT_EQ(qmGetActivation(1, h), 2);
  EXPECT_EQ(qmGetActivation(0, h), 0);
}

TEST(HQuorlanMachine, ShortShowText) {
  const std::vector<GeneTuple> genes = {{0, 1, 2, 1}};
  const std::vector<ActivationPair> pairs = {{1, 2}};
  HQuorlanMachine h = qmConstruct(genes, pairs);
  // A line holds the pattern number right-aligned to four columns, its activation, then its genes
  // as [threshold +raised -lowered]. The space before the newline is part of the format.
  EXPECT_EQ(qmShortShow(h), "   0: 0 [1 +2 -1] \n   1: 2 \n   2: 0 \n");
}

TEST(HQuorlanMachine, ClonesAreIndependentAndEveryMachineIsReleased) {
  const int64_t baseline = QuorlanMachine::liveMachines();
  {
    const std::vector<GeneTuple> genes = {{0, 0, 1, 0}};
    // Held in an optional so that this handle can be dropped early while `shared` keeps the
    // machine alive.
    std::optional<HQuorlanMachine> original = qmConstruct(genes);
    HQuorlanMachine shared = *original;  // same machine
    EXPECT_EQ(QuorlanMachine::liveMachines(), baseline + 1);
    EXPECT_EQ(original->useCount(), 2);
    HQuorlanMachine copy = qmClone(*original);
    HQuorlanMachine copy2 = original->clone();
    EXPECT_EQ(QuorlanMachine::liveMachines(), baseline + 3);
    EXPECT_NE(copy.machine(), original->machine());

    qmStep(copy);
    // The gene fires at 0 >= 0, raising pattern 1 and lowering its own switch pattern to -1. A
    // step does not clamp at 0 as an addition does.
    EXPECT_EQ(values(copy), (std::vector<int32_t>{-1, 1}));
    EXPECT_EQ(values(*original), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(values(copy2), (std::vector<int32_t>{0, 0}));
    qmStep(shared);
    EXPECT_EQ(values(*original), (std::vector<int32_t>{-1, 1})) << "a copied handle shares its machine";

    original.reset();
    EXPECT_EQ(QuorlanMachine::liveMachines(), baseline + 3) << "still held by `shared`";
    HQuorlanMachine fromShared = qmClone(shared);
    EXPECT_EQ(values(fromShared), (std::vector<int32_t>{-1, 1}));
    // copy2 was cloned before `shared` stepped, so it still holds zeros and takes its first step
    // here.
    qmStep(copy2);
    EXPECT_EQ(values(copy2), (std::vector<int32_t>{-1, 1}));
  }
  EXPECT_EQ(QuorlanMachine::liveMachines(), baseline);
}

TEST(HQuorlanMachine, FrozenMachinesAreReadInPlaceAndThawedAsClones) {
  static_assert(Clone<HQuorlanMachine>);
  const int64_t baseline = QuorlanMachine::liveMachines();
  {
    const std::vector<GeneTuple> genes = {{0, 0, 1, 0}};
    const Frozen<HQuorlanMachine> frozen = unsafeFreeze(qmConstruct(genes));
    EXPECT_EQ(unsafeThaw(frozen).useCount(), 1) << "freezing made no copy";
    // thaw clones the machine. If it shared the frozen one, the step below would change the frozen
    // activations, which must stay at zero.
    HQuorlanMachine working = thaw(frozen);
    qmStep(working);
    EXPECT_EQ(values(working), (std::vector<int32_t>{-1, 1}));
    EXPECT_EQ(values(unsafeThaw(frozen)), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(QuorlanMachine::liveMachines(), baseline + 2);
  }
  EXPECT_EQ(QuorlanMachine::liveMachines(), baseline);
}

TEST(HQuorlanMachine, ListTo4Tuples) {
  const std::vector<int32_t> eight = {1, 2, 3, 4, -5, 6, 7, 8};
  using Wide = std::tuple<int64_t, int32_t, int16_t, int64_t>;
  EXPECT_EQ((listTo4Tuples<int64_t, int32_t, int16_t, int64_t>(std::span<const int32_t>(eight))),
            (std::vector<Wide>{{1, 2, 3, 4}, {-5, 6, 7, 8}}));
  EXPECT_TRUE(listTo4Tuples<int32_t>(std::span<const int32_t>()).empty());
  // Six elements make one full tuple and leave two over, which is an error and not a shorter
  // result.
  const std::vector<int32_t> six = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(errorOf([&] { listTo4Tuples<int32_t>(std::span<const int32_t>(six)); }),
            "listTo4Tuples: incomplete last group of 2 elements after 1 tuples");
}

}  // namespace
}  // namespace kestrova
