// The render server against a scripted fake database server: what the
// window receives, what the database server is asked, the flags, the
// warnings and the failures.

#include <gtest/gtest.h>

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include <chrono>
#include <string>
#include <vector>

#include "RenderServerHarness.h"
#include "RenderTestUtil.h"
#include "TestSupport.h"
#include "database/PopulationTestUtil.h"
#include "render/GeneFilterEval.h"
#include "render/GeneHistoryText.h"
#include "render/GenomeListing.h"
#include "render/VirtualMachineView.h"
#include "support/Logging.h"

namespace kestrova {
namespace {

using render_server_test::converse;
using render_server_test::DBEntry;
using render_server_test::dbError;
using render_server_test::dbReply;
using render_server_test::FakeDBServer;
using render_server_test::holds;
using render_server_test::RenderServerThread;
using render_server_test::replyAs;
using render_server_test::sendWithin;
using render_server_test::takeUntil;
using render_server_test::takeWithin;
using render_server_test::waitUntil;
using render_server_test::WindowEntry;
using render_server_test::windowText;
using render_server_test::windowTexts;
using render_test::bitsOf;
using render_test::copyProblem;
using testing_support::makeAgent;
using testing_support::VerboseCapture;
using testsupport::Watchdog;

// ---- Fixtures ----------------------------------------------------------------------

Agent agentWith(int32_t id, int32_t rating, Ancestry ancestry, Lifespan lifespan = Lifespan::AliveSince(0),
                int32_t genomeBits = 132) {
  Agent a = makeAgent(id, rating, ancestry, genomeBits);
  a.lifespan = lifespan;
  return a;
}

// One gene (66 code bits) found in agent `agentId`; no mutation touched it,
// so its short form differs from its full form.
GeneInfo geneInfo(int32_t agentId) {
  return GeneInfo{bitsOf("111000000111000000 111000000000 111111000000000000 111111111111111111"), agentId, 66,
                  {}, {}};
}

// The window's text of a gene-history batch: one "mono" item around the
// rows R(shortForm, info), in order.
std::string geneHistoryText(const std::vector<std::pair<bool, GeneInfo>>& rows) {
  RichText items;
  for (const auto& [shortForm, info] : rows) {
    RichText row = richShowGeneInfo(copyProblem(), shortForm, info);
    items.insert(items.end(), row.begin(), row.end());
  }
  return show(RenderReply(RenderGeneHistoryMore{{Tagged("mono", items)}, static_cast<int32_t>(rows.size())}));
}

// A render server on `problem` with a fake database server of the script.
struct Rig {
  Rig(std::vector<std::vector<DBEntry>> script, const BitPatternProblem& problem = copyProblem(),
      bool dbHolding = false)
      : fake(dbCnx, std::move(script), dbHolding), server(problem, dbCnx, rCnx) {}

  // RShutDownDone taken: both threads are stopped, so the fake's notes can
  // be read.
  void stop() {
    server.join();
    fake.stop();
    EXPECT_FALSE(fake.stalled()) << "a database reply was never taken";
  }

