// The database server's life: open, shutdown, the working flag, and what
// happens when a request or the population itself fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "database/DBError.h"
#include "database/PopulationTestUtil.h"
#include "ServerHarness.h"

namespace kestrova {
namespace {

using testsupport::Watchdog;
using testing_support::kLandmarks;
using testing_support::makeAgent;
using testing_support::onDatabase;
using testing_support::populate;
using testing_support::problemFor;
using testing_support::rawGet;
using testing_support::ServerHarness;
using testing_support::summary;
using testing_support::TempDir;

// Waits (polling, with a deadline) until `ready` holds.
template <class P>
bool eventually(P ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Agents 1..n, each the child of the one before; every rating 0, so agent 1
// is the only landmark.
void line(int32_t n, PopulationCache& cache) {
  for (int32_t id = 1; id <= n; ++id)
    storeAgent(makeAgent(id, 0, id == 1 ? Ancestry::Poof() : Ancestry::Crossover(id - 1, id - 1, 0)), cache);
}

TEST(DBServerLife, ShutDownFirstWritesBackAndAnswersDoneAlone) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) { line(3, cache); });
  ServerHarness server(problemFor(dir.path()));
  EXPECT_FALSE(server.openOutcome());
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "done");
  EXPECT_FALSE(failure);
  EXPECT_FALSE(isReplyAvailable(server.cnx));
  EXPECT_FALSE(isWorking(server.cnx));
}

TEST(DBServerLife, WorkingWhileARequestIsServedAndServingGoesOnAfterAnError) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) { line(40, cache); });
  ServerHarness server(problemFor(dir.path()));
  EXPECT_EQ(server.ask(FetchAgent{99}), std::vector<std::string>{"AgentNotFound 99"});
  // The error was the request's only reply: the cycle ends, nothing more.
  ASSERT_TRUE(eventually([&] { return !isWorking(server.cnx); }));
  EXPECT_FALSE(isReplyAvailable(server.cnx));

  sendRequest(server.cnx, FetchIdRange{1, 1, 40});
  EXPECT_EQ(summary(testing_support::takeEntry(server.cnx)), "[1-11]");
  // The server has put its next reply and waits to put the one after it.
  ASSERT_TRUE(eventually([&] { return isReplyAvailable(server.cnx); }));
  EXPECT_TRUE(isWorking(server.cnx));
  std::vector<std::string> rest;
  do {
    rest.push_back(summary(testing_support::takeEntry(server.cnx)));
  } while (rest.back() != "complete 1");
  EXPECT_EQ(rest, (std::vector<std::string>{"[12-22]", "[23-33]", "[34-40]", "[]", "complete 1"}));
  ASSERT_TRUE(eventually([&] { return !isWorking(server.cnx); }));
  EXPECT_EQ(server.ask(FetchAgent{2}), std::vector<std::string>{"agent 2"});
}

// A request that fails is answered by DBFailure in the shape its relay
// expects, logged, and the server serves the next request.
TEST(DBServerFailure, UndecodableRecordFailsItsRequestOnly) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) {
    line(5, cache);
    // Both indexes present, so opening reads no agent record.
    dbPutTxn(int32_t{1}, *getAgent(1, cache), dbHandle(kLandmarks, cache), nullptr);
    dbPutTxn(int32_t{0}, IdentifierList{1, 2, 3, 4, 5}, dbHandle(&PopulationDatabase::generationDB, cache), nullptr);
  });
  onDatabase(dir.path(), [](PopulationDatabase& db) {
    dbPutBytes(readDVar(db.agentDB), nullptr, encodeToDB(int32_t{3}), Bytes{1, 2, 3});
  });
  ServerHarness server(problemFor(dir.path()));
  struct Case {
    DBRequest request;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {FetchAgent{3}, {"DBFailure"}},
      {FetchAncestors{1, 4}, {"[4]", "DBFailure", "complete 1"}},
      {FetchIdRange{2, 0, 10}, {"DBFailure", "complete 2"}},
      {FetchFirstRatingExceeds{3, 0, 10}, {"[1]", "[2]", "DBFailure", "complete 3"}},
      {FetchGeneHistory{4, 5, 0}, {"DBFailure"}},
      {FetchGeneHistory{4, 3, 0}, {"DBFailure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.request));
    LogCapture log;
    EXPECT_EQ(server.ask(c.request), c.expected);
    ASSERT_TRUE(eventually([&] { return !isWorking(server.cnx); }));
    const std::vector<std::string> lines = log.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::StartsWith("dbServer: " + show(c.request) + " failed: "));
    EXPECT_EQ(server.ask(FetchAgent{2}), std::vector<std::string>{"agent 2"});
  }
  // The failure text is the error's own.
  std::vector<testing_support::Entry> failed = server.exchange(FetchAgent{3});
  const DBError& error = std::get<DBError>(failed.at(0));
  EXPECT_THAT(std::get<DBFailure>(error.alternative()).text, ::testing::HasSubstr("Failed reading at byte position"));
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "done");
  EXPECT_FALSE(failure);
}

