/*
 * Checks how the genes that lead to a set of start patterns are collected. Each pass takes genes
 * that activate or inhibit a pattern already in the map and files them under their own switch
 * pattern, which the next pass can then match.
 */
#include "analysis/NetworkClosure.h"

#include <gtest/gtest.h>

#include "support/Show.h"

namespace kestrova {
namespace {

// (switchPattern, switchThreshold, patternToActivate, patternToInhibit)
const Gene A{3, 1, 5, 0}, B{7, 2, 0, 3}, C{9, 1, 1, 2}, D{3, 4, 8, 7}, E{3, 0, 5, 1};

// In the first case A acts on 5 and enters under 3, B inhibits 3 and enters under 7, and D
// inhibits 7 and goes in front of A. C acts on 1 and 2, which never enter.
TEST(NetworkClosure, Table) {
  struct Case {
    const char* what;
    std::vector<Gene> genes;
    std::vector<int32_t> starts;
    std::vector<Gene> expected;
  } cases[] = {
      {"later passes first within a group", {A, B, C, D}, {5}, {D, A, B}},
      {"one pass: later input genes first", {A, E, B}, {5}, {E, A, B}},
      {"no genes", {}, {5}, {}},
      {"no start patterns", {A, B}, {}, {}},
      {"a repeated start pattern changes nothing", {A, B, C, D}, {5, 5}, {D, A, B}},
      {"switching on a start pattern is not influencing it", {Gene{5, 1, 20, 21}}, {5}, {}},
      {"acting on its own switch pattern needs that pattern in first", {Gene{6, 1, 6, 6}}, {5}, {}},
      {"acting on its own switch pattern once it is in", {Gene{5, 1, 5, 0}}, {5}, {Gene{5, 1, 5, 0}}},
      {"equal genes both taken", {A, A}, {5}, {A, A}},
      {"negative patterns first", {A, Gene{-4, 0, 5, 9}}, {5}, {Gene{-4, 0, 5, 9}, A}},
  };
  for (const auto& c : cases) EXPECT_EQ(networkClosure(c.genes, c.starts), c.expected) << c.what;
}

TEST(NetworkClosureLoop, MergesPassesIntoTheGivenMap) {
  // Pass 1 takes A and E (into 5), pass 2 takes F (inhibits 3): F goes in
  // front of what the map already held under 7.
  const Gene F{7, 0, 40, 3};
  const ClosureMap start{{5, {}}, {7, {Gene{7, 9, 9, 9}}}};
  const ClosureMap expected{{3, {E, A}}, {5, {}}, {7, {F, Gene{7, 9, 9, 9}}}};
  EXPECT_EQ(networkClosureLoop({A, C, E, F}, start), expected);
  EXPECT_EQ(networkClosureLoop({}, start), start);
}

// Map keys are not printed, and an empty group leaves no separator behind.
TEST(Qshow, JoinsShortTexts) {
  EXPECT_EQ(qshow({{3, {A}}, {7, {B}}}), "3 1 +5 -0, 7 2 +0 -3");
  EXPECT_EQ(qshow({{1, {}}, {3, {A, E}}, {4, {}}}), "3 1 +5 -0, 3 0 +5 -1");
  EXPECT_EQ(qshow({{3, {A}}}), "3 1 +5 -0");
  EXPECT_EQ(qshow({}), "");
  EXPECT_EQ(qshow({{3, {}}, {4, {}}}), "");
}

}  // namespace
}  // namespace kestrova
