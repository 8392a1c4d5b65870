// Random initial genomes and the breeding of eggs: lengths, draw counts and
// draw order, text forms of RandomDNA.

#include "agent/RandomPopulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "agent/AgentTestUtil.h"
#include "bits/BitString.h"
#include "genetics/ApplyMutations.h"
#include "genetics/Crossover.h"
#include "support/CSFMT.h"
#include "support/Error.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

// Random genomes and bred eggs are checked for their content and for exactly how many draws they
// take from the generator, because a changed count or order would shift whatever is sampled next.
// Seeded generators serve the reproducibility and coverage tests; scripted ones supply fixed
// doubles, so that parents, points and mutations can be worked out by hand. The helper randomBits
// makes a genome of a given length from its own generator, and parent wraps it in an agent, so
// preparing parents leaves the draw count under test alone. Expected eggs are rebuilt separately
// from bit vectors or from the crossover and mutation functions.
const GenomeSpec kStandardSpec{MajorityCode{1}, GeneSpec{4, 6}};
// A gene has 22 data bits stored three times, 66 bits, so 32 genes make 2112 bits.
const RandomDNA kStandardDNA{32, kStandardSpec};

// ---- Random genomes --------------------------------------------------------------

TEST(RandomDNATest, ThirtyTwoGenesTake67WordsAndDecodeTo32Genes) {
  EXPECT_EQ(randomGenomeLength(kStandardDNA), 2112);
  Generator gen = newGeneratorFromInt(2026);
  const GeneralBitString genome = pullSample(gen, kStandardDNA);
  // 2112 bits fill exactly 66 words, yet 67 are drawn: the count is bits / 32 rounded down, plus
  // one, so a whole extra word is taken when the length is a multiple of 32.
  EXPECT_EQ(gen.drawCount(), 67u);
  EXPECT_EQ(bsNumBits(genome), 2112);
  EXPECT_EQ(interpretGenome(kStandardSpec, genome).size(), 32u);

  // The bits are those of 67 full-range words drawn in order, first bit of
  // each word its least significant.
  Generator same = newGeneratorFromInt(2026);
  // Rebuilds the genome from a second generator with the same seed, which pins the order of words
  // and of bits within a word.
  std::vector<bool> expected;
  for (int w = 0; w < 67; ++w) {
    const uint32_t word = randomInt<uint32_t>(same);
    for (int b = 0; b < 32; ++b) expected.push_back(((word >> b) & 1u) != 0);
  }
  // 67 words give 2144 bits; the cut removes the last 32, so the final word is drawn but
  // contributes nothing.
  expected.resize(2112);
  EXPECT_EQ(bsToBits(genome), expected);
}

// The lengths follow genes * (threshold bits + 3 * pattern bits) * (2k + 1): the last row gives 3
// * 22 * 5 = 330 bits and 330 / 32 + 1 = 11 draws. Even a genome of 0 genes costs one draw, and 32
// bits cost two.
TEST(RandomDNATest, LengthsAndDrawCounts) {
  struct Case {
    RandomDNA dna;
    int32_t bits;
    uint64_t draws;
  } cases[] = {
      {{0, kStandardSpec}, 0, 1},
      {{1, kStandardSpec}, 66, 3},
      {{1, GenomeSpec{MajorityCode{0}, GeneSpec{2, 2}}}, 8, 1},
      {{4, GenomeSpec{MajorityCode{0}, GeneSpec{2, 2}}}, 32, 2},
      {{3, GenomeSpec{MajorityCode{2}, GeneSpec{4, 6}}}, 330, 11},
  };
  for (const Case& c : cases) {
    Generator gen = newGeneratorFromInt(1);
    const GeneralBitString genome = pullSample(gen, c.dna);
    EXPECT_EQ(bsNumBits(genome), c.bits) << show(c.dna);
    EXPECT_EQ(gen.drawCount(), c.draws) << show(c.dna);
    EXPECT_EQ(randomGenomeLength(c.dna), c.bits);
  }
}

TEST(RandomDNATest, SameSeedSameGenome) {
  Generator a = newGeneratorFromInt(99);
  Generator b = newGeneratorFromInt(99);
  const GeneralBitString first = pullSample(a, kStandardDNA);
  EXPECT_EQ(first, pullSample(b, kStandardDNA));
  // The second sample from a continues its stream where the first one ended, so it must differ
  // from the first.
  EXPECT_NE(first, pullSample(a, kStandardDNA));
}

