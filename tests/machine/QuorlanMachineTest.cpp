/*
 * Tests the flat qm_ functions on a raw QuorlanMachine pointer, the interface that C code can
 * call. Tests create a machine, add genes, load or add activations, step it, and compare exported
 * copies of its state with expected values. A step works from the activations as they stood before
 * it and may push them below 0, whereas adding activity clamps the result at 0 and loading assigns
 * it unchanged. The last test runs random operations on the real machine and a plain reference
 * model side by side. Machines from qm_create and qm_clone go back through qm_finalize, which the
 * Machine pointer type calls on leaving scope.
 */
#include "machine/QuorlanMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Defined in a C source file, so it needs C linkage here; with C++ linkage the linker would look
// for a different symbol name.
extern "C" int flatInterfaceFromC(void);

namespace kestrova {
namespace {

using Machine = std::unique_ptr<QuorlanMachine, decltype(&qm_finalize)>;

// The deleter type is a function pointer, so the function itself has to be passed along with the
// machine.
Machine create(uint32_t n) { return Machine(qm_create(n), &qm_finalize); }

// The export call takes no buffer length, so the vector must first be sized from qm_nPatterns, one
// int32_t per pattern.
std::vector<int32_t> activations(const QuorlanMachine* m) {
  std::vector<int32_t> out(static_cast<size_t>(qm_nPatterns(m)));
  qm_exportActivations(m, out.data());
  return out;
}

// A gene is exported as four integers: switch pattern, threshold, raised pattern, lowered pattern.
std::vector<int32_t> genes(const QuorlanMachine* m) {
  std::vector<int32_t> out(4 * static_cast<size_t>(qm_nGenes(m)));
  qm_exportGenes(m, out.data());
  return out;
}

// The caller owns the returned text and releases it with free, not delete. A null result becomes a
// marker string, because building a std::string from a null pointer is undefined.
std::string show(const QuorlanMachine* m) {
  std::unique_ptr<char, decltype(&std::free)> text(qm_shortShow(m), &std::free);
  return text ? std::string(text.get()) : std::string("<null>");
}

// Sets activations directly (load assigns, it does not clamp).
void setActivations(QuorlanMachine* m, const std::vector<int32_t>& values) {
  // Builds the pair format that qm_load reads: pattern, value, and so on, closed by -1 where the
  // next pattern number would be. {0, 2, -1} becomes 0, 0, 1, 2, 2, -1, -1; the first -1 there is
  // a value and the second the terminator.
  std::vector<int32_t> records;
  for (size_t p = 0; p < values.size(); ++p) {
    records.push_back(static_cast<int32_t>(p));
    records.push_back(values[p]);
  }
  records.push_back(-1);
  // A gene list holding just the terminator adds nothing, so genes already in the machine stay as
  // they are.
  const int32_t noGenes[] = {-1};
  qm_load(m, noGenes, records.data());
}

TEST(QuorlanMachine, CallableFromC) { EXPECT_EQ(flatInterfaceFromC(), 0); }

TEST(QuorlanMachine, ZeroPatterns) {
  Machine m = create(0);
  EXPECT_EQ(qm_nPatterns(m.get()), 0);
  EXPECT_EQ(qm_nGenes(m.get()), 0);
  qm_step(m.get());
  qm_clear(m.get());
  // With nothing to export, neither call may write to the buffer; a stray write would change the
  // marker.
  int32_t guard[1] = {12345};
  qm_exportActivations(m.get(), guard);
  qm_exportGenes(m.get(), guard);
  EXPECT_EQ(guard[0], 12345);
  EXPECT_EQ(show(m.get()), "");
}

TEST(QuorlanMachine, NewMachineIsZeroAndClearKeepsGenes) {
  Machine m = create(3);
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{0, 0, 0}));
  qm_addGene(m.get(), 0, 0, 1, 2);
  qm_step(m.get());
  qm_step(m.get());
  // The gene leaves pattern 0 at 0, so it fires in both steps. Pattern 2 reaches -2 because a step
  // does not clamp.
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{0, 2, -2}));
  qm_clear(m.get());
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(genes(m.get()), (std::vector<int32_t>{0, 0, 1, 2}));
  qm_step(m.get());
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{0, 1, -1}));
}

TEST(QuorlanMachine, ThresholdZeroGeneStopsOnceItsPatternIsNegative) {
  Machine m = create(2);
  qm_addGene(m.get(), 0, 0, 1, 0);
  qm_step(m.get());
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{-1, 1}));
  // Pattern 0 is now -1, below the threshold of 0, and no gene is left to raise it, so further
  // steps change nothing.
  for (int i = 0; i < 5; ++i) qm_step(m.get());
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{-1, 1}));
}

