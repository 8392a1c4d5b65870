/*
 * Traces colony runs and compares the snapshots, stop step and activation ranges with hand-counted
 * values and with the untraced run. Before each machine step, once inputs and role signals are in,
 * the trace keeps a copy of the colony; the final state is added as the last snapshot. Ranges come
 * from the pre-step states alone and are widened to include 0. Several tests share a colony that
 * counts its own steps in pattern 0, which ties a snapshot to its place in the run.
 */
#include "machine/ColonyTrace.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrova {
namespace {

using Cells = std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>;

// Gene (2, 0, 0, 3) fires every step, so pattern 0 counts machine steps;
// the emitter yields 99 once pattern 0 reaches `after`. Input pattern 1.
FrozenColony counting(int32_t after) {
  // Both cells run this machine and there are no synapses, so they count alike. The second gene
  // stays idle; naming pattern 4 makes room for the role signals.
  VirtualMachine m = vmConstruct({Gene{2, 0, 0, 3}, Gene{4, 1000, 4, 4}});
  return FrozenColony(0, 1, 4, 4, 4, ChannelList{}, ChannelList{Channel{0, after, 99, 0, 0}},
                      fromEdges(Cells{{0, m, {1}}, {1, m, {}}}));
}

// Lists the cells' activations in ascending vertex order, so that colonies holding different
// machine objects can be compared by content.
std::vector<ActivationMap> states(const FrozenColony& c) {
  std::vector<ActivationMap> out;
  for (const auto& [v, m] : c.colonyMembers().vertexAnnotationMap()) out.push_back(vmActivationMap(m));
  return out;
}

TEST(ColonyTrace, SnapshotCountsAndStopSteps) {
  struct Case {
    int32_t after, limit;
    size_t snapshots;
    std::optional<int32_t> stopStep;
  };
  // With {3, 100} three steps run, giving 4 snapshots; {9, 1} reaches its limit after one step,
  // giving 2. Threshold 0 is met before the first step, so the starting state is the one snapshot
  // and the stop step is 0. A negative limit acts like 0.
  const Case cases[] = {{3, 100, 4, 3}, {5, 5, 6, 5}, {3, 2, 3, std::nullopt}, {1, 1, 2, 1},
                        {9, 1, 2, std::nullopt}, {0, 100, 1, 0}, {0, 0, 1, 0}, {3, 0, 1, std::nullopt},
                        {3, -5, 1, std::nullopt}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.after) + "/" + std::to_string(k.limit));
    FrozenColony c = counting(k.after);
    TraceResult t = cTraceOnInputsUntil(99, k.limit, {1}, c);
    EXPECT_EQ(t.snapshots.size(), k.snapshots);
    EXPECT_EQ(t.stopStep, k.stopStep);
    // The last snapshot's outputs are the ones that ended the run.
    EXPECT_EQ(cReadEmitters(t.snapshots.back()), k.stopStep ? OutputList{99} : OutputList{});
    // Snapshot j-1 is step j before its machine step: j-1 steps counted.
    for (size_t j = 0; j < t.snapshots.size(); ++j)
      EXPECT_EQ(vmGetActivation(0, t.snapshots[j].colonyMembers().annotation(1)),
                int32_t(j + 1 == t.snapshots.size() ? k.snapshots - 1 : j));
    EXPECT_EQ(states(c), (std::vector<ActivationMap>(2, ActivationMap{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}})));
    // One snapshot means that no machine step ran, so no pre-step state was recorded and the
    // ranges keep their initial (0, 0).
    if (k.snapshots == 1) {
      for (const auto& row : t.activationRanges.elements)
        for (const auto& r : row.elements) EXPECT_EQ(r, (ActivationRange{0, 0}));
    }
  }
}

TEST(ColonyTrace, FirstSnapshotShowsInputsAndRolesAndRangesSkipTheFinalState) {
  FrozenColony c = counting(3);
  TraceResult t = cTraceOnInputsUntil(99, 100, {1, 1}, c);
  ASSERT_EQ(t.snapshots.size(), 4u);
  const auto& first = t.snapshots.front();
  EXPECT_EQ(vmGetActivation(1, first.colonyMembers().annotation(0)), 2);  // inputs [1,1]
  EXPECT_EQ(vmGetActivation(4, first.colonyMembers().annotation(0)), 1);  // role
  EXPECT_EQ(vmGetActivation(4, first.colonyMembers().annotation(1)), 1);
  EXPECT_EQ(vmGetActivation(1, first.colonyMembers().annotation(1)), 0);
  // Snapshots are private copies: none shares a machine with another.
  EXPECT_NE(&unsafeThaw(t.snapshots[0].colonyMembers().annotation(0)),
            &unsafeThaw(t.snapshots[1].colonyMembers().annotation(0)));
  EXPECT_EQ(t.snapshots[0].sharedEmitters(), c.sharedEmitters());
  // Pattern 0 was 0, 1, 2 in the recorded pre-step states (3 only after the
  // last machine step); pattern 3 fell to -1, -2 before steps 2 and 3.
  const auto& ranges = t.activationRanges;
  EXPECT_EQ(ranges.bounds(), (std::pair<int32_t, int32_t>{0, 1}));
  EXPECT_EQ(ranges.at(0).bounds(), (std::pair<int32_t, int32_t>{0, 4}));
  EXPECT_EQ(ranges.at(1).at(0), (ActivationRange{0, 2}));
  EXPECT_EQ(ranges.at(1).at(3), (ActivationRange{-2, 0}));
  // Two inputs arrive before each step, so the recorded values are 2, 4 and 6. The lower bound is
  // still 0.
  EXPECT_EQ(ranges.at(0).at(1), (ActivationRange{0, 6}));
  EXPECT_EQ(mergeRangeArrays(ranges.elements).at(4), (ActivationRange{0, 3}));
}

