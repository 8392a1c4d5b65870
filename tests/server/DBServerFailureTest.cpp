// The database server's life: open, shutdown, the working flag, and what
// happens when a request or the population itself fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <db.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "database/DBError.h"
#include "database/PageDamage.h"
#include "database/PageLayout.h"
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

// A request that fails alone: its replies are `expected`, the server's last
// log line names it, and the next request, for agent `next`, is served.
// Yields that log line.
std::string failsAlone(ServerHarness& server, const DBRequest& request, const std::vector<std::string>& expected,
                       int32_t next) {
  std::string last;
  {
    LogCapture log;
    EXPECT_EQ(server.ask(request), expected);
    EXPECT_TRUE(eventually([&] { return !isWorking(server.cnx); }));
    const std::vector<std::string> lines = log.messages();
    if (!lines.empty()) last = lines.back();
  }
  EXPECT_THAT(last, ::testing::StartsWith("dbServer: " + show(request) + " failed: "));
  EXPECT_EQ(server.ask(FetchAgent{next}), std::vector<std::string>{"agent " + std::to_string(next)});
  return last;
}

// Agents 1..n as `line` makes them, with both indexes present, so opening
// reads no agent record.
void lineWithIndexes(int32_t n, PopulationCache& cache) {
  line(n, cache);
  dbPutTxn(int32_t{1}, *getAgent(1, cache), dbHandle(kLandmarks, cache), nullptr);
  IdentifierList ids;
  for (int32_t id = 1; id <= n; ++id) ids.push_back(id);
  dbPutTxn(int32_t{0}, ids, dbHandle(&PopulationDatabase::generationDB, cache), nullptr);
}

// A request that fails is answered by DBFailure in the shape its relay
// expects, logged, and the server serves the next request.
TEST(DBServerFailure, UndecodableRecordFailsItsRequestOnly) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) { lineWithIndexes(5, cache); });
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
    failsAlone(server, c.request, c.expected, 2);
  }
  // The failure text is the error's own.
  std::vector<testing_support::Entry> failed = server.exchange(FetchAgent{3});
  const DBError& error = std::get<DBError>(failed.at(0));
  EXPECT_THAT(std::get<DBFailure>(error.alternative()).text, ::testing::HasSubstr("Failed reading at byte position"));
  EXPECT_FALSE(std::get<DBFailure>(error.alternative()).closedPopulation);
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "done");
  EXPECT_FALSE(failure);
}

// ---- A damaged agent file ------------------------------------------------------

// Agents 1..200 in a line with their indexes; the database page size of the
// agent file read from its first page. 200 agent records fill a dozen
// pages: agent 1 lies on one of the first leaves (the root stays page 1,
// its first split made pages 2 and 3), agent 200 on the last page of the
// file, the rightmost leaf, split off last.
constexpr int32_t kLineLength = 200;

uint32_t agentFilePageSize(const TempDir& dir) {
  return testing_support::pageSizeOf(testing_support::readFile(dir / "agents"));
}

// The text of a DBFailure entry; "" for any other entry.
std::string failureText(const testing_support::Entry& entry) {
  const DBError* error = std::get_if<DBError>(&entry);
  if (error == nullptr) return "";
  const DBFailure* failure = std::get_if<DBFailure>(&error->alternative());
  return failure != nullptr ? failure->text : "";
}

// Whether the entry is a DBFailure that says the population was closed on
// it.
bool closedOn(const testing_support::Entry& entry) {
  const DBError* error = std::get_if<DBError>(&entry);
  const DBFailure* failure = error != nullptr ? std::get_if<DBFailure>(&error->alternative()) : nullptr;
  return failure != nullptr && failure->closedPopulation;
}

// The text of a PopulationClosed entry (a request not tried); "" for any
// other entry.
std::string closedText(const testing_support::Entry& entry) {
  const DBError* error = std::get_if<DBError>(&entry);
  if (error == nullptr) return "";
  const PopulationClosed* closed = std::get_if<PopulationClosed>(&error->alternative());
  return closed != nullptr ? closed->text : "";
}

// After a damaged file closed the population with `text`: the next request
// is not tried (its answer says why), DBShutDown gets the failure, and the
// server ends with it.
void expectClosedByDamage(ServerHarness& server, const std::string& text) {
  EXPECT_TRUE(server.populationClosed);
  EXPECT_EQ(closedText(server.exchange(FetchAgent{1}).at(0)), text);
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(failureText(reply), text);
  EXPECT_TRUE(closedOn(reply));
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const DamagedFile& e) {
    EXPECT_EQ(e.what(), text);
  } catch (...) {
    ADD_FAILURE() << "not a DamagedFile";
  }
}

