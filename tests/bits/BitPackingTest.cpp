/*
 * Checks the packing of bits into bytes, lowest bit first, and the framed form that puts a
 * four-byte big-endian bit count in front, then feeds malformed frames to the reverse direction.
 */
#include "bits/BitPacking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bits/BitTestUtil.h"

namespace kestrova {
namespace {

using testutil::bitsOf;
using testutil::text01;
using B = std::vector<uint8_t>;

TEST(BitPacking, BitsToBytes) {
  EXPECT_EQ(bitsToBytes({}), B{});
  EXPECT_EQ(bitsToBytes(bitsOf("100000001")), (B{1, 1}));
  EXPECT_EQ(bitsToBytes(bitsOf("011")), (B{6}));
}

TEST(BitPacking, PackAndUnpack) {
  EXPECT_EQ(packIntoWords({}), (B{0, 0, 0, 0}));
  EXPECT_EQ(packIntoWords(bitsOf("1101")), (B{0, 0, 0, 4, 11}));
  // 300 is 1 * 256 + 44, and 300 bits need 38 bytes, the last one half used.
  B zeros300 = {0, 0, 1, 44};
  zeros300.resize(4 + 38, 0);
  EXPECT_EQ(packIntoWords(std::vector<bool>(300, false)), zeros300);

  struct Case {
    B bytes;
    std::string bits;
  };
  // Unpacking is lenient: surplus bytes are ignored, a count of 20 over one byte yields 8 bits,
  // and a count with its top bit set or a short header yields none.
  const Case cases[] = {
      {{0, 0, 0, 4, 11}, "1101"},     {{0, 0, 0, 3, 255, 255}, "111"}, {{0, 0, 0, 20, 255}, "11111111"},
      {{128, 0, 0, 1, 255}, ""},      {{0, 0, 4}, ""},                  {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text01(unpackFromWords(c.bytes)), c.bits);

  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 300u}) {
    std::vector<bool> bits(n);
    for (std::size_t i = 0; i < n; ++i) bits[i] = (i * 7 + 3) % 5 < 2;
    EXPECT_EQ(unpackFromWords(packIntoWords(bits)), bits) << n;
  }
}

TEST(BitPacking, GetByte) {
  // 258 is 1 * 256 + 2 and the low byte comes first.
  EXPECT_EQ(getByte(258, 3), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(getByte(-1, 2), (std::vector<int32_t>{255, 255}));
  EXPECT_EQ(getByte(12345, 0), std::vector<int32_t>{});
  EXPECT_THROW((void)getByte(1, -1), Error);
}

}  // namespace
}  // namespace kestrova