TEST(RandomDNATest, TextForm) {
  const std::string text =
      "RandomDNA {nGenes = 32, genomeSpec = GenomeSpec {redundancySpec = MajorityCode 1, geneSpec = "
      "GeneSpec {nThresholdBits = 4, nPatternBits = 6}}}";
  EXPECT_EQ(show(kStandardDNA), text);
  EXPECT_EQ(showAt(11, kStandardDNA), "(" + text + ")");
  // Values that make no sense as a specification can still be shown. The negative MajorityCode
  // argument gets parentheses, the negative record fields do not.
  const RandomDNA odd{-3, GenomeSpec{MajorityCode{-1}, GeneSpec{-2, 0}}};
  EXPECT_EQ(show(odd),
            "RandomDNA {nGenes = -3, genomeSpec = GenomeSpec {redundancySpec = MajorityCode (-1), "
            "geneSpec = GeneSpec {nThresholdBits = -2, nPatternBits = 0}}}");
}

TEST(RandomDNATest, ReadingAcceptsExactlyTheTextForm) {
  for (const RandomDNA& dna : {kStandardDNA, RandomDNA{-3, GenomeSpec{MajorityCode{-1}, GeneSpec{-2, 0}}}}) {
    EXPECT_EQ(readM<RandomDNA>(show(dna)).value(), dna);
    // Extra parentheses around the record are accepted, however deeply nested here.
    EXPECT_EQ(readM<RandomDNA>("((" + show(dna) + "))").value(), dna);
  }
  // Spaces around braces, commas and equals signs are optional. The rejected texts below show what
  // is not: a missing field, fields in another order, arguments without field names, and a missing
  // closing brace.
  EXPECT_EQ(readM<RandomDNA>("RandomDNA{nGenes=2,genomeSpec=GenomeSpec{redundancySpec=MajorityCode 0,"
                             "geneSpec=GeneSpec{nThresholdBits=1,nPatternBits=2}}}")
                .value(),
            (RandomDNA{2, GenomeSpec{MajorityCode{0}, GeneSpec{1, 2}}}));
  for (const char* bad : {
           "RandomDNA {nGenes = 32}",
           "RandomDNA {genomeSpec = GenomeSpec {redundancySpec = MajorityCode 1, geneSpec = GeneSpec "
           "{nThresholdBits = 4, nPatternBits = 6}}, nGenes = 32}",
           "RandomDNA 32 (GenomeSpec {redundancySpec = MajorityCode 1, geneSpec = GeneSpec "
           "{nThresholdBits = 4, nPatternBits = 6}})",
           "RandomDNA {nGenes = 32, genomeSpec = GenomeSpec {redundancySpec = MajorityCode 1, geneSpec = "
           "GeneSpec {nThresholdBits = 4, nPatternBits = 6}}",
       }) {
    EXPECT_FALSE(readM<RandomDNA>(bad).ok()) << bad;
  }
  // Above precedence 11 a record does not read bare.
  EXPECT_FALSE(readFront<RandomDNA>(12, show(kStandardDNA)).has_value());
  // Reading and showing differ at 11: showAt(11) already adds parentheses, while the reader still
  // takes the bare record there and refuses it from 12.
  EXPECT_TRUE(readFront<RandomDNA>(11, show(kStandardDNA)).has_value());
}

TEST(RandomDNATest, OrderIsNGenesThenGenomeSpec) {
  const RandomDNA small{1, GenomeSpec{MajorityCode{9}, GeneSpec{9, 9}}};
  const RandomDNA large{2, GenomeSpec{MajorityCode{0}, GeneSpec{0, 0}}};
  // Fewer genes sort first even though the other numbers of small are larger.
  EXPECT_LT(small, large);
  // With equal genes and redundancy the threshold bits decide, 5 < 6, before the pattern bits 9
  // and 0 are compared.
  EXPECT_LT((RandomDNA{2, GenomeSpec{MajorityCode{0}, GeneSpec{5, 9}}}),
            (RandomDNA{2, GenomeSpec{MajorityCode{0}, GeneSpec{6, 0}}}));
  // Redundancy 0 < 1 decides before the gene specification, whose threshold bits would give the
  // opposite order.
  EXPECT_LT((RandomDNA{2, GenomeSpec{MajorityCode{0}, GeneSpec{5, 9}}}),
            (RandomDNA{2, GenomeSpec{MajorityCode{1}, GeneSpec{0, 0}}}));
  EXPECT_EQ(kStandardDNA, (RandomDNA{32, kStandardSpec}));
  EXPECT_NE(kStandardDNA, (RandomDNA{32, GenomeSpec{MajorityCode{1}, GeneSpec{4, 7}}}));
}

