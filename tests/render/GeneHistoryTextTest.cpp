/*
 * Checks how a gene's history is written out: one-line steps that name a parent and its mutations,
 * and gene rows that give a label alone or a five-line block. In the block, the raw bits, the
 * decoded bits in brackets and the field values share one column layout, followed by the
 * mutations. Helpers cut a row into plain lines for the text, or into items for the tags.
 * Positions are given as block:offset throughout, with the block size taken from the problem.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestUtil.h"
#include "evolution/GenomeBuilder.h"
#include "render/GeneHistoryText.h"

namespace kestrova {
namespace {

using M = Mutation;
using render_test::bitsOf;
using render_test::codePoints;
using render_test::copyProblem;
using render_test::plainText;

TEST(RichShowGeneHistoryStep, ParentTogglesAndBlockMutations) {
  struct Case {
    GeneHistoryStep step;
    std::string line;
  };
  // Blocks are 66 bits: 132 = 2*66 + 0 gives 2:0, 200 = 3*66 + 2 gives 3:2, and -1 = -1*66 + 65
  // gives -1:65. The bracketed list comes from the step's own toggle list; ToggleBit entries among
  // the mutations are not printed.
  const Case cases[] = {
      {{{}, 57, 0, {M::ToggleBit(70), M::Duplicate(132, 66), M::Delete(200, 66)}, {3, 17}},
       "57 [3,17] dup 2:0 del 3:2"},
      {{{}, 57, 0, {}, {}}, "57 []"},
      {{{}, 5, 66, {M::ToggleBit(67), M::ToggleBit(70)}, {1, 4}}, "5 [1,4]"},
      {{{}, -1, 0, {M::Delete(-1, 66)}, {-2}}, "-1 [-2] del -1:65"},
  };
  for (const auto& c : cases) EXPECT_EQ(richShowGeneHistoryStep(copyProblem(), c.step), (RichText{Text(c.line)}));
}

// The gene 9 1 3 63, three copies of each bit: segments 100100, 1000,
// 110000, 111111 as code bits.
const std::string kGeneBits =
    "111000000111000000 111000000000 111111000000000000 111111111111111111";

// The start 330 is 5*66, hence the label "1234 5" in the tests. Mutations carry genome positions
// while toggles are offsets within the gene, so bit 337 goes with toggle 7.
GeneInfo info(std::vector<Mutation> mutations = {}, std::vector<int32_t> toggles = {},
              std::string bits = kGeneBits) {
  return GeneInfo{bitsOf(bits), 1234, 330, std::move(mutations), std::move(toggles)};
}

// Splits the plain text, wherever the line ends sit among the items. Text after the last line end
// is reported as a failure and is not returned as a line.
std::vector<std::string> lines(const RichText& row) {
  std::vector<std::string> out;
  std::string text = plainText(row), line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  EXPECT_EQ(line, "") << "a row ends with its line end";
  return out;
}

// The items of one line of a row (the n-th, from 0), without its "\n".
RichText lineItems(const RichText& row, int n) {
  // Only an item that is exactly "\n" ends a line. n counts down at each one: for n = 1 the first
  // line end brings it to 0, the items after it are collected, and the second returns them.
  RichText out;
  for (const auto& item : row) {
    if (item.isText() && item.text() == "\n") {
      if (n-- == 0) return out;
      continue;
    }
    if (n == 0) out.push_back(item);
  }
  return out;
}

TEST(RichShowGeneInfo, ShortAndFullForms) {
  EXPECT_EQ(richShowGeneInfo(copyProblem(), true, info()), (RichText{Text("1234 5"), Text("\n")}));
  // The short form is used only for a gene without changes; with a mutation the same flag yields
  // all five lines.
  EXPECT_EQ(lines(richShowGeneInfo(copyProblem(), true, info({M::ToggleBit(337)}, {7}))).size(), 5u);
  const RichText full = richShowGeneInfo(copyProblem(), false, info());
  ASSERT_EQ(lines(full).size(), 5u);
  EXPECT_EQ(lines(full)[4], "mutations: ");
  // With no mutations the line still has its item, an empty text, before the line end.
  const RichText tail(full.end() - 3, full.end());
  EXPECT_EQ(tail, (RichText{Text("mutations: "), Text(""), Text("\n")}));
}

TEST(RichShowGeneInfo, FullFormGolden) {
  const RichText row =
      richShowGeneInfo(copyProblem(), false, info({M::ToggleBit(337), M::Duplicate(330, 66)}, {7}));
  const std::vector<std::string> l = lines(row);
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "1234 5");
  EXPECT_EQ(l[1], kGeneBits);
  // Each decoded bit takes three columns, so it stands under its three copies. Code bits run from
  // the lowest up: 100100 is 1 + 8 = 9, and 110000 is 1 + 2 = 3.
  EXPECT_EQ(l[2],
            "\u25141\u2518\u25140\u2518\u25140\u2518\u25141\u2518\u25140\u2518\u25140\u2518 "
            "\u25141\u2518\u25140\u2518\u25140\u2518\u25140\u2518 "
            "\u25141\u2518\u25141\u2518\u25140\u2518\u25140\u2518\u25140\u2518\u25140\u2518 "
            "\u25141\u2518\u25141\u2518\u25141\u2518\u25141\u2518\u25141\u2518\u25141\u2518");
  EXPECT_EQ(l[3], "9" + std::string(17, ' ') + " 1" + std::string(11, ' ') + " 3\u2191" + std::string(16, ' ') +
                      " 63\u2193" + std::string(15, ' '));
  EXPECT_EQ(l[4], "mutations: tog 5:7, dup 5:0");
  // Counts code points because brackets and arrows take several bytes each in UTF-8.
  for (int i : {1, 2, 3}) EXPECT_EQ(codePoints(l[i]), 69u) << i;
  // The columns of the fields line start under the fields' first bits.
  EXPECT_EQ(l[3].find('1'), 19u);
}

// A start before the genome's first bit is numbered by floor division, as
// the mutation positions are: with blocks of 8, bit -1 lies in block -1 at
// offset 7 (-1 = -1*8 + 7), bit -9 in block -2 at offset 7 (-9 = -2*8 + 7),
// and bit -8 starts block -1.
TEST(RichShowGeneInfo, NegativeStartIsNumberedByFloorDivision) {
  BitPatternProblem p = copyProblem();
  // Changes only the numbering of positions; the gene keeps its 66 bits, which the layout takes
  // from the gene's own fields.
  p.bpMutationSpec.blockSize = 8;
  struct Case {
    int32_t start;
    std::string label, mutations;
  };
  const Case cases[] = {
      {-1, "1234 -1", "mutations: tog -1:7"},
      {-9, "1234 -2", "mutations: tog -2:7"},
      {-8, "1234 -1", "mutations: tog -1:0"},
      {7, "1234 0", "mutations: tog 0:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The toggle sits on the start bit itself, so the label's block and the mutation's block must
    // come out the same.
    GeneInfo g = info({M::ToggleBit(c.start)});
    g.startIndex = c.start;
    EXPECT_EQ(richShowGeneInfo(p, true, GeneInfo{g.geneBits, 1234, c.start, {}, {}}),
              (RichText{Text(c.label), Text("\n")}));
    const std::vector<std::string> l = lines(richShowGeneInfo(p, true, g));
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], c.label);
    EXPECT_EQ(l[4], c.mutations);
  }
}

TEST(RichShowGeneInfo, ToggledBitsOnly) {
  const RichTextItem toggled = Tagged("mutTog", {Text("0")});
  // The second list must give the same row as the first: a repeated offset marks its bit once, and
  // 500 and -1 lie outside the 66 bits and mark nothing.
  for (const std::vector<int32_t>& toggles : {std::vector<int32_t>{7}, std::vector<int32_t>{7, 7, 500, -1}}) {
    const RichText bits = lineItems(richShowGeneInfo(copyProblem(), false, info({}, toggles)), 1);
    ASSERT_EQ(bits.size(), 66u + 3);
    // One item per bit plus three spaces. Offset 7 is in the first 18-bit field, before any space,
    // so item index and bit offset agree.
    for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i].isTagged(), i == 7) << i;
    EXPECT_EQ(bits[7], toggled);
  }
}

TEST(RichShowGeneInfo, BracketsCarryTheDecodersTags) {
  // Switch pattern groups 000 111 110 000 000 000: five of six unanimous,
  // so the segment is unlikely and every decoded bit says so.
  const std::string bits = "000111110000000000 111000000000 111111000000000000 111111111111111111";
  const RichText brackets = lineItems(richShowGeneInfo(copyProblem(), false, info({}, {}, bits)), 2);
  // The "unlikely" tag wraps the bit alone, inside the vote's tag, and leaves the corners out of
  // it.
  const auto bracket = [](const char* tag, const char* bit, bool unlikely) {
    RichTextItem b = Text(bit);
    if (unlikely) b = Tagged("unlikely", {b});
    return Tagged(tag, {Text("\u2514"), b, Text("\u2518")});
  };
  ASSERT_GE(brackets.size(), 6u);
  // A unanimous group is tagged r3, a two-to-one vote r2. The third group, 110, decodes to 1 but
  // is still "unlikely", because that tag is given per segment. The decoded bits 011000 make 2 + 4
  // = 6, the value checked in the fields line.
  EXPECT_EQ(brackets[0], bracket("r3", "0", true));
  EXPECT_EQ(brackets[1], bracket("r3", "1", true));
  EXPECT_EQ(brackets[2], bracket("r2", "1", true));
  EXPECT_EQ(brackets[3], bracket("r3", "0", true));
  EXPECT_EQ(brackets[6], Text(" "));
  EXPECT_EQ(lines(richShowGeneInfo(copyProblem(), false, info({}, {}, bits)))[3].substr(0, 2), "6 ");

  // A split vote in a field of few unanimous groups: no "unlikely".
  const std::string mixed = "110100010100010110 111000000000 111111000000000000 111111111111111111";
  const RichText plain = lineItems(richShowGeneInfo(copyProblem(), false, info({}, {}, mixed)), 2);
  // 110 votes 1 and 100 votes 0, each by two to one, and no group of this field is unanimous.
  EXPECT_EQ(plain[0], bracket("r2", "1", false));
  EXPECT_EQ(plain[1], bracket("r2", "0", false));
}

TEST(RichShowGeneInfo, WiderCodesAndOneGroupFields) {
  // k = 2, one threshold bit and one pattern bit: every field is one group
  // of five, and a one-group field keeps its bracket.
  BitPatternProblem p = render_test::problemWithK(2);
  // Four one-bit fields of five copies each make 20 bits, the block size set below, so start 40 is
  // block 2.
  p.bpDNASpec.genomeSpec.geneSpec = GeneSpec{1, 1};
  p.bpMutationSpec.blockSize = 20;
  const GeneInfo g{bitsOf("11111 00100 11011 00000"), 7, 40, {}, {}};
  const std::vector<std::string> l = lines(richShowGeneInfo(p, false, g));
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "7 2");
  EXPECT_EQ(l[1], "11111 00100 11011 00000");
  // Dashes widen the brackets to five columns and keep the bit under the middle copy. 00100 still
  // decodes to 0 and 11011 to 1.
  EXPECT_EQ(l[2], "\u2514\u25001\u2500\u2518 \u2514\u25000\u2500\u2518 \u2514\u25001\u2500\u2518 \u2514\u25000\u2500\u2518");
  EXPECT_EQ(l[3], "1     0     1\u2191    0\u2193   ");
  const RichText brackets = lineItems(richShowGeneInfo(p, false, g), 2);
  EXPECT_EQ(brackets[0], Tagged("r3", {Text("\u2514\u2500"), Tagged("unlikely", {Text("1")}), Text("\u2500\u2518")}));
  // Index 2, as item 1 is the space between fields. One dissenting copy is enough for r2, and the
  // field is not "unlikely".
  EXPECT_EQ(brackets[2], Tagged("r2", {Text("\u2514\u2500"), Text("0"), Text("\u2500\u2518")}));
}

TEST(RichShowGeneInfo, BitsThatAreNotOneGene) {
  struct Case {
    std::string bits;
    std::vector<std::string> first3;
  };
  const std::string two = kGeneBits + kGeneBits;
  // The expected lines are the bits, the brackets and the message; an empty string means that line
  // is not compared. Separators remain even where fields are empty, so a gene of 0 bits gives
  // three spaces. Two genes joined make 132 bits and are refused as one gene too.
  const Case cases[] = {
      {"111000000111000000 111000000000 1110", {"111000000111000000 111000000000 1110 ", "", "not one gene: 34 bits"}},
      {"", {"   ", "   ", "not one gene: 0 bits"}},
      {two, {"", "", "not one gene: 132 bits"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::vector<std::string> l = lines(richShowGeneInfo(copyProblem(), false, info({}, {}, c.bits)));
    ASSERT_EQ(l.size(), 5u);
    if (!c.first3[0].empty()) {
      EXPECT_EQ(l[1], c.first3[0]);
    }
    if (!c.first3[1].empty()) {
      EXPECT_EQ(l[2], c.first3[1]);
    }
    EXPECT_EQ(l[3], c.first3[2]);
  }
  // 34 bits: eleven whole groups and a trailing piece of one bit, which
  // ends the third field (the fourth is empty).
  const RichText brackets =
      lineItems(richShowGeneInfo(copyProblem(), false, info({}, {}, "111000000111000000 111000000000 1110")), 2);
  ASSERT_GE(brackets.size(), 2u);
  EXPECT_EQ(brackets.back(), Text(" "));
  // 18 + 12 + 4 bits: the last four split into 111 and a lone 0. The lone bit gets a narrow
  // bracket tagged r2, not r3, though nothing disagrees with it.
  EXPECT_EQ(brackets[brackets.size() - 2],
            Tagged("r2", {Text("\u2514"), Tagged("unlikely", {Text("0")}), Text("\u2518")}));
}

}  // namespace
}  // namespace kestrova
