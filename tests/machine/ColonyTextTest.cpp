/*
 * Pins the exact text that channels, graphs and colonies print, and the forms the reader accepts
 * back. The text follows Haskell's record style, so field order, spacing and parentheses belong to
 * the format. One channel and its expected text serve as reference for both directions. Machines
 * print as addresses, which are masked before comparing, so the colony read-back tests use integer
 * cells. A separate short form prints activations and genes.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "machine/Colony.h"

namespace kestrova {
namespace {

const Channel kChannel{2, 1, 3, 1, -1};
const std::string kChannelText =
    "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = -1}";

using testsupport::isLowerHexDigit;
using testsupport::maskAddresses;

using IntCells = std::vector<std::tuple<Vertex, int32_t, SuccessorList>>;

TEST(ColonyText, ChannelRecordText) {
  EXPECT_EQ(show(kChannel), kChannelText);
  // The number is the precedence of the surrounding text. A record stays bare up to 10 and is
  // wrapped from 11, the level of a function argument.
  EXPECT_EQ(showAt(10, kChannel), kChannelText);
  EXPECT_EQ(showAt(11, kChannel), "(" + kChannelText + ")");
  EXPECT_EQ(showAt(12, kChannel), "(" + kChannelText + ")");
  EXPECT_EQ(show(ChannelList{}), "[]");
  // List elements are joined by a comma without a space, while record fields use a comma and a
  // space.
  EXPECT_EQ(show(ChannelList{kChannel, Channel{0, 0, 0, 0, INT32_MIN}}),
            "[" + kChannelText +
                ",Channel {sourcePattern = 0, sourceThreshold = 0, targetPattern = 0, activationCost = 0, "
                "activationOutput = -2147483648}]");
}

TEST(ColonyText, AnnotatedGraphText) {
  EXPECT_EQ(show(AnnotatedGraph<int32_t>{}), "AnnotatedGraph {vertexAnnotationMap = fromList [], adjacencies = fromList []}");
  // Cells given as 1, -2 print in ascending vertex order in both maps. The repeated successor 1
  // stays in the list twice.
  auto g = fromEdges(IntCells{{1, -8, {}}, {-2, 7, {1, 1}}});
  EXPECT_EQ(show(g),
            "AnnotatedGraph {vertexAnnotationMap = fromList [(-2,7),(1,-8)], adjacencies = fromList [(-2,[1,1]),(1,[])]}");
  EXPECT_EQ(showAt(11, g), "(" + show(g) + ")");
}

FrozenColony exampleColony() {
  // The gene names patterns up to 2, so the machine has three. Both vertices get this one machine,
  // which the repeated-address check relies on.
  VirtualMachine m = vmReconstruct({Gene{0, 1, 2, 1}}, {{1, 2}});
  return FrozenColony(0, 1, 4, 5, 6, ChannelList{kChannel}, ChannelList{},
                      fromEdges(std::vector<std::tuple<Vertex, VirtualMachine, SuccessorList>>{{0, m, {1}}, {1, m, {}}}));
}

TEST(ColonyText, ColonyRecordTextWithMaskedAddresses) {
  FrozenColony c = exampleColony();
  const std::string expected =
      "Colony {inputVertex = 0, outputVertex = 1, inputRolePattern = 4, outputRolePattern = 5, "
      "internalRolePattern = 6, synapses = [" +
      kChannelText +
      "], emitters = [], colonyMembers = AnnotatedGraph {vertexAnnotationMap = fromList "
      "[(0,Frozen 0x~),(1,Frozen 0x~)], adjacencies = fromList [(0,[1]),(1,[])]}}";
  EXPECT_EQ(maskAddresses(show(c)), expected);
  EXPECT_EQ(maskAddresses(showAt(11, c)), "(" + expected + ")");
  EXPECT_EQ(maskAddresses(show(std::vector<FrozenColony>{c, c})), "[" + expected + "," + expected + "]");
  // One frozen machine at both vertices: the same address twice.
  const std::string text = show(c);
  const std::size_t at = text.find("Frozen 0x");
  ASSERT_NE(at, std::string::npos);
  std::size_t end = at + 9;
  while (end < text.size() && isLowerHexDigit(text[end])) ++end;
  // Without a digit, the address would be just "0x" and the search that follows would match any
  // address.
  ASSERT_GT(end, at + 9);
  const std::string address = text.substr(at + 7, end - (at + 7));
  // The search starts past the first address, so a match has to come from the second cell.
  EXPECT_NE(text.find(address, end), std::string::npos);
}

TEST(ColonyText, ShortShow) {
  EXPECT_EQ(cShortShow(exampleColony()),
            "Input vertex: 0\n"
            "Output vertex: 1\n"
            "Role patterns: (4,5,6)\n"
            "Synapses: [" + kChannelText + "]\n"
            "Emitters: []\n"
            "Network:\n"
            "0 -> [1]\n"
            "1 -> []\n"
            "\n"
            "Cells:\n"
            "0\n"
            "   0: 0 [1 +2 -1] \n   1: 2 \n   2: 0 \n"
            "\n"
            "1\n"
            "   0: 0 [1 +2 -1] \n   1: 2 \n   2: 0 \n"
            "\n");
  // Neither vertex -1 nor 5 has a cell. Printing writes the numbers without looking the cells up.
  FrozenColony bare(-1, 5, -1, 5, 6, ChannelList{}, ChannelList{}, AnnotatedGraph<VirtualMachine>{});
  EXPECT_EQ(cShortShow(bare),
            "Input vertex: -1\nOutput vertex: 5\nRole patterns: (-1,5,6)\nSynapses: []\nEmitters: []\n"
            "Network:\n\nCells:\n");
  // Cells without adjacency entries, negative vertices first, an empty machine.
  FrozenColony cells(0, 0, 0, 0, 0, ChannelList{}, ChannelList{},
                     AnnotatedGraph<VirtualMachine>({{0, vmConstruct({Gene{0, 0, 0, 0}})}, {-1, vmConstruct({})}},
                                                    AdjacencyMap{}));
  // The network part comes from the adjacency map, which is empty, so it lists nothing although
  // two cells exist. The empty machine prints as its vertex and a blank line.
  EXPECT_EQ(cShortShow(cells),
            "Input vertex: 0\nOutput vertex: 0\nRole patterns: (0,0,0)\nSynapses: []\nEmitters: []\n"
            "Network:\n\nCells:\n-1\n\n0\n   0: 0 [0 +0 -0] \n\n");
}

TEST(ColonyRead, ChannelReadsBack) {
  // All of these mean the same channel: layout between tokens, the base of a literal and extra
  // parentheses do not matter.
  const std::vector<std::string> good = {
      kChannelText,
      "Channel\n{\nsourcePattern\n=\n2\n,\nsourceThreshold = 1, targetPattern = 3, activationCost = 1, "
      "activationOutput = -1\n}",
      "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = - 1}",
      "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = (-1)}",
      "Channel {sourcePattern = 0x2, sourceThreshold = 0o1, targetPattern = 3, activationCost = 1, activationOutput = -1}",
      "((" + kChannelText + "))",
  };
  for (const auto& text : good) EXPECT_EQ(readM<Channel>(text).value(), kChannel) << text;
  EXPECT_EQ(readM<Channel>("Channel{sourcePattern=0x1F,sourceThreshold=0o17,targetPattern=3,activationCost=1,"
                           "activationOutput=0}")
                .value(),
            (Channel{31, 15, 3, 1, 0}));
}

TEST(ColonyRead, ChannelRejects) {
  // Under Haskell's token rules =- is one operator, so a negative value needs a space after the
  // equals sign. A minus cannot apply to (1), a plus sign is no part of a number, and 2.0 and 2e1
  // are not integer literals although their values are whole. Fields must all be there, in order,
  // with nothing added.
  const std::vector<std::string> bad = {
      "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput =-1}",
      "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = -(1)}",
      "Channel {sourcePattern = 2.0, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = 1}",
      "Channel {sourcePattern = 2e1, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = 1}",
      "Channel {sourceThreshold = 1, sourcePattern = 2, targetPattern = 3, activationCost = 1, activationOutput = 1}",
      "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1}",
      "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = 1, "
      "extra = 1}",
      "Channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = 1,}",
      "channel {sourcePattern = 2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = 1}",
      "Channel {sourcePattern = +2, sourceThreshold = 1, targetPattern = 3, activationCost = 1, activationOutput = 1}",
      "(" + kChannelText,
  };
  for (const auto& text : bad) EXPECT_FALSE(readM<Channel>(text).ok()) << text;
}

TEST(ColonyRead, PrecedenceAndRest) {
  // Reading accepts a bare record up to precedence 11, one level further than printing leaves it
  // bare. At 12 it needs parentheses, which reset the level inside.
  EXPECT_FALSE(readFront<Channel>(12, kChannelText));
  EXPECT_TRUE(readFront<Channel>(11, kChannelText));
  auto r = readFront<Channel>(12, "(" + kChannelText + ")");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, kChannel);
  const std::string followed = kChannelText + " word";
  auto w = readFront<Channel>(0, followed);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->rest, " word");
}

TEST(ColonyRead, ColonyAndListsReadBack) {
  // Integer cells print as values, so the colony read back can be compared with the original.
  Colony<int32_t> c(1, 2, 1, 2, 1, ChannelList{Channel{3, 10, 4, 0, 1}},
                    ChannelList{Channel{0, 10, -1, 0, 1}, Channel{12, 10, 0, 0, 1}},
                    fromEdges(IntCells{{1, 5, {2}}, {2, -6, {}}}));
  const std::string text = show(c);
  EXPECT_EQ(readM<Colony<int32_t>>(text).value(), c);
  EXPECT_EQ(readM<Colony<int32_t>>("((" + showAt(11, c) + "))").value(), c);
  EXPECT_EQ(readM<std::vector<Colony<int32_t>>>(show(std::vector<Colony<int32_t>>{c, c})).value().size(), 2u);
  EXPECT_EQ(readM<ChannelList>(show(c.emitters())).value(), c.emitters());
  EXPECT_FALSE(readM<ChannelList>("[" + kChannelText + ",]").ok());
  EXPECT_FALSE(readM<ChannelList>("[," + kChannelText + "]").ok());

  // An input vertex that holds no cell reads as written; a later pair of a
  // repeated key wins; a cell that does not read spoils the whole colony.
  const std::string loose =
      "Colony {inputVertex = 9, outputVertex = 2, inputRolePattern = 1, outputRolePattern = 2, "
      "internalRolePattern = 1, synapses = [], emitters = [], colonyMembers = AnnotatedGraph "
      "{vertexAnnotationMap = fromList [(2,1),(2,3)], adjacencies = fromList [(5,[7])]}}";
  auto r = readM<Colony<int32_t>>(loose).value();
  EXPECT_EQ(r.inputVertex(), 9);
  EXPECT_TRUE(r.synapses().empty());
  EXPECT_EQ(r.colonyMembers().vertexAnnotationMap(), (std::map<Vertex, int32_t>{{2, 3}}));
  // Reading keeps adjacency as written too: neither key 5 nor its successor 7 has a cell.
  EXPECT_EQ(r.colonyMembers().adjacencies(), (AdjacencyMap{{5, {7}}}));
  std::string badCell = loose;
  badCell.replace(badCell.find("(2,3)"), 5, "(2,x)");
  EXPECT_FALSE(readM<Colony<int32_t>>(badCell).ok());
  std::string swapped = text;
  // 19 is the length of the replaced name. The graph then opens with the name of its second field,
  // which the reader refuses.
  swapped.replace(swapped.find("vertexAnnotationMap"), 19, "adjacencies");
  EXPECT_FALSE(readM<Colony<int32_t>>(swapped).ok());
}

TEST(ColonyRead, HostileNestingFails) {
  // The parentheses balance and the record inside is valid, so depth is the sole reason to fail.
  // The reader must return a failure instead of exhausting the stack.
  const std::string deep = std::string(100000, '(') + kChannelText + std::string(100000, ')');
  EXPECT_FALSE(readM<Channel>(deep).ok());
}

}  // namespace
}  // namespace kestrova
