// The database server's reply streams, on small stored populations whose
// expected streams are worked out by hand from the handlers' rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/PopulationTestUtil.h"
#include "ServerHarness.h"

namespace kestrova {
namespace {

using testsupport::Watchdog;
using testing_support::makeAgent;
using testing_support::populate;
using testing_support::problemFor;
using testing_support::ServerHarness;
using testing_support::TempDir;
using testing_support::VerboseCapture;
using Fill = std::function<void(PopulationCache&)>;

// getAgent's result is dereferenced unchecked, so the ids must already be stored when this runs.
// The map holds copies of those agents and replaces the previous living set as a whole.
void setLiving(const std::vector<int32_t>& ids, PopulationCache& cache) {
  LivingAgents living;
  for (int32_t id : ids) living.emplace(id, *getAgent(id, cache));
  writeDVar(*cache.cachedLivingAgents, std::move(living));
}

// Agents 1..20 with these ratings; 3 and 4 founders, 7 <- (3, 4),
// 10 <- (7, 4), 20 <- (15, 15), the others founders; living 7, 2, 5;
// landmarks 3 (rating 4), 9 (6), 14 (8).
const int32_t kRatings[21] = {0, 1, 2, 4, 1, 7, 3, 6, 2, 6, 6, 9, 6, 1, 8, 2, 6, 0, 6, 7, 3};

// The order matters: the landmarks and the living set are filled by reading agents back with
// getAgent, so the twenty agents go in first. Ids ascend, which also puts parents before their
// children (3 and 4 before 7, 7 before 10, 15 before 20).
void family(PopulationCache& cache) {
  for (int32_t id = 1; id <= 20; ++id) {
    Ancestry a = Ancestry::Poof();
    if (id == 7) a = Ancestry::Crossover(3, 4, 0);
    if (id == 10) a = Ancestry::Crossover(7, 4, 0);
    if (id == 20) a = Ancestry::Crossover(15, 15, 0);
    storeAgent(makeAgent(id, kRatings[id], a), cache);
  }
  // A landmark is a second copy of the agent's record, kept in landmarkDB under the same
  // identifier, so its rating matches the one in agentDB.
  for (int32_t id : {3, 9, 14}) {
    dbPutTxn(id, *getAgent(id, cache), dbHandle(&PopulationDatabase::landmarkDB, cache), nullptr);
  }
  // The ids are given out of order on purpose of the listing case, which expects them back as
  // [2,5,7].
  setLiving({7, 2, 5}, cache);
}

// Agent 200 - i for every node i of a binary heap of 127 nodes, with the
// heap children 2i and 2i + 1 as its parents; the last level are founders.
void binaryTree(PopulationCache& cache) {
  // Node 1 is agent 199, whose parents are nodes 2 and 3, agents 198 and 197. Nodes 64 to 127 are
  // the founders, agents 136 down to 73, so walking back from 199 doubles the frontier at each
  // level until it holds 64 agents.
  for (int32_t i = 1; i <= 127; ++i) {
    Ancestry a = i >= 64 ? Ancestry::Poof() : Ancestry::Crossover(200 - 2 * i, 199 - 2 * i, 0);
    storeAgent(makeAgent(200 - i, 0, a), cache);
  }
}

// Agents 1..n, each the child of the one before; agent 1 a founder.
Fill line(int32_t n, int32_t genomeBits = 132) {
  // Both parents are the same agent, so each step back adds exactly one ancestor. The default
  // genome of 132 bits holds two genes of 66 bits, which makes 0 and 1 the valid gene numbers. The
  // captures are by value because the returned function outlives this call.
  return [=](PopulationCache& cache) {
    for (int32_t id = 1; id <= n; ++id) {
      storeAgent(makeAgent(id, 0, id == 1 ? Ancestry::Poof() : Ancestry::Crossover(id - 1, id - 1, 0), genomeBits),
                 cache);
    }
  };
}

// Founders with the identifiers first..last.
Fill founders(int64_t first, int64_t last) {
  return [=](PopulationCache& cache) {
    // The counter is 64 bits wide so that a range ending at 2147483647 can finish: a 32-bit
    // counter would overflow on the increment after the last identifier.
    for (int64_t id = first; id <= last; ++id) storeAgent(makeAgent(static_cast<int32_t>(id), 0, Ancestry::Poof()), cache);
  };
}

Fill both(Fill a, Fill b) {
  // The fills are captured by copy and run in argument order on one cache, so the second sees what
  // the first stored.
  return [=](PopulationCache& cache) {
    a(cache);
    b(cache);
  };
}

Fill nothing() {
  return [](PopulationCache&) {};
}

// Each call stores a new population, starts a server on it, asks one request and shuts the server
// down. Besides returning the replies as text, it expects a clean end: "done" as the answer to the
// shutdown and no exception from dbServer.
std::vector<std::string> serve(const Fill& fill, const DBRequest& request, int32_t blockSize = 66,
                               const OpeningMode& mode = {}) {
  // Declared before the harness, the directory object is destroyed after it, once the server
  // thread has been joined.
  TempDir dir;
  // populate closes the population before it returns, so the server below opens it from the stored
  // files.
  populate(dir.path(), fill);
  ServerHarness server(problemFor(dir.path(), blockSize), mode);
  std::vector<std::string> replies = server.ask(request);
  // For a shutdown the harness takes a single entry. A surplus reply of the request picked up here
  // instead would not read "done", so the check below also guards the end of the stream.
  auto [last, failure] = server.shutDown();
  EXPECT_EQ(testing_support::summary(last), "done");
  EXPECT_FALSE(failure);
  return replies;
}

// One request on one population. The expected strings use the notation of
// testing_support::summary, where a run of three or more consecutive ids is shortened, as in
// "[0-5]", and two ids stay separate, as in "[20,21]".
struct SequenceCase {
  const char* name;
  Fill fill;
  DBRequest request;
  std::vector<std::string> expected;
  // The gene length given to the problem. It decides which gene numbers exist: a 400-bit genome
  // with length 40 has ten genes, 0 to 9.
  int32_t blockSize = 66;
};

TEST(DBServer, ReplySequences) {
  Watchdog watchdog(std::chrono::seconds(60));
  // Two cases traced. Ids 0 to 5 and 20 to 40, asked from 0, are read in windows of eleven: 0-10
  // gives [0-5], 11-21 gives [20,21], then [22-32] and [33-40], and the empty window 44-54 ends
  // the listing. For rating 6, landmark 3 has 4 and landmark 9 has 6, so the walk starts at 9:
  // agents 5 and 7 rate high enough but lie before it, while 13, 15 and 17 are passed over as too
  // low.
  const std::vector<SequenceCase> cases = {
      {"agent", family, FetchAgent{7}, {"agent 7"}},
      {"absent agent: the error alone", family, FetchAgent{99}, {"AgentNotFound 99"}},
      {"ancestors share a grandparent", family, FetchAncestors{1, 10}, {"[10]", "[7,4]", "[3]", "complete 1"}},
      {"ancestors of a founder", family, FetchAncestors{2, 3}, {"[3]", "complete 2"}},
      {"both parents the same agent", family, FetchAncestors{1, 20}, {"[20]", "[15]", "complete 1"}},
      {"absent ancestor reported twice",
       family,
       FetchAncestors{1, 99},
       {"AgentNotFound 99", "AgentNotFound 99", "[]", "complete 1"}},
      {"frontier of 64 founders: the 50 largest first",
       binaryTree,
       FetchAncestors{3, 199},
       {"[199]", "[198,197]", "[196-193]", "[192-185]", "[184-169]", "[168-137]", "[136-87]", "[86-73]",
        "complete 3"}},
      {"living agents ascending", family, FetchLivingAgents{5}, {"[2,5,7]", "complete 5"}},
      {"no living agents", nothing(), FetchLivingAgents{5}, {"[]", "complete 5"}},
      {"landmarks", family, FetchLandmarks{6}, {"[3,9,14]", "complete 6"}},
      {"no landmarks", nothing(), FetchLandmarks{6}, {"[]", "complete 6"}},
      {"rating from the first landmark reaching 6",
       family,
       FetchFirstRatingExceeds{2, 6, 10},
       {"[9]", "[10]", "[11]", "[12]", "[14]", "[16]", "[18]", "[19]", "[]", "complete 2"}},
      {"no landmark reaches 9", family, FetchFirstRatingExceeds{2, 9, 10}, {"complete 2"}},
      {"no landmarks at all", nothing(), FetchFirstRatingExceeds{2, 0, 10}, {"complete 2"}},
      {"count 2: count + 1 agents",
       family,
       FetchFirstRatingExceeds{2, 6, 2},
       {"[9]", "[10]", "[11]", "[]", "complete 2"}},
      {"count 0", family, FetchFirstRatingExceeds{2, 6, 0}, {"[9]", "[]", "complete 2"}},
      {"negative count", family, FetchFirstRatingExceeds{2, 6, -3}, {"[9]", "[]", "complete 2"}},
      {"range over a gap of ten",
       both(founders(0, 5), founders(20, 40)),
       FetchIdRange{1, 0, 100},
       {"[0-5]", "[20,21]", "[22-32]", "[33-40]", "[]", "complete 1"}},
      {"range ends at its first empty batch",
       both(founders(0, 5), founders(30, 40)),
       FetchIdRange{1, 0, 100},
       {"[0-5]", "[]", "complete 1"}},
      {"range with first > last", founders(0, 10), FetchIdRange{1, 5, 3}, {"[]", "complete 1"}},
      {"range of one stored agent", founders(0, 10), FetchIdRange{1, 7, 7}, {"[7]", "[]", "complete 1"}},
      {"range of one absent agent", founders(0, 5), FetchIdRange{1, 8, 8}, {"[]", "complete 1"}},
      {"range of one absent agent below the first", founders(5, 40), FetchIdRange{1, 0, 0}, {"[]", "complete 1"}},
      {"range in a gap", both(founders(1, 5), founders(30, 40)), FetchIdRange{1, 10, 20}, {"[]", "complete 1"}},
      {"range starting below the first: its first batch ends it",
       founders(15, 40),
       FetchIdRange{1, -5, 30},
       {"[]", "complete 1"}},
      {"range 0-100 all stored: eleven identifiers a batch, no progress",
       founders(0, 100),
       FetchIdRange{1, 0, 100},
       {"[0-10]", "[11-21]", "[22-32]", "[33-43]", "[44-54]", "[55-65]", "[66-76]", "[77-87]", "[88-98]",
        "[99,100]", "[]", "complete 1"}},
      {"range reaching the largest identifier",
       founders(2147483640, 2147483647),
       FetchIdRange{1, 2147483640, 2147483647},
       {"[2147483640-2147483647]", "[]", "complete 1"}},
      {"range with a batch cut at the largest identifier",
       founders(2147483640, 2147483647),
       FetchIdRange{1, 2147483630, 2147483647},
       {"[2147483640]", "[2147483641-2147483647]", "[]", "complete 1"}},
      {"gene history of a founder", line(1), FetchGeneHistory{4, 1, 1}, {"infos [1]", "[1]", "complete 4"}},
      {"gene history of ten agents",
       line(10),
       FetchGeneHistory{4, 10, 0},
       {"infos [10-1]", "[10-1]", "complete 4"}},
      {"gene history of eleven agents",
       line(11),
       FetchGeneHistory{4, 11, 1},
       {"infos [11-2]", "[11-2]", "infos [1]", "[1]", "complete 4"}},
      {"gene history of an absent agent", line(3), FetchGeneHistory{4, 99, 0}, {"AgentNotFound 99"}},
      {"negative gene", line(3), FetchGeneHistory{4, 3, -1}, {"BadGeneNumber (-1)"}},
      {"gene past the genome", line(3), FetchGeneHistory{4, 3, 2}, {"BadGeneNumber 2"}},
      {"largest gene number", line(3), FetchGeneHistory{4, 3, 2147483647}, {"BadGeneNumber 2147483647"}},
      {"400-bit genome, gene length 40: gene 9 is the last",
       line(1, 400),
       FetchGeneHistory{4, 1, 9},
       {"infos [1]", "[1]", "complete 4"},
       40},
      {"400-bit genome, gene length 40: gene 10 is refused", line(1, 400), FetchGeneHistory{4, 1, 10},
       {"BadGeneNumber 10"}, 40},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole stream is compared, so a change in batch size, order or closing entries shows up
    // here as well as a wrong agent.
    EXPECT_EQ(serve(c.fill, c.request, c.blockSize), c.expected);
    // Browsed, as the explorer opens it, the population cannot change: a
    // range whose batch finds nothing below the last agent the opening
    // found (a gap, the range's start below the first agent) is no damage.
    if (std::holds_alternative<FetchIdRange>(c.request)) {
      // serve stores the population afresh, so this is a second server on another directory, not
      // the first one reopened in a different mode.
      EXPECT_EQ(serve(c.fill, c.request, c.blockSize, OpeningMode{PopulationAccess::Browse, false, ""}), c.expected)
          << "browsed";
    }
  }
}

// The other tests compare identifiers in summaries; this one compares the records themselves,
// genome and ancestry included.
TEST(DBServer, RepliesCarryWholeAgentsAndGeneRecords) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), line(3));
  ServerHarness server(problemFor(dir.path()));
  std::vector<testing_support::Entry> agent = server.exchange(FetchAgent{2});
  // makeAgent derives the genome from the id, so an equal agent can be built again here instead of
  // being read from the store.
  EXPECT_EQ(std::get<DBReply>(agent.at(0)), DBReply(FetchAgentDone{makeAgent(2, 0, Ancestry::Crossover(1, 1, 0))}));

  std::vector<testing_support::Entry> history = server.exchange(FetchGeneHistory{1, 3, 1});
  // Three entries are expected: the gene records, the agents they belong to, and the completion.
  // The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(history.size(), 3u);
  const auto& infos = std::get<FetchGeneHistoryMore>(std::get<DBReply>(history[0])).geneInfos;
  ASSERT_EQ(infos.size(), 3u);
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // The history runs from the requested agent back to the founder, so positions 0, 1 and 2 hold
    // agents 3, 2 and 1.
    const int32_t id = 3 - k;
    EXPECT_EQ(infos[k].agentId, id);
    // Gene 1 at length 66 begins at bit 66, so the expected bits are the second half of the
    // 132-bit genome.
    EXPECT_EQ(infos[k].startIndex, 66);
    EXPECT_EQ(infos[k].geneBits, bsTake(66, bsDrop(66, testing_support::patternGenome(id, 132))));
    EXPECT_TRUE(infos[k].relevantMutations.empty());
  }
  const auto& agents = std::get<FetchAgentsMore>(std::get<DBReply>(history[1])).agents;
  ASSERT_EQ(agents.size(), 3u);
  EXPECT_EQ(agents[2], makeAgent(1, 0, Ancestry::Poof()));
}

