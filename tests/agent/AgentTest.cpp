// Agents, eggs and ancestry: lifespans, equality, the ranking order, the
// ancestry order and reading ancestries from text.

#include "agent/Agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "agent/AgentTestUtil.h"
#include "bits/BitTestUtil.h"
#include "bits/BitString.h"
#include "support/Read.h"

namespace kestrova {
namespace {

using testutil::bitStringOf;
using agent_test::exampleAgent;

// Hand-written tables and small variations of exampleAgent fix the value semantics of agents and
// their parts: which time steps a lifespan covers, how agents and ancestries order, what equality
// looks at and which texts read as an ancestry. The helper ranked sets the rating and identifier
// that AgentRanking compares and leaves the other fields as a new Agent has them. Where two
// operands tie, the tests compare addresses, since equal values could not show which operand was
// returned. Tests build their own values, so they can run in any order.
Agent ranked(int32_t rating, int32_t identifier) {
  Agent a;
  a.rating = rating;
  a.identifier = identifier;
  return a;
}

// Birth is inclusive and death exclusive: Lived(3, 5) covers steps 3 and 4, and Lived(3, 3) covers
// no step at all. AliveSince(3) has no upper end, so even INT32_MAX is inside.
TEST(LifespanTest, IncludesTheStepsFromBirthUpToButNotDeath) {
  struct Case {
    Lifespan lifespan;
    int32_t t;
    bool alive;
  } cases[] = {
      {Lifespan::Lived(3, 5), 2, false}, {Lifespan::Lived(3, 5), 3, true},
      {Lifespan::Lived(3, 5), 4, true},  {Lifespan::Lived(3, 5), 5, false},
      {Lifespan::Lived(3, 3), 3, false}, {Lifespan::Lived(3, 3), 2, false},
      {Lifespan::AliveSince(3), 2, false}, {Lifespan::AliveSince(3), 3, true},
      {Lifespan::AliveSince(3), INT32_MAX, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lifespanIncludes(c.lifespan, c.t), c.alive) << show(c.lifespan) << " at " << c.t;
    Agent a = exampleAgent();
    a.lifespan = c.lifespan;
    // The agent-level query has to give the same answer as the lifespan it holds.
    EXPECT_EQ(agentAliveAt(a, c.t), c.alive);
  }
}

TEST(LifespanTest, BirthAndDeathDates) {
  Agent a = exampleAgent();
  EXPECT_EQ(birthDate(a), 2);
  EXPECT_EQ(deathDate(a), std::nullopt);
  a.lifespan = Lifespan::Lived(4, 9);
  EXPECT_EQ(birthDate(a), 4);
  EXPECT_EQ(deathDate(a), std::optional<int32_t>(9));
  // The two forms differ even at the same birth.
  EXPECT_NE(Lifespan::AliveSince(4), Lifespan::Lived(4, 4));
}

TEST(AgentRankingTest, SortingPutsBestRatingThenHighestIdentifierFirst) {
  std::vector<Agent> agents = {ranked(5, 1), ranked(5, 2), ranked(7, 3)};
  // std::sort puts first whatever the comparator calls less, so "less" in AgentRanking means
  // "ranks better": rating 7 leads, then identifier 2 comes before 1 at rating 5.
  std::sort(agents.begin(), agents.end(), AgentRanking{});
  ASSERT_EQ(agents.size(), 3u);
  EXPECT_EQ(agents[0].identifier, 3);
  EXPECT_EQ(agents[1].identifier, 2);
  EXPECT_EQ(agents[2].identifier, 1);
}

TEST(AgentRankingTest, EveryOperationAgreesWithTheRule) {
  // (a, b, a ranks before b, b ranks before a)
  struct Case {
    Agent a, b;
    bool aFirst, bFirst;
  } cases[] = {
      {ranked(7, 1), ranked(5, 9), true, false},   // higher rating wins
      {ranked(5, 9), ranked(7, 1), false, true},
      {ranked(5, 2), ranked(5, 1), true, false},   // then higher identifier
      {ranked(5, 1), ranked(5, 2), false, true},
      {ranked(-1, 0), ranked(-2, 5), true, false},  // signed ratings
      {ranked(5, 5), ranked(5, 5), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.a.rating) + "/" + show(c.a.identifier) + " vs " + show(c.b.rating) + "/" +
                 show(c.b.identifier));
    EXPECT_EQ(AgentRanking::less(c.a, c.b), c.aFirst);
    EXPECT_EQ(AgentRanking::greater(c.a, c.b), c.bFirst);
    // The non-strict forms are the negated strict forms with the sides swapped. In the tie row,
    // ranked(5, 5) twice, both flags are false, so lessOrEqual and greaterOrEqual both hold.
    EXPECT_EQ(AgentRanking::lessOrEqual(c.a, c.b), !c.bFirst);
    EXPECT_EQ(AgentRanking::greaterOrEqual(c.a, c.b), !c.aFirst);
    const auto cmp = AgentRanking::compare(c.a, c.b);
    EXPECT_EQ(cmp, c.aFirst ? std::strong_ordering::less
                   : c.bFirst ? std::strong_ordering::greater
                              : std::strong_ordering::equal);
    // On a tie min returns its first argument and max its second, so the two together still give
    // back both operands and neither is lost.
    EXPECT_EQ(&AgentRanking::min(c.a, c.b), c.bFirst ? &c.b : &c.a);
    EXPECT_EQ(&AgentRanking::max(c.a, c.b), c.bFirst ? &c.a : &c.b);
  }
}

TEST(AgentRankingTest, EquivalentInRankingIsNotEqual) {
  Agent a = exampleAgent();
  Agent b = exampleAgent();
  // Changing the genome leaves rating and identifier alone, so the ranking sees a tie while ==
  // sees two different agents. A compare result of equal therefore cannot stand in for ==.
  b.egg.genome = bitStringOf("0101");
  EXPECT_EQ(AgentRanking::compare(a, b), std::strong_ordering::equal);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(&AgentRanking::min(a, b), &a);
  EXPECT_EQ(&AgentRanking::max(a, b), &b);
}

TEST(EqualityTest, GenomesCompareAsBitSequences) {
  const std::string bits = "1101000111010110011";
  // The same bits cut into three blocks, the middle one not at bit 0.
  const GeneralBitString whole = bitStringOf(bits);
  // The 19 bits are cut as 5 + 7 + 7. The middle piece is built with two extra leading bits that
  // bsDrop removes again, which leaves its content at an offset inside its block.
  const GeneralBitString cut =
      bsConcat({bsTake(5, whole), bsDrop(2, bitStringOf("11" + bits.substr(5, 7))), bitStringOf(bits.substr(12))});
  // Guards the premise: if the pieces had been merged into one block, the equalities below would
  // say nothing about differently cut genomes.
  ASSERT_GT(cut.blocks().size(), 1u);
  const Egg e1{Ancestry::Crossover(1, 2, 3), {Mutation::ToggleBit(1)}, whole};
  const Egg e2{Ancestry::Crossover(1, 2, 3), {Mutation::ToggleBit(1)}, cut};
  EXPECT_TRUE(e1 == e2);
  Agent a1 = exampleAgent();
  Agent a2 = exampleAgent();
  a1.egg = e1;
  a2.egg = e2;
  EXPECT_TRUE(a1 == a2);
}

TEST(EqualityTest, EveryFieldTakesPart) {
  const Agent base = exampleAgent();
  // Eight copies of the base, each changed in one place, so an inequality below can come from that
  // field alone. A new field in Agent or Egg needs its own variant here.
  std::vector<Agent> variants(8, base);
  variants[0].identifier = 8;
  variants[1].rating = 4;
  // Keeps birth 2 and changes the form from alive to lived; the next variant keeps the form and
  // changes the birth.
  variants[2].lifespan = Lifespan::Lived(2, 5);
  variants[3].lifespan = Lifespan::AliveSince(3);
  variants[4].egg.ancestry = Ancestry::Poof();
  variants[5].egg.ancestry = Ancestry::Crossover(1, 2, 0);
  variants[6].egg.mutations = {Mutation::Duplicate(4, 1)};
  // Drops the last of the 66 bits, which is a 0, so the two genomes differ in length but not in
  // any bit they share.
  variants[7].egg.genome = bsTake(65, base.genome());
  for (const Agent& v : variants) {
    EXPECT_FALSE(v == base);
    EXPECT_TRUE(v != base);
  }
  // The control: an unchanged example equals the base, so the inequalities above are due to the
  // changes made.
  EXPECT_TRUE(exampleAgent() == base);
}

TEST(EqualityTest, MutationOrderMatters) {
  const GeneralBitString g = bitStringOf("0110");
  // Both eggs hold the same two mutations and the same genome, which leaves the order of the list
  // as the sole difference.
  const Egg e1{Ancestry::Poof(), {Mutation::ToggleBit(1), Mutation::Delete(1, 2)}, g};
  const Egg e2{Ancestry::Poof(), {Mutation::Delete(1, 2), Mutation::ToggleBit(1)}, g};
  EXPECT_FALSE(e1 == e2);
  EXPECT_TRUE(e1 != e2);
}

TEST(AncestryOrderTest, PoofFirstThenParentsThenPoint) {
  // Poof sorts below a Crossover even when its numbers are all negative. Between Crossovers the
  // first difference decides: (1, 2, 3) is below (1, 3, 0) because 2 < 3 settles it before the
  // points are looked at.
  EXPECT_LT(Ancestry::Poof(), Ancestry::Crossover(-5, -5, -5));
  EXPECT_LT(Ancestry::Crossover(1, 2, 3), Ancestry::Crossover(1, 3, 0));
  EXPECT_LT(Ancestry::Crossover(-1, 9, 9), Ancestry::Crossover(0, 0, 0));
  EXPECT_LT(Ancestry::Crossover(1, 2, 3), Ancestry::Crossover(1, 2, 4));
  EXPECT_GE(Ancestry::Crossover(1, 2, 3), Ancestry::Crossover(1, 2, 3));
  EXPECT_EQ(Ancestry::Poof(), Ancestry::Poof());
  EXPECT_NE(Ancestry::Poof(), Ancestry::Crossover(0, 0, 0));
}

TEST(AncestryOrderTest, MinimumAndMaximumOnATie) {
  const Ancestry a = Ancestry::Crossover(1, 2, 3);
  const Ancestry b = Ancestry::Crossover(1, 2, 3);
  const Ancestry c = Ancestry::Poof();
  // a and b are equal but distinct objects, so the addresses show the tie rule: the minimum is the
  // first argument, the maximum the second. With c the values differ, and swapping the arguments
  // changes nothing.
  EXPECT_EQ(&minAncestry(a, b), &a);
  EXPECT_EQ(&maxAncestry(a, b), &b);
  EXPECT_EQ(&minAncestry(a, c), &c);
  EXPECT_EQ(&maxAncestry(a, c), &a);
  EXPECT_EQ(&minAncestry(c, a), &c);
  EXPECT_EQ(&maxAncestry(c, a), &a);
}

TEST(AncestryReadTest, ReadsTheFormsTheTextFormWrites) {
  struct Case {
    const char* text;
    std::optional<Ancestry> expected;
  } cases[] = {
      {"Poof", Ancestry::Poof()},
      {"((Poof))", Ancestry::Poof()},
      {" ( Poof ) ", Ancestry::Poof()},
      {"Crossover 4 (-2) 0", Ancestry::Crossover(4, -2, 0)},
      {"Crossover 1 2 66", Ancestry::Crossover(1, 2, 66)},
      {"(Crossover (-1) (2) 66)", Ancestry::Crossover(-1, 2, 66)},
      {"Crossover\n1\t2   3", Ancestry::Crossover(1, 2, 3)},
      {"Crossover 1 2", std::nullopt},
      {"Crossover 1 2 3 4", std::nullopt},
      {"Poof 1", std::nullopt},
      {"Crossover", std::nullopt},
      {"poof", std::nullopt},
      {"Crossing 1 2 3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = readM<Ancestry>(c.text);
    // Stops the test on a mismatch, so value() below is not asked of a read that failed. The
    // rejected rows show that the whole text must be used up and that case matters.
    ASSERT_EQ(r.ok(), c.expected.has_value()) << c.text;
    if (c.expected) {
      EXPECT_EQ(r.value(), *c.expected) << c.text;
    }
  }
}

TEST(AncestryReadTest, ListsAndArgumentPositions) {
  // Commas and brackets delimit the elements, so a Crossover may stand bare in a list; parentheses
  // around it are optional there.
  const auto list = readM<std::vector<Ancestry>>("[Poof,Crossover 1 2 66, (Crossover (-3) 0 0)]");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value(), (std::vector<Ancestry>{Ancestry::Poof(), Ancestry::Crossover(1, 2, 66),
                                                 Ancestry::Crossover(-3, 0, 0)}));
  // As a constructor argument a Crossover needs parentheses, Poof does not.
  EXPECT_TRUE((readM<std::optional<Ancestry>>("Just Poof").ok()));
  EXPECT_TRUE((readM<std::optional<Ancestry>>("Just (Crossover 1 2 3)").ok()));
  EXPECT_FALSE((readM<std::optional<Ancestry>>("Just Crossover 1 2 3").ok()));
}

TEST(AncestryReadTest, ReadsBackWhatItShows) {
  for (const Ancestry& a : {Ancestry::Poof(), Ancestry::Crossover(1, 2, 66),
                            Ancestry::Crossover(INT32_MIN, -1, INT32_MAX)}) {
    // The extreme int32_t values must survive the trip, including the parentheses that negative
    // arguments get. At precedence 11 the whole Crossover is wrapped too, and the reader must
    // accept both forms.
    EXPECT_EQ(readM<Ancestry>(show(a)).value(), a);
    EXPECT_EQ(readM<Ancestry>(showAt(11, a)).value(), a);
  }
}

}  // namespace
}  // namespace kestrova