  DBConnection dbCnx;
  RenderConnection rCnx;
  FakeDBServer fake;
  RenderServerThread server;
};

const std::string kBegin = "BeginStoppableProcess";
const std::string kEnd = "EndStoppableProcess";
const std::string kDone = "RShutDownDone";

// ---- The table ---------------------------------------------------------------------

struct Case {
  const char* name;
  std::vector<RenderRequest> requests;     // RShutDown follows
  std::vector<std::vector<DBEntry>> script;
  std::vector<std::string> dbRequests;
  std::vector<std::string> window;         // up to RShutDownDone
  bool slowWindow = false;                 // 20 ms before every take
};

std::vector<Case> cases() {
  const Agent a1 = agentWith(1, 10, Ancestry::Poof());
  const Agent a2 = agentWith(2, 20, Ancestry::Poof());
  const GeneInfo g1 = geneInfo(31), g2 = geneInfo(32);
  return {
      {"completion alone",
       {ListLivingAgents{7}},
       {{dbReply(DBRequestComplete{7})}},
       {"FetchLivingAgents 7"},
       {kBegin, "RenderComplete 7", kEnd, kDone}},
      {"progress, a batch, completion; the context id kept bit for bit",
       {ListAgentsIdRange{4294967295u, 1, 100}},
       {{dbReply(DBPartialProgress{-1, "m"}), dbReply(FetchAgentsMore{{a1, a2}}), dbReply(DBRequestComplete{-1})}},
       {"FetchIdRange (-1) 1 100"},
       {kBegin, "RenderPartialProgress 4294967295 \"m\"", kBegin, "ListAgentsMore [1,2]", kBegin,
        "RenderComplete 4294967295", kEnd, kDone}},
      {"gene-history batches: empty first batch puts nothing, the first record in full",
       {RenderGeneHistory{3, 5, 0}},
       {{dbReply(FetchGeneHistoryMore{{}}), dbReply(FetchGeneHistoryMore{{g1, g2}}),
         dbReply(FetchGeneHistoryMore{{}}), dbReply(DBRequestComplete{3})}},
       {"FetchGeneHistory 3 5 0"},
       {kBegin, kBegin, geneHistoryText({{false, g1}, {true, g2}}), kBegin, geneHistoryText({}), kBegin,
        "RenderComplete 3", kEnd, kDone}},
      {"an agent batch first: the first gene information is short-form",
       {RenderGeneHistory{3, 5, 1}},
       {{dbReply(FetchAgentsMore{{a1}}), dbReply(FetchGeneHistoryMore{{g1}}), dbReply(DBRequestComplete{3})}},
       {"FetchGeneHistory 3 5 1"},
       {kBegin, "ListAgentsMore [1]", kBegin, geneHistoryText({{true, g1}}), kBegin, "RenderComplete 3", kEnd,
        kDone}},
      {"fields passed unchanged",
       {ListAgentsByRating{1, -5, 0}, ListAncestors{2, -9}, ListLandmarks{0}},
       {{dbReply(DBRequestComplete{1})}, {dbReply(DBRequestComplete{2})}, {dbReply(DBRequestComplete{0})}},
       {"FetchFirstRatingExceeds 1 (-5) 0", "FetchAncestors 2 (-9)", "FetchLandmarks 0"},
       {kBegin, "RenderComplete 1", kEnd, kBegin, "RenderComplete 2", kEnd, kBegin, "RenderComplete 0", kEnd,
        kDone}},
      {"a gene-history error alone; the next request is served",
       {RenderGeneHistory{3, 5, 99}, ListLandmarks{8}},
       {{dbError(BadGeneNumber{99})}, {dbReply(FetchAgentsMore{{a2}}), dbReply(DBRequestComplete{8})}},
       {"FetchGeneHistory 3 5 99", "FetchLandmarks 8"},
       {kBegin, "DBError (BadGeneNumber 99)", kBegin, "ListAgentsMore [2]", kBegin, "RenderComplete 8", kEnd,
        kDone}},
      {"ancestors go on after AgentNotFound: their replies are dropped",
       {ListAncestors{2, 5}, DisplayAgent{7}},
       {{dbError(AgentNotFound{5}), dbError(AgentNotFound{5}), dbReply(FetchAgentsMore{{a1}}),
         dbReply(DBRequestComplete{2})},
        {dbReply(FetchAgentDone{agentWith(7, 42, Ancestry::Poof())})}},
       {"FetchAncestors 2 5", "FetchAgent 7"},
       {kBegin, "DBError (AgentNotFound 5)", "GetAgentParentsDone 7 7", "GetAgentRatingDone 42",
        "GetAgentLifespanDone (Left 0)", "RichRunOnAllInputsDone", "RichShowGenomeDone", kDone}},
      {"a failed listing followed by its completion: both dropped",
       {ListLivingAgents{7}, ListLivingAgents{8}},
       {{dbError(DBFailure{"disk"}), dbReply(DBRequestComplete{7})},
        {dbReply(FetchAgentsMore{{a1}}), dbReply(DBRequestComplete{8})}},
       {"FetchLivingAgents 7", "FetchLivingAgents 8"},
       {kBegin, "DBError (DBFailure \"disk\")", kBegin, "ListAgentsMore [1]", kBegin, "RenderComplete 8", kEnd,
        kDone}},
      {"display: an agent without parents names itself, crossover parents in order, lifespans",
       {DisplayAgent{7}, DisplayAgent{8}},
       {{dbReply(FetchAgentDone{agentWith(7, -3, Ancestry::Poof(), Lifespan::AliveSince(2))})},
        {dbReply(FetchAgentDone{agentWith(8, 5, Ancestry::Crossover(3, 4, 0), Lifespan::Lived(2, 5))})}},
       {"FetchAgent 7", "FetchAgent 8"},
       {"GetAgentParentsDone 7 7", "GetAgentRatingDone (-3)", "GetAgentLifespanDone (Left 2)",
        "RichRunOnAllInputsDone", "RichShowGenomeDone", "GetAgentParentsDone 3 4", "GetAgentRatingDone 5",
        "GetAgentLifespanDone (Right (2,5))", "RichRunOnAllInputsDone", "RichShowGenomeDone", kDone}},
      {"display: order kept while the window takes slowly",
       {DisplayAgent{8}},
       {{dbReply(FetchAgentDone{agentWith(8, 5, Ancestry::Crossover(3, 4, 66), Lifespan::Lived(2, 5))})}},
       {"FetchAgent 8"},
       {"GetAgentParentsDone 3 4", "GetAgentRatingDone 5", "GetAgentLifespanDone (Right (2,5))",
        "RichRunOnAllInputsDone", "RichShowGenomeDone", kDone},
       true},
      {"display and trace of an agent the population lacks: the error alone",
       {DisplayAgent{17}, BuildTrace{{1, 0}, 18}},
       {{dbError(AgentNotFound{17})}, {dbError(AgentNotFound{18})}},
       {"FetchAgent 17", "FetchAgent 18"},
       {"DBError (AgentNotFound 17)", "DBError (AgentNotFound 18)", kDone}},
      {"trace: the listing, then the trace",
       {BuildTrace{{1, 0}, 7}},
       {{dbReply(FetchAgentDone{agentWith(7, 1, Ancestry::Poof())})}},
       {"FetchAgent 7"},
       {"RichShowGenomeDone", "BuildTraceDone", kDone}},
      {"SetGeneFilter: no reply, no database request",
       {SetGeneFilter{GeneFilter::GFConst(false)}},
       {},
       {},
       {kDone}},
      {"RShutDown: a request after it is never answered",
       {RShutDown{}, DisplayAgent{7}},
       {},
       {},
       {kDone}},
  };
}

TEST(RenderServer, AnswersEachScriptAsTheTableSays) {
  // The gene-history cases tell the full form from the short one.
  ASSERT_NE(richShowGeneInfo(copyProblem(), false, geneInfo(31)), richShowGeneInfo(copyProblem(), true, geneInfo(31)));
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog;
    Rig rig(c.script);
    const auto entries = converse(rig.rCnx, c.requests, std::chrono::milliseconds(c.slowWindow ? 20 : 0));
    rig.stop();
    EXPECT_EQ(windowTexts(entries), c.window);
    EXPECT_EQ(rig.fake.requests(), c.dbRequests);
    EXPECT_FALSE(isWorking(rig.rCnx));
  }
}

// ---- Flags -------------------------------------------------------------------------

TEST(RenderServer, ShutDownAloneRearmsBothFlagsAndClearsWorking) {
  Watchdog watchdog;
  Rig rig({});
  sendStopRequest(rig.rCnx);
  sendStopRequest(rig.dbCnx);
  EXPECT_EQ(windowTexts(converse(rig.rCnx, {})), std::vector<std::string>{kDone});
  rig.stop();
  EXPECT_TRUE(rig.rCnx.keepGoing().load());
  EXPECT_TRUE(rig.dbCnx.keepGoing().load());
  EXPECT_FALSE(isWorking(rig.rCnx));
  EXPECT_TRUE(rig.fake.requests().empty());
}

TEST(RenderServer, ErrorReplyComesAfterWorkingIsCleared) {
  Watchdog watchdog;
  Rig rig({{dbError(BadGeneNumber{99})}});
  sendWithin(rig.rCnx, RenderGeneHistory{3, 5, 99});
  const auto entries = takeUntil(rig.rCnx, [](const WindowEntry& e) { return e.index() == 0; });
  EXPECT_FALSE(isWorking(rig.rCnx));
  EXPECT_EQ(windowTexts(entries), (std::vector<std::string>{kBegin, "DBError (BadGeneNumber 99)"}));
  converse(rig.rCnx, {});
  rig.stop();
}

// The window knows a request has ended when the count of requests served
// has reached it: the count grows only once the last reply of the request
// (an error too) has been put, never while the server still waits to put
// one. A display also says how many genes its agent holds.
TEST(RenderServer, ARequestCountsAsServedOnceItsLastReplyIsPut) {
  Watchdog watchdog;
  Rig rig({{dbReply(FetchAgentDone{agentWith(7, 1, Ancestry::Poof(), Lifespan::AliveSince(0), 198)})},
           {dbError(AgentNotFound{8})},
           {dbReply(FetchAgentDone{agentWith(9, 1, Ancestry::Poof())})}});
  sendWithin(rig.rCnx, DisplayAgent{7});
  // Nothing taken: the server waits to put the display's second reply.
  waitUntil([&] { return isReplyAvailable(rig.rCnx); }, "the first reply");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rig.rCnx.requestsServed().load(), 0u);
  const auto display = takeUntil(rig.rCnx, [](const WindowEntry& e) { return holds<RichShowGenomeDone>(e); });
  EXPECT_EQ(replyAs<RichShowGenomeDone>(display.back()).geneCount, 3);  // 198 bits, 66 a gene
  waitUntil([&] { return rig.rCnx.requestsServed().load() == 1; }, "the display served");
  sendWithin(rig.rCnx, DisplayAgent{8});
  takeUntil(rig.rCnx, [](const WindowEntry& e) { return e.index() == 0; });
  waitUntil([&] { return rig.rCnx.requestsServed().load() == 2; }, "the failed display served");
  sendWithin(rig.rCnx, DisplayAgent{9});
  const auto other = takeUntil(rig.rCnx, [](const WindowEntry& e) { return holds<RichShowGenomeDone>(e); });
  EXPECT_EQ(replyAs<RichShowGenomeDone>(other.back()).geneCount, 2);  // 132 bits
  converse(rig.rCnx, {});
  rig.stop();
  EXPECT_EQ(rig.rCnx.requestsServed().load(), 4u);  // RShutDown too
}