// Requests that read agent 200 on the last page of the agent file first,
// with their replies when that read fails.
struct DamageCase {
  DBRequest request;
  std::vector<std::string> expected;
};
const std::vector<DamageCase>& lastPageRequests() {
  static const std::vector<DamageCase> cases = {
      {FetchAgent{kLineLength}, {"DBFailure"}},
      {FetchIdRange{2, kLineLength, kLineLength}, {"DBFailure", "complete 2"}},
      {FetchAncestors{3, kLineLength}, {"DBFailure", "complete 3"}},
      {FetchGeneHistory{4, kLineLength, 0}, {"DBFailure"}},
  };
  return cases;
}

// The page type of the last page of the agent file: 99 is no page type at all (a meta page's type, such as 9, would have
// Berkeley DB read the rest of the page as a meta page, whose fields are
// whatever the records left there). A checksummed page then fails its
// checksum, one without checksums its format: a panic either way.
void spoilLastAgentPage(const TempDir& dir) {
  const uint32_t pageSize = agentFilePageSize(dir);
  ASSERT_GE(pageSize, 512u);
  const auto size = std::filesystem::file_size(dir / "agents");
  ASSERT_GT(size, 6u * pageSize) << "the line fills too few pages";
  std::fstream file(dir / "agents", std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(size - pageSize + page_layout::kTypeAt));
  file.put(static_cast<char>(99));
  ASSERT_TRUE(file.good());
}

// The agent file cut short, or its last page (where its last record lies)
// damaged, before the server opens the population: the opening fails naming
// the file, and the server answers every request with that failure.
TEST(DBServerFailure, DamageFoundAtOpeningFailsTheOpening) {
  const struct {
    const char* what;
    void (*damage)(const TempDir&);
    const char* error;
  } cases[] = {
      {"cut short", [](const TempDir& d) { std::filesystem::resize_file(d / "agents", 4u * agentFilePageSize(d)); },
       "agents: the file is damaged (cut short at "},
      {"the last page damaged", spoilLastAgentPage, "DBcursor->get agents: page "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watchdog watchdog;
    TempDir dir;
    populate(dir.path(), [](PopulationCache& cache) { lineWithIndexes(kLineLength, cache); });
    c.damage(dir);
    ServerHarness server(problemFor(dir.path()));
    const std::exception_ptr opened = server.openOutcome();
    ASSERT_TRUE(opened);
    try {
      std::rethrow_exception(opened);
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith(c.error));
    }
    EXPECT_EQ(testing_support::summaries(server.exchange(FetchAgent{1})), std::vector<std::string>{"PopulationClosed"});
    auto [reply, failure] = server.shutDown();
    EXPECT_TRUE(failure);
  }
}

// The agent file lost its pages after the fourth while the population is
// open: a request that reads one meets a page Berkeley DB cannot find,
// damage of the file (as a page of zeros is, below), which closes the
// population: the failure names the file and where it now ends.
TEST(DBServerFailure, MissingAgentPageClosesThePopulation) {
  for (const DamageCase& c : lastPageRequests()) {
    SCOPED_TRACE(show(c.request));
    Watchdog watchdog;
    TempDir dir;
    populate(dir.path(), [](PopulationCache& cache) { lineWithIndexes(kLineLength, cache); });
    const uint32_t pageSize = agentFilePageSize(dir);
    ASSERT_GE(pageSize, 512u);
    ASSERT_GT(std::filesystem::file_size(dir / "agents"), 6u * pageSize) << "the line fills too few pages";

    ServerHarness server(problemFor(dir.path()));
    ASSERT_FALSE(server.openOutcome());
    // Cut short before the opening, the file is refused (see above).
    std::filesystem::resize_file(dir / "agents", 4u * pageSize);
    const std::vector<testing_support::Entry> replies = server.exchange(c.request);
    EXPECT_EQ(testing_support::summaries(replies), c.expected);
    const std::string text = failureText(replies.at(0));
    EXPECT_TRUE(closedOn(replies.at(0)));
    EXPECT_EQ(text, "agents: page 4 and those after it cannot be found: the file is damaged (cut short at " +
                        std::to_string(4u * pageSize) + " bytes), and is left as it is");
    expectClosedByDamage(server, text);
  }
}

