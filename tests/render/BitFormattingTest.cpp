/*
 * Tests the builders that turn genes and bit strings into display text. The colouring functions
 * return a RichText, a list of Text and Tagged items, which the tests compare item by item or as
 * plain text. richDecode cuts the bits into groups of 2k + 1 copies, takes a majority vote in
 * each, and tags the result by how the votes fell. decodeGroups gives the groups as data, which
 * the last test holds against the separate majority decoder.
 */
#include <gtest/gtest.h>

#include "RenderTestUtil.h"
#include "TestSupport.h"
#include "render/BitFormatting.h"
#include "render/RichDecode.h"
#include "support/Error.h"

namespace kestrova {
namespace {

using render_test::bitsOf;
using render_test::codePoints;
using render_test::copyProblem;
using render_test::plainText;
using render_test::problemWithK;

// Expected items for the two bit characters; other characters become untagged Text.
const RichTextItem b0 = Tagged("bit0", {Text("0")});
const RichTextItem b1 = Tagged("bit1", {Text("1")});

TEST(FancyFormatGene, FixedWidthWithArrows) {
  struct Case {
    Gene gene;
    std::string text;
    std::size_t width;
  };
  // Numbers are right-aligned to two columns, giving 2 + 1 + 2 + 1 + 3 + 1 + 3 = 13 with the
  // arrows. A three-digit number widens the line to 14. Width is counted in code points, because
  // an arrow takes three bytes in UTF-8.
  const Case cases[] = {
      {{3, 12, 5, 7}, " 3 12  5\u2191  7\u2193", 13},
      {{40, 2, 63, 0}, "40  2 63\u2191  0\u2193", 13},
      {{100, 1, 2, 3}, "100  1  2\u2191  3\u2193", 14},
      {{0, 0, 0, 0}, " 0  0  0\u2191  0\u2193", 13},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fancyFormatGene(c.gene), c.text);
    EXPECT_EQ(codePoints(fancyFormatGene(c.gene)), c.width);
  }
}

TEST(Colorize01s, OneItemPerCharacter) {
  EXPECT_EQ(colorize01s("01a"), (RichText{b0, b1, Text("a")}));
  // The arrow becomes one item, so the string is split by code point and not by byte.
  EXPECT_EQ(colorize01s("\u2191 1"), (RichText{Text("\u2191"), Text(" "), b1}));
  EXPECT_TRUE(colorize01s("").empty());
}

TEST(Colorize01sWithChunks, GroupsOfNJoinedBySpaces) {
  struct Case {
    std::string bits;
    std::size_t items;
    std::string plain;
  };
  // The item count includes the joining spaces: ten bits in two groups give 10 + 1 = 11, and
  // eleven bits in three groups give 13. A full last group gets no space after it, as "11111"
  // shows with 5 items.
  const Case cases[] = {
      {"0110100101", 11, "01101 00101"}, {"0110", 4, "0110"}, {"011010", 7, "01101 0"},
      {"", 0, ""},                       {"11111", 5, "11111"}, {"00000000000", 13, "00000 00000 0"},
  };
  for (const auto& c : cases) {
    const RichText r = colorize01sWithChunks(5, c.bits);
    EXPECT_EQ(r.size(), c.items) << c.bits;
    EXPECT_EQ(plainText(r), c.plain) << c.bits;
  }
  EXPECT_EQ(colorize01sWithChunks(5, "011010"), (RichText{b0, b1, b1, b0, b1, Text(" "), b0}));
  EXPECT_EQ(plainText(colorize01sWithChunks(1, "010")), "0 1 0");
  for (int32_t n : {0, -1})
    EXPECT_EQ(testsupport::errorOf([&] { colorize01sWithChunks(n, "01"); }),
              "colorize01sWithChunks: group size must be at least 1, got " + std::to_string(n));
}

TEST(RichConservedBits, MarksEachPosition) {
  const RichTextItem q = Tagged("notConserved", {Text("?")});
  EXPECT_EQ(richConservedBits({true, false, true}, "010"),
            (RichText{Tagged("conserved", {Text("0")}), q, Tagged("conserved", {Text("0")})}));
  // The result stops at the shorter input: one flag with three bits gives one item, and so do
  // three flags with one bit below.
  EXPECT_EQ(richConservedBits({true}, "101"), (RichText{Tagged("conserved", {Text("1")})}));
  EXPECT_EQ(richConservedBits({false, false, false}, "1"), (RichText{q}));
  EXPECT_TRUE(richConservedBits({}, "101").empty());
}

TEST(PadRight, CountsCodePoints) {
  // The arrow counts as one, so three code points get three spaces. Text already wide enough is
  // returned whole, and a negative width adds nothing.
  EXPECT_EQ(padRight("12\u2191", 6), "12\u2191   ");
  EXPECT_EQ(padRight("1234567", 3), "1234567");
  EXPECT_EQ(padRight("", 2), "  ");
  EXPECT_EQ(padRight("a", -4), "a");
}

// Expected item for a group whose copies disagree or that is too short; the "r3" helper below
// stands for a full group that agrees.
RichTextItem r2(const char* s) { return Tagged("r2", {Text(s)}); }
RichTextItem r3(const char* s) { return Tagged("r3", {Text(s)}); }

TEST(RichDecode, GroupsTaggedByVotes) {
  struct Case {
    int32_t k;
    std::string bits;
    RichText items;
  };
  // Two of the eight groups, 000 and 111, are unanimous. That is exactly a quarter, so the result
  // is not wrapped in "unlikely".
  const RichText plainEight = {r2("0"), r2("1"), r3("0"), r2("0"), r2("1"), r3("1"), r2("1"), r2("0")};
  // The fourth group is now 000 instead of 100, so three of eight are unanimous and the whole
  // result gets wrapped.
  const RichText threeOfEight = {r2("0"), r2("1"), r3("0"), r3("0"), r2("1"), r3("1"), r2("1"), r2("0")};
  // Group size follows from k: 1 gives 3 bits, 2 gives 5, 16 gives 33 and 0 gives 1. With k = 2,
  // 11100 has three votes of five for 1 and so decodes to "r2" 1.
  const Case cases[] = {
      {1, "000 010 110 111", {Tagged("unlikely", {r3("0"), r2("0"), r2("1"), r3("1")})}},
      // A quarter unanimous is not marked; more is.
      {1, "001 011 000 100 110 111 101 010", plainEight},
      {1, "001 011 000 000 110 111 101 010", {Tagged("unlikely", threeOfEight)}},
      {1, "111", {Tagged("unlikely", {r3("1")})}},
      {1, "110", {r2("1")}},
      {1, "", {}},
      // A short trailing piece is never unanimous.
      {1, "100 11", {r2("0"), r2("1")}},
      {1, "000 1", {Tagged("unlikely", {r3("0"), r2("1")})}},
      // k = 2: only five agreeing copies are "r3".
      {2, "11100 00000 10000 01101", {r2("1"), r3("0"), r2("0"), r2("1")}},
      {2, "11111 00000", {Tagged("unlikely", {r3("1"), r3("0")})}},
      // Groups wider than a word are counted bit by bit.
      {16, std::string(33, '1') + std::string(20, '0'), {Tagged("unlikely", {r3("1"), r2("0")})}},
      // k = 0: every one-bit group agrees with itself.
      {0, "10", {Tagged("unlikely", {r3("1"), r3("0")})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(richDecode(problemWithK(c.k), bitsOf(c.bits)), c.items);
  }
}

TEST(RichDecode, StructuredDecodingAgreesWithTheMajorityDecoder) {
  const GeneralBitString bits = bitsOf("000 010 110 111 101 001");
  const MajorityDecoding d = decodeGroups(copyProblem(), bits);
  // Must stop the test on failure, since the lines below index into the groups.
  ASSERT_EQ(d.groups.size(), 6u);
  const std::vector<bool> data = bsToBits(decode(MajorityCode{1}, bits));
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(d.groups[i].bit, data[i]) << i;
  // The fields are the decoded bit, the votes for it and whether the group is unanimous: 000 gives
  // three votes for 0, and 010 gives two.
  EXPECT_EQ(d.groups[0], (DecodedGroup{false, 3, true}));
  EXPECT_EQ(d.groups[1], (DecodedGroup{false, 2, false}));
  // 000 and 111 are unanimous, two of six groups, which is more than a quarter.
  EXPECT_TRUE(d.unlikely);
}

}  // namespace
}  // namespace kestrova
