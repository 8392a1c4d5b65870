/*
 * Checks how many generator numbers a random bit string uses up and what becomes of them. Each
 * draw gives one 32-bit word, and the words are laid in order in a single block. Scripted
 * generators fix the exact words, while seeded ones show that runs repeat and that nothing extra
 * is drawn.
 */
#include "bits/RandomBitString.h"

#include <gtest/gtest.h>

#include "support/Record.h"
#include "support/RandomST.h"

namespace kestrova {
namespace {

TEST(RandomBitString, DrawCountsAndWords) {
  struct Case {
    int32_t n;
    uint64_t draws;
  };
  // From zero up, n bits take n / 32 + 1 words, so 32 bits take 2 although one would hold them. A
  // negative n draws nothing but still gives one block.
  const Case cases[] = {{0, 1}, {31, 1}, {32, 2}, {33, 2}, {64, 3}, {-1, 0}, {-40, 0}};
  for (const auto& c : cases) {
    // u = k/8 gives the word k * 2^29.
    Generator g = newScriptedGenerator({0.125, 0.25, 0.375, 0.5});
    const auto bs = pullSample<GeneralBitString>(g, UniformBits{c.n});
    EXPECT_EQ(g.drawCount(), c.draws) << c.n;
    ASSERT_EQ(bs.blocks().size(), 1u);
    EXPECT_EQ(bs.blocks()[0].beginBitIx, 0);
    EXPECT_EQ(bs.blocks()[0].endBitIx, c.n);
    const auto& words = *bs.blocks()[0].wordBlock;
    EXPECT_EQ(words.wordCount(), static_cast<int64_t>(c.draws));
    EXPECT_EQ(words.lowerBound(), 0);
    for (uint64_t i = 0; i < c.draws; ++i) EXPECT_EQ(words.word(static_cast<int64_t>(i)), (i + 1) << 29);
  }
}

TEST(RandomBitString, HighBitsAreKeptAndStored) {
  Generator g = newScriptedGenerator({0.75});  // the word 0xC0000000
  const auto bs = pullSample<GeneralBitString>(g, UniformBits{5});
  EXPECT_EQ(bsGetBitsAsWord(0, 5, bs), 0u);
  // Bit count 5, bounds 0 and 0, and word count 1, each in 8 big-endian bytes, then the whole
  // word: bits 30 and 31 lie past the five bits and are stored all the same.
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xC0, 0, 0, 0};
  EXPECT_EQ(encodeRecord(bs), expected);
}

TEST(RandomBitString, SeededRunsAgreeAndDrawInOrder) {
  const Seed seed = {1, 2, 3};
  const auto draw = [](Generator& g) { return pullSample<GeneralBitString>(g, UniformBits{70}); };
  const auto a = withSeed(seed, draw);
  const auto b = withSeed(seed, draw);
  EXPECT_EQ(a.result.blocks()[0].wordBlock->storedWords(), b.result.blocks()[0].wordBlock->storedWords());
  EXPECT_EQ(a.nextSeed, b.nextSeed);

  // The three words of 70 bits are the generator's first three numbers; a
  // word drawn after them is its fourth.
  Generator direct = newGeneratorFromWords(seed);
  std::vector<uint32_t> plain;
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = randomInt<uint32_t>(direct);
    plain.push_back(w);
  }
  Generator g = newGeneratorFromWords(seed);
  const auto bs = draw(g);
  const uint32_t after = randomInt<uint32_t>(g);
  EXPECT_EQ(bs.blocks()[0].wordBlock->storedWords(), std::vector<uint32_t>(plain.begin(), plain.begin() + 3));
  EXPECT_EQ(after, plain[3]);
}

}  // namespace
}  // namespace kestrova
