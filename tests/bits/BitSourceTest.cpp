/*
 * Exercises decoding driven by spec values, which say how many bits to take and what to build from
 * them. Specs nest, and a read hands back the value together with the bits it did not use. The
 * same decoding is also driven step by step through BitStringReader, whose position moves on with
 * each successful read, so those checks depend on their order. Other cases cover sizes computed
 * from a spec and a value, and the text form and ordering of specs.
 */
#include "bits/BitSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bits/BitTestUtil.h"
#include "support/Read.h"
#include "support/Show.h"
#include "TestSupport.h"

namespace kestrova {
namespace {

using testsupport::errorOf;
using testutil::bitsOf;
using testutil::cutEvery;
using testutil::cutInto;
using testutil::text01;
using ::testing::StartsWith;

// Each worked case is tried on one block and on the same bits cut into
// pieces, with the bits left over.
template <class Spec>
void expectRead(const Spec& spec, const std::string& bits, const BitSpecValue<Spec>& value,
                const std::string& rest) {
  const auto b = bitsOf(bits);
  // The second form makes reads straddle block boundaries, so a result that depended on the block
  // layout would differ between the two passes.
  for (const auto& bs : {bsFromBits(b), cutEvery(b, 3)}) {
    const auto [v, remaining] = readFromBitList(spec, bs);
    EXPECT_EQ(v, value) << "over " << bits;
    EXPECT_EQ(text01(bsToBits(remaining)), rest) << bits;
    // fromBitList accepts input with bits left over and drops them; it does not insist on using up
    // the source.
    EXPECT_EQ(fromBitList(spec, bs), value);
  }
}

using Ints = std::vector<int32_t>;

TEST(BitReaders, WorkedCases) {
  // The first bit read is the lowest: 10110 is 1 + 4 + 8 = 13, and the sixth bit is left over.
  expectRead(IntSpec{5}, "101101", 13, "1");
  // The full 32-bit pattern lands in a signed int32_t, so all ones read as -1.
  expectRead(IntSpec{32}, std::string(32, '1'), -1, "");
  expectRead(IntSpec{0}, "101", 0, "101");
  expectRead(FixedVectorSpec{3, IntSpec{2}}, "100111", Ints{1, 2, 3}, "");
  expectRead(FixedVectorSpec{0, IntSpec{2}}, "1001", Ints{}, "1001");
  // A negative count acts like zero: nothing is read and the vector is empty.
  expectRead(FixedVectorSpec{-2, IntSpec{2}}, "1001", Ints{}, "1001");
  // The first two bits, 01, are the element count 2; then 100 gives 1 and 010 gives 2.
  expectRead(VariableVectorSpec{2, IntSpec{3}}, "01100010", Ints{1, 2}, "");
  expectRead(VariableVectorSpec{0, IntSpec{3}}, "0110", Ints{}, "0110");
  expectRead(std::pair{IntSpec{1}, IntSpec{3}}, "1011", std::pair<int32_t, int32_t>{1, 6}, "");
  expectRead(std::tuple{IntSpec{2}, IntSpec{1}, IntSpec{3}}, "0111100",
             std::tuple<int32_t, int32_t, int32_t>{2, 1, 3}, "0");
  expectRead(ListRemainderSpec{IntSpec{4}}, "100001000010", Ints{1, 2, 4}, "");
  expectRead(ListRemainderSpec{IntSpec{4}}, "", Ints{}, "");
  // An element takes 1 + 2 bits, so 110001 splits into 1,10 and 0,01.
  expectRead(ListRemainderSpec{std::pair{IntSpec{1}, FixedVectorSpec{2, IntSpec{1}}}}, "110001",
             std::vector<std::pair<int32_t, Ints>>{{1, {1, 0}}, {0, {0, 1}}}, "");
}

TEST(BitReaders, ReadsPastTheEndFailNamingTheBitAccess) {
  // Ten bits hold two whole 4-bit elements; the 2-bit tail is an error, not a silent end of the
  // list.
  EXPECT_THAT(errorOf([] { (void)fromBitList(ListRemainderSpec{IntSpec{4}}, bsFromBits(bitsOf("1000010000"))); }),
              StartsWith("bsGetBitsAsWord: "));
  EXPECT_THAT(errorOf([] { (void)fromBitList(IntSpec{3}, bsEmpty()); }), StartsWith("bsGetBitsAsWord: "));
  // Even a zero-width read fails when the string has no blocks, whereas the same spec over 101
  // above gives 0.
  EXPECT_THAT(errorOf([] { (void)fromBitList(IntSpec{0}, bsEmpty()); }), StartsWith("bsGetBitsAsWord: "));
  EXPECT_THAT(errorOf([] { (void)fromBitList(VariableVectorSpec{4, IntSpec{1}}, bsFromBits(bitsOf("11"))); }),
              StartsWith("bsGetBitsAsWord: "));
  // 40 bits are available, so what fails here is the width: one word holds at most 32.
  EXPECT_THAT(errorOf([] { (void)fromBitList(IntSpec{33}, bsFromBits(std::vector<bool>(40, true))); }),
              StartsWith("bsGetBitsAsWord: "));
  EXPECT_THAT(errorOf([] { (void)fromBitList(IntSpec{-1}, bsFromBits(bitsOf("11"))); }),
              StartsWith("bsGetBitsAsWord: "));

  BitStringReader r(bsFromBits(bitsOf("11")));
  // readBits reports errors under bsGetBits, the bit-list access, while the word reads above
  // report bsGetBitsAsWord.
  EXPECT_THAT(errorOf([&] { (void)r.readBits(3); }), StartsWith("bsGetBits: "));
  BitStringReader ok(bsFromBits(bitsOf("110")));
  EXPECT_EQ(text01(ok.readBits(2)), "11");
  EXPECT_TRUE(ok.bitsLeft());
  EXPECT_EQ(ok.readBitsAsWord<uint8_t>(1), 0u);
  EXPECT_FALSE(ok.bitsLeft());
  EXPECT_EQ(ok.bitsConsumed(), 3);
  // Once the last bit is consumed, what remains has no blocks at all, not one empty block.
  EXPECT_TRUE(ok.remaining().blocks().empty());
}

TEST(BitReaders, ListOfElementsThatConsumeNothingFails) {
  // An element that takes no bits would never bring the reader nearer the end, so the list must
  // fail instead of looping forever.
  EXPECT_THAT(errorOf([] { (void)fromBitList(ListRemainderSpec{IntSpec{0}}, bsFromBits(bitsOf("1"))); }),
              StartsWith("ListRemainderSpec: "));
  EXPECT_THAT(
      errorOf([] { (void)fromBitList(ListRemainderSpec{FixedVectorSpec{0, IntSpec{3}}}, bsFromBits(bitsOf("1"))); }),
      StartsWith("ListRemainderSpec: "));
  // Only empty blocks left: the list ends.
  EXPECT_EQ(fromBitList(ListRemainderSpec{IntSpec{0}}, GeneralBitString(bbNil())), Ints{});
}

TEST(BitReaders, RemainingBitsShareTheSourceBlocks) {
  const auto bs = cutInto(bitsOf("1011001110"), {4, 0, 6});
  BitStringReader r(bs);
  // The blocks hold 1011, nothing, and 001110; the first three bits, 101, make 5.
  EXPECT_EQ(r.readWord(3), 5u);
  const auto rest = r.remaining();
  const auto expected = bsDrop(3, bs);
  ASSERT_EQ(rest.blocks().size(), expected.blocks().size());
  for (std::size_t i = 0; i < rest.blocks().size(); ++i) {
    EXPECT_EQ(rest.blocks()[i].beginBitIx, expected.blocks()[i].beginBitIx);
    EXPECT_EQ(rest.blocks()[i].endBitIx, expected.blocks()[i].endBitIx);
    // The same word block is expected, not just equal bits: taking the remainder narrows the bit
    // range and copies no words.
    EXPECT_EQ(rest.blocks()[i].wordBlock, bs.blocks()[i].wordBlock);
  }
  EXPECT_EQ(r.readWord(1), 1u);  // the exact end of the first block
  EXPECT_EQ(r.remaining().blocks().size(), 2u);  // the empty block stays at the head
  // 001110 read lowest bit first sets bits 2, 3 and 4, which is 0b011100.
  EXPECT_EQ(r.readWord(6), 0b011100u);
  EXPECT_FALSE(r.bitsLeft());
}

TEST(BitReaders, SizeInBits) {
  // The size follows the value, not the count in the spec: two elements of 3 bits make 6, although
  // the spec says 5.
  EXPECT_EQ(sizeInBits(FixedVectorSpec{5, IntSpec{3}}, Ints{1, 2}), 6);
  // The 4-bit count field is included: 4 + 2 * 3 = 10.
  EXPECT_EQ(sizeInBits(VariableVectorSpec{4, IntSpec{3}}, Ints{7, 0}), 10);
  EXPECT_EQ(sizeInBits(IntSpec{7}, 12345), 7);
  EXPECT_EQ(sizeInBits(ListRemainderSpec{IntSpec{4}}, Ints{}), 0);
  EXPECT_EQ(sizeInBits(std::pair{IntSpec{2}, VariableVectorSpec{1, IntSpec{2}}}, std::pair{3, Ints{1}}), 5);
  // A size equals the bits a read consumed.
  const auto spec = std::tuple{IntSpec{3}, VariableVectorSpec{3, IntSpec{2}}, ListRemainderSpec{IntSpec{5}}};
  // 3 bits of integer, a count of 3, three 2-bit elements and two 5-bit ones: 3 + 3 + 6 + 10 = 22.
  const auto bs = bsFromBits(bitsOf("101" "110" "00" "11" "10" "01111" "11000"));
  EXPECT_EQ(sizeInBits(spec, fromBitList(spec, bs)), bsNumBits(bs));
}

TEST(BitReaders, SpecTextOrderAndParse) {
  EXPECT_EQ(show(FixedVectorSpec{3, IntSpec{5}}), "FixedVectorSpec 3 (IntSpec 5)");
  EXPECT_EQ(show(FixedVectorSpec{-3, IntSpec{-5}}), "FixedVectorSpec (-3) (IntSpec (-5))");
  EXPECT_EQ(showAt(11, IntSpec{5}), "(IntSpec 5)");
  // Surplus parentheses and spaces are accepted, but a nested spec must have its own parentheses,
  // as the failing parse below shows.
  EXPECT_EQ(readM<FixedVectorSpec<IntSpec>>(" ((FixedVectorSpec 3 ( (IntSpec 5)))) ").value(),
            (FixedVectorSpec{3, IntSpec{5}}));
  EXPECT_EQ(readM<IntSpec>("IntSpec (-5)").value(), IntSpec{-5});
  EXPECT_FALSE(readM<FixedVectorSpec<IntSpec>>("FixedVectorSpec 3 IntSpec 5").ok());
  EXPECT_LT(IntSpec{3}, IntSpec{4});
  // The count is compared before the element spec, so 2 with width 9 sorts below 3 with width 1.
  EXPECT_LT((FixedVectorSpec{2, IntSpec{9}}), (FixedVectorSpec{3, IntSpec{1}}));
  EXPECT_LT((FixedVectorSpec{3, IntSpec{1}}), (FixedVectorSpec{3, IntSpec{2}}));
}

}  // namespace
}  // namespace kestrova
