/*
 * Checks the specifications that describe genomes, mutation and crossover: the bits one gene
 * occupies, whether a genome holds whole genes, and how specifications are ordered. The ordering
 * tests matter most for largerSpec and smallerSpec, which choose between two specifications by
 * comparing them. They cover ties and NaN rates, where the choice depends on how the comparison is
 * written.
 */
#include <gtest/gtest.h>

#include <limits>

#include "genetics/Genome.h"
#include "support/Error.h"

namespace kestrova {
namespace {

const GenomeSpec standard{MajorityCode{1}, GeneSpec{4, 6}};

TEST(GenomeSpec, GeneBlockSize) {
  // A block is the gene's data bits times the 2k + 1 copies of each: 22 * 3 = 66, 22 * 5 = 110 and
  // 3 * 1 = 3.
  EXPECT_EQ(geneBlockSize(standard), 66);
  EXPECT_EQ(geneBlockSize(GenomeSpec{MajorityCode{2}, GeneSpec{4, 6}}), 110);
  EXPECT_EQ(geneBlockSize(GenomeSpec{MajorityCode{0}, GeneSpec{0, 1}}), 3);
}

TEST(GenomeSpec, CheckGenomeSize) {
  struct Case {
    int32_t bits;
    bool whole;
  } cases[] = {{0, true},   {66, true},  {132, true}, {2112, true},
               {65, false}, {67, false}, {69, false}};
  // 69 bits fill 23 groups of three but are still no whole number of 66-bit genes, so divisibility
  // by the copy count is not enough.
  for (const auto& c : cases) EXPECT_EQ(checkGenomeSizeBits(standard, c.bits), c.whole) << c.bits;
  try {
    // A gene without bits makes the block size 0, which must raise an error even for an empty
    // genome.
    checkGenomeSizeBits(GenomeSpec{MajorityCode{1}, GeneSpec{0, 0}}, 0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "checkGenomeSize: divide by zero");
  }
}

TEST(GenomeSpec, Order) {
  const GenomeSpec b{MajorityCode{1}, GeneSpec{5, 1}}, c{MajorityCode{2}, GeneSpec{0, 1}};
  // The majority code is compared before the gene specification, so c is the largest although its
  // gene widths are the smallest.
  EXPECT_LT(standard, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(standard, (GenomeSpec{MajorityCode{1}, GeneSpec{4, 6}}));
}

TEST(MutationSpec, OrderAndEquality) {
  const MutationSpec s{66, 0.005, 0.001, 0.001};
  EXPECT_LT(s, (MutationSpec{66, 0.005, 0.001, 0.002}));
  // 66 against 65 settles the order before the rates are looked at.
  EXPECT_GT(s, (MutationSpec{65, 0.5, 0.5, 0.5}));
  EXPECT_EQ(s, (MutationSpec{66, 0.005, 0.001, 0.001}));
  EXPECT_EQ((MutationSpec{1, 0.0, 0.0, 0.0}), (MutationSpec{1, -0.0, 0.0, -0.0}));
}

TEST(MutationSpec, NaNRates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MutationSpec a{66, nan, 0.001, 0.001}, b{66, 0.005, 0.001, 0.001};
  EXPECT_FALSE(a == a);
  // Both directions report greater, so specifications with NaN rates have no consistent order to
  // sort by.
  EXPECT_EQ(compareMutationSpec(a, b), std::weak_ordering::greater);
  EXPECT_EQ(compareMutationSpec(b, a), std::weak_ordering::greater);
  // An earlier NaN pair decides as "greater" for the four comparisons too.
  EXPECT_TRUE(a > b);
  EXPECT_TRUE(b > a);
  // A NaN in pDelete: every comparison is false, the three-way one greater.
  const MutationSpec c{66, 0.005, 0.001, nan};
  EXPECT_FALSE(c < b);
  EXPECT_FALSE(c <= b);
  EXPECT_FALSE(c > b);
  EXPECT_FALSE(c >= b);
  EXPECT_EQ(compareMutationSpec(c, b), std::weak_ordering::greater);
  // larger/smaller follow "first <= second", which a NaN makes false.
  EXPECT_EQ(&largerSpec(c, b), &c);
  EXPECT_EQ(&smallerSpec(c, b), &b);
}

TEST(CrossoverSpec, OrderAndLarger) {
  using C = CrossoverSpec;
  EXPECT_LT(C::NoCrossover, C::SinglePointKeepTail);
  EXPECT_LT(C::SinglePointKeepTail, C::SinglePointLengthNeutral);
  EXPECT_EQ(largerSpec(C::NoCrossover, C::SinglePointKeepTail), C::SinglePointKeepTail);
  EXPECT_EQ(largerSpec(C::SinglePointKeepTail, C::NoCrossover), C::SinglePointKeepTail);
  EXPECT_EQ(smallerSpec(C::SinglePointKeepTail, C::NoCrossover), C::NoCrossover);
}

TEST(Specs, LargerReturnsSecondOnTie) {
  // Equal under <= but told apart by the object's address.
  const GenomeSpec x = standard, y = standard;
  // The specifications come back by reference, so addresses can tell equal ones apart. On a tie
  // larger gives the second and smaller the first, so using both still yields each object once.
  EXPECT_EQ(&largerSpec(x, y), &y);
  EXPECT_EQ(&smallerSpec(x, y), &x);
}

}  // namespace
}  // namespace kestrova
