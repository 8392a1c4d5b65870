#include "analysis/MutationPositions.h"

#include <gtest/gtest.h>

#include <climits>

#include "TestSupport.h"
#include "bits/BitTestUtil.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using testutil::bitStringOf;
using testutil::text01;
using testsupport::errorOf;
using M = Mutation;

TEST(IndexToPremutationIndex, Table) {
  const std::vector<M> delDup = {M::Delete(0, 66), M::Duplicate(132, 66)};
  struct Case {
    std::vector<M> mutations;
    int32_t index, expected;
  } cases[] = {
      {{}, 70, 70},
      {{M::ToggleBit(3), M::ToggleBit(90)}, 70, 70},
      // The inserted copy of the block at 132 and the block behind it both map to it.
      {delDup, 0, 66},
      {delDup, 66, 132},
      {delDup, 132, 132},
      {delDup, 198, 198},
      // A duplication at exactly the index is not counted, a deletion is.
      {{M::Duplicate(10, 4)}, 10, 10},
      {{M::Duplicate(10, 4)}, 11, 7},
      {{M::Delete(10, 4)}, 10, 14},
      {{M::Delete(10, 4)}, 9, 9},
      // The first duplication or deletion beyond the index ends the walk.
      {{M::Duplicate(50, 8), M::Delete(0, 100)}, 20, 20},
      {{M::Delete(50, 8), M::Duplicate(0, 100)}, 20, 20},
      // The shift moves later places: after Duplicate 0 8, Delete 10 4 sits at child 18.
      {{M::Duplicate(0, 8), M::Delete(10, 4)}, 17, 9},
      {{M::Duplicate(0, 8), M::Delete(10, 4)}, 18, 14},
      // Sums past the range wrap instead of overflowing.
      {{M::Duplicate(0, INT32_MAX), M::Duplicate(1, 5)}, INT32_MAX, -5},
      {{M::Delete(-2, INT32_MAX), M::Delete(-1, INT32_MAX)}, 0, -2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(indexToPremutationIndex(c.mutations, c.index), c.expected) << show(c.mutations) << " " << c.index;
}

TEST(MutationAffected, Table) {
  struct Case {
    M mutation;
    bool expected;
  } cases[] = {
      {M::ToggleBit(66), true},        {M::ToggleBit(131), true},      {M::ToggleBit(132), false},
      {M::ToggleBit(65), false},       {M::Duplicate(66, 1000), true}, {M::Duplicate(67, 66), false},
      {M::Delete(66, 1), true},        {M::Delete(65, 66), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mutationAffected(66, 66, c.mutation), c.expected) << show(c.mutation);
  // start + length wraps: nothing lies in [INT32_MAX, INT32_MIN + 1).
  EXPECT_FALSE(mutationAffected(INT32_MAX, 2, M::ToggleBit(INT32_MAX)));
}

TEST(GenePosition, FloorDivision) {
  auto at = [](int32_t start) { return genePosition(66, GeneInfo{{}, 9, start, {}, {}}); };
  EXPECT_EQ(at(132), std::make_pair(9, 2));
  EXPECT_EQ(at(131), std::make_pair(9, 1));
  EXPECT_EQ(at(-1), std::make_pair(9, -1));
  EXPECT_EQ(at(-66), std::make_pair(9, -1));
  EXPECT_EQ(at(-67), std::make_pair(9, -2));
  EXPECT_EQ(genePosition(1, GeneInfo{{}, 1, INT32_MIN, {}, {}}), std::make_pair(1, INT32_MIN));
  for (int32_t bad : {0, -66})
    EXPECT_NE(errorOf([&] { genePosition(bad, GeneInfo{}); }).find("genePosition"), std::string::npos);
}

TEST(IsConserved, Columns) {
  using Rows = std::vector<std::vector<int>>;
  EXPECT_EQ(isConserved(Rows{{1, 2, 3}}), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(isConserved(Rows{{1, 2, 3}, {1, 5, 3, 8}, {1, 2, 3}}), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(isConserved(Rows{{}, {4}}), std::vector<bool>{});
  EXPECT_NE(errorOf([] { isConserved(Rows{}); }).find("isConserved"), std::string::npos);
  EXPECT_NE(errorOf([] { isConserved(Rows{{1, 2}, {1}}); }).find("isConserved"), std::string::npos);
}

TEST(EachPossibleMutation, TogglesThenDuplicationsThenDeletions) {
  const GeneralBitString genome = bitStringOf("10011");
  std::vector<std::string> texts;
  for (const auto& g : eachPossibleMutation(2, genome)) texts.push_back(text01(g));
  EXPECT_EQ(texts, (std::vector<std::string>{"00011", "11011", "10111", "10001", "10010",  // toggles
                                             "1010011", "1001011",                       // duplications
                                             "011", "101"}));                            // deletions
  EXPECT_EQ(text01(genome), "10011");  // unchanged
  // Shorter than one block: toggles only. Empty: nothing.
  EXPECT_EQ(eachPossibleMutation(8, genome).size(), 5u);
  EXPECT_TRUE(eachPossibleMutation(3, bsEmpty()).empty());
  EXPECT_NE(errorOf([&] { eachPossibleMutation(0, genome); }).find("eachPossibleMutation"), std::string::npos);
}

}  // namespace
}  // namespace kestrova