// A display says how many genes a gene history counts in its agent: every
// block that begins inside the genome, a last one cut short by the
// genome's end included. (Blocks of 132 bits here, each listed by the gene
// of 66 bits it begins with, so a genome of whole genes can end in half a
// block.)
TEST(RenderServer, TheGeneCountCountsABlockCutShortByTheGenomesEnd) {
  const struct {
    int32_t genomeBits, blockSize, genes;
  } countCases[] = {
      {132, 66, 2}, {198, 66, 3}, {264, 132, 2}, {198, 132, 2}, {330, 132, 3},
  };
  for (const auto& c : countCases) {
    SCOPED_TRACE(std::to_string(c.genomeBits) + " bits, blocks of " + std::to_string(c.blockSize));
    Watchdog watchdog;
    BitPatternProblem problem = copyProblem();
    problem.bpMutationSpec.blockSize = c.blockSize;
    Rig rig({{dbReply(FetchAgentDone{agentWith(7, 1, Ancestry::Poof(), Lifespan::AliveSince(0), c.genomeBits)})}},
            problem);
    const auto entries = converse(rig.rCnx, {DisplayAgent{7}});
    rig.stop();
    ASSERT_EQ(windowTexts(entries),
              (std::vector<std::string>{"GetAgentParentsDone 7 7", "GetAgentRatingDone 1", "GetAgentLifespanDone (Left 0)",
                                        "RichRunOnAllInputsDone", "RichShowGenomeDone", kDone}));
    EXPECT_EQ(replyAs<RichShowGenomeDone>(entries[4]).geneCount, c.genes);
  }
}