// ---- Progress -----------------------------------------------------------------

// The expected stream of a listing that sends one agent per batch, with
// progress texts before the batches of the given identifiers.
std::vector<std::string> singles(const std::vector<int32_t>& ids, int32_t ctx, const std::string& prefix,
                                 const std::vector<int32_t>& progressBefore) {
  std::vector<std::string> out;
  for (int32_t id : ids) {
    // The progress text goes out ahead of the batch it names, so it is pushed before that id's own
    // entry.
    if (std::find(progressBefore.begin(), progressBefore.end(), id) != progressBefore.end()) {
      out.push_back("progress " + std::to_string(ctx) + " " + prefix + std::to_string(id));
    }
    out.push_back("[" + std::to_string(id) + "]");
  }
  return out;
}

// Both ends are included; a start below the end gives an empty list.
std::vector<int32_t> descending(int32_t from, int32_t to) {
  std::vector<int32_t> ids;
  for (int32_t id = from; id >= to; --id) ids.push_back(id);
  return ids;
}

TEST(DBServerProgress, AncestorsReportBeforeThe201stAgentRead) {
  Watchdog watchdog;
  // A line of 401: the walk reads 401, 400, ...; the 201st read is 201.
  std::vector<std::string> expected =
      singles(descending(401, 1), 4, "Fetch ancestors: searching ", {201});
  expected.push_back("complete 4");
  // The capture is set up before serve starts the server, so that messages logged during the walk
  // are collected.
  VerboseCapture capture;
  EXPECT_EQ(serve(line(401), FetchAncestors{4, 401}), expected);
  std::vector<std::string> monitorLines;
  for (const std::string& m : capture.messages()) {
    // Searching backwards from position 0 can match only at the start of the string, which makes
    // this a prefix test.
    if (m.rfind("dbServer/monitor:", 0) == 0) monitorLines.push_back(m);
  }
  // The log line has two spaces before the identifier where the reply text has one. ElementsAre
  // also requires that the report was logged exactly once.
  EXPECT_THAT(monitorLines, ::testing::ElementsAre("dbServer/monitor: 4 Fetch ancestors: searching  201"));
}