// The agent file cut short while the explorer browses the population, and
// a listing by identifier over every agent and past the last one: wherever
// the cut falls (the last page included, which the opening read), the
// listing ends with the failure naming the file and where it now ends, and
// the population is closed; never a listing that ends as done.
TEST(DBServerFailure, AgentsCutShortWhileBrowsedEndARangeListingPastTheLastAgentAsDamage) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) { lineWithIndexes(kLineLength, cache); });
  const uint32_t pageSize = agentFilePageSize(dir);
  ASSERT_GE(pageSize, 512u);
  const std::uintmax_t pages = std::filesystem::file_size(dir / "agents") / pageSize;
  ASSERT_GT(pages, 6u) << "the line fills too few pages";
  for (const std::uintmax_t kept : {pages / 2, pages - 2, pages - 1}) {
    SCOPED_TRACE("pages kept: " + std::to_string(kept) + " of " + std::to_string(pages));
    TempDir copy;
    std::filesystem::copy(dir.path(), copy.path(), std::filesystem::copy_options::recursive);
    ServerHarness server(problemFor(copy.path()), OpeningMode{PopulationAccess::Browse, false, ""});
    ASSERT_FALSE(server.openOutcome());
    std::filesystem::resize_file(copy / "agents", kept * pageSize);
    const std::vector<testing_support::Entry> replies = server.exchange(FetchIdRange{2, 1, kLineLength + 100});
    const std::vector<std::string> texts = testing_support::summaries(replies);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "DBFailure") << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.back(), "complete 2");
    const std::string text = failureText(replies[replies.size() - 2]);
    EXPECT_TRUE(closedOn(replies[replies.size() - 2]));
    EXPECT_EQ(text, "agents: page " + std::to_string(kept) +
                        " and those after it cannot be found: the file is damaged (cut short at " +
                        std::to_string(kept * pageSize) + " bytes), and is left as it is");
    // Not one agent at or beyond the cut is listed.
    std::vector<int32_t> listed;
    for (const testing_support::Entry& e : replies)
      if (const auto* r = std::get_if<DBReply>(&e))
        if (const auto* batch = std::get_if<FetchAgentsMore>(r))
          for (const Agent& a : batch->agents) listed.push_back(a.identifier);
    EXPECT_LT(listed.size(), static_cast<std::size_t>(kLineLength));
    expectClosedByDamage(server, text);
  }
}

