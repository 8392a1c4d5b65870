#include "genetics/MajorityCode.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrova
