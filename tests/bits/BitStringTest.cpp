/*
 * Tests bit strings built as lists of blocks, where a block is a half-open bit range over a shared
 * array of 32-bit words. The tests start with representation, text and ordering, go on to the
 * readers that turn ranges into bits or words, and then cover splitting, chunking, repacking, byte
 * output, Hamming distance and parsing. Two kinds of check recur: on the bits alone, which must
 * not depend on how blocks are cut, and on the block structure, which shows where words are shared
 * and not copied. Bits are numbered from the lowest bit of the lowest word.
 */
#include "bits/BitString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "bits/BitTestUtil.h"
#include "support/Error.h"
#include "support/Read.h"
#include "support/Show.h"
#include "TestSupport.h"

namespace kestrova {
namespace {

using testsupport::errorOf;
using testutil::bitsOf;
using testutil::blockOver;
using testutil::cutInto;
using testutil::stringOf;
using testutil::text01;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- Representation ------------------------------------------------------------

TEST(BitString, EmptyAndNilTexts) {
  EXPECT_EQ(bsNumBits(bsEmpty()), 0);
  EXPECT_TRUE(bsNull(bsEmpty()));
  EXPECT_TRUE(bsToBits(bsEmpty()).empty());
  EXPECT_EQ(show(bsEmpty()), "BitString []");
  const std::string nil =
      "BitBlock {beginBitIx = 0, endBitIx = 0, wordBlock = WordBlock (array (0,0) [(0,0)])}";
  EXPECT_EQ(show(bbNil()), nil);
  EXPECT_EQ(showAt(11, bbNil()), "(" + nil + ")");
  // Both calls must yield the same object, so the nil block is a single shared instance and not
  // built anew per call.
  EXPECT_EQ(&bbNil().wordBlock, &bbNil().wordBlock);

  const auto twoNils = stringOf({bbNil(), bbNil()});
  EXPECT_TRUE(bsNull(twoNils));
  EXPECT_EQ(bsNumBits(twoNils), 0);
  // Equality looks at bits, so two empty blocks equal no blocks, although the texts below keep
  // them apart.
  EXPECT_EQ(twoNils, bsEmpty());
  EXPECT_EQ(show(twoNils), "BitString [" + nil + "," + nil + "]");
  EXPECT_EQ(showAt(11, twoNils), "(BitString [" + nil + "," + nil + "])");
}

TEST(BitString, TextShowsBlocksWordsAndNegativeBounds) {
  // Text output does not judge the bounds: a negative range over an empty word array is printed as
  // it stands, and a negative number in a field gets no parentheses.
  const auto bs = stringOf({blockOver(3, 40, {5u, 4294967295u}), BitBlock{-2, -1, makeWordBlock({})}});
  EXPECT_EQ(show(bs),
            "BitString [BitBlock {beginBitIx = 3, endBitIx = 40, wordBlock = WordBlock (array (0,1) "
            "[(0,5),(1,4294967295)])},BitBlock {beginBitIx = -2, endBitIx = -1, wordBlock = WordBlock "
            "(array (0,-1) [])}]");
}

TEST(BitString, CorruptBlockCountsAsNotEmpty) {
  const auto bs = stringOf({BitBlock{5, 2, makeWordBlock({0u})}});
  // The length is plain end minus begin, 2 - 5 = -3, with no clamping. Since bsNull is false for
  // it, the bad block gets reported on decoding and does not pass for an empty string.
  EXPECT_EQ(bsNumBits(bs), -3);
  EXPECT_FALSE(bsNull(bs));
  EXPECT_EQ(errorOf([&] { (void)bsToBits(bs); }), "wbGetBits: inconsistent bit range (5,2)");
}

TEST(BitString, JoinAndConcatKeepBlocksInOrder) {
  const auto a = stringOf({blockOver(0, 3, {5u})});
  // Bits 1 and 2 of the word 2 are 1 and 0, so this string reads 10, followed by a block that adds
  // no bits.
  const auto b = stringOf({blockOver(1, 3, {2u}), bbNil()});
  EXPECT_EQ(bsJoin(bsEmpty(), a).blocks().size(), 1u);
  EXPECT_EQ(bsJoin(a, bsEmpty()).blocks()[0].wordBlock, a.blocks()[0].wordBlock);
  EXPECT_TRUE(bsConcat({}).blocks().empty());
  const auto c = bsConcat({a, b, a});
  // The empty block survives: 1 + 2 + 1 blocks. Joining neither drops nor merges blocks.
  ASSERT_EQ(c.blocks().size(), 4u);
  EXPECT_EQ(c.blocks()[1].wordBlock, b.blocks()[0].wordBlock);
  EXPECT_EQ(text01(bsToBits(c)), "10110101");
}

TEST(BitString, BlockInsideTwoWords) {
  // Bit 5 of word 0 set, bit 7 of word 1 set, everything else clear.
  const auto bs = stringOf({blockOver(5, 40, {1u << 5, 1u << 7})});
  const auto bits = bsToBits(bs);
  ASSERT_EQ(bits.size(), 35u);
  EXPECT_TRUE(bits.front());
  EXPECT_TRUE(bits.back());
  EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 2);
}

TEST(BitString, OrderIsOnBitsOnly) {
  struct Case {
    GeneralBitString a, b;
    std::strong_ordering expected;
  };
  const auto one = bsFromBits(bitsOf("1"));
  // The order is lexicographic from bit 0, with clear before set and a proper prefix before the
  // longer string. That is why 01 sorts below 1, although it is longer.
  const Case cases[] = {
      {bsFromBits(bitsOf("01")), one, std::strong_ordering::less},
      {one, bsFromBits(bitsOf("10")), std::strong_ordering::less},
      {bsEmpty(), one, std::strong_ordering::less},
      {one, bsEmpty(), std::strong_ordering::greater},
      {bsEmpty(), stringOf({bbNil(), bbNil()}), std::strong_ordering::equal},
      {cutInto(bitsOf("1101001110"), {3, 0, 7}), bsFromBits(bitsOf("1101001110")), std::strong_ordering::equal},
      {cutInto(bitsOf("1101001110"), {5, 5}), bsFromBits(bitsOf("1101001111")), std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a <=> c.b, c.expected) << show(c.a) << " vs " << show(c.b);
    // Equality has to agree with the ordering, including for strings that differ only in their
    // blocks.
    EXPECT_EQ(c.a == c.b, c.expected == 0);
  }
}

TEST(BitString, MaxAndMinOnEqualValues) {
  const auto a = cutInto(bitsOf("101"), {1, 2});
  const auto b = bsFromBits(bitsOf("101"));
  // On a tie bsMax gives its second argument and bsMin its first. Both return a reference to an
  // argument, so the arguments must outlive the result. The differing block cuts of a and b would
  // make a swapped choice visible to callers.
  EXPECT_EQ(&bsMax(a, b), &b);
  EXPECT_EQ(&bsMin(a, b), &a);
  const auto big = bsFromBits(bitsOf("11"));
  EXPECT_EQ(&bsMax(big, b), &big);
  EXPECT_EQ(&bsMin(big, b), &b);
}

// ---- Word reader and building ---------------------------------------------------

TEST(WordReader, Ranges) {
  const WordBlock three({0x80000010u, 0xFFFFFFFFu, 0x1u});
  struct Case {
    int32_t b, e;
    std::string bits;
  };
  // Bit i lives in word i / 32 at position i % 32. For 30 to 34 this takes the top two bits of
  // word 0, 0 and 1, and then two ones from word 1. The empty range at 1000 lies far outside the
  // three words and must succeed without touching any.
  const Case cases[] = {
      {4, 9, "10000"},
      {30, 34, "0111"},
      {31, 65, "1" + std::string(32, '1') + "1"},
      {0, 0, ""},
      {1000, 1000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text01(wbGetBits(c.b, c.e, three)), c.bits) << c.b << "," << c.e;

  const WordBlock one({0x80000001u});
  EXPECT_EQ(text01(wbGetBits(0, 32, one)), "1" + std::string(30, '0') + "1");
  // Bit 32 would be in word 1, which does not exist; the word block's own index check raises the
  // error.
  EXPECT_THAT(errorOf([&] { (void)wbGetBits(0, 33, one); }), StartsWith("WordBlock: index 1 out of range (0,0)"));
  EXPECT_EQ(errorOf([&] { (void)wbGetBits(3, 1, one); }), "wbGetBits: inconsistent bit range (3,1)");
  EXPECT_EQ(errorOf([&] { (void)wbGetBits(-1, -7, one); }), "wbGetBits: inconsistent bit range (-1,-7)");

  // Only word 1 exists: the range of word 1 must read nothing else.
  const WordBlock onlyOne(1, 1, {0x3u});
  EXPECT_EQ(text01(wbGetBits(32, 64, onlyOne)), "11" + std::string(30, '0'));
}

TEST(WordReader, BitsToWord) {
  struct Case {
    std::vector<bool> bits;
    uint32_t word;
  };
  // The first bit becomes the lowest. Input past 32 bits is ignored: 33 ones fill the word, and a
  // one in position 32 alone leaves 0.
  const Case cases[] = {
      {{}, 0u},
      {{true}, 1u},
      {{false, true}, 2u},
      {std::vector<bool>(33, true), 0xFFFFFFFFu},
      {[] { std::vector<bool> v(33, false); v[32] = true; return v; }(), 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(bitsToWord(c.bits), c.word);
}

TEST(WordReader, FromBits) {
  const auto empty = bsFromBits({});
  // Building from no bits still gives one block, over an array without words, unlike bsEmpty,
  // which has no blocks.
  ASSERT_EQ(empty.blocks().size(), 1u);
  EXPECT_EQ(show(empty),
            "BitString [BitBlock {beginBitIx = 0, endBitIx = 0, wordBlock = WordBlock (array (0,-1) [])}]");
  EXPECT_EQ(bsNumBits(empty), 0);

  // Exactly 32 bits take one word, with no spare; bsRepack below differs here and yields two.
  EXPECT_EQ(bsFromBits(std::vector<bool>(32, false)).blocks()[0].wordBlock->wordCount(), 1);
  const auto ones = bsFromBits(std::vector<bool>(33, true));
  EXPECT_EQ(show(ones),
            "BitString [BitBlock {beginBitIx = 0, endBitIx = 33, wordBlock = WordBlock (array (0,1) "
            "[(0,4294967295),(1,1)])}]");

  // A fixed seed keeps failures repeatable, and the lengths sit on and around the word boundaries.
  std::mt19937 rng(7);
  for (int n : {1, 5, 31, 32, 33, 64, 95, 200}) {
    std::vector<bool> xs(static_cast<std::size_t>(n));
    // Iterating a std::vector<bool> yields temporary proxy objects, to which a plain auto& would
    // not bind.
    for (auto&& x : xs) x = rng() & 1u;
    EXPECT_EQ(wbGetBits(0, n, *bsFromBits(xs).blocks()[0].wordBlock), xs);
  }
}

// ---- Bit access -----------------------------------------------------------------

TEST(BitAccess, WordReadsWithinOneBlock) {
  const auto bs = stringOf({blockOver(0, 64, {0xF0000000u, 10u})});
  // Bits 28 to 31 are ones and form the low half, 15; the next four bits hold 10 and form the high
  // half: 10 * 16 + 15 = 175.
  EXPECT_EQ(bsGetBitsAsWord(28, 36, bs), 175u);
  EXPECT_EQ(bsGetBitsAsWord(32, 64, bs), 10u);
  EXPECT_EQ(bsGetBitsAsWord(0, 32, bs), 0xF0000000u);
  const auto five = stringOf({blockOver(0, 64, {0xDEADBEEFu, 0x12345678u})});
  // A full-width unaligned read takes 27 bits from the first word and 5 from the second, which go
  // above them.
  EXPECT_EQ(bsGetBitsAsWord(5, 37, five), (0xDEADBEEFu >> 5) | (0x12345678u << 27));
  // A block ending at the top of the last word reads no word beyond it.
  const auto top = stringOf({blockOver(40, 64, {0u, 0xFF000000u})});
  // Positions count from the start of the string, not of the word array: 16 to 24 in a block
  // starting at 40 means bits 56 to 64, the top byte of word 1.
  EXPECT_EQ(bsGetBitsAsWord(16, 24, top), 0xFFu);
  EXPECT_EQ(bsGetBit(23, top), true);
}

TEST(BitAccess, ReadsAcrossBlocks) {
  // A: bits 30, 31 of a word with bit 31 set; B: bits 0..2 of the word 5.
  const auto bs = stringOf({blockOver(30, 32, {0x80000000u}), blockOver(0, 3, {5u})});
  EXPECT_EQ(text01(bsToBits(bs)), "01101");
  EXPECT_EQ(text01(bsGetBits(1, 4, bs)), "110");
  EXPECT_EQ(bsGetBitsAsWord(1, 4, bs), 3u);
  // 01101 has bits 1, 2 and 4 set: 2 + 4 + 16 = 22. The first block's two bits fill the low end,
  // and the next block's are shifted above them.
  EXPECT_EQ(bsGetBitsAsWord(0, 5, bs), 22u);
}

TEST(BitAccess, EmptyBlocksAreSteppedOver) {
  // The words 2 and 1 give 01 and 10, so the string reads 0110 with empty blocks before, between
  // and after.
  const auto bs = stringOf({bbNil(), blockOver(0, 2, {2u}), bbNil(), blockOver(0, 2, {1u}), bbNil()});
  EXPECT_FALSE(bsGetBit(0, bs));
  EXPECT_TRUE(bsGetBit(1, bs));
  EXPECT_TRUE(bsGetBit(2, bs));
  EXPECT_FALSE(bsGetBit(3, bs));
  EXPECT_EQ(bsGetBitsAsWord(0, 4, bs), 6u);
  EXPECT_EQ(text01(bsGetBits(1, 3, bs)), "11");
}

TEST(BitAccess, EmptyRangesAndReadsPastTheEnd) {
  const auto bs = bsFromBits(bitsOf("101"));
  // An empty range beyond the end is fine as long as the string has a block; over bsEmpty even the
  // range 0 to 0 is an error, as two of the cases below show.
  EXPECT_TRUE(bsGetBits(9, 9, bs).empty());
  EXPECT_EQ(bsGetBitsAsWord(9, 9, bs), 0u);
  EXPECT_TRUE(bsGetBit(2, bs));
  const auto bsGetBitsAsWordMsg = [](auto f) { return errorOf(f); };
  struct Case {
    std::function<void()> read;
    std::string prefix;
  };
  // The prefix names the access function that failed, which callers such as the spec readers pass
  // on. A reversed range is the odd one: for bsGetBits the message comes from wbGetBits
  // underneath, while bsGetBitsAsWord reports it under its own name.
  const Case cases[] = {
      {[&] { (void)bsGetBit(3, bs); }, "bsGetBit: "},
      {[&] { (void)bsGetBits(0, 0, bsEmpty()); }, "bsGetBits: "},
      {[&] { (void)bsGetBitsAsWord(0, 0, bsEmpty()); }, "bsGetBitsAsWord: "},
      {[&] { (void)bsGetBits(1, 4, bs); }, "bsGetBits: "},
      {[&] { (void)bsGetBitsAsWord(1, 4, bs); }, "bsGetBitsAsWord: "},
      {[&] { (void)bsGetBit(0, bsEmpty()); }, "bsGetBit: "},
      {[&] { (void)bsGetBitsAsWord(0, 33, bsFromBits(std::vector<bool>(64, true))); }, "bsGetBitsAsWord: "},
      {[&] { (void)bsGetBitsAsWord(2, 1, bs); }, "bsGetBitsAsWord: "},
      {[&] { (void)bsGetBits(2, 1, bs); }, "wbGetBits: inconsistent bit range (2,1)"},
  };
  for (const auto& c : cases) EXPECT_THAT(bsGetBitsAsWordMsg(c.read), StartsWith(c.prefix));
}

// Every read agrees with a plain bit list, whatever the block structure.
TEST(BitAccess, AgreesWithPlainBitsOnRandomCuts) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::vector<int> lengths;
    std::vector<bool> bits;
    const int nBlocks = 1 + static_cast<int>(rng() % 5);
    // Lengths from 0 to 69 bring in empty blocks as well as blocks that span up to three words.
    for (int i = 0; i < nBlocks; ++i) lengths.push_back(static_cast<int>(rng() % 70));
    for (int len : lengths)
      for (int i = 0; i < len; ++i) bits.push_back(rng() & 1u);
    const auto bs = cutInto(bits, lengths);
    const int n = static_cast<int>(bits.size());
    ASSERT_EQ(bsNumBits(bs), n);
    ASSERT_EQ(bsToBits(bs), bits);
    // With no bits at all there is nothing to draw a position from, and rng() % 0 would be
    // undefined, so the loop is skipped.
    for (int k = 0; k < 20 && n > 0; ++k) {
      const int from = static_cast<int>(rng() % static_cast<unsigned>(n));
      // The width is drawn from 0 up to the smaller of 32 and the bits left, both included, so the
      // range stays inside the string and fits one word.
      const int to = from + static_cast<int>(rng() % static_cast<unsigned>(std::min(32, n - from) + 1));
      uint32_t expected = 0;
      for (int i = from; i < to; ++i) expected |= uint32_t{bits[i]} << (i - from);
      ASSERT_EQ(bsGetBitsAsWord(from, to, bs), expected) << from << "," << to;
      ASSERT_EQ(bsGetBits(from, to, bs), std::vector<bool>(bits.begin() + from, bits.begin() + to));
      ASSERT_EQ(bsGetBit(from, bs), bits[from]);
      const auto [front, back] = bsSplitAt(from, bs);
      ASSERT_EQ(bsToBits(front), std::vector<bool>(bits.begin(), bits.begin() + from));
      ASSERT_EQ(bsToBits(back), std::vector<bool>(bits.begin() + from, bits.end()));
      // Equality ignores blocks, so this compares bits alone; the block layout of bsDrop is
      // checked in the Split test.
      ASSERT_EQ(bsDrop(from, bs), back);
    }
    const auto repacked = bsRepack(bs);
    ASSERT_EQ(repacked, bs);
    // Repacking keeps a word past the last full one: 64 bits give 3 words, and 0 bits give 1.
    ASSERT_EQ(repacked.blocks()[0].wordBlock->wordCount(), n / 32 + 1);
    // Bits above the end of the string must be clear in the last word. The shift is at most 31, so
    // it stays defined for a 32-bit word.
    ASSERT_EQ(repacked.blocks()[0].wordBlock->word(n / 32) >> (n % 32), 0u);
  }
}

// ---- Splitting, chunking and repacking --------------------------------------------

struct Shape {
  int32_t begin, end;
  int source;  // index of the original block whose word block is used
};

// Matches the blocks of a result to the source by the identity of their word blocks. A source of
// -1 means the words were copied or came from elsewhere. If two source blocks shared words, the
// later index would win, so tests should give each its own.
std::vector<Shape> shapeOf(const GeneralBitString& bs, const GeneralBitString& source) {
  std::vector<Shape> out;
  for (const auto& b : bs.blocks()) {
    int src = -1;
    for (std::size_t i = 0; i < source.blocks().size(); ++i)
      if (source.blocks()[i].wordBlock == b.wordBlock) src = static_cast<int>(i);
    out.push_back({b.beginBitIx, b.endBitIx, src});
  }
  return out;
}

bool operator==(const Shape& a, const Shape& b) {
  return a.begin == b.begin && a.end == b.end && a.source == b.source;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shape;
// failures then read like [1,4)@0 and not as raw bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << "[" << s.begin << "," << s.end << ")@" << s.source; }

TEST(Split, BlockStructures) {
  // Blocks of 3, 0 and 4 bits.
  const auto bs = stringOf({blockOver(1, 4, {0u}), blockOver(9, 9, {0u}), blockOver(2, 6, {0u})});
  struct Case {
    int32_t n;
    std::vector<Shape> front, back;
  };
  // For n = 5 the first block gives 3 bits and the empty one none, so the cut falls 2 bits into
  // the third: 2 to 4 and 4 to 6. For n = 3 the cut meets a block end and the empty block goes to
  // the back. Counts below 0 act like 0, and counts past the end take everything.
  const Case cases[] = {
      {5, {{1, 4, 0}, {9, 9, 1}, {2, 4, 2}}, {{4, 6, 2}}},
      {3, {{1, 4, 0}}, {{9, 9, 1}, {2, 6, 2}}},
      {0, {}, {{1, 4, 0}, {9, 9, 1}, {2, 6, 2}}},
      {-4, {}, {{1, 4, 0}, {9, 9, 1}, {2, 6, 2}}},
      {7, {{1, 4, 0}, {9, 9, 1}, {2, 6, 2}}, {}},
      {100, {{1, 4, 0}, {9, 9, 1}, {2, 6, 2}}, {}},
      {1, {{1, 2, 0}}, {{2, 4, 0}, {9, 9, 1}, {2, 6, 2}}},
  };
  for (const auto& c : cases) {
    const auto [front, back] = bsSplitAt(c.n, bs);
    EXPECT_EQ(shapeOf(front, bs), c.front) << "n = " << c.n;
    EXPECT_EQ(shapeOf(back, bs), c.back) << "n = " << c.n;
    // bsTake and bsDrop must match the two halves down to their blocks, not just in their bits.
    EXPECT_EQ(shapeOf(bsTake(c.n, bs), bs), c.front);
    EXPECT_EQ(shapeOf(bsDrop(c.n, bs), bs), c.back);
  }
  for (int32_t n : {-1, 0, 3}) {
    const auto [f, b] = bsSplitAt(n, bsEmpty());
    EXPECT_TRUE(f.blocks().empty());
    EXPECT_TRUE(b.blocks().empty());
  }
  const auto one = bsFromBits(bitsOf("1011"));
  EXPECT_EQ(bsSplitAt(4, one).first.blocks().size(), 1u);
  // Cutting at the very end leaves a back part with no blocks, not one of zero length.
  EXPECT_TRUE(bsSplitAt(4, one).second.blocks().empty());
}

TEST(Split, FirstRest) {
  EXPECT_FALSE(bsFirstRest(bsEmpty()));
  // Emptiness is decided by bits, so a string of empty blocks has no first bit either.
  EXPECT_FALSE(bsFirstRest(stringOf({bbNil(), bbNil()})));
  const auto fr = bsFirstRest(bsFromBits(bitsOf("101")));
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->first);
  EXPECT_EQ(text01(bsToBits(fr->second)), "01");
}

TEST(Chunks, PiecesAndWords) {
  const auto seven = bsFromBits(bitsOf("1001101"));
  std::vector<int32_t> sizes;
  for (const auto& c : bsChunks(3, seven)) sizes.push_back(bsNumBits(c));
  // The last piece may be shorter: 7 = 3 + 3 + 1.
  EXPECT_EQ(sizes, (std::vector<int32_t>{3, 3, 1}));
  EXPECT_TRUE(bsChunks(3, bsEmpty()).empty());
  // The trailing empty block holds no bits and must not add a third chunk.
  EXPECT_EQ(bsChunks(3, bsJoin(bsFromBits(bitsOf("100110")), stringOf({bbNil()}))).size(), 2u);

  EXPECT_EQ(bsChunksAsWords(3, bsFromBits(bitsOf("100110"))), (std::vector<uint32_t>{1u, 3u}));
  // Unlike bsChunks, the word form takes no short last piece: the third one would be bits 6 to 9
  // of a 7-bit string. The length must be a multiple of the chunk size.
  EXPECT_THAT(errorOf([&] { (void)bsChunksAsWords(3, seven); }),
              StartsWith("bsGetBitsAsWord: bit range (6,9) runs past the end"));
  // The cuts at 3 and 12 do not line up with the 8-bit chunks, so both words are put together from
  // two blocks.
  EXPECT_EQ(bsChunksAsWords(8, cutInto(bitsOf("1000000001000000"), {3, 9, 4})), (std::vector<uint32_t>{1u, 2u}));
  for (int32_t n : {0, -1}) {
    EXPECT_THAT(errorOf([&] { (void)bsChunks(n, seven); }), StartsWith("bsChunks: "));
    EXPECT_THAT(errorOf([&] { (void)bsChunksAsWords(n, seven); }), StartsWith("bsChunksAsWords: "));
  }
  // 66 is a multiple of 33, so the failure comes from the width limit of 32 and not from a short
  // tail.
  EXPECT_THAT(errorOf([&] { (void)bsChunksAsWords(33, bsFromBits(std::vector<bool>(66, true))); }),
              StartsWith("bsGetBitsAsWord: "));
}

TEST(Repack, WordCounts) {
  // A single block that starts at bit 0 with words to spare is returned with its word block as it
  // is. Its 10 bits would need one word, yet the five are neither copied nor trimmed.
  const auto keep = stringOf({blockOver(0, 10, {1u, 2u, 3u, 4u, 5u})});
  const auto same = bsRepack(keep);
  EXPECT_EQ(same.blocks()[0].wordBlock, keep.blocks()[0].wordBlock);

  struct Case {
    GeneralBitString in;
    int32_t bits;
    std::vector<uint32_t> words;
  };
  // In the first case 27 ones from word 0 and 8 from word 1 move down by 5 places: 35 ones, so a
  // full word and 0x7. 64 bits end on a word boundary and get a trailing zero word, and an empty
  // string still gets one word.
  const Case cases[] = {
      {stringOf({blockOver(5, 40, {0xFFFFFFE0u, 0x000000FFu})}), 35, {0xFFFFFFFFu, 0x7u}},
      {stringOf({blockOver(0, 32, {7u}), blockOver(0, 32, {9u})}), 64, {7u, 9u, 0u}},
      {bsEmpty(), 0, {0u}},
      {stringOf({bbNil(), blockOver(3, 4, {8u})}), 1, {1u}},
  };
  for (const auto& c : cases) {
    const auto r = bsRepack(c.in);
    ASSERT_EQ(r.blocks().size(), 1u);
    EXPECT_EQ(r.blocks()[0].beginBitIx, 0);
    EXPECT_EQ(r.blocks()[0].endBitIx, c.bits);
    EXPECT_EQ(r.blocks()[0].wordBlock->storedWords(), c.words);
    EXPECT_EQ(r.blocks()[0].wordBlock->upperBound(), static_cast<int32_t>(c.words.size()) - 1);
  }
}

TEST(Bytes, PaddedAndPacked) {
  // The eighth bit is the top of the first byte, 128; the remaining 11 gives 3, with the unused
  // high bits clear.
  EXPECT_EQ(bsToBytes(bsFromBits(bitsOf("0000000111"))), (std::vector<uint8_t>{128u, 3u}));
  EXPECT_EQ(bsToBytes(bsFromBits(bitsOf("10000000"))), (std::vector<uint8_t>{1u}));
  EXPECT_TRUE(bsToBytes(bsEmpty()).empty());
  EXPECT_EQ(bsToBytes(cutInto(bitsOf("110000001"), {2, 7})), (std::vector<uint8_t>{3u, 1u}));
}

TEST(Hamming, Distances) {
  EXPECT_EQ(bsHammingDistance(cutInto(bitsOf("1101"), {1, 3}), bsFromBits(bitsOf("1101"))), 0);
  // Position 2 differs, and the one extra bit of the longer string counts as another difference,
  // giving 2.
  EXPECT_EQ(bsHammingDistance(bsFromBits(bitsOf("101")), bsFromBits(bitsOf("1001"))), 2);
  // Surplus length counts whatever its bits are, so 70 zeros against nothing are 70 apart.
  EXPECT_EQ(bsHammingDistance(bsEmpty(), bsFromBits(std::vector<bool>(70, false))), 70);
  // The last argument is a starting total to which the distance is added: 5 + 2 = 7.
  EXPECT_EQ(hammingDistance(bitsOf("101"), bitsOf("1001"), 5), 7);
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

using testutil::bitsOf;
using testutil::blockOver;
using testutil::stringOf;
using testutil::text01;

TEST(BitStringText, ParsesWhatItPrints) {
  const GeneralBitString samples[] = {
      bsEmpty(),
      stringOf({bbNil(), bbNil()}),
      stringOf({blockOver(3, 40, {5u, 4294967295u}), BitBlock{-2, -1, makeWordBlock({})}}),
      bsFromBits(bitsOf("1101")),
  };
  for (const auto& bs : samples) {
    const auto text = show(bs);
    const auto back = readM<GeneralBitString>(text);
    ASSERT_TRUE(back.ok()) << text;
    // The texts are compared because equality of bit strings ignores block structure and would
    // miss a lost empty block or a changed bound.
    EXPECT_EQ(show(back.value()), text);
  }
  // Spaces and extra parentheses are allowed around values. The word 6 has bits 1 and 2 set, which
  // is just what the range 1 to 3 covers.
  const auto spaced = readM<GeneralBitString>(
      " ( BitString [ (BitBlock { beginBitIx = 1 , endBitIx = 3, wordBlock = (WordBlock ((array (0,1) "
      "[(0, 6), (1,0)]))) }) ] ) ");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(show(spaced.value()),
            "BitString [BitBlock {beginBitIx = 1, endBitIx = 3, wordBlock = WordBlock (array (0,1) [(0,6),(1,0)])}]");
  EXPECT_EQ(text01(bsToBits(spaced.value())), "11");
  const auto nil = readM<BitBlock>(show(bbNil()));
  ASSERT_TRUE(nil.ok());
  EXPECT_EQ(nil.value().wordBlock->upperBound(), 0);
}

TEST(BitStringText, RejectsWhatDoesNotFit) {
  // The rejected forms are, in turn: no block list, fields out of order, fewer words than the
  // bounds state, an index outside the bounds, missing parentheses around the array, and trailing
  // text. The last one states 2147483648 words, a count that no longer fits int32_t, and has to
  // fail as a parse.
  const char* bad[] = {
      "BitString",
      "BitString [BitBlock {endBitIx = 3, beginBitIx = 1, wordBlock = WordBlock (array (0,0) [(0,6)])}]",
      "BitString [BitBlock {beginBitIx = 1, endBitIx = 3, wordBlock = WordBlock (array (0,1) [(0,6)])}]",
      "BitString [BitBlock {beginBitIx = 1, endBitIx = 3, wordBlock = WordBlock (array (0,0) [(1,6)])}]",
      "BitString [BitBlock {beginBitIx = 1, endBitIx = 3, wordBlock = WordBlock array (0,0) [(0,6)]}]",
      "BitString [BitBlock {beginBitIx = 1, endBitIx = 3, wordBlock = WordBlock (array (0,0) [(0,6)])}] x",
      "BitString [BitBlock {beginBitIx = 1, endBitIx = 3, wordBlock = WordBlock (array (0,2147483647) [(0,6)])}]",
  };
  for (const char* text : bad) EXPECT_FALSE(readM<GeneralBitString>(text).ok()) << text;
}

}  // namespace
}  // namespace kestrova
