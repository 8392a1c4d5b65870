// Decoding reads a genome held in one block straight from its words; here it
// is held to the vote of every chunk counted bit by bit, for blocks that
// start anywhere in their words and span many data words, and to decoding
// the same bits held in many blocks (read through the bit reader).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bits/BitString.h"
#include "genetics/MajorityCode.h"

namespace kestrova {
namespace {

TEST(MajorityDecodeBlocks, OneBlockAtAnyOffsetVotesLikeCountingBits) {
  std::mt19937 gen(4242);
  auto upTo = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen); };
  for (int round = 0; round < 400; ++round) {
    const int32_t k = round % 10 == 0 ? upTo(4, 14) : upTo(0, 3);
    const int32_t n = 2 * k + 1;
    const int32_t chunks = upTo(0, 140);
    const int32_t offset = upTo(0, 70);
    std::vector<bool> all;
    for (int32_t b = 0; b < offset + chunks * n; ++b) all.push_back(upTo(0, 1) == 1);
    std::vector<bool> want;
    for (int32_t c = 0; c < chunks; ++c) {
      int32_t ones = 0;
      for (int32_t b = 0; b < n; ++b) ones += all[static_cast<size_t>(offset + c * n + b)] ? 1 : 0;
      want.push_back(ones > k);
    }
    const GeneralBitString genome = bsDrop(offset, bsFromBits(all));
    ASSERT_LE(genome.blocks().size(), 1u);
    EXPECT_EQ(bsToBits(decode(MajorityCode{k}, genome)), want) << round;
    std::vector<GeneralBitString> pieces;
    for (size_t b = static_cast<size_t>(offset); b < all.size(); ++b) pieces.push_back(bsFromBits({all[b]}));
    EXPECT_EQ(bsToBits(decode(MajorityCode{k}, bsConcat(pieces))), want) << round;
  }
}

}  // namespace
}  // namespace kestrova