// Berkeley DB keeps the memory of an environment that panicked: every later
// call, the closes included, only answers DB_RUNRECOVERY (the explorer exits
// soon after). While a KeptDbMemory lives, the blocks that the library
// allocates are noted in a table that stays reachable, so what the panicked
// environment keeps is not reported as a leak at exit; blocks it frees leave
// the table. Other tests are unaffected: nothing is noted outside its life.
class KeptDbMemory {
 public:
  KeptDbMemory() {
    static const bool installed = [] {
      db_env_set_func_malloc(&KeptDbMemory::allocate);
      db_env_set_func_realloc(&KeptDbMemory::reallocate);
      db_env_set_func_free(&KeptDbMemory::release);
      return true;
    }();
    (void)installed;
    noting_ = true;
  }
  ~KeptDbMemory() { noting_ = false; }
  KeptDbMemory(const KeptDbMemory&) = delete;
  KeptDbMemory& operator=(const KeptDbMemory&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<void*>& kept() {
    static auto* blocks = new std::set<void*>;  // never freed: the table stays reachable
    return *blocks;
  }
  static void* allocate(std::size_t size) {
    void* p = std::malloc(size);
    if (p != nullptr && noting_) {
      std::lock_guard lock(mutex());
      kept().insert(p);
    }
    return p;
  }
  static void* reallocate(void* old, std::size_t size) {
    void* p = std::realloc(old, size);
    if (p != nullptr) {
      std::lock_guard lock(mutex());
      const bool wasKept = old != nullptr && kept().erase(old) > 0;
      if (wasKept || noting_) kept().insert(p);
    }
    return p;
  }
  static void release(void* p) {
    {
      std::lock_guard lock(mutex());
      kept().erase(p);
    }
    std::free(p);
  }
  static inline std::atomic<bool> noting_{false};
};

// The last page of the agent file gets an impossible page type while the
// population is open: Berkeley DB panics (DB_RUNRECOVERY), a failure of the
// population. The request that
// met it is answered as a failed request, every later one with the failure,
// DBShutDown too, and dbServer yields the error.
TEST(DBServerFailure, PanicOnADamagedPageEndsServing) {
  for (const DamageCase& c : lastPageRequests()) {
    SCOPED_TRACE(show(c.request));
    Watchdog watchdog;
    TempDir dir;
    populate(dir.path(), [](PopulationCache& cache) { lineWithIndexes(kLineLength, cache); });

    KeptDbMemory keep;
    ServerHarness server(problemFor(dir.path()));
    ASSERT_FALSE(server.openOutcome());
    // Damaged before the opening, the page is refused there (see above).
    spoilLastAgentPage(dir);
    EXPECT_EQ(server.ask(FetchAgent{1}), std::vector<std::string>{"agent 1"});
    EXPECT_FALSE(server.populationClosed);
    // The failure that ended serving: the request that met it is answered
    // with it; every later request is answered as not tried, with its text;
    // DBShutDown with the failure, and dbServer yields it.
    std::string ended;
    {
      LogCapture log;
      sendRequest(server.cnx, c.request);
      std::vector<testing_support::Entry> failed{testing_support::takeEntry(server.cnx)};
      // Raised before the failed request is answered.
      EXPECT_TRUE(server.populationClosed);
      while (!testing_support::endsRequest(c.request, failed.back()))
        failed.push_back(testing_support::takeEntry(server.cnx));
      EXPECT_EQ(testing_support::summaries(failed), c.expected);
      ended = failureText(failed.at(0));
      EXPECT_THAT(ended, ::testing::HasSubstr("agents: record 200: page "));
      EXPECT_THAT(ended, ::testing::HasSubstr(" is damaged (checksum error): restore the file from a copy"));
      const std::vector<std::string> lines = log.messages();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "dbServer: " + show(c.request) + " failed: " + ended);
    }
    ASSERT_TRUE(eventually([&] { return !isWorking(server.cnx); }));
    const std::vector<testing_support::Entry> agent = server.exchange(FetchAgent{1});
    EXPECT_EQ(testing_support::summaries(agent), std::vector<std::string>{"PopulationClosed"});
    EXPECT_EQ(closedText(agent.at(0)), ended);
    const std::vector<testing_support::Entry> living = server.exchange(FetchLivingAgents{5});
    EXPECT_EQ(testing_support::summaries(living), (std::vector<std::string>{"PopulationClosed", "complete 5"}));
    EXPECT_EQ(closedText(living.at(0)), ended);
    auto [reply, failure] = server.shutDown();
    EXPECT_EQ(failureText(reply), ended);
    ASSERT_TRUE(failure);
    try {
      std::rethrow_exception(failure);
    } catch (const DbError& e) {
      EXPECT_EQ(e.code(), DB_RUNRECOVERY);
      EXPECT_EQ(e.what(), ended);
    } catch (...) {
      ADD_FAILURE() << "not a DbError";
    }
  }
}