// One step from given activations; expected values worked out by hand.
struct StepCase {
  const char* name;
  std::vector<int32_t> before;
  std::vector<std::vector<int32_t>> genes;  // (p, t, inc, dec) in order of addition
  std::vector<int32_t> after;
};

TEST(QuorlanMachine, StepReadsTheActivationsFromBeforeTheStep) {
  // A step that updated activations in place would fail here. In the second case the first gene
  // takes pattern 0 from 1 to 0; the second gene, with threshold 1, would then stay silent and
  // leave {0, 1, 0} instead of {0, 0, 1}. In the last case pattern 0 ends at 0 - 1 - 1 + 1 = -1
  // and pattern 1 at 0 + 1 + 1 - 1 = 1.
  const std::vector<StepCase> cases = {
      // Group 0 adds and takes pattern 1 once each: no net change.
      {"inc and dec cancel", {1, 5}, {{0, 1, 1, 0}, {0, 1, 0, 1}}, {1, 5}},
      // The first gene of group 0 lowers pattern 0; the second still sees 1.
      {"same group sees old value", {1, 0, 0}, {{0, 1, 1, 0}, {0, 1, 2, 1}}, {0, 0, 1}},
      // Group 0 lowers pattern 1; group 1 still fires on its old 1.
      {"later group sees old value", {1, 1, 0}, {{0, 1, 2, 1}, {1, 1, 2, 0}}, {0, 0, 2}},
      // Group 0 raises pattern 1 to 1; group 1 saw 0 and does not fire.
      {"raise is not seen in the same step", {1, 0, 0}, {{0, 1, 1, 0}, {1, 1, 2, 0}}, {0, 1, 0}},
      // Genes added out of group order step the same: both read old values.
      {"added out of group order", {2, 1, 0}, {{1, 1, 2, 0}, {0, 2, 2, 1}}, {1, 0, 2}},
      // Toggling on the same pattern changes nothing.
      {"inc equals dec", {3}, {{0, 0, 0, 0}}, {3}},
      // Thresholds compare signed: -2 >= -3 fires, -2 >= -1 does not.
      {"negative thresholds", {-2, 0}, {{0, -3, 1, 0}, {0, -1, 1, 0}}, {-3, 1}},
      // Changes of all firing genes add up, also below 0.
      {"changes add up", {0, 0}, {{0, 0, 1, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}, {-1, 1}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m = create(static_cast<uint32_t>(c.before.size()));
    for (const auto& g : c.genes) qm_addGene(m.get(), g[0], g[1], g[2], g[3]);
    // Activations are loaded and not added, because qm_addActivity would clamp the negative
    // starting values to 0.
    setActivations(m.get(), c.before);
    qm_step(m.get());
    EXPECT_EQ(activations(m.get()), c.after);
  }
}

TEST(QuorlanMachine, ShortShowText) {
  Machine m = create(3);
  qm_addGene(m.get(), 0, 1, 2, 1);
  setActivations(m.get(), {0, 2, -1});
  EXPECT_EQ(show(m.get()), "   0: 0 [1 +2 -1] \n   1: 2 \n   2: -1 \n");
  EXPECT_EQ(m->shortShow(), show(m.get()));

  Machine g = create(2);
  // Both genes belong to pattern 1, so pattern 0 prints none and the second line lists them in
  // order of addition. The signs before pattern numbers are fixed marks for raised and lowered,
  // hence +0 and -0.
  qm_addGene(g.get(), 1, -2, 0, 1);
  qm_addGene(g.get(), 1, 3, 1, 0);
  EXPECT_EQ(show(g.get()), "   0: 0 \n   1: 0 [-2 +0 -1] [3 +1 -0] \n");
}

TEST(QuorlanMachine, ShortShowWritesWidePatternNumbersInFull) {
  // Pattern numbers run up to 10000, five digits in a column padded to four. The column must widen
  // and not cut the number; 9999 just fits and gets no padding.
  Machine m = create(10001);
  qm_addGene(m.get(), 10000, 0, 9999, 10000);
  const std::string text = show(m.get());
  EXPECT_EQ(text.substr(0, 10), "   0: 0 \n ");
  EXPECT_NE(text.find("\n9999: 0 \n10000: 0 [0 +9999 -10000] \n"), std::string::npos);
  // The length from the start of the last line to the end of the text equals the length of that
  // line, so nothing follows it.
  EXPECT_EQ(text.size() - text.rfind("10000: 0"), std::string("10000: 0 [0 +9999 -10000] \n").size());
}

TEST(QuorlanMachine, AddActivityClampsTheResultAtZero) {
  struct Case {
    int32_t before, da, after;
  };
  // The sum is clamped, not the addend, so adding 0 to -2 still gives 0. At the extremes the sum
  // must not wrap: INT32_MIN twice ends at 0, and INT32_MAX + 1 stays INT32_MAX.
  const Case cases[] = {
      {-3, 1, 0}, {3, -5, 0}, {3, 5, 8}, {-2, 0, 0}, {-1, 2, 1}, {0, -1, 0}, {0, 0, 0},
      {5, -5, 0}, {INT32_MIN, INT32_MIN, 0}, {INT32_MAX, 1, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.da));
    Machine m = create(2);
    // Pattern 1 holds 7 so that a write to the wrong slot shows up.
    setActivations(m.get(), {c.before, 7});
    qm_addActivity(m.get(), 0, c.da);
    EXPECT_EQ(qm_getActivity(m.get(), 0), c.after);
    EXPECT_EQ(qm_getActivity(m.get(), 1), 7);
  }
  Machine m = create(1);
  EXPECT_EQ(m->addActivity(0, 4), 4) << "returns the new value";
}

TEST(QuorlanMachine, LoadAppendsGenesAndAssignsActivations) {
  Machine m = create(3);
  qm_addGene(m.get(), 1, 0, 0, 2);
  setActivations(m.get(), {4, 4, 4});
  // Terminators are one integer: nothing past them is read.
  const int32_t geneData[] = {1, 5, 2, 0, 0, -1, 1, 1, -1};
  // Pairs apply in order and later ones win, so pattern 2 becomes -7 and then -3. Pattern 1 is not
  // listed and keeps its 4.
  const int32_t activationData[] = {2, -7, 0, 9, 2, -3, -1};
  // A -1 ends the gene list where a switch pattern is expected; the -1 in second place of (0, -1,
  // 1, 1) is a threshold.
  qm_load(m.get(), geneData, activationData);
  // The loaded gene of pattern 1 goes behind the one added earlier, so (1, 0, 0, 2) comes before
  // (1, 5, 2, 0).
  EXPECT_EQ(genes(m.get()), (std::vector<int32_t>{0, -1, 1, 1, 1, 0, 0, 2, 1, 5, 2, 0}));
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{9, 4, -3}));

  const int32_t none[] = {-1};
  qm_load(m.get(), none, none);
  EXPECT_EQ(qm_nGenes(m.get()), 3);
  EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{9, 4, -3}));
}

