#include "analysis/GenomeNetwork.h"

#include <gtest/gtest.h>

#include "AnalysisTestUtil.h"
#include "TestSupport.h"
#include "bits/BitTestUtil.h"
#include "evolution/GenomeBuilder.h"
#include "evolution/ProblemDefinitions.h"

namespace kestrova {
namespace {

using testing_analysis::GraphSummary;
using testing_analysis::summarizeDocument;
using testing_analysis::xmllintAccepts;
using testing_support::buildGenome;
using Genes = std::vector<Gene>;
using Strings = std::vector<std::string>;

// Copy21W cut down to three steps per run, on the given tasks. Input cell 1
// (patterns 8 + element fed every step), output cell 2.
BitPatternProblem threeSteps(std::vector<Task> tasks) {
  BitPatternProblem p = mkCopy21WProblem("unused");
  p.bpMaxVMSteps = 3;
  p.bpAllTasks = std::move(tasks);
  return p;
}

// Pattern 8 of the input cell reaches 1, 2, 3 before the three steps of a
// run on task [0] and stays 0 elsewhere. G1 and G2 switch on it at 3 and 4
// and activate the synapse's source 3; G3 (threshold 0) activates emitter
// source 12; G4 touches nothing of interest.
const Gene G1{8, 3, 3, 30}, G2{8, 4, 3, 30}, G3{5, 0, 12, 31}, G4{40, 0, 41, 42};
GeneralBitString fourGenes() {
  return buildGenome({{8, 3, 3, 30}, {8, 4, 3, 30}, {5, 0, 12, 31}, {40, 0, 41, 42}});
}

TEST(InterestingGenes, ThresholdsWithinTheMergedRanges) {
  const BitPatternProblem p = threeSteps({{0}, {}});
  // What the traced runs reach, as the tests above assume.
  const TraceResult trace = traceGenomeOn(p, fourGenes(), Task{0});
  ASSERT_EQ(trace.activationRanges.at(1).at(8), (ActivationRange{0, 3}));
  ASSERT_EQ(trace.activationRanges.at(2).at(8), (ActivationRange{0, 0}));

  // G1's threshold equals the highest activation, reached in one task of two.
  EXPECT_EQ(interestingGenes(p, fourGenes()), (std::pair<Genes, Genes>{{G1}, {G3}}));
  // Without that task G1 can no longer switch.
  EXPECT_EQ(interestingGenes(threeSteps({{}}), fourGenes()), (std::pair<Genes, Genes>{{}, {G3}}));
}

TEST(InterestingGenes, NothingWithoutTasksOrGenes) {
  const GeneralBitString undecodable = testutil::bitStringOf("10110");
  EXPECT_EQ(interestingGenes(mkNullProblem("unused"), undecodable), (std::pair<Genes, Genes>{}));
  EXPECT_EQ(interestingGenes(mkCopy21WProblem("unused"), bsEmpty()), (std::pair<Genes, Genes>{}));
  EXPECT_THROW(interestingGenes(mkCopy21WProblem("unused"), undecodable), Error);
}

TEST(GenomeNetwork, EveryTaskIsTracedOnce) {
  BitPatternProblem p = mkCopy21WProblem("unused");
  int mapped = 0;
  p.bpTaskElementToPattern = [&mapped](int32_t e) {
    ++mapped;
    return standardElementToPattern(e);
  };
  // Copy21W's four tasks hold 0, 1, 1 and 2 elements.
  interestingGenes(p, testing_support::perfectCopyGenome());
  EXPECT_EQ(mapped, 4);
  mapped = 0;
  interestingGenes(p, bsEmpty());
  EXPECT_EQ(mapped, 0);
  // The documents also map the two task input elements to input patterns.
  mapped = 0;
  fullYEDGraph(p, testing_support::perfectCopyGenome());
  EXPECT_EQ(mapped, 6);
  mapped = 0;
  fullYEDGraph(p, bsEmpty());
  EXPECT_EQ(mapped, 2);
}

// Threshold-0 genes, candidates in both cells: 8 and 1 activate the synapse
// source 3 and 9 inhibits it; 2 and 4 activate the emitter sources 12 and 13.
GeneralBitString channelFeeders() {
  return buildGenome({{8, 0, 3, 20}, {9, 0, 20, 3}, {1, 0, 3, 21}, {2, 0, 12, 22}, {4, 0, 13, 23}});
}

TEST(FullYEDGraph, InputAndOutputCellDocuments) {
  const auto [input, output] = fullYEDGraph(mkCopy21WProblem("unused"), channelFeeders());
  const GraphSummary in = summarizeDocument(input);
  EXPECT_EQ(in.nodes, (Strings{"n1 trapezoid2 '1'", "n3 ellipse '3'", "n8 trapezoid2 '8'", "n9 trapezoid2 '9'",
                               "em4 trapezoid '4'"}));
  EXPECT_EQ(in.edges, (Strings{"n1->n3 0 solid", "n9->n3 0 dashed", "n8->n3 0 solid", "n3->em4 10 solid"}));
  const GraphSummary out = summarizeDocument(output);
  EXPECT_EQ(out.nodes, (Strings{"n2 trapezoid2 '2'", "n4 trapezoid2 '4'", "n12 ellipse '12'", "n13 ellipse '13'",
                                "em-1 octagon ''", "em0 trapezoid '0'", "em1 trapezoid '1'"}));
  EXPECT_EQ(out.edges, (Strings{"n2->n12 0 solid", "n4->n13 0 solid", "n12->em0 10 solid", "n13->em1 10 solid"}));

  // The two documents differ in their graph content only.
  EXPECT_EQ(input.name, output.name);
  EXPECT_EQ(input.attributes, output.attributes);
  EXPECT_EQ(input.children.at(0), output.children.at(0));
  EXPECT_EQ(input.children.at(1), output.children.at(1));
  EXPECT_EQ(input.children.at(2).element()->attributes, output.children.at(2).element()->attributes);
  EXPECT_TRUE(xmllintAccepts(printXmlDocument(input)));
  EXPECT_TRUE(xmllintAccepts(printXmlDocument(output)));
}

TEST(FullYEDGraph, ChannelNodesAloneWithoutGenesOrTasks) {
  const auto geneLess = fullYEDGraph(mkCopy21WProblem("unused"), bsEmpty());
  EXPECT_EQ(summarizeDocument(geneLess.first).nodes, Strings{"em4 trapezoid '4'"});
  EXPECT_EQ(summarizeDocument(geneLess.second).nodes,
            (Strings{"em-1 octagon ''", "em0 trapezoid '0'", "em1 trapezoid '1'"}));
  EXPECT_TRUE(summarizeDocument(geneLess.first).edges.empty());
  EXPECT_TRUE(summarizeDocument(geneLess.second).edges.empty());
  // A problem without tasks: the same documents, whatever the genes.
  const auto taskLess = fullYEDGraph(mkNullProblem("unused"), channelFeeders());
  EXPECT_EQ(taskLess.first, geneLess.first);
  EXPECT_EQ(taskLess.second, geneLess.second);
  // The genome is decoded even so.
  EXPECT_THROW(fullYEDGraph(mkNullProblem("unused"), testutil::bitStringOf("10110")), Error);
}

}  // namespace
}  // namespace kestrova