TEST(DBServerProgress, RatingReportsAtThe101stAnd202ndRecordRead) {
  Watchdog watchdog;
  // Every agent rated 0 and the first the only landmark: the walk reads
  // records 2, 3, ...; the 101st is 102, the 202nd is 203.
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 260; ++id) ids.push_back(id);
  std::vector<std::string> expected = singles(ids, 2, "Fetch by rating: searching ", {102, 203});
  expected.push_back("[]");
  expected.push_back("complete 2");
  // The count of 1000 exceeds the 260 stored agents, so the walk is ended by running out of
  // records, not by reaching the count.
  EXPECT_EQ(serve(founders(1, 260), FetchFirstRatingExceeds{2, 0, 1000}), expected);
}

TEST(DBServerProgress, RangeReportsBeforeThe11thAnd22ndBatch) {
  Watchdog watchdog;
  std::vector<std::string> replies = serve(founders(0, 1000), FetchIdRange{7, 0, 1000});
  std::vector<std::string> expected;
  for (int32_t s = 0; s <= 1000; s += 11) {
    // Windows start at multiples of 11, so the 11th starts at 110 and the 22nd at 21 * 11 = 231.
    // From then on a report comes every eleven windows, 121 identifiers apart, up to 957; the next
    // would be 1078, past the range.
    if (s == 110 || s == 231 || s == 352 || s == 473 || s == 594 || s == 715 || s == 836 || s == 957) {
      expected.push_back("progress 7 Fetch by id: searching " + std::to_string(s));
    }
    const int32_t e = std::min(s + 10, 1000);
    expected.push_back("[" + std::to_string(s) + "-" + std::to_string(e) + "]");
  }
  expected.push_back("[]");
  expected.push_back("complete 7");
  // Spot checks worked out by hand, then the whole stream.
  ASSERT_GE(replies.size(), 13u);
  EXPECT_EQ(replies[10], "progress 7 Fetch by id: searching 110");
  EXPECT_EQ(replies[11], "[110-120]");
  EXPECT_EQ(replies[22], "progress 7 Fetch by id: searching 231");
  EXPECT_EQ(replies[23], "[231-241]");
  EXPECT_EQ(replies, expected);
}