// ---- Breeding ----------------------------------------------------------------------

Agent parent(int32_t identifier, const GeneralBitString& genome) {
  return Agent{identifier, 0, Lifespan::AliveSince(0), Egg{Ancestry::Poof(), {}, genome}};
}

GeneralBitString randomBits(int32_t n, int32_t seed) {
  Generator gen = newGeneratorFromInt(seed);
  // With k = 0 a data bit has a single copy, and with no pattern bits the gene consists of its n
  // threshold bits, so the genome has exactly n bits.
  return pullSample(gen, RandomDNA{1, GenomeSpec{MajorityCode{0}, GeneSpec{n, 0}}});
}

std::vector<bool> concatBits(const std::vector<bool>& a, const std::vector<bool>& b) {
  std::vector<bool> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Draws in order: first parent, second parent, crossover point, toggles,
// duplications, deletions. Every unit double is scripted, so a draw too many
// or too few fails the test.
TEST(BreedingTest, DrawOrderFromAPool) {
  const GeneralBitString ga = randomBits(2112, 1);
  const GeneralBitString gb = randomBits(2112, 2);
  const std::vector<Agent> pool = {parent(10, ga), parent(11, gb), parent(12, ga)};
  const MutationSpec spec{66, 0.01, 0.1, 0.1};
  // A gap is -ln(u) / rate. Here -ln(u) is about 691, which gives some 69000 bits at rate 0.01 and
  // 6900 blocks at rate 0.1, against a child of 2112 bits or 32 blocks.
  const double never = 1e-300;  // a gap far beyond any genome: ends a list
  Generator gen = newScriptedGenerator({
      0.5,               // first parent: floor(0.5 * 3) = 1, agent 11
      0.0,               // second parent: index 0, agent 10
      0.5,               // point: 1 + floor(0.5 * 31) = 16 blocks, bit 1056
      std::exp(-1.0),    // toggle gap 1 / 0.01 = 100: bit 100
      never,             //
      std::exp(-0.3),    // duplication gap 0.3 / 0.1 = 3: block 3
      never,             //
      std::exp(-0.5),    // deletion gap 0.5 / 0.1 = 5: block 5
      never,
  });
  const Egg egg = pullSample(gen, BreedFromPool<std::vector<Agent>>{CrossoverSpec::SinglePointKeepTail, spec, pool});
  // Three draws choose the parents and the point; toggles, duplications and deletions take two
  // each, one for the hit and one that ends the list.
  EXPECT_EQ(gen.drawCount(), 9u);
  EXPECT_EQ(egg.ancestry, Ancestry::Crossover(11, 10, 1056));
  // Duplications and deletions are drawn in blocks but recorded in bits: block 3 starts at 3 * 66
  // = 198 and block 5 at 5 * 66 = 330, and both span one block of 66.
  EXPECT_EQ(egg.mutations, (std::vector<Mutation>{Mutation::ToggleBit(100), Mutation::Duplicate(198, 66),
                                                  Mutation::Delete(330, 66)}));
  // The child before mutation: agent 11's bits up to 1056, agent 10's after.
  const std::vector<bool> a = bsToBits(ga);
  const std::vector<bool> b = bsToBits(gb);
  // The vector b comes first because the first draw picked agent 11, which holds gb; the order in
  // the pool does not decide which parent supplies the head.
  const std::vector<bool> child =
      concatBits(std::vector<bool>(b.begin(), b.begin() + 1056), std::vector<bool>(a.begin() + 1056, a.end()));
  EXPECT_EQ(egg.genome, applyMutations(egg.mutations, bsFromBits(child)));
  // Although crossover and mutations cut and rejoin the bits, the finished genome must be one
  // block starting at bit 0.
  ASSERT_EQ(egg.genome.blocks().size(), 1u);
  EXPECT_EQ(egg.genome.blocks()[0].beginBitIx, 0);
}

TEST(BreedingTest, NoCrossoverDrawsOnlyForMutations) {
  const Agent first = parent(5, randomBits(200, 3));
  const Agent second = parent(9, randomBits(132, 4));
  // Pair form with all rates 0: nothing at all is drawn.
  Generator none = newScriptedGenerator({});
  // The script is empty, so a single draw would already fail.
  const Egg plain =
      pullSample(none, BreedFromParents{CrossoverSpec::NoCrossover, MutationSpec{66, 0, 0, 0}, first, second});
  // Without crossover the child is the first parent's genome, yet the second parent is still
  // recorded, with point 0.
  EXPECT_EQ(plain.ancestry, Ancestry::Crossover(5, 9, 0));
  EXPECT_TRUE(plain.mutations.empty());
  EXPECT_EQ(plain.genome, first.genome());
  EXPECT_EQ(none.drawCount(), 0u);

  // With a toggle rate: only the toggle gaps are drawn (the duplication and
  // deletion rates are 0).
  Generator toggles = newScriptedGenerator({std::exp(-0.7), 1e-300});
  const Egg toggled =
      pullSample(toggles, BreedFromParents{CrossoverSpec::NoCrossover, MutationSpec{66, 0.1, 0, 0}, first, second});
  EXPECT_EQ(toggles.drawCount(), 2u);
  EXPECT_EQ(toggled.mutations, std::vector<Mutation>{Mutation::ToggleBit(7)});
  std::vector<bool> expected = bsToBits(first.genome());
  expected[7] = !expected[7];
  EXPECT_EQ(bsToBits(toggled.genome), expected);
  EXPECT_EQ(toggled.ancestry, Ancestry::Crossover(5, 9, 0));
}

TEST(BreedingTest, PointsOf2112BitParentsAtBlock66) {
  const Agent first = parent(1, randomBits(2112, 5));
  const Agent second = parent(2, randomBits(2112, 6));
  Generator gen = newGeneratorFromInt(77);
  // Collects the distinct points of both crossover kinds. 2112 bits are 32 blocks, so there are 31
  // inner boundaries, from 66 to 31 * 66 = 2046; the two ends are excluded.
  std::set<int32_t> points;
  // Two kinds over 400 rounds give 800 points, ample for 31 boundaries to turn up. The seed is
  // fixed, so the outcome is the same on each run.
  for (int i = 0; i < 400; ++i) {
    for (CrossoverSpec kind : {CrossoverSpec::SinglePointKeepTail, CrossoverSpec::SinglePointLengthNeutral}) {
      const Egg egg = pullSample(gen, BreedFromParents{kind, MutationSpec{66, 0, 0, 0}, first, second});
      const int32_t p = egg.ancestry.crossoverPoint();
      EXPECT_EQ(p % 66, 0);
      EXPECT_GE(p, 66);
      EXPECT_LE(p, 2046);
      points.insert(p);
      // Without mutations the egg is exactly the crossover child, one block.
      EXPECT_TRUE(egg.mutations.empty());
      // With parents of equal length both kinds give the same child: p bits from the first parent
      // and the rest from the second.
      EXPECT_EQ(egg.genome, bsJoin(bsTake(p, first.genome()), bsDrop(p, second.genome())));
      ASSERT_EQ(egg.genome.blocks().size(), 1u);
      EXPECT_EQ(egg.genome.blocks()[0].beginBitIx, 0);
    }
  }
  EXPECT_EQ(points.size(), 31u);  // every block boundary 66 .. 2046 turned up
}

TEST(BreedingTest, APoolOfOneGivesTheSameParentTwice) {
  const GeneralBitString g = randomBits(660, 8);
  const std::vector<Agent> pool = {parent(42, g)};
  Generator gen = newGeneratorFromInt(3);
  const Egg egg = pullSample(gen, BreedFromPool<std::vector<Agent>>{CrossoverSpec::SinglePointKeepTail,
                                                                   MutationSpec{66, 0, 0, 0}, pool});
  EXPECT_EQ(egg.ancestry.firstParent(), 42);
  EXPECT_EQ(egg.ancestry.secondParent(), 42);
  EXPECT_EQ(egg.genome, g);  // whatever the point
  // Both parent picks take a draw even when there is one agent to pick from, and the point takes
  // the third. The zero mutation rates add none.
  EXPECT_EQ(gen.drawCount(), 3u);
}

TEST(BreedingTest, SameGeneratorStateSameEgg) {
  // The third parent is shorter by 132 bits, so eggs can come from parents of unequal length.
  const std::vector<Agent> pool = {parent(1, randomBits(2112, 9)), parent(2, randomBits(2112, 10)),
                                   parent(3, randomBits(1980, 11))};
  const BreedFromPool<std::vector<Agent>> d{CrossoverSpec::SinglePointLengthNeutral,
                                            MutationSpec{66, 0.002, 0.05, 0.05}, pool};
  Generator a = newGeneratorFromInt(12);
  Generator b = newGeneratorFromInt(12);
  // Twenty eggs are taken in a row from the same two generators, so a difference in draws for one
  // egg would carry over into later ones.
  for (int i = 0; i < 20; ++i) {
    const Egg ea = pullSample(a, d);
    const Egg eb = pullSample(b, d);
    EXPECT_EQ(ea, eb);
  }
  EXPECT_EQ(a.drawCount(), b.drawCount());
}

// A draft takes the draws of crossing and then mutating the real child (whose
// length it only computes), and builds the same egg, also on another thread.
TEST(BreedingTest, DraftThenBuildIsCrossoverThenMutation) {
  const MutationSpec spec{66, 0.004, 0.08, 0.08};
  // The pairs cover equal lengths, either parent longer, a large gap, and a first parent of 50
  // bits, shorter than one block of 66.
  const std::pair<int32_t, int32_t> lengths[] = {{2112, 2112}, {2112, 1980}, {1980, 2112}, {660, 2112}, {50, 300}};
  for (CrossoverSpec kind :
       {CrossoverSpec::NoCrossover, CrossoverSpec::SinglePointKeepTail, CrossoverSpec::SinglePointLengthNeutral}) {
    for (const auto& [l1, l2] : lengths) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ": " + std::to_string(l1) + ", " + std::to_string(l2));
      // The seeds are offset by 1 and 2 so that parents of equal length still get different bits.
      // With the same seed they would be identical and a wrong crossover could go unnoticed.
      const Agent first = parent(3, randomBits(l1, l1 + 1)), second = parent(4, randomBits(l2, l2 + 2));
      for (int32_t seed = 0; seed < 5; ++seed) {
        // Both generators start in the same state: reference crosses and mutates real genomes,
        // drafting makes the draft alone.
        Generator reference = newGeneratorFromInt(seed), drafting = newGeneratorFromInt(seed);
        const AnnotatedGenomeC child = sampleCrossover(reference, kind, spec.blockSize, first.genome(), second.genome());
        const AnnotatedGenomeM mutated = mutateGenome(reference, spec, child.genome);
        EggDraft draft = draftEgg(drafting, kind, spec, first, second);
        // The draft must have made its draws by now, since buildEgg receives no generator. Equal
        // counts mean that whatever is sampled next is unaffected by drafting.
        EXPECT_EQ(drafting.drawCount(), reference.drawCount());
        Egg built;
        // The lambda captures draft and built by reference, so the join has to come before built
        // is read and before either goes out of scope.
        std::thread([&] { built = buildEgg(std::move(draft)); }).join();
        EXPECT_EQ(built, (Egg{Ancestry::Crossover(3, 4, child.crossoverPoint), mutated.mutations, mutated.genome}));
      }
    }
  }
}

TEST(BreedingTest, FailuresOutsideTheDomain) {
  const Agent p = parent(1, randomBits(132, 12));
  Generator gen = newGeneratorFromInt(1);
  // NoCrossover and zero rates leave the empty pool as the reason to fail: there is no agent to
  // pick as a parent.
  EXPECT_THROW(pullSample(gen, BreedFromPool<std::vector<Agent>>{CrossoverSpec::NoCrossover,
                                                                MutationSpec{66, 0, 0, 0}, {}}),
               Error);
  // With a block size of 0 there are no block boundaries to choose a point from, so sampling must
  // throw an Error.
  EXPECT_THROW(
      pullSample(gen, BreedFromParents{CrossoverSpec::SinglePointKeepTail, MutationSpec{0, 0, 0, 0}, p, p}),
      Error);
}

}  // namespace
}  // namespace kestrova