TEST(QuorlanMachine, ExportGenesGroupsBySwitchPattern) {
  Machine m = create(3);
  qm_addGene(m.get(), 2, 10, 0, 1);
  qm_addGene(m.get(), 0, 11, 1, 2);
  qm_addGene(m.get(), 2, 12, 2, 0);
  EXPECT_EQ(qm_nGenes(m.get()), 3);
  EXPECT_EQ(genes(m.get()), (std::vector<int32_t>{0, 11, 1, 2, 2, 10, 0, 1, 2, 12, 2, 0}));
  // Genes added after a step join the end of their group.
  qm_step(m.get());
  // The step before this fired nothing, as thresholds 10 to 12 lie above the zero activations, so
  // the text below still shows zeros.
  qm_addGene(m.get(), 1, 13, 0, 0);
  qm_addGene(m.get(), 0, 14, 0, 0);
  EXPECT_EQ(genes(m.get()),
            (std::vector<int32_t>{0, 11, 1, 2, 0, 14, 0, 0, 1, 13, 0, 0, 2, 10, 0, 1, 2, 12, 2, 0}));
  EXPECT_EQ(show(m.get()),
            "   0: 0 [11 +1 -2] [14 +0 -0] \n   1: 0 [13 +0 -0] \n   2: 0 [10 +0 -1] [12 +2 -0] \n");
}