TEST(DBServerProgress, GeneHistoryReportsAtThe92ndAgentOfTheLine) {
  Watchdog watchdog;
  // A line of 100 from agent 100: step j starts at the (10j - 9)-th agent;
  // the 101st monitor call is the 92nd agent, identifier 9, in step 10.
  std::vector<std::string> expected;
  for (int32_t step = 1; step <= 10; ++step) {
    // The text names agent 9, not the step's top agent 10, since the report is triggered while the
    // step is being read. It still precedes both replies of that step.
    if (step == 10) expected.push_back("progress 4 Fetch gene history: searching 9");
    // Step 1 starts at 101 - 1 = 100 and covers 100 to 91; step 10 starts at 101 - 91 = 10 and
    // covers 10 to 1.
    const int32_t top = 101 - (10 * step - 9);
    const std::string ids = "[" + std::to_string(top) + "-" + std::to_string(top - 9) + "]";
    expected.push_back("infos " + ids);
    expected.push_back(ids);
  }
  expected.push_back("complete 4");
  EXPECT_EQ(serve(line(100), FetchGeneHistory{4, 100, 0}), expected);
}

// ---- Stops ----------------------------------------------------------------------

TEST(DBServerStop, FlagClearedBeforeTheRequest) {
  Watchdog watchdog;
  // The cases show where each walk looks at the flag: ancestors and range before their first
  // batch, rating after its first agent. None of these stopped listings sends the closing "[]".
  const std::vector<SequenceCase> cases = {
      {"ancestors: complete alone", family, FetchAncestors{1, 10}, {"complete 1"}},
      {"range: complete alone", founders(0, 40), FetchIdRange{1, 0, 40}, {"complete 1"}},
      {"rating: the first agent, complete", family, FetchFirstRatingExceeds{1, 6, 10}, {"[9]", "complete 1"}},
      {"gene history: the whole history",
       line(11),
       FetchGeneHistory{1, 11, 0},
       {"infos [11-2]", "[11-2]", "infos [1]", "[1]", "complete 1"}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    populate(dir.path(), c.fill);
    ServerHarness server(problemFor(dir.path()));
    // The stop goes out before the request, and ask does not reset the flag, so the server starts
    // on the request with it cleared.
    sendStopRequest(server.cnx);
    EXPECT_EQ(server.ask(c.request), c.expected);
  }
  // A gene history sets the flag again; the listings never do.
  TempDir dir;
  populate(dir.path(), line(3));
  ServerHarness server(problemFor(dir.path()));
  sendStopRequest(server.cnx);
  server.ask(FetchIdRange{1, 0, 3});
  // The flag is still cleared after the listing has completed, so a client must reset it before
  // the next listing or get that one cut short too.
  EXPECT_FALSE(checkKeepGoing(server.cnx));
  server.ask(FetchGeneHistory{1, 3, 0});
  EXPECT_TRUE(checkKeepGoing(server.cnx));
}

// Each request is first run to its end for reference, then repeated on the same server with a stop
// after k replies. The server may already be ahead of the client when the stop arrives, so the
// test allows a bounded overrun instead of an exact length.
TEST(DBServerStop, StopAfterReplyKEndsWithinTwoSteps) {
  Watchdog watchdog(std::chrono::seconds(60));
  struct Case {
    const char* name;
    Fill fill;
    DBRequest request;
    // A gene history sends two entries per step, the gene records and then the agents; the
    // listings send one.
    int32_t repliesPerStep;
  };
  const std::vector<Case> cases = {
      {"range", founders(0, 100), FetchIdRange{1, 0, 100}, 1},
      {"ancestors", line(30), FetchAncestors{1, 30}, 1},
      {"rating", founders(1, 30), FetchFirstRatingExceeds{1, 0, 100}, 1},
      {"gene history", line(60), FetchGeneHistory{1, 60, 0}, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    populate(dir.path(), c.fill);
    ServerHarness server(problemFor(dir.path()));
    const std::vector<std::string> unstopped = server.ask(c.request);
    const std::string complete = unstopped.back();
    for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(c.name) + " stopped after reply " + std::to_string(k));
      // The previous round's stop leaves the flag cleared, and the listings do not set it again,
      // so without this the next round would end early.
      resetKeepGoing(server.cnx);
      // The request is sent directly because ask would take all replies before a stop could be
      // sent.
      sendRequest(server.cnx, c.request);
      std::vector<std::string> stopped;
      for (std::size_t i = 0; i < k; ++i) stopped.push_back(testing_support::summary(testing_support::takeEntry(server.cnx)));
      sendStopRequest(server.cnx);
      // Reading on to the completion also empties the mailbox of this round, so the next request's
      // replies are not mixed with old ones.
      while (stopped.empty() || stopped.back() != complete) {
        stopped.push_back(testing_support::summary(testing_support::takeEntry(server.cnx)));
      }
      const std::size_t m = stopped.size() - 1;
      EXPECT_GE(m, k);
      // Here m counts the entries before the completion. For the gene history stopped after 4
      // replies the limit is 4 + 2 * 2 = 8, out of 12 in the full run.
      EXPECT_LE(m, k + 2 * static_cast<std::size_t>(c.repliesPerStep));
      // Strictly fewer entries than the full run proves that the stop took effect and the request
      // did not simply finish.
      EXPECT_LT(m, unstopped.size() - 1);
      // What was sent must be an unchanged beginning of the full stream. As it is shorter, a
      // stopped range or rating listing goes to its completion without the closing "[]".
      EXPECT_EQ(std::vector<std::string>(stopped.begin(), stopped.end() - 1),
                std::vector<std::string>(unstopped.begin(), unstopped.begin() + static_cast<std::ptrdiff_t>(m)));
    }
  }
}

