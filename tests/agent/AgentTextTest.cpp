// Text forms of agents, eggs and ancestries: the structural texts and the
// display texts of one agent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/Agent.h"
#include "agent/AgentTestUtil.h"
#include "bits/BitTestUtil.h"
#include "bits/BitString.h"
#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using testutil::bitStringOf;
using agent_test::exampleAgent;
using agent_test::exampleSpec;

// Exact expected strings pin each text form character by character: the structural record text
// from show and showAt, and the display texts for people. The constants nest, with the genome text
// spliced into the egg text and that into the agent text, so they must stay defined in this order
// to be initialized before use. Most tests start from exampleAgent and then replace its genome or
// mutations to reach the empty, multi-block and uneven cases. A change to exampleAgent has to be
// carried into these constants as well.
const std::string kExampleGenomeText =
    "BitString [BitBlock {beginBitIx = 0, endBitIx = 66, wordBlock = WordBlock (array (0,2) "
    "[(0,16515543),(1,459760),(2,0)])}]";
const std::string kExampleEggText =
    "Egg {ancestry = Crossover 1 2 66, mutations = [ToggleBit {mutationIndex = 4}], genome = " +
    kExampleGenomeText + "}";
const std::string kExampleAgentText =
    "Agent {identifier = 7, rating = 3, lifespan = Left 2, egg = " + kExampleEggText + "}";

// Read in threes, these 66 bits are 22 data bits with three copies each. The second group, 010,
// holds the toggled copy at bit 4; two zeros outvote it, so it decodes to <0> in the string below.
const std::string kExampleBits = "111010111000000000111111000000000000111111000000111000000000000000";
const std::string kExampleDecoded =
    "<1><0><1><0><0><0><1><1><0><0><0><0><1><1><0><0><1><0><0><0><0><0>";

TEST(AgentTextTest, WorkedExample) {
  const Agent a = exampleAgent();
  EXPECT_EQ(show(a), kExampleAgentText);
  // Precedence 11 is that of a constructor argument, where a record is wrapped in parentheses.
  // List elements, further down, stay bare.
  EXPECT_EQ(showAt(11, a), "(" + kExampleAgentText + ")");
  EXPECT_EQ(show(a.egg), kExampleEggText);
  EXPECT_EQ(showAt(11, a.egg), "(" + kExampleEggText + ")");
  EXPECT_EQ(show(std::vector<Agent>{a, a}), "[" + kExampleAgentText + "," + kExampleAgentText + "]");
  EXPECT_EQ(show(std::vector<Agent>{}), "[]");
}

// Parentheses depend on the place of a value: precedence 11 wraps a Crossover but leaves Poof,
// which has no arguments, bare. A negative number is wrapped as a constructor argument, as in Left
// (-2), but not inside a pair, as in Right (-2,-1).
TEST(AgentTextTest, AncestriesAndLifespans) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {show(Ancestry::Poof()), "Poof"},
      {showAt(11, Ancestry::Poof()), "Poof"},
      {show(Ancestry::Crossover(1, 2, 66)), "Crossover 1 2 66"},
      {showAt(11, Ancestry::Crossover(1, 2, 66)), "(Crossover 1 2 66)"},
      {show(Ancestry::Crossover(-1, 2, 66)), "Crossover (-1) 2 66"},
      {show(Ancestry::Crossover(5, 9, 0)), "Crossover 5 9 0"},
      {show(std::vector<Ancestry>{Ancestry::Poof(), Ancestry::Crossover(1, 2, 66)}),
       "[Poof,Crossover 1 2 66]"},
      {show(Lifespan::AliveSince(2)), "Left 2"},
      {show(Lifespan::AliveSince(-2)), "Left (-2)"},
      {show(Lifespan::Lived(2, 5)), "Right (2,5)"},
      {show(Lifespan::Lived(-2, -1)), "Right (-2,-1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(AgentTextTest, NegativeFieldsAndOtherMutations) {
  // Negative numbers appear here in both places: as record fields they print bare (identifier =
  // -7), as a Crossover argument in parentheses (-1).
  Agent a{-7, -3, Lifespan::Lived(-2, -1),
          Egg{Ancestry::Crossover(-1, 2, 66),
              {Mutation::ToggleBit(-1), Mutation::Duplicate(66, 66), Mutation::Delete(132, 66)},
              bsEmpty()}};
  EXPECT_EQ(show(a),
            "Agent {identifier = -7, rating = -3, lifespan = Right (-2,-1), egg = Egg {ancestry = "
            "Crossover (-1) 2 66, mutations = [ToggleBit {mutationIndex = -1},Duplicate "
            "{mutationIndex = 66, mutationCount = 66},Delete {mutationIndex = 132, mutationCount = "
            "66}], genome = BitString []}}");
  a.egg.mutations.clear();
  EXPECT_NE(show(a.egg).find("mutations = []"), std::string::npos);
}

