/*
 * Builds small colonies of machines wired by synapse and emitter channels, and checks them from
 * record lookups up to whole runs. The step tests thaw a private working copy of a frozen colony,
 * drive it through inputs, roles, messages or machine steps, and read activations back. The run
 * tests pass the frozen colony itself and compare the returned colony and outputs with
 * hand-counted values. Machines are inert or have one active gene, so a changed activation can be
 * traced to one cause.
 */
#include "machine/Colony.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

// A machine of `n` patterns whose only gene never changes anything
// (it increments and decrements the same pattern), with initial activations.
VirtualMachine quietMachine(int32_t n, const ActivationMap& activations = {}) {
  // The highest pattern a gene names sets the machine's size, so naming n - 1 gives patterns 0 to
  // n - 1. This needs n of at least 1.
  return vmReconstruct({Gene{n - 1, 1000, n - 1, n - 1}}, activations);
}

// Input defaults to vertex 0 and output to vertex 1. The default role pattern 15 lies outside the
// machines passed in here, so a role signal would be dropped instead of disturbing the counts.
// Tests about roles build their colony directly.
FrozenColony colonyOf(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>> cells, ChannelList synapses,
                      ChannelList emitters = {}, int32_t in = 0, int32_t out = 1, int32_t roles = 15) {
  return FrozenColony(in, out, roles, roles, roles, std::move(synapses), std::move(emitters),
                      fromEdges(cells));
}

int32_t act(const WorkingColony& c, Vertex v, int32_t p) { return uvmGetActivation(p, c.colonyMembers().annotation(v)); }

TEST(ColonyRecord, CellIndicesAndLookups) {
  FrozenColony c = colonyOf({{3, quietMachine(4), {}}, {-2, quietMachine(4), {}}, {0, quietMachine(4), {}}}, {}, {},
                            0, 0);
  EXPECT_EQ(cellIndices(c), (std::vector<Vertex>{-2, 0, 3}));
  EXPECT_EQ(cellIndexRange(c), (std::pair<Vertex, Vertex>{-2, 3}));
  EXPECT_EQ(&unsafeThaw(inputCell(c)), &unsafeThaw(outputCell(c)));
  FrozenColony one = colonyOf({{5, quietMachine(4), {}}}, {});
  EXPECT_EQ(cellIndexRange(one), (std::pair<Vertex, Vertex>{5, 5}));
  // The output vertex is the default 1 but the one cell sits at 5. Building such a colony
  // succeeds; the lookup is what fails.
  EXPECT_THROW(outputCell(one), Error);
  FrozenColony none = colonyOf({}, {});
  EXPECT_TRUE(cellIndices(none).empty());
  EXPECT_THROW(cellIndexRange(none), Error);
}

