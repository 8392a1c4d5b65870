/*
 * Fixes the bit-list convention: position i of a list is bit i of the word, least significant
 * first. Hex text is read from that value, while the 0/1 text keeps list order.
 */
#include "support/BitUtil.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(BitUtil, ToBits) {
  EXPECT_EQ(toBits(4, 6u), (BitList{false, true, true, false}));
  EXPECT_TRUE(toBits(0, 6u).empty());
  EXPECT_TRUE(toBits(-2, 6u).empty());
  // Asking for more bits than the word has pads with false, here positions 32 to 39.
  const BitList forty = toBits(40, uint32_t{0xffffffffu});
  EXPECT_EQ(forty, [] {
    BitList b(40, false);
    for (int i = 0; i < 32; ++i) b[i] = true;
    return b;
  }());
  EXPECT_EQ(toBits(9, uint8_t{0x81}), (BitList{true, false, false, false, false, false, false, true, false}));
}

TEST(BitUtil, FromBits) {
  EXPECT_EQ(fromBits<uint32_t>({true, false, true}), 5u);
  EXPECT_EQ(fromBits<uint32_t>({}), 0u);
  // Positions past the result's width are dropped: nine set bits give 255 in a uint8_t.
  EXPECT_EQ(fromBits<uint8_t>(BitList(9, true)), 255);
  for (uint32_t w : {0u, 1u, 0x80000000u, 0xdeadbeefu, 0xffffffffu}) EXPECT_EQ(fromBits<uint32_t>(toBits(32, w)), w);
}

TEST(BitUtil, FromBitIndices) {
  // A repeated index sets its bit once: 1 + 8 = 9, not 17.
  EXPECT_EQ(fromBitIndices<uint32_t>(std::vector<int32_t>{0, 3, 3}), 9u);
  EXPECT_EQ(fromBitIndices<uint32_t>(std::vector<int32_t>{}), 0u);
  EXPECT_EQ(fromBitIndices<uint8_t>(std::vector<int32_t>{1, 8, 40}), 2);
  EXPECT_THROW(fromBitIndices<uint32_t>(std::vector<int32_t>{-1}), Error);
}

TEST(BitUtil, Text) {
  EXPECT_EQ(showAsHex(BitList(5, true)), "1f");
  EXPECT_EQ(showAsHex({}), "0");
  EXPECT_EQ(showAsHex(BitList(7, false)), "0");
  EXPECT_EQ(showAsHex({false, false, false, false, true}), "10");
  EXPECT_EQ(showAsHex(toBits(64, 0xdeadbeef00c0ffeeull)), "deadbeef00c0ffee");
  EXPECT_EQ(showAs01s({true, false, false}), "100");
  EXPECT_EQ(showAs01s({}), "");
}

}  // namespace
}  // namespace kestrova
