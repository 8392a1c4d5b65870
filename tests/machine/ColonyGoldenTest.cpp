// A small colony with every part of a step in play (inputs, a doubled edge,
// a loop, synapses that pay and clamp, roles of which one lies outside the
// machines, negative activations, an emitter on a pattern outside the
// machines), run for several steps. The expected states were worked out by
// hand-written simulation of the step rules, independently of this code.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "machine/ColonyTrace.h"

namespace kestrova {
namespace {

using Cells = std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>;
using States = std::map<Vertex, std::vector<int32_t>>;

FrozenColony goldenColony() {
  const VirtualMachine m = vmReconstruct({Gene{0, 1, 2, 3}, Gene{2, 1, 4, 0}, Gene{4, 2, 5, 1}, Gene{1, 0, 6, 1},
                                          Gene{5, 1, 7, 2}, Gene{3, 0, 0, 6}, Gene{6, 1, 3, 7}, Gene{7, 0, 1, 4}},
                                         {{0, 2}, {3, 1}});
  // Input role 1, output role 5, internal role 9 (no such pattern: dropped).
  return FrozenColony(-1, 2, 1, 5, 9, ChannelList{{4, 1, 2, 1, 2}, {6, 0, 0, 2, 1}, {2, 2, 4, 3, 1}},
                      ChannelList{{5, 2, 11, 0, 0}, {1, 1, 12, 0, 0}, {7, 3, 13, 0, 0}, {10, 0, 14, 0, 0}},
                      fromEdges(Cells{{-1, m, {0, 0}}, {0, m, {2, -1}}, {2, m, {2}}}));
}

const PatternList kInputs{0, 3, 3};

States statesOf(const FrozenColony& c) {
  States out;
  for (const auto& [v, m] : c.colonyMembers().vertexAnnotationMap())
    for (const auto& [p, a] : vmActivationMap(m)) out[v].push_back(a);
  return out;
}

const States kAfterStep3 = {{-1, {10, 3, 1, 4, -2, 0, 0, 0}},
                            {0, {9, 0, 1, -2, -1, 0, 1, 0}},
                            {2, {10, 0, 0, -2, -1, 3, 1, 3}}};

TEST(ColonyGolden, FixedRun) {
  const FrozenColony c = goldenColony();
  EXPECT_EQ(cReadEmitters(c), (OutputList{14}));
  const ColonyRun r = cRunOnInputs(12, kInputs, c);
  const OutputList full{11, 13, 14};
  std::vector<OutputList> expected{{14}, {11, 14}};
  expected.resize(12, full);
  EXPECT_EQ(r.stepOutputs, expected);
  EXPECT_EQ(r.lastOutputs, full);
  EXPECT_EQ(statesOf(r.colony), (States{{-1, {32, 12, 2, 13, -6, 0, 0, 0}},
                                        {0, {22, 0, 2, -11, -1, 0, 1, 0}},
                                        {2, {28, 0, 0, -11, -2, 12, 1, 12}}}));
  // Three steps, then nine more from the returned colony, end alike.
  const ColonyRun three = cRunOnInputs(3, kInputs, c);
  EXPECT_EQ(statesOf(three.colony), kAfterStep3);
  EXPECT_EQ(statesOf(cRunOnInputs(9, kInputs, three.colony).colony), statesOf(r.colony));
}

TEST(ColonyGolden, RunUntilAndTraceStopAtStep3) {
  const FrozenColony c = goldenColony();
  const ColonyRunUntil r = cRunOnInputsUntil(13, 12, kInputs, c);
  EXPECT_EQ(r.stopStep, 3);
  EXPECT_EQ(r.stepOutputs, (std::vector<OutputList>{{14}, {11, 14}, {11, 13, 14}}));
  EXPECT_EQ(statesOf(r.colony), kAfterStep3);
  const RunUntilEnd e = cRunOnInputsUntilEnd(13, 12, kInputs, c);
  EXPECT_EQ(e.stopStep, 3);
  EXPECT_EQ(e.lastOutputs, (OutputList{11, 13, 14}));

  const TraceResult t = cTraceOnInputsUntil(13, 12, kInputs, c);
  EXPECT_EQ(t.stopStep, 3);
  ASSERT_EQ(t.snapshots.size(), 4u);
  EXPECT_EQ(statesOf(t.snapshots[0]), (States{{-1, {4, 1, 0, 3, 0, 0, 0, 0}},
                                              {0, {4, 0, 0, 1, 0, 0, 0, 0}},
                                              {2, {4, 0, 0, 1, 0, 1, 0, 0}}}));
  EXPECT_EQ(statesOf(t.snapshots[3]), kAfterStep3);
  // Rows for keys -1 .. 2 (key 1 holds no cell), patterns 0 .. 7.
  using Row = std::vector<ActivationRange>;
  const std::map<Vertex, Row> ranges = {
      {-1, {{0, 9}, {0, 3}, {0, 1}, {0, 5}, {-1, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {0, {{0, 9}, {0, 0}, {0, 1}, {-1, 1}, {-1, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {1, Row(8, ActivationRange{0, 0})},
      {2, {{0, 10}, {0, 0}, {0, 0}, {-1, 1}, {-1, 0}, {0, 3}, {0, 0}, {0, 2}}},
  };
  EXPECT_EQ(t.activationRanges.bounds(), (std::pair<int32_t, int32_t>{-1, 2}));
  for (const auto& [key, row] : ranges) {
    SCOPED_TRACE(key);
    EXPECT_EQ(t.activationRanges.at(key).bounds(), (std::pair<int32_t, int32_t>{0, 7}));
    EXPECT_EQ(t.activationRanges.at(key).elements, row);
  }
}

// A genome that lost every gene gives machines without patterns; its trace
// still runs (it must not stop the analysis of its population): every
// pattern read is 0, every addition is dropped, and the ranges have rows
// without patterns.
TEST(ColonyGolden, TraceOfMachinesWithoutGenes) {
  const VirtualMachine empty = vmConstruct({});
  const FrozenColony c(0, 1, 0, 1, 2, ChannelList{{0, 0, 1, 1, 1}}, ChannelList{{3, 1, 7, 0, 0}, {3, 0, 8, 0, 0}},
                       fromEdges(Cells{{0, empty, {1}}, {1, empty, {}}}));
  const TraceResult t = cTraceOnInputsUntil(-1, 4, {0, 5}, c);
  EXPECT_EQ(t.stopStep, std::nullopt);
  ASSERT_EQ(t.snapshots.size(), 5u);
  EXPECT_EQ(cReadEmitters(t.snapshots.back()), (OutputList{8}));
  EXPECT_EQ(t.activationRanges.bounds(), (std::pair<int32_t, int32_t>{0, 1}));
  for (const ActivationRangeRow& row : t.activationRanges.elements) {
    EXPECT_EQ(row.bounds(), (std::pair<int32_t, int32_t>{0, -1}));
    EXPECT_TRUE(row.elements.empty());
  }
  EXPECT_TRUE(mergeRangeArrays(t.activationRanges.elements).elements.empty());
  EXPECT_EQ(cTraceOnInputsUntil(8, 4, {}, c).stopStep, 0);
}

}  // namespace
}  // namespace kestrova
