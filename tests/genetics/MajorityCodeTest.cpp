/*
 * Checks the majority code, which stores each data bit as 2k + 1 copies and recovers it by a vote.
 * The vote is first checked by itself, against counted copies and small tables, then through
 * decode on whole genomes in one or many blocks, and last by encoding and decoding again. The
 * failure tests fix which codes are rejected and when, since an empty genome decodes even with an
 * unusable k.
 */
#include "genetics/MajorityCode.h"

#include <gtest/gtest.h>

#include "bits/BitTestUtil.h"
#include "support/Error.h"

namespace kestrova {
namespace {

TEST(MajorityCode, WidthIsTwoKPlusOne) {
  EXPECT_EQ(expansionFactor(MajorityCode{0}), 1);
  EXPECT_EQ(expansionFactor(MajorityCode{1}), 3);
  EXPECT_EQ(expansionFactor(MajorityCode{14}), 29);
}

TEST(MajorityCode, TablesForSmallK) {
  EXPECT_EQ(decodingTable(MajorityCode{0}), (std::vector<bool>{false, true}));
  // k = 1: entries 3, 5, 6 and 7 are true.
  EXPECT_EQ(decodingTable(MajorityCode{1}),
            (std::vector<bool>{false, false, false, true, false, true, true, true}));
}

TEST(MajorityCode, VoteAgreesWithCountingCopies) {
  // Independent of the popcount: count the low 2k+1 bits one by one.
  for (int32_t k = 0; k <= 6; ++k) {
    // The width is odd, so a vote cannot tie: more than k ones is a majority. At k = 6 this still
    // tries only 2^13 = 8192 words.
    const uint32_t n = 2 * k + 1;
    for (uint32_t w = 0; w < (1u << n); ++w) {
      int ones = 0;
      for (uint32_t b = 0; b < n; ++b) ones += (w >> b) & 1u;
      ASSERT_EQ(majorityVote(k, w), ones > k) << "k=" << k << " w=" << w;
    }
  }
}

TEST(MajorityCode, CodesWithoutTableFail) {
  try {
    decodingTable(MajorityCode{-1});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Negative exponent");
  }
  // k = 14, 29 copies wide, is the largest code the round trip below uses; from 15 on, the code is
  // refused.
  for (int32_t k : {15, 16, 1000}) {
    try {
      checkDecodable(MajorityCode{k});
      FAIL() << k;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("decodingTable: ", 0), 0u) << e.what();
    }
  }
}

TEST(MajorityCode, OrderedByK) {
  EXPECT_LT(MajorityCode{0}, MajorityCode{1});
  EXPECT_LT(MajorityCode{-1}, MajorityCode{0});
  EXPECT_EQ(MajorityCode{3}, MajorityCode{3});
}

using namespace testutil;

TEST(MajorityCode, DecodeVotesEachChunk) {
  struct Case {
    int32_t k;
    const char* genome;
    const char* data;
  } cases[] = {
      {1, "110 001 111", "101"},
      {1, "101 011", "11"},  // chunk words 5 and 6
      {0, "1011001", "1011001"},
      {2, "11000 00111 01010", "010"},
      {1, "", ""},
      {-1, "", ""},  // no table is built for an empty genome
      {99, "", ""},
  };
  for (const auto& c : cases) {
    // With k = 2, 11000 has two ones of five and votes 0, while 00111 has three and votes 1.
    EXPECT_EQ(text01(decode(MajorityCode{c.k}, bitStringOf(c.genome))), c.data) << c.genome;
    // Cutting every four bits splits chunks between blocks, which must not change a vote.
    EXPECT_EQ(text01(decode(MajorityCode{c.k}, cutEvery(c.genome, 4))), c.data) << c.genome;
  }
  const GeneralBitString d = decode(MajorityCode{1}, cutEvery("110001111", 2));
  // The result is packed afresh into one block starting at bit 0, however finely the input was
  // cut.
  EXPECT_EQ(d.blocks().size(), 1u);
  EXPECT_EQ(d.blocks()[0].beginBitIx, 0);
}

TEST(MajorityCode, DecodeFailures) {
  try {
    // Seven bits are two chunks and a single leftover bit; a partial chunk is an error, not a vote
    // among fewer copies.
    decode(MajorityCode{1}, bitStringOf("1100011"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("bsGetBitsAsWord"), std::string::npos) << e.what();
  }
  try {
    decode(MajorityCode{-1}, bitStringOf("1"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Negative exponent");
  }
  EXPECT_THROW(decode(MajorityCode{15}, bitStringOf("1")), Error);
  // A corrupt stored genome: its one block claims a negative length, or far
  // more bits than its two words hold. Decoding fails at the first read past
  // the words instead of sizing anything from the claimed length.
  for (int32_t end : {-1000, -2147483647 - 1, 2147483647}) {
    // Two 32-bit words hold 64 bits, so an end of 2147483647 must fail once the reads run past
    // them.
    const GeneralBitString corrupt(blockOver(0, end, {0x12345678u, 0x9abcdef0u}));
    EXPECT_THROW(decode(MajorityCode{1}, corrupt), Error) << end;
  }
}

TEST(MajorityCode, DecodeOfEncodeIsIdentity) {
  const std::string data = "1011000111010010110";
  for (int32_t k = 0; k <= 14; ++k) {
    const GeneralBitString genome = encode(MajorityCode{k}, bitStringOf(data));
    // At k = 14 the 19 data bits grow to 19 * 29 = 551, so chunks start at many different offsets
    // within a word.
    ASSERT_EQ(bsNumBits(genome), static_cast<int32_t>(data.size()) * (2 * k + 1));
    EXPECT_EQ(text01(decode(MajorityCode{k}, genome)), data) << k;
  }
  EXPECT_EQ(text01(encode(MajorityCode{1}, bitStringOf("10"))), "111000");
  EXPECT_EQ(text01(encode(MajorityCode{0}, bitStringOf("10"))), "10");
}

TEST(MajorityCode, Confidence) {
  struct Case {
    const char* bits;
    bool vote;
    int32_t agree;
  } cases[] = {{"110", true, 2},   {"000", false, 3},  {"10", false, 1},
               {"1110", true, 3},  {"1100", false, 2}, {"", false, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(confidence(bitStringOf(c.bits)), std::make_pair(c.vote, c.agree)) << c.bits;
}

}  // namespace
}  // namespace kestrova