// The point is shown as block:offset using floor division, so the offset is not negative: 70 with
// blocks of 66 is 1:4, and -1 is -1:65 because -1 * 66 + 65 = -1. Parents print without
// parentheses, unlike in the structural text.
TEST(AgentTextTest, ShortShowAncestry) {
  struct Case {
    int32_t blockLength;
    Ancestry ancestry;
    const char* expected;
  } cases[] = {
      {66, Ancestry::Poof(), "Poof"},
      {66, Ancestry::Crossover(1, 2, 66), "Crossover 1 2 1:0"},
      {66, Ancestry::Crossover(12, 40, 132), "Crossover 12 40 2:0"},
      {66, Ancestry::Crossover(-1, 2, 66), "Crossover -1 2 1:0"},
      {66, Ancestry::Crossover(5, 9, 0), "Crossover 5 9 0:0"},
      {66, Ancestry::Crossover(1, 2, 70), "Crossover 1 2 1:4"},
      {66, Ancestry::Crossover(1, -2, -1), "Crossover 1 -2 -1:65"},
      {1, Ancestry::Crossover(0, 0, 17), "Crossover 0 0 17:0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortShowAncestry(c.blockLength, c.ancestry), c.expected);
  // No block and offset exist for a block length of 0, so the call must end in an Error.
  EXPECT_THROW(shortShowAncestry(0, Ancestry::Crossover(1, 2, 3)), Error);
}

TEST(AgentTextTest, ShortShowAgent) {
  // The parts are the identifier, the ancestry with its raw point 66, the mutation list, a line
  // for the gene and a closing blank line.
  EXPECT_EQ(shortShowAgent(exampleSpec(), exampleAgent()),
            "7\nCrossover 1 2 66\n[ToggleBit {mutationIndex = 4}]\n5 3 +12 -1\n\n");
  Agent empty = exampleAgent();
  empty.egg.genome = bsEmpty();
  empty.egg.mutations.clear();
  // With no genes the gene line disappears, but the closing blank line stays.
  EXPECT_EQ(shortShowAgent(exampleSpec(), empty), "7\nCrossover 1 2 66\n[]\n\n");
}

TEST(AgentTextTest, SummarizeAgent) {
  EXPECT_EQ(summarizeAgent(exampleAgent()),
            "identifier: 7\n  rating:   3\n  lifespan: Left 2\n  ancestry: Crossover 1 2 66\n"
            "  num bits: 66\n");
  Agent other{-7, -1, Lifespan::Lived(2, 5), Egg{Ancestry::Poof(), {}, bsEmpty()}};
  EXPECT_EQ(summarizeAgent(other),
            "identifier: -7\n  rating:   -1\n  lifespan: Right (2,5)\n  ancestry: Poof\n"
            "  num bits: 0\n");
  // The bits of every block are counted, however the genome is cut.
  other.egg.genome = bsConcat({exampleAgent().genome(), bsDrop(3, exampleAgent().genome())});
  // The second piece lost 3 bits, so the total is 66 + 63 = 129.
  EXPECT_NE(summarizeAgent(other).find("  num bits: 129\n"), std::string::npos);
}

TEST(AgentTextTest, ShowGenomeDetails) {
  EXPECT_EQ(showGenomeDetails(exampleSpec(), exampleAgent()),
            "0: \n" + kExampleBits + "\n" + kExampleDecoded + "\n5 3 +12 -1\n");

  Agent a = exampleAgent();
  a.egg.genome = bsEmpty();
  // No gene blocks means no text at all, not even the "0: " heading.
  EXPECT_EQ(showGenomeDetails(exampleSpec(), a), "");

  // Three gene blocks, the middle one starting inside a word.
  const GeneralBitString g = exampleAgent().genome();
  a.egg.genome = bsConcat({g, g, g});
  const std::string one = kExampleBits + "\n" + kExampleDecoded + "\n5 3 +12 -1\n";
  // The same block text comes three times with just the index changing, so decoding must not
  // depend on where in a word a gene block begins.
  EXPECT_EQ(showGenomeDetails(exampleSpec(), a), "0: \n" + one + "1: \n" + one + "2: \n" + one);

  // A genome that is no whole number of gene blocks cannot be listed.
  a.egg.genome = bsTake(65, g);
  // At 65 bits the genome is one bit short of a gene block. Both the detailed and the short text
  // decode genes, so both throw.
  EXPECT_THROW(showGenomeDetails(exampleSpec(), a), Error);
  EXPECT_THROW(shortShowAgent(exampleSpec(), a), Error);
}

TEST(AgentTextTest, ShowGenomeDetailsWithFiveCopies) {
  // k = 2: every data bit of "1010001100001100100000" five times, with two
  // copies of the first data bit cleared (still a majority of ones).
  const std::string data = "1010001100001100100000";
  std::string bits;
  for (char c : data) bits += std::string(5, c);
  // Together with the next line this turns the first group from 11111 into 10101. Three ones of
  // five still win, so the decoded bit stays 1.
  bits[1] = '0';
  bits[3] = '0';
  const GenomeSpec spec{MajorityCode{2}, GeneSpec{4, 6}};
  Agent a = exampleAgent();
  a.egg.genome = bitStringOf(bits);
  std::string decoded;
  for (char c : data) decoded += std::string("<") + c + ">";
  // The bit line shows the copies as stored, with the two cleared ones, while the decoded line
  // shows the data after the vote.
  EXPECT_EQ(showGenomeDetails(spec, a), "0: \n" + bits + "\n" + decoded + "\n5 3 +12 -1\n");
  // 22 data bits give 22 * 5 = 110 stored bits, and three characters each in the decoded text, 66.
  EXPECT_EQ(bits.size(), 110u);
  EXPECT_EQ(decoded.size(), 66u);
}

}  // namespace
}  // namespace kestrova