TEST(RenderServer, SetGeneFilterClearsWorkingAndRulesLaterListings) {
  Watchdog watchdog;
  const Agent agent = agentWith(7, 1, Ancestry::Poof());
  Rig rig({{dbReply(FetchAgentDone{agent})}, {dbReply(FetchAgentDone{agent})}});
  auto listing = [&](const std::vector<WindowEntry>& entries) {
    return replyAs<RichShowGenomeDone>(entries.back()).text;
  };
  auto displayed = [&] {
    sendWithin(rig.rCnx, DisplayAgent{7});
    return takeUntil(rig.rCnx, [](const WindowEntry& e) { return holds<RichShowGenomeDone>(e); });
  };
  const RichText before = listing(displayed());

  sendWithin(rig.rCnx, SetGeneFilter{GeneFilter::GFConst(false)});
  waitUntil([&] { return !isRequestAvailable(rig.rCnx); }, "SetGeneFilter to be taken");
  waitUntil([&] { return !isWorking(rig.rCnx); }, "working to be cleared after SetGeneFilter");
  const RichText after = listing(displayed());

  EXPECT_EQ(windowTexts(converse(rig.rCnx, {})), std::vector<std::string>{kDone});
  rig.stop();
  EXPECT_EQ(before, richShowGenome(copyProblem(), GeneFilter::GFConst(true), agent, std::nullopt));
  EXPECT_EQ(after, richShowGenome(copyProblem(), GeneFilter::GFConst(false), agent, std::nullopt));
  EXPECT_NE(before, after);
}

