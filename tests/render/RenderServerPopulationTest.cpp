// The render server in front of the real database server, on a population
// built by the evolution step, up to the shutdown of both servers in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "RenderServerHarness.h"
#include "RenderTestUtil.h"
#include "TestSupport.h"
#include "database/PopulationTestUtil.h"
#include "render/GeneFilterEval.h"
#include "render/GenomeListing.h"
#include "render/RunOnAllInputs.h"

namespace kestrova {
namespace {

using render_server_test::converse;
using render_server_test::holds;
using render_server_test::RenderServerThread;
using render_server_test::replyAs;
using render_server_test::sendWithin;
using render_server_test::takeUntil;
using render_server_test::WindowEntry;
using render_server_test::windowTexts;
using render_test::plainText;
using testing_support::makeAgent;
using testing_support::MetaValues;
using testing_support::metaValues;
using testing_support::populate;
using testing_support::problemFor;
using testing_support::ServerHarness;
using testing_support::TempDir;
using testing_support::VerboseCapture;
using testsupport::Watchdog;

// Takes the replies of one request up to and including a reply of type T.
template <class T>
std::vector<WindowEntry> repliesThrough(const RenderConnection& cnx, RenderRequest request) {
  sendWithin(cnx, std::move(request));
  return takeUntil(cnx, [](const WindowEntry& e) { return e.index() == 0 || holds<T>(e); });
}

TEST(RenderServerPopulation, ServesABuiltPopulationAndShutsDownInOrder) {
  Watchdog watchdog;
  TempDir dir;
  testing_support::buildCopy21W(dir.path(), 2, 1, 20);
  const MetaValues before = metaValues(dir.path());
  ASSERT_TRUE(before.currentlyAlive.has_value());
  std::vector<int32_t> living(before.currentlyAlive->begin(), before.currentlyAlive->end());
  std::sort(living.begin(), living.end());
  ASSERT_FALSE(living.empty());

  const BitPatternProblem problem = *findProblem("Copy21W", dir.path());
  std::optional<ServerHarness> db(std::in_place, problem);
  ASSERT_EQ(db->openOutcome(), nullptr);
  RenderConnection rCnx;
  RenderServerThread server(problem, db->cnx, rCnx);

  // The living agents, ascending.
  const auto listing = repliesThrough<EndStoppableProcess>(rCnx, ListLivingAgents{11});
  ASSERT_EQ(listing.size(), 5u) << ::testing::PrintToString(windowTexts(listing));
  EXPECT_EQ(windowTexts(listing),
            (std::vector<std::string>{"BeginStoppableProcess", "ListAgentsMore " + testing_support::idList(living),
                                      "BeginStoppableProcess", "RenderComplete 11", "EndStoppableProcess"}));
  const std::vector<Agent>& agents = replyAs<ListAgentsMore>(listing[1]).agents;
  // The youngest living agent, bred from two parents.
  const Agent& agent = agents.back();
  ASSERT_FALSE(agent.ancestry().isPoof());

  // The agent display: five replies.
  const auto display = repliesThrough<RichShowGenomeDone>(rCnx, DisplayAgent{agent.identifier});
  ASSERT_EQ(display.size(), 5u) << ::testing::PrintToString(windowTexts(display));
  EXPECT_EQ(replyAs<GetAgentParentsDone>(display[0]).firstParent, agent.ancestry().firstParent());
  EXPECT_EQ(replyAs<GetAgentParentsDone>(display[0]).secondParent, agent.ancestry().secondParent());
  EXPECT_EQ(replyAs<GetAgentRatingDone>(display[1]).rating, agent.rating);
  EXPECT_EQ(replyAs<GetAgentLifespanDone>(display[2]).lifespan, agent.lifespan);
  EXPECT_EQ(replyAs<RichRunOnAllInputsDone>(display[3]).text, richRunOnAllInputs(problem, agent.genome()));
  EXPECT_EQ(replyAs<RichShowGenomeDone>(display[4]).text,
            richShowGenome(problem, GeneFilter(), agent, std::nullopt));

  // A trace on [1,0]: the listing, then every state up to the stop step or
  // the step limit.
  const auto trace = repliesThrough<BuildTraceDone>(rCnx, BuildTrace{{1, 0}, agent.identifier});
  ASSERT_EQ(windowTexts(trace), (std::vector<std::string>{"RichShowGenomeDone", "BuildTraceDone"}));
  const TraceResult direct = traceGenomeOn(problem, agent.genome(), {1, 0});
  const TraceCookie& cookie = replyAs<BuildTraceDone>(trace[1]).trace;
  EXPECT_EQ(cookie.lastTimeStep(), direct.stopStep.value_or(problem.bpMaxVMSteps));
  EXPECT_EQ(cookie.snapshots().size(), static_cast<std::size_t>(cookie.lastTimeStep()) + 1);
  EXPECT_EQ(replyAs<RichShowGenomeDone>(trace[0]).text,
            richShowGenome(problem, GeneFilter(), agent, rangeSummary(direct.activationRanges)));

  // The gene count is what a gene history of the agent accepts: its last
  // gene number, not the next.
  const int32_t genes = replyAs<RichShowGenomeDone>(display[4]).geneCount;
  EXPECT_EQ(replyAs<RichShowGenomeDone>(trace[0]).geneCount, genes);
  ASSERT_GT(genes, 0);
  EXPECT_EQ(windowTexts(repliesThrough<EndStoppableProcess>(rCnx, RenderGeneHistory{21, agent.identifier, genes - 1}))
                .back(),
            "EndStoppableProcess");
  EXPECT_EQ(windowTexts(repliesThrough<EndStoppableProcess>(rCnx, RenderGeneHistory{22, agent.identifier, genes})),
            (std::vector<std::string>{"BeginStoppableProcess",
                                      "DBError (BadGeneNumber " + std::to_string(genes) + ")"}));

  // Step 0 rendered twice: the same views.
  const auto views1 = repliesThrough<RenderSnapshotDone>(rCnx, RenderSnapshot{cookie.snapshot(0)});
  const auto views2 = repliesThrough<RenderSnapshotDone>(rCnx, RenderSnapshot{cookie.snapshot(0)});
  ASSERT_EQ(views1.size(), 1u);
  ASSERT_EQ(views2.size(), 1u);
  const RenderSnapshotDone& v1 = replyAs<RenderSnapshotDone>(views1[0]);
  const RenderSnapshotDone& v2 = replyAs<RenderSnapshotDone>(views2[0]);
  EXPECT_EQ(v1.inputCellView, v2.inputCellView);
  EXPECT_EQ(v1.outputCellView, v2.outputCellView);
  EXPECT_EQ(plainText(v1.inputCellView).rfind("Inputs:\n", 0), 0u);
  EXPECT_EQ(plainText(v1.outputCellView).rfind("Inputs:\n", 0), 0u);

  // Inputs far outside the input cell's patterns are traced all the same.
  const auto wild = repliesThrough<BuildTraceDone>(rCnx, BuildTrace{{-7, 2147483647}, agent.identifier});
  EXPECT_EQ(windowTexts(wild), (std::vector<std::string>{"RichShowGenomeDone", "BuildTraceDone"}));

  // The ancestors of an agent the population lacks: the error ends the
  // request for the window while the database server goes on with the
  // listing; the next listing gets none of those replies.
  const auto missing = repliesThrough<EndStoppableProcess>(rCnx, ListAncestors{12, 99999});
  EXPECT_EQ(windowTexts(missing),
            (std::vector<std::string>{"BeginStoppableProcess", "DBError (AgentNotFound 99999)"}));
  std::vector<std::string> relisted = windowTexts(listing);
  relisted[3] = "RenderComplete 13";
  EXPECT_EQ(windowTexts(repliesThrough<EndStoppableProcess>(rCnx, ListLivingAgents{13})), relisted);

  // The history of the agent's first gene: rendered batches, then completion.
  const auto history = repliesThrough<EndStoppableProcess>(rCnx, RenderGeneHistory{14, agent.identifier, 0});
  ASSERT_GE(history.size(), 4u);
  EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                          [](const WindowEntry& e) { return holds<RenderGeneHistoryMore>(e); }));
  EXPECT_EQ(windowTexts({history.end() - 2, history.end()}),
            (std::vector<std::string>{"RenderComplete 14", "EndStoppableProcess"}));