// The rating walk reads keepGoing once per agent sent, not per record read.
TEST(DBServerStop, RatingStepScansWithoutReadingTheFlag) {
  Watchdog watchdog;
  TempDir dir;
  // Agent 1 (rating 5) the only landmark; 2..51 rated 0; 52 rated 5.
  populate(dir.path(), [](PopulationCache& cache) {
    // Fifty low-rated agents lie between the two matches, enough to tell a check per record from a
    // check per agent sent.
    for (int32_t id = 1; id <= 52; ++id) storeAgent(makeAgent(id, id == 1 || id == 52 ? 5 : 0, Ancestry::Poof()), cache);
  });
  ServerHarness server(problemFor(dir.path()));
  // The flag checks are counted through their log messages, so the capture is opened at debug
  // level.
  VerboseCapture capture(spdlog::level::debug);
  EXPECT_EQ(server.ask(FetchFirstRatingExceeds{1, 5, 1}),
            (std::vector<std::string>{"[1]", "[52]", "[]", "complete 1"}));
  int checks = 0;
  // Each comparison yields 0 or 1, so the sum is the number of messages that start with this text.
  for (const std::string& m : capture.messages()) checks += m.rfind("Connection.checkKeepGoing", 0) == 0;
  // Two agents were sent, 1 and 52, hence two checks; one per record read would give about fifty.
  EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace kestrova