// The window stops a listing after its first batch: every later cycle
// clears the database server's flag again, every reply is still relayed,
// and the next listing runs whole.
TEST(RenderServer, StopIsPassedOnInEveryLaterCycleAndRearmedForTheNextRequest) {
  Watchdog watchdog;
  const Agent a1 = agentWith(1, 10, Ancestry::Poof()), a2 = agentWith(2, 20, Ancestry::Poof()),
              a3 = agentWith(3, 30, Ancestry::Poof());
  Rig rig({{dbReply(FetchAgentsMore{{a1}}), dbReply(DBPartialProgress{9, "p"}), dbReply(FetchAgentsMore{{a2}}),
            dbReply(DBRequestComplete{9})},
           {dbReply(FetchAgentsMore{{a3}}), dbReply(DBRequestComplete{10})}});
  std::vector<WindowEntry> first;
  std::vector<std::string> firstLog;
  {
    VerboseCapture log(spdlog::level::debug);
    sendWithin(rig.rCnx, ListAgentsIdRange{9, 1, 50});
    first.push_back(takeWithin(rig.rCnx));
    // The batch waits in the mailbox: the first cycle's test is behind, the
    // second's not yet made.
    waitUntil([&] { return isReplyAvailable(rig.rCnx); }, "the first batch");
    sendStopRequest(rig.rCnx);
    const auto rest = takeUntil(rig.rCnx, [](const WindowEntry& e) { return holds<EndStoppableProcess>(e); });
    first.insert(first.end(), rest.begin(), rest.end());
    firstLog = log.messages();
  }
  // The next request rearms the flag: it waits until the fake has noted the
  // flag after the take of the completion.
  waitUntil([&] { return rig.fake.notesMade() == 4; }, "the note after the completion's take");

  sendWithin(rig.rCnx, ListLivingAgents{10});
  const auto second = takeUntil(rig.rCnx, [](const WindowEntry& e) { return holds<EndStoppableProcess>(e); });
  converse(rig.rCnx, {});
  rig.stop();

  EXPECT_EQ(windowTexts(first), (std::vector<std::string>{kBegin, "ListAgentsMore [1]", kBegin,
                                                          "RenderPartialProgress 9 \"p\"", kBegin,
                                                          "ListAgentsMore [2]", kBegin, "RenderComplete 9", kEnd}));
  // The window's own stop comes between the first cycle's test and the
  // second's; each later cycle finds it and clears dbCnx's flag again.
  const std::string found = "Connection.checkKeepGoing: result is False";
  const std::string passedOn = "Connection.sendStopRequest: set keepGoing to False";
  EXPECT_EQ(firstLog, (std::vector<std::string>{"Connection.checkKeepGoing: result is True", passedOn, found,
                                                passedOn, "dbProgressiveReply: DBPartialProgress 9 p", found,
                                                passedOn, found, passedOn,
                                                "dbProgressiveReply: DBRequestComplete 9"}));
  ASSERT_EQ(rig.fake.keepGoingSeen().size(), 2u);
  const std::vector<bool>& seen = rig.fake.keepGoingSeen()[0];
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(std::vector<bool>(seen.begin() + 1, seen.end()), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(windowTexts(second),
            (std::vector<std::string>{kBegin, "ListAgentsMore [3]", kBegin, "RenderComplete 10", kEnd}));
  EXPECT_EQ(rig.fake.keepGoingSeen()[1], (std::vector<bool>{true, true}));
}

// A listing superseded while it still waits in the request mailbox (the
// window stops it by number as it sends the next) is stopped from its first
// cycle: taking it rearms the flags, but not the stop that names it; the
// listing after it runs whole. The fake notes the flag some time after each
// take (here long after): the next request, which rearms it, is sent only
// once the note after the completion's take has been made.
TEST(RenderServer, AListingStoppedWhileItWaitsIsStoppedWhenTaken) {
  Watchdog watchdog;
  const Agent a1 = agentWith(1, 10, Ancestry::Poof()), a2 = agentWith(2, 20, Ancestry::Poof()),
              a3 = agentWith(3, 30, Ancestry::Poof());
  Rig rig({{dbReply(FetchAgentsMore{{a1}}), dbReply(DBRequestComplete{9})},
           {dbReply(FetchAgentsMore{{a2}}), dbReply(DBRequestComplete{10})},
           {dbReply(FetchAgentsMore{{a3}}), dbReply(DBRequestComplete{11})}});
  rig.fake.slowNotes(std::chrono::milliseconds(5));
  sendWithin(rig.rCnx, ListAgentsIdRange{9, 1, 50});
  ASSERT_TRUE(holds<BeginStoppableProcess>(takeWithin(rig.rCnx)));  // request 1 is taken
  sendWithin(rig.rCnx, ListAgentsIdRange{10, 1, 50});              // request 2 waits behind it
  stopRequestsThrough(rig.rCnx, 2);
  EXPECT_FALSE(rig.rCnx.requests().isEmpty()) << "request 2 was to wait in the mailbox";
  const auto isEnd = [](const WindowEntry& e) { return holds<EndStoppableProcess>(e); };
  takeUntil(rig.rCnx, isEnd);  // request 1
  takeUntil(rig.rCnx, isEnd);  // request 2
  waitUntil([&] { return rig.fake.notesMade() == 4; }, "the note after request 2's completion was taken");
  sendWithin(rig.rCnx, ListLivingAgents{11});
  const auto third = takeUntil(rig.rCnx, isEnd);
  converse(rig.rCnx, {});
  rig.stop();

  ASSERT_EQ(rig.fake.keepGoingSeen().size(), 3u);
  EXPECT_EQ(rig.fake.keepGoingSeen()[1], (std::vector<bool>{false, false})) << "request 2 ran on";
  EXPECT_EQ(rig.fake.keepGoingSeen()[2], (std::vector<bool>{true, true}));
  EXPECT_EQ(windowTexts(third),
            (std::vector<std::string>{kBegin, "ListAgentsMore [3]", kBegin, "RenderComplete 11", kEnd}));
}

// ---- A failure met while the request is stopped -------------------------------------

// Takes the window's entries until the render server has served `served`
// requests and nothing more waits; a render server's failure shows by its
// kind alone ("InputError").
std::vector<std::string> takeServed(const RenderConnection& cnx, uint64_t served) {
  std::vector<std::string> texts;
  waitUntil(
      [&] {
        if (isReplyAvailable(cnx)) {
          const WindowEntry entry = cnx.replies().take();
          const bool renderFailure = entry.index() == 0 && std::get<0>(entry).kind() == RenderError::Kind::InputError;
          texts.push_back(renderFailure ? "InputError" : windowText(entry));
          return false;
        }
        return cnx.requestsServed().load() >= served && !isReplyAvailable(cnx);
      },
      "the request served");
  return texts;
}

// The database server meets damage in the batch it serves while the render
// server stops the request: the failure's text reaches the window exactly
// once, whether the relay had ended early (an error, an unexpected reply, a
// failure of its own: the request's further replies are dropped) or the
// window stopped it and it was relayed to its end; the request after it is
// answered as not tried.
TEST(RenderServer, AFailureMetWhileTheRequestIsStoppedReachesTheWindowOnce) {
  const std::string text = "agents: page 4 is damaged";
  const DBEntry failed = dbError(DBFailure{text});
  const std::string shown = "DBError (DBFailure \"" + text + "\")";
  BitPatternProblem unrenderable = copyProblem();
  unrenderable.bpMutationSpec.blockSize = 0;  // gene information cannot be rendered
  const struct {
    const char* name;
    const BitPatternProblem& problem;
    RenderRequest request;
    std::vector<DBEntry> script;
    bool windowStops;  // after the first batch
    std::vector<std::string> window;
  } failCases[] = {
      {"ancestors ended by AgentNotFound",
       copyProblem(),
       ListAncestors{2, 5},
       {dbError(AgentNotFound{5}), dbError(AgentNotFound{5}), failed, dbReply(DBRequestComplete{2})},
       false,
       {kBegin, "DBError (AgentNotFound 5)", shown}},
      {"a listing ended by an unexpected reply",
       copyProblem(),
       ListLivingAgents{2},
       {dbReply(DBShutDownDone{}), failed, dbReply(DBRequestComplete{2})},
       false,
       {kBegin, shown}},
      {"a gene history whose rendering failed",
       unrenderable,
       RenderGeneHistory{2, 4, 0},
       {dbReply(FetchGeneHistoryMore{{geneInfo(4)}}), failed, dbReply(DBRequestComplete{2})},
       false,
       {kBegin, "InputError", shown}},
      {"a listing the window stopped",
       copyProblem(),
       ListAgentsIdRange{2, 1, 50},
       {dbReply(FetchAgentsMore{{agentWith(1, 10, Ancestry::Poof())}}), failed, dbReply(DBRequestComplete{2})},
       true,
       {kBegin, "ListAgentsMore [1]", kBegin, shown}},
  };
  for (const auto& c : failCases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog;
    LogCapture log;
    Rig rig({c.script, {dbError(PopulationClosed{text}), dbReply(DBRequestComplete{3})}}, c.problem);
    sendWithin(rig.rCnx, c.request);
    std::vector<std::string> window;
    if (c.windowStops) {
      window.push_back(windowText(takeWithin(rig.rCnx)));
      waitUntil([&] { return isReplyAvailable(rig.rCnx); }, "the first batch");
      sendStopRequest(rig.rCnx);
    }
    const std::vector<std::string> rest = takeServed(rig.rCnx, 1);
    window.insert(window.end(), rest.begin(), rest.end());
    EXPECT_EQ(window, c.window);
    sendWithin(rig.rCnx, ListLivingAgents{3});
    EXPECT_EQ(takeServed(rig.rCnx, 2),
              (std::vector<std::string>{kBegin, "DBError (PopulationClosed \"" + text + "\")"}));
    converse(rig.rCnx, {});
    rig.stop();
  }
}

// ---- Warnings ----------------------------------------------------------------------

TEST(RenderServer, UnexpectedDatabaseRepliesAreWarnedAndEndTheRequestSilently) {
  // Its text is longer than 100 characters; the warning keeps the first 100,
  // worked out by hand from the agent's record form.
  const Agent longAgent =
      agentWith(12, -3, Ancestry::Crossover(3, 4, 0), Lifespan::Lived(4, 9));
  const std::string longPrefix =
      "FetchAgentDone (Agent {identifier = 12, rating = -3, lifespan = Right (4,9), egg = Egg {ancestry = C";
  struct WarnCase {
    const char* name;
    RenderRequest request;
    DBReply reply;
    std::string warning;
    std::vector<std::string> window;
  };
  const WarnCase warnCases[] = {
      {"shut-down reply in a listing", ListLivingAgents{4}, DBShutDownDone{},
       "dbProgressiveReply: Unexpected message in loop: DBShutDownDone", {kBegin, kDone}},
      {"an agent in a listing, cut to 100 characters", ListLivingAgents{4}, FetchAgentDone{longAgent},
       "dbProgressiveReply: Unexpected message in loop: " + longPrefix, {kBegin, kDone}},
      {"a batch for a display", DisplayAgent{7}, FetchAgentsMore{{}},
       "dbBasicReply: Unexpected message in loop: FetchAgentsMore []", {kDone}},
      {"a batch for a trace", BuildTrace{{1}, 7}, FetchAgentsMore{{}},
       "dbBasicReply: Unexpected message in loop: FetchAgentsMore []", {kDone}},
  };
  ASSERT_EQ(longPrefix.size(), 100u);
  for (const WarnCase& c : warnCases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog;
    LogCapture log;
    Rig rig({{dbReply(c.reply)}});
    const auto entries = converse(rig.rCnx, {c.request});
    rig.stop();
    EXPECT_EQ(windowTexts(entries), c.window);
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.warning});
  }
}