TEST(ColonyTrace, RowsForKeysWithoutCells) {
  VirtualMachine m = vmConstruct({Gene{2, 0, 0, 3}});
  FrozenColony c(1, 3, 0, 0, 0, ChannelList{}, ChannelList{}, fromEdges(Cells{{1, m, {3}}, {3, m, {}}}));
  TraceResult t = cTraceOnInputsUntil(-1, 2, {}, c);
  // Rows run from the lowest vertex to the highest, 1 to 3. Vertex 2 has no cell and gets (0, 0)
  // for patterns 0 to 3.
  ASSERT_EQ(t.activationRanges.size(), 3u);
  EXPECT_EQ(t.activationRanges.at(2), (ActivationRangeRow{0, 3, std::vector<ActivationRange>(4, {0, 0})}));
  // Pattern 0 takes the role signal and the gene: 1 before step 1, 3 before step 2.
  EXPECT_EQ(t.activationRanges.at(3).at(0), (ActivationRange{0, 3}));
}

TEST(ColonyTrace, MissingInputCellFailsEvenWithoutSteps) {
  FrozenColony c(7, 0, 0, 0, 0, ChannelList{}, ChannelList{},
                 fromEdges(Cells{{0, vmConstruct({Gene{0, 0, 0, 0}}), {}}}));
  // A plain run without inputs does not need the input cell, but a trace looks it up even with
  // limit 0 and no inputs.
  EXPECT_THROW(cTraceOnInputsUntil(-1, 0, {}, c), Error);
}

TEST(ColonyTrace, InPlaceTraceEndsInTheLastSnapshotsState) {
  WorkingColony w = thawCopy(counting(3));
  // Works directly in w, so a caller can carry on from the state where the trace ended.
  TraceResult t = ucTraceOnInputsUntil(99, 10, {}, w);
  EXPECT_EQ(states(unsafeFreezeColony(w)), states(t.snapshots.back()));
}

// Random small colonies: the trace and the run-until agree on the stop step
// and on the final state, and a trace of k steps keeps k + 1 snapshots.
TEST(ColonyTrace, AgreesWithRunUntilOnRandomColonies) {
  // The fixed seed repeats the trials on the same build, so a reported trial number can be reached
  // again.
  std::mt19937 rng(20240611);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 200; ++trial) {
    const int nPatterns = draw(2, 8);
    std::vector<Gene> genes;
    for (int g = draw(1, 12); g > 0; --g) {
      int32_t sw = draw(0, nPatterns - 1);
      int32_t thr = draw(-2, 3);
      int32_t up = draw(0, nPatterns - 1);
      int32_t down = draw(0, nPatterns - 1);
      genes.push_back(Gene{sw, thr, up, down});
    }
    auto channel = [&] {
      int32_t s = draw(0, nPatterns + 1);  // sometimes outside the machine
      int32_t t = draw(-1, 3);
      int32_t target = draw(-1, nPatterns);
      int32_t cost = draw(0, 2);
      int32_t output = draw(0, 2);
      return Channel{s, t, target, cost, output};
    };
    ChannelList synapses, emitters;
    for (int i = draw(0, 3); i > 0; --i) synapses.push_back(channel());
    for (int i = draw(0, 3); i > 0; --i) emitters.push_back(channel());
    VirtualMachine m = vmConstruct(genes);
    const int nCells = draw(1, 4);
    Cells cells;
    for (int v = 0; v < nCells; ++v) {
      SuccessorList succ;
      for (int e = draw(0, 2); e > 0; --e) succ.push_back(draw(0, nCells - 1));
      cells.emplace_back(v - 1, m, succ);  // vertices from -1
    }
    // Both are drawn from the vertices that hold cells, -1 to nCells - 2, because a trace fails
    // without its input cell.
    int32_t in = draw(-1, nCells - 2), out = draw(-1, nCells - 2);
    FrozenColony c(in, out, draw(0, nPatterns - 1), draw(0, nPatterns - 1), draw(0, nPatterns - 1), synapses,
                   emitters, fromEdges(cells));
    PatternList inputs;
    for (int i = draw(0, 3); i > 0; --i) inputs.push_back(draw(0, nPatterns - 1));
    const int32_t stop = draw(-1, 3), limit = draw(-1, 12);

    ColonyRunUntil run = cRunOnInputsUntil(stop, limit, inputs, c);
    TraceResult trace = cTraceOnInputsUntil(stop, limit, inputs, c);
    SCOPED_TRACE(trial);
    // These two checks end the test at once, since comparing final states means little when the
    // step counts differ.
    ASSERT_EQ(trace.stopStep, run.stopStep);
    ASSERT_EQ(trace.snapshots.size(), run.stepOutputs.size() + 1);
    EXPECT_EQ(states(trace.snapshots.back()), states(run.colony));
    EXPECT_EQ(cReadEmitters(trace.snapshots.back()), run.lastOutputs);
    if (run.stopStep) {
      // The stop step counts the steps taken, so it is 0 when the stop output is there from the
      // start.
      EXPECT_EQ(size_t(*run.stopStep), run.stepOutputs.size());
    }
  }
}

}  // namespace
}  // namespace kestrova