TEST(ColonyRecord, ChannelOrdering) {
  // Fields compare in the order source pattern, source threshold, target pattern, cost, output. A
  // later field counts when the earlier ones tie, so a first field of 1 beats 0 whatever the 9s
  // say.
  EXPECT_LT((Channel{1, 2, 3, 4, 5}), (Channel{1, 2, 3, 4, 6}));
  EXPECT_LT((Channel{0, 9, 9, 9, 9}), (Channel{1, 0, 0, 0, 0}));
  EXPECT_LT((Channel{-1, 0, 0, 0, 0}), (Channel{0, 0, 0, 0, 0}));
  EXPECT_EQ((Channel{1, 2, 3, 4, 5}), (Channel{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::max(Channel{0, 9, 9, 9, 9}, Channel{1, 0, 0, 0, 0}), (Channel{1, 0, 0, 0, 0}));
}

TEST(ColonyRecord, CloneCopiesEveryVertexSeparately) {
  VirtualMachine shared = quietMachine(4, {{1, 2}});
  // Both vertices hold the same frozen machine. A thaw that made one copy per distinct machine
  // would leave them tied, and adding 5 at vertex 0 would show at vertex 1.
  FrozenColony c = colonyOf({{0, shared, {1}}, {1, shared, {}}}, {Channel{0, 1, 2, 3, 4}});
  WorkingColony w = thawCopy(c);
  HQuorlanMachine& m0 = w.colonyMembers().annotation(0);
  HQuorlanMachine& m1 = w.colonyMembers().annotation(1);
  uvmAddActivation(5, 1, m0);
  EXPECT_EQ(uvmGetActivation(1, m0), 7);
  EXPECT_EQ(uvmGetActivation(1, m1), 2);
  EXPECT_EQ(vmGetActivation(1, shared), 2);
  WorkingColony w2 = clone(w);
  uvmAddActivation(1, 1, w2.colonyMembers().annotation(0));
  EXPECT_EQ(uvmGetActivation(1, m0), 7);
  // Wiring is shared, not copied.
  EXPECT_EQ(w.sharedSynapses(), c.sharedSynapses());
  EXPECT_EQ(w2.colonyMembers().sharedAdjacencies(), c.colonyMembers().sharedAdjacencies());
  auto placeholders = replaceCells(EmptyCell{}, c);
  EXPECT_EQ(placeholders.synapses(), c.synapses());
  EXPECT_EQ(placeholders.colonyMembers().adjacencies(), c.colonyMembers().adjacencies());
  EXPECT_EQ(cellIndices(placeholders), cellIndices(c));
}

// A colony made over borrowed lists reads the template's own lists, and
// neither it nor the working copies thawed from it count as holders of them.
TEST(ColonyRecord, BorrowedListsAreSharedWithoutCounting) {
  // Borrowing adds no holder, so the template must outlive the colonies that borrow from it.
  // Declaring it first ensures that, as locals are destroyed in reverse order.
  const Colony<EmptyCell> tmpl(1, 2, 1, 2, 0, {Channel{3, 1, 4, 1, 1}}, {Channel{12, 10, 0, 0, 0}},
                               fromEdges<EmptyCell>({{1, {}, {2}}, {2, {}, {}}}));
  const long synapseHolders = tmpl.sharedSynapses().use_count();
  const long adjacencyHolders = tmpl.colonyMembers().sharedAdjacencies().use_count();
  const VirtualMachine m = quietMachine(16, {{3, 5}});
  const FrozenColony borrowed = replaceCellsBorrowingLists(m, tmpl);
  const FrozenColony owning = replaceCells(m, tmpl);
  EXPECT_EQ(replaceCellsBorrowingLists(EmptyCell{}, tmpl), tmpl);
  EXPECT_EQ(cellIndices(borrowed), (std::vector<Vertex>{1, 2}));
  EXPECT_EQ(unsafeThaw(borrowed.colonyMembers().annotation(2)).machine(), unsafeThaw(m).machine());
  EXPECT_EQ(borrowed.sharedSynapses().get(), tmpl.sharedSynapses().get());
  EXPECT_EQ(borrowed.sharedEmitters().get(), tmpl.sharedEmitters().get());
  EXPECT_EQ(borrowed.colonyMembers().sharedAdjacencies().get(), tmpl.colonyMembers().sharedAdjacencies().get());
  EXPECT_EQ(tmpl.sharedSynapses().use_count(), synapseHolders + 1) << "only the owning colony counts";
  EXPECT_EQ(tmpl.colonyMembers().sharedAdjacencies().use_count(), adjacencyHolders + 1);
  {
    WorkingColony a = thawCopy(borrowed);
    const FrozenColony b = snapshotColony(a);
    EXPECT_EQ(tmpl.sharedSynapses().use_count(), synapseHolders + 1);
    EXPECT_EQ(tmpl.colonyMembers().sharedAdjacencies().use_count(), adjacencyHolders + 1);
    // Output 0 needs pattern 12 at 10 or more and nothing here raises it, so both runs use all 3
    // steps. Borrowing changes ownership, so the results must still match.
    EXPECT_EQ(cRunOnInputsUntilEnd(0, 3, {}, borrowed).lastOutputs, cRunOnInputsUntilEnd(0, 3, {}, owning).lastOutputs);
    EXPECT_EQ(b.synapses(), tmpl.synapses());
  }
}

TEST(ColonyStep, ChannelActiveAtThreshold) {
  VirtualMachine m = quietMachine(4, {{1, 3}});
  // A channel is active when its source is at least at the threshold: 3 meets 3 but not 4. Reading
  // an active one gives its third field.
  EXPECT_EQ(vmReadChannel(m, Channel{1, 3, 9, 0, 0}), std::optional<int32_t>(9));
  EXPECT_EQ(vmReadChannel(m, Channel{1, 4, 9, 0, 0}), std::nullopt);
  Channel a{1, 3, 7, 0, 0}, b{1, 4, 8, 0, 0};
  // The filter keeps order and duplicates, so a channel listed twice comes back twice.
  EXPECT_EQ(vmActiveChannels(m, {a, b, a}), (ChannelList{a, a}));
}

TEST(ColonyStep, SynapsePaysBeforeTheNextOneReads) {
  // Two synapses, threshold 4 cost 3, on a source of 5: the first fires and
  // leaves 2, so the second does not.
  FrozenColony c = colonyOf({{0, quietMachine(8, {{1, 5}}), {1}}, {1, quietMachine(8), {}}},
                            {Channel{1, 4, 2, 3, 10}, Channel{1, 4, 3, 3, 20}});
  WorkingColony w = thawCopy(c);
  // Synapses are taken in list order and each cost is paid at once: 5 - 3 = 2, below the second
  // threshold 4. With the channels swapped, pattern 3 would get 20 instead.
  ucSendMessages(w);
  EXPECT_EQ(act(w, 0, 1), 2);
  EXPECT_EQ(act(w, 1, 2), 10);
  EXPECT_EQ(act(w, 1, 3), 0);
}

TEST(ColonyStep, AdditionsClampAtZero) {
  // Threshold 1, cost 5 on a source of 2: fires, source 0, full output delivered.
  FrozenColony c = colonyOf({{0, quietMachine(8, {{1, 2}}), {1}}, {1, quietMachine(8), {}}}, {Channel{1, 1, 2, 5, 6}});
  WorkingColony w = thawCopy(c);
  ucSendMessages(w);
  // 2 - 5 = -3 is stored as 0. The threshold alone decides firing; the source need not cover the
  // cost.
  EXPECT_EQ(act(w, 0, 1), 0);
  EXPECT_EQ(act(w, 1, 2), 6);

  // A step drives pattern 2 below zero: gene (0, 0, 1, 2) fires on pattern 0 = 0.
  VirtualMachine dipping = vmConstruct({Gene{0, 0, 1, 2}, Gene{7, 1000, 7, 7}});
  FrozenColony d = colonyOf({{0, dipping, {1}}, {1, dipping, {}}}, {Channel{2, -5, 2, 0, 0}});
  WorkingColony wd = thawCopy(d);
  // Two steps take cell 0 to -2 and one step takes cell 1 to -1. A machine step may go below zero,
  // unlike an addition from outside, which clamps.
  uvmStep(wd.colonyMembers().annotation(0));
  uvmStep(wd.colonyMembers().annotation(0));
  uvmStep(wd.colonyMembers().annotation(1));
  EXPECT_EQ(act(wd, 0, 2), -2);
  EXPECT_EQ(act(wd, 1, 2), -1);
  // Cost 0 and output 0 are still added, and each clamps.
  ucSendMessages(wd);
  EXPECT_EQ(act(wd, 0, 2), 0);
  EXPECT_EQ(act(wd, 1, 2), 0);
}

TEST(ColonyStep, MessagesAreNotBuffered) {
  // Activation delivered into cell 1 along (0,1) fires the synapse on (1,2)
  // in the same call.
  FrozenColony c = colonyOf({{0, quietMachine(8, {{3, 1}}), {1}}, {1, quietMachine(8), {2}}, {2, quietMachine(8), {}}},
                            {Channel{3, 1, 3, 1, 1}}, {}, 0, 2);
  WorkingColony w = thawCopy(c);
  ucSendMessages(w);
  EXPECT_EQ(act(w, 0, 3), 0);
  EXPECT_EQ(act(w, 1, 3), 0);
  EXPECT_EQ(act(w, 2, 3), 1);

  // A repeated successor is two edges; a loop pays and delivers to one cell.
  FrozenColony r = colonyOf({{0, quietMachine(8, {{3, 2}}), {1, 1, 0}}, {1, quietMachine(8), {}}},
                            {Channel{3, 1, 4, 1, 5}});
  WorkingColony wr = thawCopy(r);
  // Cell 0 pays 1 on each of the two edges to cell 1, which receives 5 + 5 = 10. That leaves the
  // source at 0, below threshold 1, so the loop does not fire and pattern 4 of cell 0 stays 0.
  ucSendMessages(wr);
  EXPECT_EQ(act(wr, 1, 4), 10);
  EXPECT_EQ(act(wr, 0, 3), 0);
  EXPECT_EQ(act(wr, 0, 4), 0);
}

TEST(ColonyStep, InputsAndRoles) {
  VirtualMachine dipping = vmConstruct({Gene{0, 0, 1, 7}, Gene{9, 1000, 9, 9}});
  FrozenColony c(0, 1, 2, 3, 4, ChannelList{}, ChannelList{},
                 fromEdges(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>{
                     {0, vmReconstruct({Gene{9, 1000, 9, 9}}, {{7, 4}}), {}},
                     {1, quietMachine(10), {}},
                     {2, quietMachine(10), {}}}));
  WorkingColony w = thawCopy(c);
  ucSendInputs({7, 7}, w);
  EXPECT_EQ(act(w, 0, 7), 6);
  ucSendRoles(w);
  EXPECT_EQ(act(w, 0, 2), 1);
  EXPECT_EQ(act(w, 1, 3), 1);
  EXPECT_EQ(act(w, 2, 4), 1);
  EXPECT_EQ(act(w, 0, 3) + act(w, 0, 4) + act(w, 1, 2) + act(w, 2, 2), 0);

  // From -3 the first addition stores 0: [7,7] gives 1.
  HQuorlanMachine m = clone(unsafeThaw(dipping));
  for (int i = 0; i < 3; ++i) uvmStep(m);
  ASSERT_EQ(uvmGetActivation(7, m), -3);
  // Inputs are added one at a time with a clamp after each. Adding them as a sum would give -3 + 2
  // = -1, clamped to 0.
  uvmSendInputs({7, 7}, m);
  EXPECT_EQ(uvmGetActivation(7, m), 1);

  // Input vertex equal to output vertex gets the input role only.
  FrozenColony same(0, 0, 2, 3, 4, ChannelList{}, ChannelList{},
                    fromEdges(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>{{0, quietMachine(6), {}}}));
  WorkingColony ws = thawCopy(same);
  ucSendRoles(ws);
  EXPECT_EQ(act(ws, 0, 2), 1);
  EXPECT_EQ(act(ws, 0, 3), 0);
}

TEST(ColonyStep, StepReportsEmittersAfterTheMachineStep) {
  // Gene (0, 0, 1, 2): pattern 1 rises by one per step, pattern 2 falls.
  VirtualMachine m = vmReconstruct({Gene{0, 0, 1, 2}, Gene{5, 1000, 5, 5}}, {{2, 1}});
  // Output 11 needs pattern 1 at 1, and 22 needs pattern 2 at 1. The step moves them from (0, 1)
  // to (1, 0), so reading too early would report 22.
  FrozenColony c(0, 0, 4, 4, 4, ChannelList{}, ChannelList{Channel{1, 1, 11, 0, 0}, Channel{2, 1, 22, 0, 0}},
                 fromEdges(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>{{0, m, {}}}));
  EXPECT_EQ(cReadEmitters(c), (OutputList{22}));
  WorkingColony w = thawCopy(c);
  EXPECT_EQ(ucStep({}, w), (OutputList{11}));
  EXPECT_EQ(cReadEmitters(c), (OutputList{22}));
}

TEST(ColonyStep, ReadSynapsesAndPatternRange) {
  VirtualMachine m = vmReconstruct({Gene{1, 0, 6, 2}, Gene{0, 1000, 3, 5}}, {{1, 4}});
  FrozenColony c = colonyOf({{0, m, {}}}, {Channel{1, 4, 8, 0, 0}, Channel{1, 5, 9, 0, 0}, Channel{1, 0, 8, 0, 0}});
  EXPECT_EQ(cReadSynapses(0, c), (OutputList{8, 8}));
  EXPECT_THROW(cReadSynapses(1, c), Error);
  // The range spans the patterns that genes raise or lower: 6, 2, 3 and 5. Patterns 1 and 0, which
  // the genes just watch, do not widen it, nor do channel patterns 8 and 9 or role pattern 15.
  EXPECT_EQ(cPatternRange(c), (std::pair<int32_t, int32_t>{2, 6}));
}

TEST(ColonyStep, MissingCellsAreLookedUpOnlyWhenNeeded) {
  // No cell at the input vertex 9: fine without inputs, an error with some.
  FrozenColony c(9, 0, 1, 1, 1, ChannelList{}, ChannelList{Channel{0, 0, 5, 0, 0}},
                 fromEdges(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>{{0, quietMachine(4), {}}}));
  auto run = cRunOnInputsUntil(-1, 3, {}, c);
  EXPECT_EQ(run.stepOutputs.size(), 3u);
  try {
    cRunOnInputsUntil(-1, 3, {1}, c);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "vertexAnnotation: no annotation for vertex 9");
  }
}

TEST(ColonyStep, PatternsOutsideTheMachineReadZeroAndDropWrites) {
  // A 3-pattern machine in a colony that names patterns 13 and -4.
  VirtualMachine small = vmReconstruct({Gene{2, 1000, 2, 2}}, {{0, 1}});
  HQuorlanMachine m = clone(unsafeThaw(small));
  EXPECT_EQ(uvmGetActivation(13, m), 0);
  EXPECT_EQ(uvmGetActivation(-4, m), 0);
  EXPECT_EQ(vmGetActivation(3, small), 0);
  uvmAddActivation(5, 13, m);
  uvmAddActivation(5, -4, m);
  // Pattern 3 is one past the end, and the two extreme values would expose an index calculation
  // that overflows.
  uvmSendInputs({3, 100, INT32_MAX, INT32_MIN}, m);
  EXPECT_EQ(uvmGetActivations(m), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 0}, {2, 0}}));

  // The first synapse reads the absent pattern 13 as 0 and meets threshold 0, but its cost and
  // delivery go nowhere. The second fires from pattern 0 at cost 0 and delivers to the absent
  // pattern 21. Roles and inputs also name absent patterns, so four steps leave both cells'
  // activations as they were.
  FrozenColony c(0, 1, 13, 14, 15, ChannelList{Channel{13, 0, 20, 1, 1}, Channel{0, 1, 21, 0, 1}},
                 ChannelList{Channel{30, 0, 7, 0, 0}, Channel{30, 1, 8, 0, 0}},
                 fromEdges(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>{{0, small, {1}},
                                                                                        {1, small, {}}}));
  auto run = cRunOnInputsUntil(-1, 4, {9, 12}, c);
  // Pattern 30 reads 0: the threshold-0 emitter is active, the other is not.
  EXPECT_EQ(run.lastOutputs, (OutputList{7}));
  EXPECT_EQ(vmActivationMap(run.colony.colonyMembers().annotation(0)), (ActivationMap{{0, 1}, {1, 0}, {2, 0}}));
}