TEST(UnexpectedReplyText, CutsAfterExactly100Characters) {
  // "DBPartialProgress 1 \"" is 21 characters and the closing quote one more.
  const std::string m78(78, 'x');
  struct CutCase {
    DBReply reply;
    std::string text;
  };
  const CutCase cutCases[] = {
      {DBRequestComplete{-3}, "DBRequestComplete (-3)"},
      {DBPartialProgress{1, m78}, "DBPartialProgress 1 \"" + m78 + "\""},
      {DBPartialProgress{1, m78 + "y"}, "DBPartialProgress 1 \"" + m78 + "y"},
      {DBPartialProgress{1, m78 + "\n"}, "DBPartialProgress 1 \"" + m78 + "\\"},
  };
  for (const CutCase& c : cutCases) EXPECT_EQ(unexpectedReplyText(c.reply), c.text);
}

// ---- Failures other than database errors -----------------------------------------------

TEST(RenderServer, RendererFailureIsAnsweredLoggedAndServingGoesOn) {
  // 65 bits: no whole number of genes, so neither the run on the task inputs
  // nor the trace can decode the genome.
  const Agent broken = agentWith(9, 4, Ancestry::Poof(), Lifespan::AliveSince(1), 65);
  std::string longInputs;
  for (int i = 0; i < 17; ++i) longInputs += "1000,";
  struct FailCase {
    const char* name;
    RenderRequest request;
    std::vector<std::string> before;  // replies put before the failure
    std::string logPrefix;            // the request's text cut to 100
  };
  const FailCase failCases[] = {
      {"display: after parents, rating and lifespan",
       DisplayAgent{9},
       {"GetAgentParentsDone 9 9", "GetAgentRatingDone 4", "GetAgentLifespanDone (Left 1)"},
       "renderServer: DisplayAgent 9 failed: "},
      {"trace of long inputs: nothing before; the request text cut to 100 in the log",
       BuildTrace{std::vector<int32_t>(40, 1000), 9},
       {},
       "renderServer: BuildTrace [" + longInputs + "100 failed: "},
  };
  for (const FailCase& c : failCases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog;
    LogCapture log;
    Rig rig({{dbReply(FetchAgentDone{broken})}, {dbReply(DBRequestComplete{5})}});
    sendWithin(rig.rCnx, c.request);
    const auto entries = takeUntil(rig.rCnx, [](const WindowEntry& e) { return e.index() == 0; });
    EXPECT_FALSE(isWorking(rig.rCnx));
    const auto next = converse(rig.rCnx, {ListLivingAgents{5}});
    rig.stop();

    ASSERT_EQ(entries.size(), c.before.size() + 1);
    EXPECT_EQ(windowTexts({entries.begin(), entries.end() - 1}), c.before);
    const RenderError& error = std::get<0>(entries.back());
    ASSERT_EQ(error.kind(), RenderError::Kind::InputError);
    const std::string prefix = "Render server failure: ";
    ASSERT_EQ(error.message().rfind(prefix, 0), 0u) << error.message();
    const std::string message = error.message().substr(prefix.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.logPrefix + message});
    EXPECT_EQ(windowTexts(next), (std::vector<std::string>{kBegin, "RenderComplete 5", kEnd, kDone}));
    EXPECT_EQ(rig.fake.requests(), (std::vector<std::string>{"FetchAgent 9", "FetchLivingAgents 5"}));
  }
}

