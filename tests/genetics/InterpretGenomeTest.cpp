/*
 * Follows a genome from raw bits to genes: majority decoding reduces each group of copies to one
 * data bit, and the gene reader then takes fields off the front of the result. One worked gene is
 * reused throughout, first read directly from data bits, then tripled, damaged and followed by a
 * second gene. The remaining tests cover genomes that end inside a chunk or a gene, and
 * specifications that cannot be read.
 */
#include <gtest/gtest.h>

#include "bits/BitTestUtil.h"
#include "genetics/Genome.h"
#include "support/Error.h"

namespace kestrova {
namespace {

using namespace testutil;

const GenomeSpec standard{MajorityCode{1}, GeneSpec{4, 6}};
// The worked gene (5, 3, 32, 63) in reading order.
const std::string geneData = "101000" "1100" "000001" "111111";

// Writes the k = 1 encoding by hand, so these tests do not rely on encode.
std::string triple(const std::string& data) {
  std::string out;
  for (char c : data) out += std::string(3, c);
  return out;
}

// Inverts copy (i mod 3) of every group of three.
std::string flipOnePerTriple(std::string genome) {
  // The flipped copy moves along: bits 0, 4, 8, then 9, 13, 17. Two of three copies stay right, so
  // no vote changes. The length must be a multiple of three, or the index could pass the end.
  for (size_t g = 0; g * 3 < genome.size(); ++g) {
    char& c = genome[g * 3 + g % 3];
    c = c == '1' ? '0' : '1';
  }
  return genome;
}

TEST(Gene, ReadsTheWorkedGene) {
  BitStringReader reader(bitStringOf(geneData + "01"));
  // Fields are read lowest bit first: 101000 is 1 + 4 = 5, 1100 is 3 and 000001 is 32. The gene
  // takes 22 of the 24 bits and leaves the rest unread.
  EXPECT_EQ(readFromBits(GeneSpec{4, 6}, reader), (Gene{5, 3, 32, 63}));
  EXPECT_EQ(text01(reader.remaining()), "01");
  EXPECT_EQ(sizeInBits(GeneSpec{4, 6}, Gene{}), 22);
  const GeneralBitString data = bitStringOf(geneData + "01");
  BlockView view = BlockView::of(data);
  EXPECT_EQ(readGene(GeneSpec{4, 6}, view), (Gene{5, 3, 32, 63}));
  EXPECT_EQ(text01(view.toBitString()), "01");
}

TEST(Gene, ZeroThresholdBitsAndWideFields) {
  BitStringReader reader(bitStringOf("101" "010" "111"));
  // A field of width 0 consumes nothing and reads as 0, so 010 goes to the third field.
  EXPECT_EQ(readFromBits(GeneSpec{0, 3}, reader), (Gene{5, 0, 2, 7}));
  BitStringReader ones(bitStringOf(std::string(96, '1')));
  // A full 32-bit field of ones wraps to -1, since gene fields are signed.
  EXPECT_EQ(readFromBits(GeneSpec{0, 32}, ones), (Gene{-1, 0, -1, -1}));
}

TEST(InterpretGenome, WorkedGeneSurvivesOneFlipPerTriple) {
  const std::string genome = triple(geneData);
  ASSERT_EQ(genome.size(), 66u);
  EXPECT_EQ(interpretGenome(standard, bitStringOf(genome)), (std::vector<Gene>{Gene{5, 3, 32, 63}}));
  // Pieces of five bits make groups of three straddle block boundaries as well.
  EXPECT_EQ(interpretGenome(standard, cutEvery(flipOnePerTriple(genome), 5)),
            (std::vector<Gene>{Gene{5, 3, 32, 63}}));
}

TEST(InterpretGenome, GenesInGenomeOrder) {
  const std::string second = triple("011111" "0000" "100000" "000000");
  EXPECT_EQ(interpretGenome(standard, bitStringOf(triple(geneData) + second)),
            (std::vector<Gene>{Gene{5, 3, 32, 63}, Gene{62, 0, 1, 0}}));
  EXPECT_TRUE(interpretGenome(standard, bitStringOf("")).empty());
}

TEST(InterpretGenome, IncompleteGenomesFail) {
  // 69 bits: one whole gene, then a 23rd data bit that starts a second gene.
  const std::string genome69 = triple(geneData) + "111";
  BitStringReader reader(decode(standard.redundancySpec, bitStringOf(genome69)));
  EXPECT_EQ(readFromBits(standard.geneSpec, reader), (Gene{5, 3, 32, 63}));
  EXPECT_THROW(readFromBits(standard.geneSpec, reader), Error);
  // The 69-bit genome decodes and then fails in the second gene, while the 67-bit ones have a lone
  // bit after 22 chunks. Both must surface as the same bit-reading error.
  for (const std::string& g : {genome69, triple(geneData) + "1", std::string(67, '0')}) {
    try {
      interpretGenome(standard, bitStringOf(g));
      ADD_FAILURE() << g.size();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("bsGetBitsAsWord"), std::string::npos) << e.what();
    }
  }
  // Two whole genes and 5 data bits: the third gene fails.
  BitStringReader r49(bitStringOf(geneData + geneData + "10101"));
  readFromBits(standard.geneSpec, r49);
  readFromBits(standard.geneSpec, r49);
  EXPECT_THROW(readFromBits(standard.geneSpec, r49), Error);
}

TEST(InterpretGenome, UnreadableGeneSpecificationFails) {
  try {
    interpretGenome(GenomeSpec{MajorityCode{0}, GeneSpec{0, 0}}, bitStringOf("1"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("interpretGenome: ", 0), 0u) << e.what();
  }
  // An empty genome yields no genes before the specification is examined, so the same unusable one
  // passes here.
  EXPECT_TRUE(interpretGenome(GenomeSpec{MajorityCode{0}, GeneSpec{0, 0}}, bitStringOf("")).empty());
}

TEST(InterpretGenome, CheckGenomeSizeOnBitStrings) {
  EXPECT_TRUE(checkGenomeSize(standard, bitStringOf(std::string(132, '0'))));
  EXPECT_FALSE(checkGenomeSize(standard, cutEvery(std::string(67, '0'), 10)));
}

}  // namespace
}  // namespace kestrova