// Gene (2, 0, 0, 3) fires every step (pattern 2 never changes): pattern 0
// counts the steps. The emitter yields 99 from pattern 0 >= 3 on, i.e. first
// after step 3; a second emitter yields 5 from the start.
FrozenColony countingColony(int32_t stopThreshold = 3) {
  // The second gene stays idle in these short runs. It names pattern 4 so that the machine has
  // room for the role signal.
  VirtualMachine m = vmConstruct({Gene{2, 0, 0, 3}, Gene{4, 1000, 4, 4}});
  return FrozenColony(0, 0, 4, 4, 4, ChannelList{}, ChannelList{Channel{0, stopThreshold, 99, 0, 0}, Channel{1, 0, 5, 0, 0}},
                      fromEdges(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>{{0, m, {}}}));
}

TEST(ColonyRun, RunUntilTable) {
  struct Case {
    int32_t stop, limit, stopThreshold;
    std::vector<OutputList> steps;
    std::optional<int32_t> stopStep;
  };
  const OutputList none{5}, stop{99, 5};
  // The stop output is looked for before the first step and again after each step. With threshold
  // 3, pattern 0 reads 1, 2, 3 after the first three steps, so limit 3 still finds 99 while limit
  // 2 ends without a stop step. Output 7 never appears and uses up its limit; output 5 is present
  // at the start and gives step 0.
  const Case cases[] = {
      {99, 3, 3, {none, none, stop}, 3},
      {99, 2, 3, {none, none}, std::nullopt},
      {99, 100, 3, {none, none, stop}, 3},
      {99, 5, 0, {}, 0},   // already emitted: step 0 whatever the limit
      {99, 0, 0, {}, 0},
      {99, -5, 0, {}, 0},
      {99, 0, 3, {}, std::nullopt},
      {99, -5, 3, {}, std::nullopt},
      {7, 5, 3, {none, none, stop, stop, stop}, std::nullopt},
      {5, 5, 3, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.stop) + "/" + std::to_string(k.limit) + "/" + std::to_string(k.stopThreshold));
    FrozenColony c = countingColony(k.stopThreshold);
    auto r = cRunOnInputsUntil(k.stop, k.limit, {}, c);
    EXPECT_EQ(r.stepOutputs, k.steps);
    EXPECT_EQ(r.stopStep, k.stopStep);
    // If no step ran, the last outputs are those the starting colony already emits.
    EXPECT_EQ(r.lastOutputs, k.steps.empty() ? cReadEmitters(c) : k.steps.back());
    EXPECT_EQ(vmGetActivation(0, r.colony.colonyMembers().annotation(0)), int32_t(k.steps.size()));
    EXPECT_EQ(vmGetActivation(0, c.colonyMembers().annotation(0)), 0);  // argument untouched
    EXPECT_NE(&unsafeThaw(r.colony.colonyMembers().annotation(0)), &unsafeThaw(c.colonyMembers().annotation(0)));
  }
}

TEST(ColonyRun, FixedStepsAndContinuation) {
  FrozenColony c = countingColony();
  for (int32_t n : {0, -3}) {
    auto r = cRunOnInputs(n, {}, c);
    EXPECT_TRUE(r.stepOutputs.empty());
    EXPECT_EQ(r.lastOutputs, (OutputList{5}));
  }
  auto two = cRunOnInputs(2, {}, c);
  EXPECT_EQ(two.stepOutputs, (std::vector<OutputList>{{5}, {5}}));
  // The returned colony carries its state on: pattern 0 stands at 2, and one more step brings it
  // to 3, where 99 first appears.
  auto more = cRunOnInputs(1, {}, two.colony);
  EXPECT_EQ(more.lastOutputs, (OutputList{99, 5}));
  // The same run twice gives the same result.
  auto a = cRunOnInputsUntil(99, 10, {1}, c), b = cRunOnInputsUntil(99, 10, {1}, c);
  EXPECT_EQ(a.stepOutputs, b.stepOutputs);
  EXPECT_EQ(vmActivationMap(a.colony.colonyMembers().annotation(0)),
            vmActivationMap(b.colony.colonyMembers().annotation(0)));
}

}  // namespace
}  // namespace kestrova
