/*
 * Checks the gene record apart from any genome: its size in bits, conversion from and to tuples
 * and flat integer lists, ordering, text forms and the limits on a GeneSpec.
 */
#include "genetics/Gene.h"

#include <gtest/gtest.h>

#include "support/Error.h"
#include "support/ShowAsMathematica.h"

namespace kestrova {
namespace {

TEST(Gene, SizeInBits) {
  // Three fields take the second number's width and one takes the first's: 3 * 6 + 4 = 22.
  EXPECT_EQ(sizeInBits(GeneSpec{4, 6}), 22);
  EXPECT_EQ(sizeInBits(GeneSpec{0, 1}), 3);
}

TEST(Gene, TuplesRoundTrip) {
  const Gene g{5, 3, 32, 63};
  EXPECT_EQ(toTuple(g), (GeneTuple{5, 3, 32, 63}));
  EXPECT_EQ(tuplesToGenes({toTuple(g)}), std::vector<Gene>{g});
  EXPECT_TRUE(tuplesToGenes({}).empty());
}

TEST(Gene, IntsToGenes) {
  EXPECT_EQ(intsToGenes({1, 2, 3, 4, 5, 6, 7, 8}),
            (std::vector<Gene>{Gene{1, 2, 3, 4}, Gene{5, 6, 7, 8}}));
  EXPECT_TRUE(intsToGenes({}).empty());
  try {
    // Four integers make one gene, so the ninth is left over and the whole list is refused rather
    // than cut short.
    intsToGenes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("intsToGenes: ", 0), 0u);
  }
}

TEST(Gene, Orders) {
  // The first differing field decides, whatever follows it, and fields compare as signed numbers,
  // so -1 sorts before 0.
  EXPECT_LT((Gene{1, 9, 9, 9}), (Gene{2, 0, 0, 0}));
  EXPECT_LT((Gene{5, 3, 32, 63}), (Gene{5, 4, 0, 0}));
  EXPECT_LT((Gene{-1, 9, 9, 9}), (Gene{0, 0, 0, 0}));
  EXPECT_LT((GeneSpec{4, 6}), (GeneSpec{5, 1}));
  EXPECT_GT((GeneSpec{4, 6}), (GeneSpec{4, 5}));
  EXPECT_EQ((GeneSpec{4, 6}), (GeneSpec{4, 6}));
}

TEST(Gene, ShortAndMathematicaTexts) {
  struct Case {
    Gene gene;
    const char* shortText;
    const char* mathematica;
  } cases[] = {
      {{5, 3, 32, 63}, "5 3 +32 -63", "Gene[5,3,32,63]"},
      {{12, 3, 5, 7}, "12 3 +5 -7", "Gene[12,3,5,7]"},
      {{1, 2, -3, -4}, "1 2 +-3 --4", "Gene[1,2,-3,-4]"},
      {{-1, 2, -3, -4}, "-1 2 +-3 --4", "Gene[-1,2,-3,-4]"},
      {{INT32_MIN, 0, 0, 0}, "-2147483648 0 +0 -0", "Gene[-2147483648,0,0,0]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortShowGene(c.gene), c.shortText);
    EXPECT_EQ(showAsMathematica(c.gene), c.mathematica);
  }
}

TEST(Gene, UnusableSpecificationsFail) {
  // The second width must lie in 1 to 32 and the first must not be negative; it may be 0, as the
  // accepted cases below show.
  for (GeneSpec s : {GeneSpec{0, 0}, GeneSpec{4, 33}, GeneSpec{-1, 6}}) {
    EXPECT_THROW(checkGeneSpec(s, "interpretGenome"), Error);
  }
  EXPECT_NO_THROW(checkGeneSpec(GeneSpec{0, 1}, "x"));
  EXPECT_NO_THROW(checkGeneSpec(GeneSpec{32, 32}, "x"));
}

}  // namespace
}  // namespace kestrova