// A page of zeros where agent 100's leaf was, written after the opening
// (which looks at the paths to the first and last records only): the read
// that meets it fails as a damaged file, a failure of the population, which
// is closed; the search never spins, the walk never ends early unnoticed.
TEST(DBServerFailure, ZeroedPageMetWhileOpenClosesThePopulation) {
  struct Case {
    DBRequest request;
    // The replies before the failure are agent batches.
    std::string lastReplies;
    std::function<std::string(std::size_t page)> failure;
  };
  const auto zeros = [](std::size_t page) {
    return "agents: page " + std::to_string(page) +
           " holds zeros where its header belongs: the file is damaged, and is left as it is";
  };
  const Case cases[] = {
      {FetchAgent{100}, "DBFailure", zeros},
      {FetchIdRange{2, 1, kLineLength}, "DBFailure complete 2", zeros},
      {FetchFirstRatingExceeds{3, 0, 1000}, "DBFailure complete 3", [](std::size_t) {
         return std::string("agents: a walk through the records ended after record ");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.request));
    Watchdog watchdog;
    TempDir dir;
    populate(dir.path(), [](PopulationCache& cache) { lineWithIndexes(kLineLength, cache); });
    const std::size_t page = testing_support::leafHolding(dir / "agents", 100);
    ASSERT_GT(page, 1u);
    ServerHarness server(problemFor(dir.path()));
    ASSERT_FALSE(server.openOutcome());
    testing_support::zeroPage(dir / "agents", page);
    std::vector<testing_support::Entry> replies = server.exchange(c.request);
    std::vector<std::string> texts = testing_support::summaries(replies);
    std::string last;
    std::size_t failedAt = 0;
    while (failedAt < texts.size() && texts[failedAt].front() == '[') ++failedAt;
    for (std::size_t i = failedAt; i < texts.size(); ++i) last += (last.empty() ? "" : " ") + texts[i];
    EXPECT_EQ(last, c.lastReplies);
    ASSERT_LT(failedAt, replies.size());
    const std::string text = failureText(replies[failedAt]);
    EXPECT_TRUE(closedOn(replies[failedAt]));
    EXPECT_THAT(text, ::testing::StartsWith(c.failure(page)));
    EXPECT_THAT(text, ::testing::EndsWith("the file is damaged, and is left as it is"));
    expectClosedByDamage(server, text);
  }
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
  EXPECT_EQ(server.ask(FetchAgent{1}), std::vector<std::string>{"PopulationClosed"});
  EXPECT_EQ(server.ask(FetchLivingAgents{3}), (std::vector<std::string>{"PopulationClosed", "complete 3"}));
  EXPECT_EQ(server.ask(FetchIdRange{4, 0, 3}), (std::vector<std::string>{"PopulationClosed", "complete 4"}));
  EXPECT_EQ(server.ask(FetchGeneHistory{5, 1, 0}), std::vector<std::string>{"PopulationClosed"});
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "DBFailure");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure, opened);
  EXPECT_FALSE(isWorking(server.cnx));
  closePopulationDatabase(*held);
}

// A failed decompression is a failure of the opening (every archive is
// decompressed then): nothing is served, and dbServer yields the FatalError
// with its code.
TEST(DBServerFailure, CorruptCompressedGenomesEndServingWithFatalError) {
  Watchdog watchdog;
  TempDir dir;
  populate(dir.path(), [](PopulationCache& cache) { line(3, cache); });
  std::filesystem::remove(dir / "genomes");
  testing_support::writeFile(dir / "genomes.bz2", "not bzip2 at all");
  ServerHarness server(problemFor(dir.path()));
  std::exception_ptr opened = server.openOutcome();
  ASSERT_TRUE(opened);
  EXPECT_EQ(server.ask(FetchAncestors{1, 2}), (std::vector<std::string>{"PopulationClosed", "complete 1"}));
  EXPECT_EQ(server.ask(FetchAgent{3}), std::vector<std::string>{"PopulationClosed"});
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "DBFailure");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure, opened);
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError& e) {
    EXPECT_EQ(e.exitCode(), 1);
  } catch (...) {
    ADD_FAILURE() << "not a FatalError";
  }
  EXPECT_TRUE(testing_support::exists(dir / "genomes.bz2"));
}

// An opening stopped while it decompresses (its owner is ending) is no
// failure: the open reports the stop, requests are answered as not tried,
// the shutdown with DBShutDownDone, and dbServer yields nothing; the
// archive is as it was, and nothing decompressed is left.
TEST(DBServerFailure, AStoppedOpeningEndsTheServerWithoutAFailure) {
  Watchdog watchdog;
  TempDir dir, temporary;
  populate(dir.path(), [](PopulationCache& cache) { line(3, cache); });
  ASSERT_EQ(std::system(("bzip2 '" + dir / "genomes" + "'").c_str()), 0);
  const std::string archive = testing_support::readFile(dir / "genomes.bz2");
  const testing_support::ScopedEnv env("TMPDIR", temporary.path().c_str());
  const std::atomic<bool> stop{true};
  OpeningMode mode;
  mode.access = PopulationAccess::Browse;
  mode.stop = &stop;
  ServerHarness server(problemFor(dir.path()), mode);
  std::exception_ptr opened = server.openOutcome();
  ASSERT_TRUE(opened);
  EXPECT_THROW(std::rethrow_exception(opened), OpeningStopped);
  EXPECT_EQ(server.ask(FetchAgent{3}), std::vector<std::string>{"PopulationClosed"});
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "done");  // DBShutDownDone
  EXPECT_FALSE(failure);
  EXPECT_EQ(testing_support::readFile(dir / "genomes.bz2"), archive);
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

}  // namespace
}  // namespace kestrova
