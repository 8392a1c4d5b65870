/*
 * Checks the genome listing: an ancestry line, one line per gene that passes the filter, and the
 * mutations at the end, all wrapped in a single "mono" item. Gene lines are the tagged items, and
 * their tag and leading letter tell whether the gene is active or interesting according to an
 * optional range summary. Agents are built by hand from an ancestry, mutations and a genome, the
 * parts the expected texts depend on. The history at the end of a gene line is drawn from the
 * ancestry and mutations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestUtil.h"
#include "evolution/GenomeBuilder.h"
#include "render/GenomeListing.h"

namespace kestrova {
namespace {

using F = GeneFilter;
using M = Mutation;
using render_test::copyProblem;
using render_test::plainText;
using testing_support::buildGenome;
using testing_support::G;

Agent agentWith(Ancestry ancestry, std::vector<Mutation> mutations, GeneralBitString genome) {
  return Agent{99, 5, Lifespan::AliveSince(1), Egg{ancestry, std::move(mutations), std::move(genome)}};
}

// The listing's items inside its "mono" item.
const RichText& inner(const RichText& listing) {
  // The returned reference points into the listing, so the listing must outlive it.
  EXPECT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing.at(0).tag(), "mono");
  return listing.at(0).items();
}

// The gene lines: (tag, plain text) of every tagged item.
std::vector<std::pair<std::string, std::string>> geneLines(const RichText& listing) {
  // The ancestry and mutation items are untagged and drop out here. The strings are copies, so
  // callers may pass a temporary listing.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& item : inner(listing))
    if (item.isTagged()) out.emplace_back(item.tag(), plainText(item.items()));
  return out;
}

TEST(RichShowGenome, PoofAgentGolden) {
  const RichText listing = richShowGenome(copyProblem(), F(), agentWith(Ancestry::Poof(), {}, buildGenome({{9, 1, 3, 63}})), std::nullopt);
  const RichText& items = inner(listing);
  // Ancestry, one gene and the mutations, which are an empty text when there are none. An agent
  // without parents gets no history on its gene line.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], Text("Poof\n"));
  EXPECT_EQ(items[1].tag(), "none");
  EXPECT_EQ(plainText(items[1].items()), "     0 100100 1000 110000 111111  9  1  3\u2191 63\u2193  \n");
  EXPECT_EQ(items[2], Text(""));
  // The fields as richDecode gives them: every group unanimous, so each
  // field is one "unlikely" item.
  const RichText& line = items[1].items();
  EXPECT_EQ(line[0], Text("     0 "));
  // Adjacent bits with the same doubt share one "unlikely" item, while each bit keeps its own vote
  // tag inside it.
  EXPECT_EQ(line[1], Tagged("unlikely", {Tagged("r3", {Text("1")}), Tagged("r3", {Text("0")}),
                                          Tagged("r3", {Text("0")}), Tagged("r3", {Text("1")}),
                                          Tagged("r3", {Text("0")}), Tagged("r3", {Text("0")})}));
  EXPECT_EQ(line[2], Text(" "));
  const RichText end(line.end() - 5, line.end());
  EXPECT_EQ(end, (RichText{Text(" "), Text(" 9  1  3\u2191 63\u2193"), Text(" "), Text(" "), Text("\n")}));
}

TEST(RichShowGenome, CrossoverAgentWithHistorySteps) {
  const auto genome = buildGenome({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  const RichText listing = richShowGenome(
      copyProblem(), F(), agentWith(Ancestry::Crossover(12, 34, 132), {M::ToggleBit(70), M::Duplicate(132, 66)}, genome),
      std::nullopt);
  const RichText& items = inner(listing);
  // The crossover point 132 is 2*66 + 0, so blocks 0 and 1 come from parent 12 and block 2 from
  // parent 34.
  EXPECT_EQ(items.front(), Text("Crossover 12 34 2:0\n"));
  const auto lines = geneLines(listing);
  ASSERT_EQ(lines.size(), 3u);
  // Before the crossover point the first parent, from it on the second.
  EXPECT_TRUE(lines[0].second.ends_with("  12 []\n")) << lines[0].second;
  // Bit 70 is 1*66 + 4, so the toggle shows as offset 4 on block 1 only. The duplication at 132
  // belongs to block 2, which comes from the second parent.
  EXPECT_TRUE(lines[1].second.ends_with("  12 [4]\n")) << lines[1].second;
  EXPECT_TRUE(lines[2].second.ends_with("  34 [] dup 2:0\n")) << lines[2].second;
  EXPECT_EQ(items.back(), Text("tog 1:4\ndup 2:0\n"));
  // A crossover point past the end of this genome, 330 against 198 bits, is still written as block
  // 5.
  EXPECT_EQ(plainText({richShowGenome(copyProblem(), F(),
                                      agentWith(Ancestry::Crossover(12, 34, 330), {}, genome), std::nullopt)[0]
                           .items()
                           .front()}),
            "Crossover 12 34 5:0\n");
}

TEST(RichShowGenome, FilteringKeepsBlockNumbers) {
  std::vector<G> genes;
  // Switch pattern 5 at blocks 0, 3 and 7, pattern 6 elsewhere.
  for (int i = 0; i < 8; ++i) genes.push_back({i == 0 || i == 3 || i == 7 ? 5 : 6, 1, 2, 3});
  const Agent agent = agentWith(Ancestry::Poof(), {M::ToggleBit(5)}, buildGenome(genes));
  const auto lines = geneLines(richShowGenome(copyProblem(), F::SwitchPatternIs(5), agent, std::nullopt));
  ASSERT_EQ(lines.size(), 3u);
  // The numbers are positions in the genome, not ranks among the lines shown, which would be 0, 1
  // and 2.
  EXPECT_EQ(lines[0].second.substr(0, 7), "     0 ");
  EXPECT_EQ(lines[1].second.substr(0, 7), "     3 ");
  EXPECT_EQ(lines[2].second.substr(0, 7), "     7 ");
  // A filter that hides everything leaves the ancestry and mutation lines.
  EXPECT_EQ(richShowGenome(copyProblem(), F::GFConst(false), agent, std::nullopt),
            (RichText{Tagged("mono", {Text("Poof\n"), Text("tog 0:5\n")})}));
}

TEST(RichShowGenome, MarksFromTheRangeSummary) {
  // Block 5 active (switch 7 within (0,1)) but reaching no channel; block 2
  // active and activating synapse source 3: interesting.
  std::vector<G> genes(6, G{20, 9, 40, 41});
  // Threshold 1 fits the range (1,1) given to pattern 8 below. The filler genes have threshold 9
  // against the default (0,0) and stay inactive.
  genes[2] = {8, 1, 3, 63};
  genes[5] = {7, 1, 40, 41};
  const Agent agent = agentWith(Ancestry::Poof(), {}, buildGenome(genes));
  RangeSummary summary{0, 63, std::vector<ActivationRange>(64, {0, 0})};
  summary.elements[7] = {0, 1};
  summary.elements[8] = {1, 1};
  const auto lines = geneLines(richShowGenome(copyProblem(), F(), agent, summary));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5].first, "highlight2");
  EXPECT_EQ(lines[5].second.substr(0, 7), "A    5 ");
  EXPECT_EQ(lines[2].first, "highlight");
  EXPECT_EQ(lines[2].second.substr(0, 7), "I    2 ");
  EXPECT_EQ(lines[0].first, "none");
  EXPECT_EQ(lines[0].second.substr(0, 7), "     0 ");
  // The filters see the same facts.
  EXPECT_EQ(geneLines(richShowGenome(copyProblem(), F::GeneActive(), agent, summary)).size(), 2u);
  EXPECT_EQ(geneLines(richShowGenome(copyProblem(), F::GeneInteresting(), agent, summary)).size(), 1u);
  // Without a summary nothing is marked, and GFNot GeneActive lists all.
  for (const auto& [tag, text] : geneLines(richShowGenome(copyProblem(), F::GFNot(F::GeneActive()), agent, std::nullopt))) {
    EXPECT_EQ(tag, "none");
    EXPECT_EQ(text[0], ' ');
  }
}

TEST(RichShowGenome, AShortBlockFails) {
  // 66 + 2 bits: the second block holds only two. It must raise an error and not be dropped or
  // listed in part, even though the first block is whole.
  const Agent agent = agentWith(Ancestry::Poof(), {}, bsJoin(buildGenome({{1, 1, 1, 1}}), bsFromBits({true, false})));
  EXPECT_THROW(richShowGenome(copyProblem(), F(), agent, std::nullopt), Error);
}

}  // namespace
}  // namespace kestrova