// A failure in the middle of a relay leaves the database server's further
// replies behind; they are dropped, not taken by the next request, and the
// database server is asked to stop before the first of them is taken.
TEST(RenderServer, FailureMidRelayDropsTheRestOfThatRequest) {
  Watchdog watchdog;
  LogCapture log;
  BitPatternProblem broken = copyProblem();
  broken.bpMutationSpec.blockSize = 0;  // gene information cannot be rendered
  Rig rig({{dbReply(FetchGeneHistoryMore{{geneInfo(4)}}), dbReply(FetchAgentsMore{{agentWith(4, 0, Ancestry::Poof())}}),
            dbReply(DBPartialProgress{3, "p"}), dbReply(DBRequestComplete{3})},
           {dbReply(DBRequestComplete{6})}},
          broken);
  sendWithin(rig.rCnx, RenderGeneHistory{3, 4, 0});
  auto entries = takeUntil(rig.rCnx, [](const WindowEntry& e) { return e.index() == 0; });
  // The next request rearms the flag: it waits until the fake has noted the
  // flag after the take of the completion.
  waitUntil([&] { return rig.fake.notesMade() == 4; }, "the note after the completion's take");
  const auto next = converse(rig.rCnx, {ListLandmarks{6}});
  entries.insert(entries.end(), next.begin(), next.end());
  rig.stop();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(windowTexts(entries)[0], kBegin);
  ASSERT_EQ(entries[1].index(), 0u);
  EXPECT_EQ(std::get<0>(entries[1]).kind(), RenderError::Kind::InputError);
  EXPECT_EQ(windowTexts({entries.begin() + 2, entries.end()}),
            (std::vector<std::string>{kBegin, "RenderComplete 6", kEnd, kDone}));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].rfind("renderServer: RenderGeneHistory 3 4 0 failed: ", 0), 0u)
      << log.messages()[0];
  EXPECT_EQ(rig.fake.requests(), (std::vector<std::string>{"FetchGeneHistory 3 4 0", "FetchLandmarks 6"}));
  ASSERT_EQ(rig.fake.keepGoingSeen().size(), 2u);
  const std::vector<bool>& dropped = rig.fake.keepGoingSeen()[0];
  ASSERT_EQ(dropped.size(), 4u);
  EXPECT_EQ(std::vector<bool>(dropped.begin() + 1, dropped.end()), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(rig.fake.keepGoingSeen()[1], std::vector<bool>{true});
}

// A seam for a failure at one point of the render server's code: while it
// lives, the logger's message `line` (once) throws in the thread that logs
// it. Made before the threads it concerns start, dropped after they end
// (spdlog's sinks and error handler are no thread's to change meanwhile).
class FailAtLogLine {
 public:
  explicit FailAtLogLine(std::string line)
      : logger_((debugEnabled(), spdlog::get(loggerName))),  // the logger exists from its first use on
        sink_(std::make_shared<Sink>(line)) {
    logger_->sinks().push_back(sink_);
    logger_->set_error_handler([](const std::string& message) { throw std::runtime_error(message); });
  }
  ~FailAtLogLine() {
    logger_->set_error_handler(nullptr);
    logger_->sinks().pop_back();
  }
  FailAtLogLine(const FailAtLogLine&) = delete;
  FailAtLogLine& operator=(const FailAtLogLine&) = delete;

