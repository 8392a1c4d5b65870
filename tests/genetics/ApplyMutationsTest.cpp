#include "genetics/ApplyMutations.h"

#include <gtest/gtest.h>

#include "bits/BitTestUtil.h"

namespace kestrova {
namespace {

using namespace testutil;
using M = Mutation;

// Genome bits are numbered b0, b1, ...; the expectation lists, per output
// bit, the input bit it comes from and '~' for an inverted bit ("0 ~1 2"
// reads b0, not b1, b2). The inputs are bit patterns with no structure that
// a wrong walk could reproduce by accident.
struct Case {
  int length;
  std::vector<M> mutations;
  const char* expected;
};

std::string expectedBits(const std::string& input, const std::string& spec) {
  std::string out;
  size_t p = 0;
  while (p < spec.size()) {
    if (spec[p] == ' ') { ++p; continue; }
    bool invert = spec[p] == '~';
    if (invert) ++p;
    size_t q = p;
    while (q < spec.size() && spec[q] != ' ') ++q;
    const char b = input.at(std::stoul(spec.substr(p, q - p)));
    out += invert ? (b == '1' ? '0' : '1') : b;
    p = q;
  }
  return out;
}

TEST(ApplyMutations, Walk) {
  const Case cases[] = {
      {8, {M::ToggleBit(1), M::Duplicate(2, 2), M::Delete(5, 2)}, "0 ~1 2 3 2 3 4 7"},
      {8, {M::Delete(0, 2), M::Delete(2, 2)}, "4 5 6 7"},
      {6, {M::ToggleBit(2), M::Duplicate(2, 3), M::ToggleBit(3)}, "0 1 ~2 3 4 ~2 ~3 4 5"},
      {6, {M::Duplicate(2, 3), M::Duplicate(2, 3)}, "0 1 2 3 4 2 3 4 2 3 4 5"},
      {6, {M::Duplicate(2, 3), M::Delete(2, 3)}, "0 1 2 3 4 5"},
      // A Delete repeated inside a deleted block shifts later indices.
      {10, {M::Delete(2, 2), M::Delete(2, 2), M::ToggleBit(6)}, "0 1 6 7 ~8 9"},
      {10, {M::Delete(2, 3), M::Duplicate(3, 4)}, "0 1 5 6 5 6 7 8 9"},
      {10, {M::Delete(2, 3), M::ToggleBit(3), M::ToggleBit(5)}, "0 1 ~5 6 7 8 9"},
      {8, {M::ToggleBit(8)}, "0 1 2 3 4 5 6 7"},
      {8, {M::Duplicate(6, 4)}, "0 1 2 3 4 5 6 7 6 7"},
      {8, {M::Duplicate(8, 2)}, "0 1 2 3 4 5 6 7"},
      {8, {M::Delete(6, 4)}, "0 1 2 3 4 5"},
      {8, {M::ToggleBit(3), M::ToggleBit(3)}, "0 1 2 3 4 5 6 7"},
      {8, {M::Duplicate(2, 0), M::Delete(2, 0)}, "0 1 2 3 4 5 6 7"},
      {6, {M::Delete(2, -1), M::ToggleBit(3)}, "0 1 2 3 ~4 5"},
      // Lists out of order are applied as they stand.
      {8, {M::ToggleBit(5), M::ToggleBit(2)}, "0 1 2 3 4 ~5 6 7"},
      {8, {M::ToggleBit(9), M::ToggleBit(3)}, "0 1 2 ~3 4 5 6 7"},
      {8, {M::Delete(4, 2), M::Duplicate(1, 2)}, "0 1 2 3 6 7"},
      {8, {}, "0 1 2 3 4 5 6 7"},
      {0, {M::ToggleBit(0), M::Duplicate(0, 3), M::Delete(0, 2)}, ""},
      {4, {M::ToggleBit(-1), M::Duplicate(-2, 3)}, "0 0 1 2 3"},
  };
  const std::string input = "1101001110";
  for (const Case& c : cases) {
    const std::string genome = input.substr(0, c.length);
    const std::string want = expectedBits(genome, c.expected);
    for (int piece : {3, 100}) {
      const GeneralBitString out = applyMutations(c.mutations, cutEvery(genome, piece));
      EXPECT_EQ(text01(out), want) << c.expected << " piece " << piece;
      ASSERT_EQ(out.blocks().size(), 1u);
      EXPECT_EQ(out.blocks()[0].beginBitIx, 0);
    }
  }
}

TEST(ApplyMutations, HelperStartsAtAnOffset) {
  // Remainder "0110" standing at original position 4: a toggle of bit 5
  // inverts its second bit.
  EXPECT_EQ(text01(applyMutationHelper({M::ToggleBit(5)}, bitStringOf("0110"), 4)), "0010");
  EXPECT_EQ(text01(applyMutationHelper({M::ToggleBit(3)}, bitStringOf("0110"), 4)), "0110");
}

}  // namespace
}  // namespace kestrova