// A landmark whose agent was deleted: its copy goes first, then every agent
// record above it is tested, the one right above included.
TEST(DBServerFailure, RatingSearchFromADeletedLandmarkAgent) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) {
    const int32_t ratings[] = {0, 1, 7, 6, 6, 6, 2, 6};  // agents 1..7
    for (int32_t id = 1; id <= 7; ++id) storeAgent(makeAgent(id, ratings[id], Ancestry::Poof()), cache);
    for (int32_t id : {1, 3}) dbPutTxn(id, *getAgent(id, cache), dbHandle(kLandmarks, cache), nullptr);
    deleteAgent(*getAgent(3, cache), cache);
  });
  Agent landmarkCopy = onDatabase(dir.path(), [](PopulationDatabase& db) { return *rawGet<Agent>(kLandmarks, int32_t{3}, db); });
  ServerHarness server(problemFor(dir.path()));
  std::vector<testing_support::Entry> replies = server.exchange(FetchFirstRatingExceeds{1, 6, 10});
  EXPECT_EQ(testing_support::summaries(replies),
            (std::vector<std::string>{"[3]", "[4]", "[5]", "[7]", "[]", "complete 1"}));
  EXPECT_EQ(std::get<FetchAgentsMore>(std::get<DBReply>(replies.at(0))).agents.at(0), landmarkCopy);
  // The agent right above the deleted one, and nothing beyond the count.
  EXPECT_EQ(server.ask(FetchFirstRatingExceeds{1, 6, 1}), (std::vector<std::string>{"[3]", "[4]", "[]", "complete 1"}));
}

TEST(DBServerFailure, GeneHistoryMeetingADeletedAncestorEndsWithItsIdentifier) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) {
    line(15, cache);
    deleteAgent(*getAgent(3, cache), cache);
  });
  ServerHarness server(problemFor(dir.path()));
  EXPECT_EQ(server.ask(FetchGeneHistory{1, 15, 0}),
            (std::vector<std::string>{"infos [15-6]", "[15-6]", "AgentNotFound 3"}));
  EXPECT_EQ(server.ask(FetchGeneHistory{1, 5, 0}), (std::vector<std::string>{"AgentNotFound 3"}));
  // An ancestor listing reports it twice and goes on.
  EXPECT_EQ(server.ask(FetchAncestors{2, 5}),
            (std::vector<std::string>{"[5]", "[4]", "AgentNotFound 3", "AgentNotFound 3", "[]", "complete 2"}));
}

// The population cannot be opened: the owner learns it at once, every
// request is answered with the failure, DBShutDown too, and dbServer
// yields it.
TEST(DBServerFailure, PopulationHeldByAnotherOpener) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) { line(3, cache); });
  std::unique_ptr<PopulationDatabase> held = openPopulationDatabase(mkStdDBSpec(dir.path()));
  ServerHarness server(problemFor(dir.path()));
  std::exception_ptr opened = server.openOutcome();
  ASSERT_TRUE(opened);
  EXPECT_EQ(server.ask(FetchAgent{1}), std::vector<std::string>{"DBFailure"});
  EXPECT_EQ(server.ask(FetchLivingAgents{3}), (std::vector<std::string>{"DBFailure", "complete 3"}));
  EXPECT_EQ(server.ask(FetchIdRange{4, 0, 3}), (std::vector<std::string>{"DBFailure", "complete 4"}));
  EXPECT_EQ(server.ask(FetchGeneHistory{5, 1, 0}), std::vector<std::string>{"DBFailure"});
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "DBFailure");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure, opened);
  EXPECT_FALSE(isWorking(server.cnx));
  closePopulationDatabase(*held);
}

// A failed decompression is a failure of the population: it is closed
// without writing back, and dbServer yields the FatalError with its code.
TEST(DBServerFailure, CorruptCompressedGenomesEndServingWithFatalError) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) { line(3, cache); });
  std::filesystem::remove(dir / "genomes");
  testing_support::writeFile(dir / "genomes.bz2", "not bzip2 at all");
  ServerHarness server(problemFor(dir.path()));
  EXPECT_FALSE(server.openOutcome());
  EXPECT_EQ(server.ask(FetchAncestors{1, 2}), (std::vector<std::string>{"DBFailure", "complete 1"}));
  EXPECT_EQ(server.ask(FetchAgent{3}), std::vector<std::string>{"DBFailure"});
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "DBFailure");
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError& e) {
    EXPECT_EQ(e.exitCode(), 1);
  } catch (...) {
    ADD_FAILURE() << "not a FatalError";
  }
  EXPECT_TRUE(testing_support::exists(dir / "genomes.bz2"));
}

}  // namespace
}  // namespace kestrova