  // Shutdown in order: the render server, then the database server.
  EXPECT_EQ(windowTexts(converse(rCnx, {})), std::vector<std::string>{"RShutDownDone"});
  server.join();
  const auto [reply, failure] = db->shutDown();
  EXPECT_EQ(testing_support::summary(reply), "done");
  EXPECT_EQ(failure, nullptr);
  db.reset();
  EXPECT_EQ(metaValues(dir.path()), before);
}

// A renderer that fails on the first batch of a long gene history: the
// database server is stopped and what it still sends is dropped, so the
// next request gets its own replies and nothing else.
TEST(RenderServerPopulation, RendererFailureStopsTheDatabaseServerAndLeavesNoStaleReply) {
  Watchdog watchdog;
  TempDir dir;
  // Agents 1..300, each the child of the one before: the history of agent
  // 300's gene walks all of them, 30 passes of 10.
  populate(dir.path(), [](PopulationCache& cache) {
    for (int32_t id = 1; id <= 300; ++id)
      storeAgent(makeAgent(id, 0, id == 1 ? Ancestry::Poof() : Ancestry::Crossover(id - 1, id - 1, 0)), cache);
  });
  const BitPatternProblem problem = problemFor(dir.path());
  BitPatternProblem broken = problem;
  broken.bpMutationSpec.blockSize = 0;  // gene information cannot be rendered
  std::optional<ServerHarness> db(std::in_place, problem);
  ASSERT_EQ(db->openOutcome(), nullptr);
  RenderConnection rCnx;
  RenderServerThread server(broken, db->cnx, rCnx);

  std::vector<std::string> log;
  std::vector<WindowEntry> failed;
  {
    VerboseCapture capture(spdlog::level::debug);
    failed = repliesThrough<EndStoppableProcess>(rCnx, RenderGeneHistory{3, 300, 0});
    log = capture.messages();
  }
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(holds<BeginStoppableProcess>(failed[0]));
  ASSERT_EQ(failed[1].index(), 0u);
  EXPECT_EQ(std::get<0>(failed[1]).kind(), RenderError::Kind::InputError);
  // The database server can be at most one pass ahead of the failure: a few
  // replies are dropped, not the 60 batches of the whole history.
  const auto dropped = std::count_if(log.begin(), log.end(), [](const std::string& m) {
    return m.rfind("renderServer: dropped a stale database reply: ", 0) == 0;
  });
  EXPECT_GE(dropped, 1);
  EXPECT_LE(dropped, 6);

  EXPECT_EQ(windowTexts(repliesThrough<EndStoppableProcess>(rCnx, ListAgentsIdRange{4, 1, 5})),
            (std::vector<std::string>{"BeginStoppableProcess", "ListAgentsMore [1-5]", "BeginStoppableProcess",
                                      "ListAgentsMore []", "BeginStoppableProcess", "RenderComplete 4",
                                      "EndStoppableProcess"}));
  EXPECT_EQ(windowTexts(converse(rCnx, {})), std::vector<std::string>{"RShutDownDone"});
  server.join();
  EXPECT_EQ(testing_support::summary(db->shutDown().first), "done");
}

}  // namespace
}  // namespace kestrova