TEST(QuorlanMachine, StepUntilTestsBeforeEveryStepAndAfterTheLast) {
  // Gene (0, 0, 1, 2): pattern 0 stays 0, so pattern 1 gains 1 every step.
  struct Case {
    uint32_t maxSteps;
    int32_t threshold;
    int32_t result;
    int32_t stepsTaken;
  };
  // Threshold -1 is met by the starting 0, so no step is taken. With maxSteps 3, threshold 3 is
  // reached by the last step and found by the final test, while threshold 4 is missed and returns
  // 0.
  const Case cases[] = {
      {0, 0, 1, 0},  {0, 1, 0, 0},  {3, 3, 1, 3}, {3, 4, 0, 3},
      {5, 2, 1, 2},  {5, -1, 1, 0}, {1, 1, 1, 1}, {1, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("maxSteps " + std::to_string(c.maxSteps) + " threshold " + std::to_string(c.threshold));
    Machine m = create(3);
    qm_addGene(m.get(), 0, 0, 1, 2);
    EXPECT_EQ(qm_stepUntil(m.get(), c.maxSteps, 1, c.threshold), c.result);
    EXPECT_EQ(activations(m.get()), (std::vector<int32_t>{0, c.stepsTaken, -c.stepsTaken}));
  }
}

TEST(QuorlanMachine, CloneIsIndependent) {
  const int64_t baseline = QuorlanMachine::liveMachines();
  // Raw pointers let m be finalized while c is still in use.
  QuorlanMachine* m = qm_create(3);
  qm_addGene(m, 0, 0, 1, 2);
  qm_addActivity(m, 2, 4);
  QuorlanMachine* c = qm_clone(m);
  EXPECT_EQ(QuorlanMachine::liveMachines(), baseline + 2);
  qm_step(c);
  qm_addGene(c, 1, 0, 0, 0);
  EXPECT_EQ(activations(m), (std::vector<int32_t>{0, 0, 4}));
  EXPECT_EQ(qm_nGenes(m), 1);
  qm_finalize(m);
  // Still readable after m is gone, so the clone must own its storage. It started as {0, 0, 4},
  // and its one step made that {0, 1, 3}.
  EXPECT_EQ(activations(c), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(genes(c), (std::vector<int32_t>{0, 0, 1, 2, 1, 0, 0, 0}));
  qm_finalize(c);
  // Null is accepted and must not lower the live count.
  qm_finalize(nullptr);
  EXPECT_EQ(QuorlanMachine::liveMachines(), baseline);
}

// The machine as defined, written as plainly as possible: groups of genes, step
// by copy and swap. The real machine lays its genes out differently and must
// agree with it on every operation.
struct PlainMachine {
  // groups[p] holds the genes switched by pattern p as {threshold, raised, lowered}, in order of
  // addition.
  std::vector<std::vector<std::array<int32_t, 3>>> groups;
  std::vector<int32_t> current;

  // Parentheses make n empty groups and n zeros; braces on `current` would be read as a list of
  // values.
  explicit PlainMachine(int n) : groups(static_cast<size_t>(n)), current(static_cast<size_t>(n)) {}
  void step() {
    // Conditions read `current` and changes go to `next`, so the order of the genes does not
    // affect the result.
    std::vector<int32_t> next = current;
    for (size_t p = 0; p < groups.size(); ++p) {
      for (const auto& g : groups[p]) {
        if (current[p] >= g[0]) {
          ++next[static_cast<size_t>(g[1])];
          --next[static_cast<size_t>(g[2])];
        }
      }
    }
    current = next;
  }
  // Uses the flat layout and order of qm_exportGenes, so the two vectors compare directly.
  std::vector<int32_t> exported() const {
    std::vector<int32_t> out;
    for (size_t p = 0; p < groups.size(); ++p) {
      for (const auto& g : groups[p]) out.insert(out.end(), {static_cast<int32_t>(p), g[0], g[1], g[2]});
    }
    return out;
  }
};

TEST(QuorlanMachine, AgreesWithThePlainMachineUnderRandomOperations) {
  // The fixed seed replays the same operations on every run with a given standard library, so a
  // reported round and op can be reproduced.
  std::mt19937 rng(20240601);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    const int n = pick(1, 12);
    PlainMachine plain(n);
    Machine m = create(static_cast<uint32_t>(n));
    for (int op = 0; op < 200; ++op) {
      switch (pick(0, 5)) {
        case 0:
        case 1: {
          // Named variables fix the order of the draws and give both machines the same gene. Draws
          // written as function arguments would run in an unspecified order.
          const int32_t p = pick(0, n - 1), t = pick(-2, 3), i = pick(0, n - 1), d = pick(0, n - 1);
          qm_addGene(m.get(), p, t, i, d);
          plain.groups[static_cast<size_t>(p)].push_back({t, i, d});
          break;
        }
        case 2:
        case 3:
          qm_step(m.get());
          plain.step();
          break;
        case 4: {
          const int32_t p = pick(0, n - 1), da = pick(-3, 3);
          qm_addActivity(m.get(), p, da);
          int32_t& a = plain.current[static_cast<size_t>(p)];
          // Mirrors the clamp of qm_addActivity: -2 + 1 is stored as 0. `a` is a reference, so
          // this writes into the model.
          a = std::max(0, a + da);
          break;
        }
        case 5: {
          // Testing carries on with the clone: after the swap, c holds the old machine and
          // finalizes it at the end of this block. State the clone failed to copy would show in
          // later comparisons.
          Machine c(qm_clone(m.get()), &qm_finalize);
          m.swap(c);
          break;
        }
      }
      // ASSERT ends the test at the first mismatch, since the two machines have diverged and later
      // differences would say little.
      ASSERT_EQ(activations(m.get()), plain.current) << "round " << round << " op " << op;
      ASSERT_EQ(genes(m.get()), plain.exported()) << "round " << round << " op " << op;
    }
  }
}

}  // namespace
}  // namespace kestrova
