// Runs look their cells up once and then step over flat arrays; these tests
// hold them to the plain single step (`ucStep`) repeated, on random colonies
// with loops, repeated successors, successors and input/output vertices
// without cells, several channels and patterns outside the machines.
#include "machine/Colony.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kestrova {
namespace {

struct Outcome {
  std::vector<OutputList> steps;
  OutputList last;
  std::optional<int32_t> stopStep;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> activations;
  std::string error;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::vector<std::vector<std::pair<int32_t, int32_t>>> activationsOf(const WorkingColony& c) {
  std::vector<std::vector<std::pair<int32_t, int32_t>>> out;
  for (const auto& [v, m] : c.colonyMembers().vertexAnnotationMap()) out.push_back(uvmGetActivations(m));
  return out;
}

class RandomColonies {
 public:
  explicit RandomColonies(uint32_t seed) : gen_(seed) {}

  int32_t upTo(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen_); }

  VirtualMachine machine() {
    std::vector<Gene> genes;
    const int32_t n = upTo(1, 8);
    for (int32_t k = 0; k < n; ++k) genes.push_back(Gene{upTo(0, 7), upTo(0, 3), upTo(0, 7), upTo(0, 7)});
    ActivationMap activations;
    for (int32_t p = 0; p < 8; ++p) activations[p] = upTo(0, 3);
    return vmReconstruct(genes, activations);
  }

  Channel channel() { return Channel{upTo(-1, 9), upTo(0, 3), upTo(0, 9), upTo(-1, 2), upTo(-1, 3)}; }

  FrozenColony colony() {
    AnnotatedGraph<VirtualMachine>::AnnotationMap cells;
    AdjacencyMap adjacencies;
    const int32_t nCells = upTo(1, 4);
    for (int32_t k = 0; k < nCells; ++k) cells.insert_or_assign(upTo(-1, 3), machine());
    // Successors may name vertices without a cell (only the text reader
    // builds such graphs), and sources may have no cell either.
    for (int32_t u = -1; u <= 4; ++u) {
      if (upTo(0, 2) == 0) continue;
      SuccessorList succ;
      const int32_t n = upTo(0, 3);
      for (int32_t k = 0; k < n; ++k) succ.push_back(upTo(-1, 4));
      adjacencies[u] = succ;
    }
    ChannelList synapses, emitters;
    for (int32_t k = upTo(0, 3); k > 0; --k) synapses.push_back(channel());
    for (int32_t k = upTo(0, 3); k > 0; --k) emitters.push_back(channel());
    return FrozenColony(upTo(-1, 4), upTo(-1, 4), upTo(0, 9), upTo(0, 9), upTo(0, 9), std::move(synapses),
                        std::move(emitters), AnnotatedGraph<VirtualMachine>(std::move(cells), std::move(adjacencies)));
  }

  PatternList inputs() {
    PatternList out;
    for (int32_t k = upTo(0, 2); k > 0; --k) out.push_back(upTo(-1, 9));
    return out;
  }

 private:
  std::mt19937 gen_;
};

bool contains(const OutputList& xs, int32_t x) { return std::find(xs.begin(), xs.end(), x) != xs.end(); }

// The run until the stop symbol, one ucStep at a time.
Outcome referenceUntil(int32_t stop, int32_t limit, const PatternList& inputs, const FrozenColony& frozen) {
  WorkingColony c = thawCopy(frozen);
  Outcome o;
  try {
    o.last = ucReadEmitters(c);
    if (contains(o.last, stop)) {
      o.stopStep = 0;
    } else {
      for (int32_t k = 1; k <= limit; ++k) {
        o.steps.push_back(ucStep(inputs, c));
        o.last = o.steps.back();
        if (contains(o.last, stop)) {
          o.stopStep = k;
          break;
        }
      }
    }
  } catch (const Error& e) {
    o.error = e.what();
  }
  o.activations = activationsOf(c);
  return o;
}

TEST(ColonyRunEquivalence, RunsEqualRepeatedSingleSteps) {
  RandomColonies random(20261216);
  int errors = 0, stops = 0;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    const FrozenColony frozen = random.colony();
    const PatternList inputs = random.inputs();
    const int32_t limit = random.upTo(-1, 12);
    const int32_t stop = random.upTo(-1, 9);
    const Outcome want = referenceUntil(stop, limit, inputs, frozen);
    errors += want.error.empty() ? 0 : 1;
    stops += want.stopStep ? 1 : 0;

    WorkingColony full = thawCopy(frozen);
    Outcome got;
    try {
      RunUntilOutputs r = ucRunOnInputsUntil(stop, limit, inputs, full);
      got.steps = r.stepOutputs;
      got.last = r.lastOutputs;
      got.stopStep = r.stopStep;
    } catch (const Error& e) {
      got.error = e.what();
    }
    got.activations = activationsOf(full);
    if (!want.error.empty()) {
      // After a failure only the message is compared: the run keeps no record.
      EXPECT_EQ(got.error, want.error);
    } else {
      EXPECT_EQ(got, want);
    }

    WorkingColony end = thawCopy(frozen);
    try {
      RunUntilEnd r = ucRunOnInputsUntilEnd(stop, limit, inputs, end);
      EXPECT_TRUE(want.error.empty()) << want.error;
      EXPECT_EQ(r.lastOutputs, want.last);
      EXPECT_EQ(r.stopStep, want.stopStep);
      EXPECT_EQ(activationsOf(end), want.activations);
      const RunUntilEnd c = cRunOnInputsUntilEnd(stop, limit, inputs, frozen);
      EXPECT_EQ(c.lastOutputs, want.last);
      EXPECT_EQ(c.stopStep, want.stopStep);
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), want.error);
    }

    // Fixed step counts, against the same single steps.
    WorkingColony fixedRef = thawCopy(frozen), fixed = thawCopy(frozen);
    std::vector<OutputList> refSteps;
    std::string refError, error;
    try {
      (void)ucReadEmitters(fixedRef);  // a run reads the emitters before its first step
      for (int32_t k = 0; k < limit; ++k) refSteps.push_back(ucStep(inputs, fixedRef));
    } catch (const Error& e) {
      refError = e.what();
    }
    try {
      RunOutputs r = ucRunOnInputs(limit, inputs, fixed);
      EXPECT_EQ(r.stepOutputs, refSteps);
      EXPECT_EQ(r.lastOutputs, refSteps.empty() ? ucReadEmitters(fixedRef) : refSteps.back());
      EXPECT_EQ(activationsOf(fixed), activationsOf(fixedRef));
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, refError);
  }
  // The random colonies reach both the failures and the stops.
  EXPECT_GT(errors, 50);
  EXPECT_GT(stops, 30);
}

}  // namespace
}  // namespace kestrova
