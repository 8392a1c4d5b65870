/*
 * Checks how genes become connections between patterns, and how the connections that bear on
 * chosen patterns are gathered. splitGene turns one gene into two entries keyed by target, and
 * essentialConnections works backwards from the wanted patterns to their sources, then to the
 * sources of those.
 */
#include "analysis/EssentialConnections.h"

#include <gtest/gtest.h>

#include "support/Show.h"

namespace kestrova {
namespace {

const Gene A{3, 1, 5, 0}, B{7, 2, 0, 3}, C{9, 1, 1, 2}, D{3, 4, 8, 7};

GeneConnection act(int32_t s, int32_t t) { return {s, t, true}; }
GeneConnection inh(int32_t s, int32_t t) { return {s, t, false}; }

TEST(SplitGene, ActivatingEntryThenInhibiting) {
  EXPECT_EQ(splitGene(Gene{12, 3, 5, 7}),
            (std::vector<SplitEntry>{{5, {act(12, 3)}}, {7, {inh(12, 3)}}}));
  EXPECT_EQ(splitGene(Gene{2, 3, 6, 6}), (std::vector<SplitEntry>{{6, {act(2, 3)}}, {6, {inh(2, 3)}}}));
}

TEST(EssentialConnections, Table) {
  // In the first row 5 is switched by A from 3, 3 by B from 7, and 7 by D from 3, which is already
  // known, so the walk ends; C acts on nothing reached. Lists run against gene order, the last
  // gene's entry first. A reached source keeps an empty entry, while a start pattern that no gene
  // acts on gets none.
  struct Case {
    const char* what;
    std::vector<int32_t> patterns;
    std::vector<Gene> genes;
    ConnectionMap expected;
  } cases[] = {
      {"a chain back from 5", {5}, {A, B, C, D}, {{3, {inh(7, 2)}}, {5, {act(3, 1)}}, {7, {inh(3, 4)}}}},
      {"the later gene first; sources without genes", {5}, {Gene{4, 1, 5, 6}, Gene{8, 2, 5, 9}},
       {{4, {}}, {5, {act(8, 2), act(4, 1)}}, {8, {}}}},
      {"inhibiting before activating from one gene", {6}, {Gene{2, 3, 6, 6}}, {{2, {}}, {6, {inh(2, 3), act(2, 3)}}}},
      {"a gene switched by its own target", {5}, {Gene{5, 1, 5, 0}}, {{5, {act(5, 1)}}}},
      {"a pattern no gene acts on is left out", {5, 11}, {A}, {{3, {}}, {5, {act(3, 1)}}}},
      {"...unless reached as a source", {5, 11}, {Gene{11, 2, 5, 0}}, {{5, {act(11, 2)}}, {11, {}}}},
      {"equal genes give equal connections", {5}, {A, A}, {{3, {}}, {5, {act(3, 1), act(3, 1)}}}},
      {"the order of the patterns plays no part", {7, 5, 5}, {A, B, C, D},
       {{3, {inh(7, 2)}}, {5, {act(3, 1)}}, {7, {inh(3, 4)}}}},
      {"a cycle ends by itself", {1}, {Gene{2, 0, 1, 9}, Gene{1, 0, 2, 9}}, {{1, {act(2, 0)}}, {2, {act(1, 0)}}}},
      {"no genes", {5}, {}, {}},
      {"no patterns", {}, {A, B}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(essentialConnections(c.patterns, c.genes), c.expected) << c.what;
}

TEST(GeneConnection, TextForm) {
  EXPECT_EQ(show(ConnectionMap{{3, {inh(7, 2)}}, {5, {act(-3, 1)}}}), "fromList [(3,[(7,2,False)]),(5,[(-3,1,True)])]");
}

}  // namespace
}  // namespace kestrova
