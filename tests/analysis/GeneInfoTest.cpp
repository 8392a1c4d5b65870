/*
 * Checks the text, equality and order of gene records. Equality and order part in one place:
 * records whose mutations differ in kind but not in index are unequal yet equivalent. The order
 * looks at the bits first, and the maximum and minimum helpers follow it, with a fixed choice of
 * argument on ties.
 */
#include "analysis/GeneInfo.h"

#include <gtest/gtest.h>

#include <set>

#include "bits/BitTestUtil.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using testutil::bitStringOf;
using testutil::blockOver;
using testutil::cutEvery;
using M = Mutation;

// Bits 32..63 of a two-word block: the cut shows the whole word array.
GeneralBitString secondWordOf(uint32_t w0, uint32_t w1) {
  // The text prints the block's whole word array beside its bit range, so both words appear though
  // only the second holds bits of the gene.
  return GeneralBitString(blockOver(32, 64, {w0, w1}));
}

TEST(GeneInfo, TextForm) {
  const GeneInfo info{secondWordOf(5, 7), 7, -3, {M::ToggleBit(40), M::Delete(32, 32)}, {8, -1}};
  const std::string body =
      "GeneInfo {geneBits = BitString [BitBlock {beginBitIx = 32, endBitIx = 64, wordBlock = WordBlock "
      "(array (0,1) [(0,5),(1,7)])}], agentId = 7, startIndex = -3, relevantMutations = [ToggleBit "
      "{mutationIndex = 40},Delete {mutationIndex = 32, mutationCount = 32}], translatedToggles = [8,-1]}";
  EXPECT_EQ(show(info), body);
  // Parentheses appear at precedence 11, where the record stands as an argument, but not at 10;
  // list elements carry none either.
  EXPECT_EQ(showAt(10, info), body);
  EXPECT_EQ(showAt(11, info), "(" + body + ")");
  EXPECT_EQ(show(std::vector<GeneInfo>{info, info}), "[" + body + "," + body + "]");
}

TEST(GeneInfo, FounderTextHasEmptyLists) {
  const GeneInfo founder{GeneralBitString(blockOver(0, 4, {9})), 3, 0, {}, {}};
  EXPECT_EQ(show(founder),
            "GeneInfo {geneBits = BitString [BitBlock {beginBitIx = 0, endBitIx = 4, wordBlock = WordBlock "
            "(array (0,0) [(0,9)])}], agentId = 3, startIndex = 0, relevantMutations = [], translatedToggles = []}");
}

TEST(GeneHistoryStep, TextForm) {
  const GeneHistoryStep step{GeneralBitString(blockOver(1, 3, {6})), -2, 66, {M::Duplicate(66, 66)}, {}};
  const std::string body =
      "GeneHistoryStep {ghGeneBits = BitString [BitBlock {beginBitIx = 1, endBitIx = 3, wordBlock = WordBlock "
      "(array (0,0) [(0,6)])}], ghParentId = -2, ghParentGeneStartIndex = 66, ghRelevantMutations = [Duplicate "
      "{mutationIndex = 66, mutationCount = 66}], ghTranslatedToggles = []}";
  EXPECT_EQ(show(step), body);
  EXPECT_EQ(showAt(11, step), "(" + body + ")");
}

TEST(GeneInfo, EqualityIgnoresBlockDivision) {
  const std::string bits = "1011001110001011";
  const GeneInfo a{bitStringOf(bits), 1, 2, {M::ToggleBit(3)}, {3}};
  const GeneInfo b{cutEvery(bits, 5), 1, 2, {M::ToggleBit(3)}, {3}};
  EXPECT_EQ(a, b);
  EXPECT_TRUE((a <=> b) == 0);
}

// In the order a mutation counts by its index, while equality sees the kind as well. A container
// that keys on the order, such as std::set, therefore keeps just one of two unequal records.
TEST(GeneInfo, KindAtOneIndexIsUnequalButEquivalent) {
  const GeneInfo dup{bitStringOf("01"), 4, 66, {M::Duplicate(66, 66)}, {}};
  const GeneInfo del{bitStringOf("01"), 4, 66, {M::Delete(66, 66)}, {}};
  EXPECT_NE(dup, del);
  EXPECT_TRUE((dup <=> del) == 0);
  EXPECT_EQ(std::set<GeneInfo>({dup, del}).size(), 1u);
  // Ties: the maximum is the second argument, the minimum the first.
  EXPECT_EQ(maxGeneInfo(dup, del), del);
  EXPECT_EQ(maxGeneInfo(del, dup), dup);
  EXPECT_EQ(minGeneInfo(dup, del), dup);
  EXPECT_EQ(minGeneInfo(del, dup), del);
}

TEST(GeneInfo, OrderDecidesOnTheFirstDifferentField) {
  // Each row below changes a single field of this record, which proves that the field counts. A
  // list that goes on past an equal beginning is greater, even when the extra value is -5. Only
  // the last check sets fields against each other: 011 is a beginning of 0110 and comes first
  // despite larger values elsewhere.
  const GeneInfo base{bitStringOf("0110"), 5, 10, {M::ToggleBit(3)}, {1}};
  auto with = [&](auto change) {
    GeneInfo g = base;
    change(g);
    return g;
  };
  // Each row: a record that must order strictly after `base`.
  const std::vector<GeneInfo> greater = {
      with([](GeneInfo& g) { g.geneBits = bitStringOf("0111"); }),
      with([](GeneInfo& g) { g.geneBits = bitStringOf("01100"); }),  // a proper prefix comes first
      with([](GeneInfo& g) { g.agentId = 6; }),
      with([](GeneInfo& g) { g.startIndex = 11; }),
      with([](GeneInfo& g) { g.relevantMutations = {M::Delete(4, 1)}; }),
      with([](GeneInfo& g) { g.relevantMutations = {M::ToggleBit(3), M::ToggleBit(0)}; }),
      with([](GeneInfo& g) { g.translatedToggles = {2}; }),
      with([](GeneInfo& g) { g.translatedToggles = {1, -5}; }),
  };
  for (std::size_t i = 0; i < greater.size(); ++i) {
    EXPECT_LT(base, greater[i]) << i;
    EXPECT_GT(greater[i], base) << i;
    EXPECT_EQ(maxGeneInfo(base, greater[i]), greater[i]) << i;
    EXPECT_EQ(minGeneInfo(greater[i], base), base) << i;
  }
  // The bits decide before everything else: a shorter prefix wins whatever follows.
  const GeneInfo shortBits{bitStringOf("011"), 99, 99, {M::ToggleBit(99)}, {99}};
  EXPECT_LT(shortBits, base);
}

}  // namespace
}  // namespace kestrova