 private:
  struct Sink : spdlog::sinks::sink {
    explicit Sink(std::string l) : line(std::move(l)) {}
    void log(const spdlog::details::log_msg& msg) override {
      if (!armed || std::string_view(msg.payload.data(), msg.payload.size()) != line) return;
      armed = false;
      throw std::runtime_error("failed at \"" + line + "\"");
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
    std::string line;
    std::atomic<bool> armed{true};
  };
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
};

// A listing fails before the database server has even taken its request
// (it is busy; the window stopped the listing meanwhile): the render server
// waits for that request's replies and drops them, so the next listing
// gets its own answer and nothing of the failed one.
TEST(RenderServer, FailureBeforeTheDatabaseServerTookTheRequestDropsItsLaterAnswer) {
  Watchdog watchdog;
  FailAtLogLine fail("Connection.checkKeepGoing: result is False");
  VerboseCapture debug(spdlog::level::debug);
  Rig rig({{dbReply(FetchAgentsMore{{agentWith(90, 1, Ancestry::Poof())}}), dbReply(DBRequestComplete{4})},
           {dbReply(FetchAgentsMore{{agentWith(7, 1, Ancestry::Poof())}}), dbReply(DBRequestComplete{6})}},
          copyProblem(), /*dbHolding=*/true);
  // The window's mailbox is full: the render server waits there, with its
  // database request put, before it tests the stop flag.
  rig.rCnx.replies().put(WindowEntry(std::in_place_index<1>, EndStoppableProcess{}));
  sendWithin(rig.rCnx, ListAgentsIdRange{4, 1, 5});
  waitUntil([&] { return isRequestAvailable(rig.dbCnx); }, "the database request of A");
  sendStopRequest(rig.rCnx);
  EXPECT_TRUE(holds<EndStoppableProcess>(takeWithin(rig.rCnx)));
  EXPECT_TRUE(holds<BeginStoppableProcess>(takeWithin(rig.rCnx)));
  // The listing has failed; its error reply waits until the database
  // server has taken the request and its answer has been dropped.
  waitUntil(
      [&] {
        for (const std::string& m : debug.messages())
          if (m.rfind("renderServer: ListAgentsIdRange 4 1 5 failed: ", 0) == 0) return true;
        return false;
      },
      "the failure's log line");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(isReplyAvailable(rig.rCnx)) << "answered before the database server took the request";
  rig.fake.releaseRequests();
  const WindowEntry failed = takeWithin(rig.rCnx);
  ASSERT_EQ(failed.index(), 0u) << windowText(failed);
  EXPECT_EQ(std::get<0>(failed).kind(), RenderError::Kind::InputError);

  sendWithin(rig.rCnx, ListLandmarks{6});
  const auto next = takeUntil(rig.rCnx, [](const WindowEntry& e) { return e.index() == 0 || holds<EndStoppableProcess>(e); });
  converse(rig.rCnx, {});
  rig.stop();
  EXPECT_EQ(windowTexts(next), (std::vector<std::string>{kBegin, "ListAgentsMore [7]", kBegin, "RenderComplete 6", kEnd}));
  EXPECT_EQ(rig.fake.requests(), (std::vector<std::string>{"FetchIdRange 4 1 5", "FetchLandmarks 6"}));
}

// ---- Traces and snapshots ------------------------------------------------------------

TEST(RenderServer, TraceListsWithTheTraceRangesAndHandsOverEveryState) {
  Watchdog watchdog;
  const Agent agent = agentWith(7, 1, Ancestry::Poof());
  const BitPatternProblem& p = copyProblem();
  for (const std::vector<int32_t>& inputs : {std::vector<int32_t>{1, 0}, std::vector<int32_t>{}}) {
    SCOPED_TRACE(show(inputs));
    Rig rig({{dbReply(FetchAgentDone{agent})}});
    const auto entries = converse(rig.rCnx, {BuildTrace{inputs, 7}});
    rig.stop();
    ASSERT_EQ(windowTexts(entries), (std::vector<std::string>{"RichShowGenomeDone", "BuildTraceDone", kDone}));
    const TraceResult direct = traceGenomeOn(p, agent.genome(), inputs);
    EXPECT_EQ(replyAs<RichShowGenomeDone>(entries[0]).text,
              richShowGenome(p, GeneFilter(), agent, rangeSummary(direct.activationRanges)));
    const TraceCookie& trace = replyAs<BuildTraceDone>(entries[1]).trace;
    EXPECT_EQ(trace.lastTimeStep(), direct.stopStep.value_or(p.bpMaxVMSteps));
    EXPECT_EQ(trace.snapshots().size(), static_cast<std::size_t>(trace.lastTimeStep()) + 1);
    EXPECT_EQ(trace.snapshots().size(), direct.snapshots.size());
  }
}

TEST(RenderServer, SnapshotIsRenderedWithoutTheDatabaseServer) {
  Watchdog watchdog;
  const BitPatternProblem& p = copyProblem();
  const TraceResult trace = traceGenomeOn(p, agentWith(7, 1, Ancestry::Poof()).genome(), {1, 0});
  const FrozenColony& colony = trace.snapshots.at(1);
  Rig rig({});
  const auto entries = converse(rig.rCnx, {RenderSnapshot{colony}, RenderSnapshot{colony}});
  rig.stop();
  ASSERT_EQ(windowTexts(entries), (std::vector<std::string>{"RenderSnapshotDone", "RenderSnapshotDone", kDone}));
  EXPECT_TRUE(rig.fake.requests().empty());
  const RenderSnapshotDone& first = replyAs<RenderSnapshotDone>(entries[0]);
  const RenderSnapshotDone& second = replyAs<RenderSnapshotDone>(entries[1]);
  EXPECT_EQ(first.inputCellView, second.inputCellView);
  EXPECT_EQ(first.outputCellView, second.outputCellView);
  // Sender: the input role pattern and the pattern of every task input
  // element (8 is added to an element) against the template's synapses;
  // receiver: the output role pattern and the synapse targets against its
  // emitters.
  std::vector<int32_t> senderPatterns{colony.inputRolePattern()};
  for (int32_t e : p.bpAllTaskInputElements) senderPatterns.push_back(e + 8);
  std::vector<int32_t> receiverPatterns{colony.outputRolePattern()};
  for (const Channel& s : colony.synapses()) receiverPatterns.push_back(s.targetPattern);
  EXPECT_EQ(first.inputCellView, richShowVirtualMachine(inputCell(colony), senderPatterns,
                                                        p.bpColonyTemplate.synapses()));
  EXPECT_EQ(first.outputCellView, richShowVirtualMachine(outputCell(colony), receiverPatterns,
                                                         p.bpColonyTemplate.emitters()));
}

}  // namespace
}  // namespace kestrova
