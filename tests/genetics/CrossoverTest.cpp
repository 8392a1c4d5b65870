/*
 * Checks single-point crossover on parents that disagree wherever they overlap, so the child's
 * bits show which parent supplied them. Scripted generators fix the draws in advance and count
 * them, which pins down both the crossover point and how much randomness is used. The table cases
 * go through sampleCrossover and again through drawCrossoverPoint and crossedLength, which must
 * reach the same point and length from the lengths alone. The last test runs the mutator's
 * sampling and compares its genome with applyMutations on the expected list.
 */
#include "genetics/Crossover.h"

#include <gtest/gtest.h>

#include "bits/BitTestUtil.h"
#include "genetics/ApplyMutations.h"
#include "support/Error.h"

namespace kestrova {
namespace {

using namespace testutil;
using C = CrossoverSpec;

// A genome of `n` bits whose bits differ from those of `other(n)` at every
// position, so the child's origin is visible bit by bit.
std::string parentA(int n) {
  std::string s;
  // i * 7 % 5 runs through 0, 2, 4, 1, 3, which gives 10010 repeated. The bit depends on the
  // position alone, so parents of different lengths still differ at each shared position once one
  // is flipped.
  for (int i = 0; i < n; ++i) s += (i * 7 % 5) < 2 ? '1' : '0';
  return s;
}
std::string flipped(std::string s) {
  for (char& c : s) c = c == '1' ? '0' : '1';
  return s;
}

struct Case {
  C kind;
  int32_t b, length1, length2;
  double u;
  int32_t point;
};

// Here n counts the whole b-bit blocks of the first parent, or of the shorter parent for
// SinglePointLengthNeutral. The points follow b * (1 + floor(u * (n - 1))): 200 bits with b = 66
// give n = 3, so u = 0.49 yields 66 and u = 0.5 yields 132. For n = 0 the product is negative or
// zero, hence 0 for u = 0.3 but 66 for u = 0.
TEST(Crossover, SinglePointTable) {
  const Case cases[] = {
      {C::SinglePointKeepTail, 66, 2112, 2112, 0.0, 66},
      {C::SinglePointKeepTail, 66, 2112, 2112, 0.5, 1056},
      {C::SinglePointKeepTail, 66, 2112, 2112, 0.99, 2046},
      {C::SinglePointKeepTail, 66, 2112, 660, 0.5, 1056},   // past the second's end
      {C::SinglePointKeepTail, 66, 660, 2112, 0.5, 330},
      {C::SinglePointLengthNeutral, 66, 2112, 660, 0.5, 330},
      {C::SinglePointLengthNeutral, 66, 660, 2112, 0.5, 330},
      {C::SinglePointKeepTail, 66, 200, 200, 0.49, 66},     // n = 3
      {C::SinglePointKeepTail, 66, 200, 200, 0.5, 132},
      {C::SinglePointKeepTail, 66, 131, 300, 0.0, 66},      // n = 1: always b
      {C::SinglePointKeepTail, 66, 131, 300, 0.9, 66},
      {C::SinglePointKeepTail, 66, 65, 300, 0.3, 0},        // n = 0: all second parent
      {C::SinglePointKeepTail, 66, 0, 300, 0.999, 0},
      {C::SinglePointKeepTail, 66, 65, 300, 0.0, 66},       // n = 0, u = 0: point b
      {C::SinglePointLengthNeutral, 66, 300, 40, 0.7, 0},
      {C::SinglePointKeepTail, 7, 30, 30, 0.5, 14},         // points inside blocks
  };
  for (const Case& c : cases) {
    const std::string a = parentA(c.length1), b = flipped(parentA(c.length2));
    Generator gen = newScriptedGenerator({c.u});
    // Pieces of 10 and 13 bits put most points inside a block: 66 lies in the first parent's piece
    // 60 to 69 and the second's 65 to 77.
    const AnnotatedGenomeC child = sampleCrossover(gen, c.kind, c.b, cutEvery(a, 10), cutEvery(b, 13));
    EXPECT_EQ(gen.drawCount(), 1u);
    EXPECT_EQ(child.crossoverPoint, c.point) << c.length1 << " " << c.u;
    const size_t p = static_cast<size_t>(c.point);
    // Both ends are clipped. Point 1056 against a second parent of 660 bits leaves just the first
    // 1056 bits, and point 66 with a first parent of 65 bits gives 65 + 234 = 299 bits.
    const std::string want = a.substr(0, std::min(p, a.size())) + (p < b.size() ? b.substr(p) : "");
    EXPECT_EQ(text01(child.genome), want) << c.length1 << " " << c.u;
    // The halves: the same point from the lengths alone, the child's length
    // without building it.
    Generator again = newScriptedGenerator({c.u});
    EXPECT_EQ(drawCrossoverPoint(again, c.kind, c.b, c.length1, c.length2), c.point);
    EXPECT_EQ(crossedLength(c.kind, c.point, c.length1, c.length2), static_cast<int32_t>(want.size()));
  }
}

TEST(Crossover, NoCrossoverDrawsNothingAndKeepsTheFirstGenome) {
  const GeneralBitString a = cutEvery(parentA(100), 30), b = bitStringOf("1");
  // Without a crossover the granularity is irrelevant, so 0 and -4 must pass here although the
  // single-point kinds reject such values.
  for (int32_t granularity : {66, 0, -4}) {
    Generator gen = newScriptedGenerator({});
    const AnnotatedGenomeC child = sampleCrossover(gen, C::NoCrossover, granularity, a, b);
    EXPECT_EQ(gen.drawCount(), 0u);
    EXPECT_EQ(child.crossoverPoint, 0);
    ASSERT_EQ(child.genome.blocks().size(), a.blocks().size());
    EXPECT_EQ(child.genome.blocks()[0].wordBlock, a.blocks()[0].wordBlock);
    EXPECT_EQ(crossedLength(C::NoCrossover, 0, 100, 1), 100);
  }
}

TEST(Crossover, ChildSharesTheParentsWords) {
  const GeneralBitString a = bitStringOf(parentA(2112)), b = bitStringOf(flipped(parentA(2112)));
  Generator gen = newScriptedGenerator({0.5});
  const AnnotatedGenomeC child = sampleCrossover(gen, C::SinglePointKeepTail, 66, a, b);
  // One block from each parent: the child is joined from the parents' word blocks instead of being
  // packed into new words.
  ASSERT_EQ(child.genome.blocks().size(), 2u);
  EXPECT_EQ(child.genome.blocks()[0].wordBlock, a.blocks()[0].wordBlock);
  EXPECT_EQ(child.genome.blocks()[1].wordBlock, b.blocks()[0].wordBlock);
}

TEST(Crossover, BadGranularityFails) {
  Generator gen = newScriptedGenerator({0.5});
  EXPECT_THROW(sampleCrossover(gen, C::SinglePointKeepTail, 0, bitStringOf("1"), bitStringOf("1")), Error);
  EXPECT_THROW(sampleCrossover(gen, C::SinglePointLengthNeutral, -66, bitStringOf("1"), bitStringOf("1")),
               Error);
  // The granularity is rejected before the generator is touched, so the scripted value is still
  // unused after both failures.
  EXPECT_EQ(gen.drawCount(), 0u);
}

TEST(Mutator, SamplesThenApplies) {
  const GeneralBitString genome = cutEvery(parentA(2112), 100);
  const MutationSpec spec{66, 0.005, 0.001, 0.001};
  Generator gen = newScriptedGenerator({0.5, 0.01, 0.001, 0.97, 0.5, 0.9});
  const AnnotatedGenomeM out =
      pullSample<AnnotatedGenomeM>(gen, std::make_pair(spec, genome));
  EXPECT_EQ(gen.drawCount(), 6u);
  const std::vector<Mutation> expected = {Mutation::ToggleBit(139), Mutation::ToggleBit(1060),
                                          Mutation::Duplicate(1980, 66)};
  EXPECT_EQ(out.mutations, expected);
  EXPECT_EQ(out.genome, applyMutations(expected, genome));
  // The duplicated range 1980 to 2045 lies wholly inside the genome, so all 66 bits are added;
  // toggles leave the length alone.
  EXPECT_EQ(bsNumBits(out.genome), 2112 + 66);
  EXPECT_EQ(out.genome.blocks().size(), 1u);
}

}  // namespace
}  // namespace kestrova
