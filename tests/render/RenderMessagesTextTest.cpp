/*
 * Pins the text forms of the render requests and replies, and the rules a TraceCookie keeps
 * between its snapshots and its last time step. The message tables give each value's text standing
 * alone and as an argument. Texts that contain a colony include addresses, so they go through
 * maskAddresses before they are compared with fixed or assembled strings.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "evolution/GenomeBuilder.h"
#include "evolution/ProblemDefinitions.h"
#include "render/RenderMessages.h"
#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using F = GeneFilter;
using testsupport::maskAddresses;

// A small colony of the standard template, its cells built from one gene.
FrozenColony smallColony() {
  // The path need not exist: the colony is made from the problem and a genome built in memory.
  const auto problem = mkCopy21WProblem("/nonexistent");
  return genomeColony(problem, testing_support::buildGenome({{3, 1, 4, 5}}));
}

TEST(RenderMessagesText, Requests) {
  struct Case {
    RenderRequest request;
    std::string top, arg;
  };
  // The large ids lie above the signed 32-bit range: 2147483648 is 2^31 and 4294967295 is 2^32 -
  // 1, so a signed conversion on the way to text would turn them negative. A negative field is
  // parenthesised, but a negative list element is not: [1,-2,0] next to (-12). RShutDown has no
  // fields and so stays bare even as an argument.
  const Case cases[] = {
      {RShutDown{}, "RShutDown", "RShutDown"},
      {DisplayAgent{42}, "DisplayAgent 42", "(DisplayAgent 42)"},
      {DisplayAgent{-42}, "DisplayAgent (-42)", "(DisplayAgent (-42))"},
      {SetGeneFilter{F::GeneActive()}, "SetGeneFilter GeneActive", "(SetGeneFilter GeneActive)"},
      {SetGeneFilter{F::GFNot(F::SwitchPatternIs(-1))}, "SetGeneFilter (GFNot (SwitchPatternIs (-1)))",
       "(SetGeneFilter (GFNot (SwitchPatternIs (-1))))"},
      {BuildTrace{{1, -2, 0}, 12}, "BuildTrace [1,-2,0] 12", "(BuildTrace [1,-2,0] 12)"},
      {BuildTrace{{}, -12}, "BuildTrace [] (-12)", "(BuildTrace [] (-12))"},
      {ListLivingAgents{4294967295u}, "ListLivingAgents 4294967295", "(ListLivingAgents 4294967295)"},
      {ListLandmarks{0}, "ListLandmarks 0", "(ListLandmarks 0)"},
      {ListAncestors{3, -1}, "ListAncestors 3 (-1)", "(ListAncestors 3 (-1))"},
      {ListAgentsIdRange{7, 1, 100}, "ListAgentsIdRange 7 1 100", "(ListAgentsIdRange 7 1 100)"},
      {ListAgentsByRating{2147483648u, -5, 10}, "ListAgentsByRating 2147483648 (-5) 10",
       "(ListAgentsByRating 2147483648 (-5) 10)"},
      {RenderGeneHistory{9, 1234, 5}, "RenderGeneHistory 9 1234 5", "(RenderGeneHistory 9 1234 5)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.request), c.top);
    EXPECT_EQ(showAt(11, c.request), c.arg);
  }
  EXPECT_EQ(show(std::vector<RenderRequest>{RShutDown{}, DisplayAgent{-1}}), "[RShutDown,DisplayAgent (-1)]");
}

TEST(RenderMessagesText, SnapshotRequestShowsItsColonyInParentheses) {
  const std::string text = maskAddresses(show(RenderRequest{RenderSnapshot{smallColony()}}));
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(text.rfind("RenderSnapshot (Colony {inputVertex = 1, outputVertex = 2, ", 0), 0u) << text;
  EXPECT_NE(text.find("vertexAnnotationMap = fromList [(1,Frozen 0x~),(2,Frozen 0x~)]"), std::string::npos)
      << text;
  // Closes the parenthesis opened right after RenderSnapshot, so the colony is the last thing in
  // the text.
  EXPECT_EQ(text.back(), ')');
}

TEST(RenderMessagesText, Replies) {
  struct Case {
    RenderReply reply;
    std::string top, arg;
  };
  // A lifespan is written as an either-value: Lived(12, 40) becomes Right with a pair,
  // AliveSince(-3) becomes Left (-3). In the progress text, \& separates \233 from the digit 9
  // after it.
  const Case cases[] = {
      {RShutDownDone{}, "RShutDownDone", "RShutDownDone"},
      {BeginStoppableProcess{}, "BeginStoppableProcess", "BeginStoppableProcess"},
      {EndStoppableProcess{}, "EndStoppableProcess", "EndStoppableProcess"},
      {RenderPartialProgress{5, "Fetch \"x\"\\\n\u00e9" "9"}, "RenderPartialProgress 5 \"Fetch \\\"x\\\"\\\\\\n\\233\\&9\"",
       "(RenderPartialProgress 5 \"Fetch \\\"x\\\"\\\\\\n\\233\\&9\")"},
      {RenderComplete{4294967295u}, "RenderComplete 4294967295", "(RenderComplete 4294967295)"},
      {RichRunOnAllInputsDone{{}}, "RichRunOnAllInputsDone []", "(RichRunOnAllInputsDone [])"},
      {RichRunOnAllInputsDone{{Tagged("mono", {Text("5\u2191")})}},
       "RichRunOnAllInputsDone [Tagged \"mono\" [Text \"5\\8593\"]]",
       "(RichRunOnAllInputsDone [Tagged \"mono\" [Text \"5\\8593\"]])"},
      {GetAgentParentsDone{-1, 2}, "GetAgentParentsDone (-1) 2", "(GetAgentParentsDone (-1) 2)"},
      {GetAgentRatingDone{40}, "GetAgentRatingDone 40", "(GetAgentRatingDone 40)"},
      {GetAgentLifespanDone{Lifespan::Lived(12, 40)}, "GetAgentLifespanDone (Right (12,40))",
       "(GetAgentLifespanDone (Right (12,40)))"},
      {GetAgentLifespanDone{Lifespan::AliveSince(-3)}, "GetAgentLifespanDone (Left (-3))",
       "(GetAgentLifespanDone (Left (-3)))"},
      {RichShowGenomeDone{{Text("Poof\n")}, 3}, "RichShowGenomeDone [Text \"Poof\\n\"] 3",
       "(RichShowGenomeDone [Text \"Poof\\n\"] 3)"},
      {RenderSnapshotDone{{Text("a")}, {}}, "RenderSnapshotDone [Text \"a\"] []",
       "(RenderSnapshotDone [Text \"a\"] [])"},
      {RenderGeneHistoryMore{{}, 3}, "RenderGeneHistoryMore [] 3", "(RenderGeneHistoryMore [] 3)"},
      {RenderGeneHistoryCompare{{Text("x")}}, "RenderGeneHistoryCompare [Text \"x\"]",
       "(RenderGeneHistoryCompare [Text \"x\"])"},
      {ListAgentsMore{{}}, "ListAgentsMore []", "(ListAgentsMore [])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.reply), c.top);
    EXPECT_EQ(showAt(11, c.reply), c.arg);
  }
}

TEST(RenderMessagesText, AgentBatchesShowTheAgentRecords) {
  const Agent agent{7, 3, Lifespan::AliveSince(2), Egg{Ancestry::Poof(), {}, bsFromBits({true})}};
  const std::string one = show(agent);
  // The expected text is assembled from show(agent), so this checks how a batch joins its records,
  // not the format of an agent.
  EXPECT_EQ(show(RenderReply{ListAgentsMore{{agent, agent}}}), "ListAgentsMore [" + one + "," + one + "]");
}

TEST(TraceCookie, HoldsOneSnapshotPerStep) {
  const FrozenColony c = smallColony();
  // Steps run from 0 to the last one inclusive, so a last step of 2 takes three snapshots.
  const TraceCookie trace({c, c, c}, 2);
  EXPECT_EQ(trace.lastTimeStep(), 2);
  EXPECT_EQ(trace.snapshots().size(), 3u);
  // Compares addresses because the three colonies are copies of one: equal contents could not tell
  // index 2 from the others. It also requires snapshot() to return a reference into the stored
  // vector.
  EXPECT_EQ(&trace.snapshot(2), &trace.snapshots()[2]);
  // Step 3 is the first one past the end, and the message gives the bounds inclusively.
  EXPECT_EQ(testsupport::errorOf([&] { trace.snapshot(3); }), "TraceCookie.snapshot: time step 3 outside (0,2)");
  EXPECT_THROW(trace.snapshot(-1), Error);
  struct Bad {
    std::size_t count;
    int32_t last;
  };
  // The count must be the last step plus one, and the last step at least -1. {2, 2} is one short
  // and {4, 2} one over; {0, 0} lacks step 0, and {1, -1} has a snapshot where none belongs. With
  // -2 neither count can fit.
  for (const Bad b : {Bad{2, 2}, Bad{4, 2}, Bad{0, 0}, Bad{1, -1}, Bad{0, -2}, Bad{1, -2}}) {
    EXPECT_THROW(TraceCookie(std::vector<FrozenColony>(b.count, c), b.last), Error) << b.count << " " << b.last;
  }
}

// A trace without steps: last step -1, no snapshot; every step is outside.
TEST(TraceCookie, EmptyTraceHasNoStep) {
  const TraceCookie trace({}, -1);
  EXPECT_EQ(trace.lastTimeStep(), -1);
  EXPECT_TRUE(trace.snapshots().empty());
  EXPECT_EQ(testsupport::errorOf([&] { trace.snapshot(0); }), "TraceCookie.snapshot: time step 0 outside (0,-1)");
  // The step asked for equals lastTimeStep() here, so a check against the upper bound alone would
  // let it through.
  EXPECT_THROW(trace.snapshot(-1), Error);
}

TEST(TraceCookie, TextForm) {
  const FrozenColony c = smallColony();
  const TraceCookie trace({c, c}, 1);
  const std::string colony = maskAddresses(show(c));
  // Both entries can reuse one masked text because both snapshots are copies of the same colony;
  // only the index in front differs.
  const std::string expected =
      "TraceCookie {snapshots = array (0,1) [(0," + colony + "),(1," + colony + ")], lastTimeStep = 1}";
  EXPECT_EQ(maskAddresses(show(trace)), expected);
  // As the reply's field the record gets parentheses, the same form that showAt(11) gives below.
  EXPECT_EQ(maskAddresses(show(RenderReply{BuildTraceDone{trace}})), "BuildTraceDone (" + expected + ")");
  EXPECT_EQ(maskAddresses(showAt(11, trace)), "(" + expected + ")");
}

// The empty array keeps its bounds, and -1 is written bare as a bound, in
// the record field and inside the reply.
TEST(TraceCookie, EmptyTraceTextForm) {
  const TraceCookie trace({}, -1);
  EXPECT_EQ(show(trace), "TraceCookie {snapshots = array (0,-1) [], lastTimeStep = -1}");
  EXPECT_EQ(showAt(11, trace), "(TraceCookie {snapshots = array (0,-1) [], lastTimeStep = -1})");
  EXPECT_EQ(show(RenderReply{BuildTraceDone{trace}}),
            "BuildTraceDone (TraceCookie {snapshots = array (0,-1) [], lastTimeStep = -1})");
  // Two closing parentheses end this text: the inner one belongs to the trace as a field, the
  // outer one to the reply as an argument.
  EXPECT_EQ(showAt(11, RenderReply{BuildTraceDone{trace}}),
            "(BuildTraceDone (TraceCookie {snapshots = array (0,-1) [], lastTimeStep = -1}))");
}

}  // namespace
}  // namespace kestrova
