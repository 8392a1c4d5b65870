// The explorer's end, in-process: the shutdown protocol of ServerThreads
// driven with fake server bodies (one that ends, one that never answers,
// one that takes from the shared mailbox late, one that ends just at its
// deadline, one that fails), each case well under a second. Every case
// ends by its deadlines, with the status and the lines the program would
// write. What is checked is what the end does (its lines, its status, that
// it returns); the fakes' timing lies far from every bound and the bounds
// on how long the end took leave room for a loaded scheduler, so that a
// busy machine does not fail them.
#include "window/ServerThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "database/DBError.h"
#include "window/Explorer.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Watchdog;

const std::string kRenderLine = "the render server did not end in time: the explorer ends without it";
const std::string kDatabaseLine =
    "the database server did not end in time: the explorer ends without closing the population (opened only to "
    "read, it is left as it was)";

// What the fakes of one case share with the test; a fake holds it as long
// as its thread runs.
struct Stage {
  EndDeadlines deadlines;
  Clock::time_point start;  // when the end begins
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> lateTakerWaits{false};
  std::atomic<bool> stolen{false};
  std::atomic<int> returned{0};  // fakes held until released that have returned
};
using StagePtr = std::shared_ptr<Stage>;

// ---- Render servers --------------------------------------------------------------

RenderServerBody renderEnds() {
  return [](const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
    for (;;)
      if (std::holds_alternative<RShutDown>(waitForRequest(rCnx))) break;
    sendReply(rCnx, RShutDownDone{});
  };
}

RenderServerBody renderNeverAnswers(const StagePtr& s) {
  return [s](const BitPatternProblem&, DBConnection, RenderConnection) { s->released.wait(); };
}

// Takes RShutDown, then answers at the render server's deadline.
RenderServerBody renderEndsAtItsDeadline(const StagePtr& s) {
  return [s](const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
    waitForRequest(rCnx);
    std::this_thread::sleep_until(s->start + s->deadlines.render);
    sendReply(rCnx, RShutDownDone{});
  };
}

// Past its deadline, takes from the database connection's reply mailbox (as
// a render server still relaying would), racing the end for the database
// server's answer; then answers RShutDown.
RenderServerBody renderTakesFromTheDatabaseLate(const StagePtr& s) {
  return [s](const BitPatternProblem&, DBConnection dbCnx, RenderConnection rCnx) {
    waitForRequest(rCnx);
    std::this_thread::sleep_until(s->start + s->deadlines.render + 10ms);
    s->lateTakerWaits = true;
    if (takeReplyBy(dbCnx, Clock::now() + 50ms)) s->stolen = true;
    sendReply(rCnx, RShutDownDone{});
  };
}

// Still relaying a listing past its deadline: more replies, then the
// answer; each put waits for room in the GUI connection's mailbox.
RenderServerBody renderRelaysPastItsDeadline(const StagePtr& s) {
  return [s](const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
    waitForRequest(rCnx);
    std::this_thread::sleep_until(s->start + s->deadlines.render + 10ms);
    for (int k = 0; k < 3; ++k) sendReply(rCnx, ListAgentsMore{});
    sendReply(rCnx, RShutDownDone{});
  };
}

RenderServerBody renderFails() {
  return [](const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
    waitForRequest(rCnx);
    throw std::runtime_error("render: broken");
  };
}

// ---- Database servers ------------------------------------------------------------

using Answer = std::function<std::exception_ptr(const DBConnection&)>;

// Reports the population open, then serves until DBShutDown, which `answer`
// answers.
DatabaseServerBody databaseAnswering(Answer answer) {
  return [answer](const BitPatternProblem&, DBConnection cnx, std::promise<std::exception_ptr> opened,
                  std::atomic<bool>*, const OpeningMode&) {
    opened.set_value(nullptr);
    for (;;)
      if (std::holds_alternative<DBShutDown>(waitForRequest(cnx))) break;
    return answer(cnx);
  };
}

DatabaseServerBody databaseEnds() {
  return databaseAnswering([](const DBConnection& cnx) {
    sendReply(cnx, DBShutDownDone{});
    return std::exception_ptr();
  });
}

DatabaseServerBody databaseNeverAnswers(const StagePtr& s) {
  return [s](const BitPatternProblem&, DBConnection, std::promise<std::exception_ptr> opened, std::atomic<bool>*,
              const OpeningMode&) {
    opened.set_value(nullptr);
    s->released.wait();
    return std::exception_ptr();
  };
}

DatabaseServerBody databaseEndsAtTheDeadline(const StagePtr& s) {
  return databaseAnswering([s](const DBConnection& cnx) {
    std::this_thread::sleep_until(s->start + s->deadlines.whole);
    sendReply(cnx, DBShutDownDone{});
    return std::exception_ptr();
  });
}

// Answers once the late taker waits on the same mailbox.
DatabaseServerBody databaseEndsBesideTheLateTaker(const StagePtr& s) {
  return databaseAnswering([s](const DBConnection& cnx) {
    const auto limit = Clock::now() + 2s;
    while (!s->lateTakerWaits && Clock::now() < limit) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(2ms);
    sendReply(cnx, DBShutDownDone{});
    return std::exception_ptr();
  });
}

// Answers DBShutDown late: longer after it than the grace the threads get,
// yet before the whole wait ends when it is asked as the render server's
// share of the wait ends.
DatabaseServerBody databaseAnswersLate(const StagePtr& s) {
  return databaseAnswering([s](const DBConnection& cnx) {
    const EndDeadlines& d = s->deadlines;
    std::this_thread::sleep_for(d.grace + (d.whole - d.render - d.grace) / 2);
    sendReply(cnx, DBShutDownDone{});
    return std::exception_ptr();
  });
}

DatabaseServerBody databaseFails(std::exception_ptr failure) {
  return databaseAnswering([failure](const DBConnection& cnx) {
    sendError(cnx, DBFailure{"agents: page 4 is damaged"});
    return failure;
  });
}

// The end's deadlines stretched by the watchdog's scale (KESTROVA_WATCHDOG_SCALE).
EndDeadlines scaledDeadlines(std::chrono::milliseconds render, std::chrono::milliseconds whole,
                             std::chrono::milliseconds grace) {
  const int scale = testsupport::Watchdog::scale();
  EndDeadlines d;
  d.render = render * scale;
  d.whole = whole * scale;
  d.grace = grace * scale;
  return d;
}

// ---- The table -------------------------------------------------------------------

struct Case {
  const char* name;
  std::function<RenderServerBody(const StagePtr&)> render;
  std::function<DatabaseServerBody(const StagePtr&)> database;
  int status;
  std::vector<std::string> lines;
  bool mustExitNow;
  bool reportFailure = true;
  bool stuck = false;  // a server never ends: the end spends its whole wait and the grace
};

TEST(ServerThreads, TheEndHoldsItsDeadlinesWhateverTheServersDo) {
  Watchdog dog;
  const int scale = Watchdog::scale();
  // Where a server never ends, the end spends its whole wait and then the
  // grace. The database server that answers late answers 400 ms (unscaled)
  // before the end would give up on it: a busy machine that does not run a
  // thread for a while must not turn that answer into a missed one. Where
  // the servers end, however late, the grace costs only what they take: it
  // is long, so that a server answering just past a deadline ends well
  // within it.
  const EndDeadlines stuck = scaledDeadlines(100ms, 1000ms, 100ms);
  const EndDeadlines ending = scaledDeadlines(100ms, 300ms, 2000ms);
  // How late the end may return beyond what it waits: a loaded scheduler's
  // delays, below the waits that a wrong end adds (a grace of 2 s spent in
  // vain, a whole wait of 1 s counted twice).
  const auto slack = 800ms * scale;
  const auto ends = [](const StagePtr&) { return renderEnds(); };
  const auto dbEnds = [](const StagePtr&) { return databaseEnds(); };
  const Case cases[] = {
      {"both end", ends, dbEnds, 0, {}, false},
      {"the render server never answers", [](const StagePtr& s) { return renderNeverAnswers(s); }, dbEnds, 1, {kRenderLine},
       true, true, true},
      {"the database server never answers", ends, [](const StagePtr& s) { return databaseNeverAnswers(s); }, 1,
       {kDatabaseLine}, true, true, true},
      {"neither answers", [](const StagePtr& s) { return renderNeverAnswers(s); },
       [](const StagePtr& s) { return databaseNeverAnswers(s); }, 1, {kRenderLine, kDatabaseLine}, true, true, true},
      {"the render server never answers, the database server answers late: it is asked at the render server's "
       "deadline",
       [](const StagePtr& s) { return renderNeverAnswers(s); },
       [](const StagePtr& s) { return databaseAnswersLate(s); }, 1, {kRenderLine}, true, true, true},
      {"the render server takes from the database's mailbox late",
       [](const StagePtr& s) { return renderTakesFromTheDatabaseLate(s); },
       [](const StagePtr& s) { return databaseEndsBesideTheLateTaker(s); }, 0, {}, false},
      {"the render server relays past its deadline", [](const StagePtr& s) { return renderRelaysPastItsDeadline(s); },
       dbEnds, 0, {}, false},
      {"the render server ends just at its deadline", [](const StagePtr& s) { return renderEndsAtItsDeadline(s); }, dbEnds, 0,
       {}, false},
      {"the database server ends just at the deadline", ends, [](const StagePtr& s) { return databaseEndsAtTheDeadline(s); },
       0, {}, false},
      {"the database server failed", ends,
       [](const StagePtr&) { return databaseFails(std::make_exception_ptr(std::runtime_error("agents: page 4 is damaged"))); },
       1, {"agents: page 4 is damaged"}, false},
      {"the database server failed with a code of its own, reported elsewhere", ends,
       [](const StagePtr&) { return databaseFails(std::make_exception_ptr(FatalError("decompression failed", 1000))); },
       1000, {}, false, false},
      {"the render server failed", [](const StagePtr&) { return renderFails(); }, dbEnds, 1, {"render: broken"}, false},
      {"both failed: the render server's failure, met first, gives the status",
       [](const StagePtr&) { return renderFails(); },
       [](const StagePtr&) { return databaseFails(std::make_exception_ptr(FatalError("decompression failed", 1000))); },
       1, {"render: broken", "decompression failed"}, false},
  };
  const BitPatternProblem& problem = windowtest::copy21w();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EndDeadlines& deadlines = c.stuck ? stuck : ending;
    const StagePtr stage = std::make_shared<Stage>();
    stage->deadlines = deadlines;
    const RenderServerBody render = c.render(stage);
    const DatabaseServerBody database = c.database(stage);
    DBConnection dbCnx;
    RenderConnection rCnx;
    {
      ServerThreads servers(problem, dbCnx, rCnx, render, database, OpeningMode{});
      ASSERT_EQ(servers.openOutcome(10s), std::optional<std::exception_ptr>(nullptr));
      stage->start = Clock::now();
      const EndOutcome outcome = servers.end(deadlines, c.reportFailure);
      const auto took = Clock::now() - stage->start;
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.lines, c.lines);
      EXPECT_EQ(outcome.mustExitNow, c.mustExitNow);
      EXPECT_LE(took, deadlines.whole + deadlines.grace + slack);
      if (!c.mustExitNow) {  // every server ended: no grace spent waiting
        EXPECT_LE(took, deadlines.whole + slack);
      }
      std::printf("%s: %lld ms\n", c.name,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
      // Asked again, the end yields the same outcome at once.
      EXPECT_EQ(servers.end(deadlines).status, outcome.status);
      stage->release.set_value();  // a stuck fake may end now: the threads are joined
    }
    if (stage->lateTakerWaits)
      std::printf("%s: the %s took the database server's answer\n", c.name,
                  stage->stolen ? "late render server" : "end");
  }
}

// A server that did not end by the end's deadlines is not waited for again:
// the destructor returns at once, leaving its thread running (joining it
// would wait as long as the server is stuck, for ever in a call that never
// returns). Released later, the server answers on its connection, which is
// still there for it, and its thread ends on its own.
TEST(ServerThreads, TheDestructorNeverWaitsForAServerThatDidNotEnd) {
  Watchdog dog;
  const int scale = Watchdog::scale();
  // The server that is not stuck has the whole wait to end in: far beyond
  // what a busy machine delays a thread by.
  const EndDeadlines deadlines = scaledDeadlines(100ms, 500ms, 100ms);
  const auto stuckRender = [](const StagePtr& s) -> RenderServerBody {
    return [s](const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
      s->released.wait();
      sendReply(rCnx, RShutDownDone{});
      ++s->returned;
    };
  };
  const auto stuckDatabase = [](const StagePtr& s) -> DatabaseServerBody {
    return [s](const BitPatternProblem&, DBConnection cnx, std::promise<std::exception_ptr> opened,
               std::atomic<bool>*, const OpeningMode&) {
      opened.set_value(nullptr);
      s->released.wait();
      sendReply(cnx, DBShutDownDone{});
      ++s->returned;
      return std::exception_ptr();
    };
  };
  const struct {
    const char* name;
    bool renderStuck, databaseStuck;
    std::vector<std::string> lines;
  } cases[] = {
      {"the render server", true, false, {kRenderLine}},
      {"the database server", false, true, {kDatabaseLine}},
      {"both", true, true, {kRenderLine, kDatabaseLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StagePtr stage = std::make_shared<Stage>();
    stage->deadlines = deadlines;
    const RenderServerBody render = c.renderStuck ? stuckRender(stage) : renderEnds();
    const DatabaseServerBody database = c.databaseStuck ? stuckDatabase(stage) : databaseEnds();
    auto servers = std::make_unique<ServerThreads>(windowtest::copy21w(), DBConnection(), RenderConnection(), render,
                                                   database, OpeningMode{});
    ASSERT_EQ(servers->openOutcome(10s), std::optional<std::exception_ptr>(nullptr));
    stage->start = Clock::now();
    const EndOutcome outcome = servers->end(deadlines);
    EXPECT_TRUE(outcome.mustExitNow);
    EXPECT_EQ(outcome.lines, c.lines);
    const Clock::time_point destroying = Clock::now();
    servers.reset();
    // The stuck server is released only below: a destructor that waited for
    // it would never return. The bound leaves room for a loaded machine.
    EXPECT_LE(Clock::now() - destroying, 1s * scale);
    stage->release.set_value();
    const int stuck = int{c.renderStuck} + int{c.databaseStuck};
    const auto limit = Clock::now() + 2s * scale;
    while (stage->returned < stuck && Clock::now() < limit) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(stage->returned, stuck) << "a released server did not return";
  }
}

// Destroyed without `end`, ServerThreads still ends both servers in order:
// the render server gets RShutDown and the database server, after it,
// DBShutDown (on which it closes the population); both threads are joined.
TEST(ServerThreads, DestroyedWithoutEndItShutsBothServersDownInOrder) {
  Watchdog dog;
  std::vector<std::string> order;
  std::mutex mutex;
  const auto note = [&](const char* what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  };
  const RenderServerBody render = [&](const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
    for (;;)
      if (std::holds_alternative<RShutDown>(waitForRequest(rCnx))) break;
    note("RShutDown");
    sendReply(rCnx, RShutDownDone{});
  };
  const DatabaseServerBody database = databaseAnswering([&](const DBConnection& cnx) {
    note("DBShutDown");
    sendReply(cnx, DBShutDownDone{});
    return std::exception_ptr();
  });
  {
    ServerThreads servers(windowtest::copy21w(), DBConnection(), RenderConnection(), render, database, OpeningMode{});
    ASSERT_EQ(servers.openOutcome(10s), std::optional<std::exception_ptr>(nullptr));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"RShutDown", "DBShutDown"}));
}

// A request still waiting in the GUI connection's request mailbox is dropped,
// and every request up to the end is stopped by number, so a listing the
// render server is serving or takes meanwhile stops.
TEST(ServerThreads, TheEndDropsQueuedRequestsAndStopsEveryRequestMadeSoFar) {
  Watchdog dog;
  std::promise<void> taking;
  std::shared_future<void> mayTake = taking.get_future().share();
  std::vector<std::string> taken;
  const RenderServerBody render = [&](const BitPatternProblem&, DBConnection, RenderConnection rCnx) {
    mayTake.wait();
    for (;;) {
      RenderRequest r = waitForRequest(rCnx);
      resetKeepGoing(rCnx);
      taken.push_back(show(r) + (checkKeepGoing(rCnx) ? "" : " stopped"));
      if (std::holds_alternative<RShutDown>(r)) break;
    }
    sendReply(rCnx, RShutDownDone{});
  };
  const DatabaseServerBody database = databaseEnds();
  DBConnection dbCnx;
  RenderConnection rCnx;
  ServerThreads servers(windowtest::copy21w(), dbCnx, rCnx, render, database, OpeningMode{});
  sendRequest(rCnx, ListLivingAgents{3});
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    taking.set_value();
  });
  const EndOutcome outcome = servers.end(EndDeadlines{});
  release.join();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(taken, std::vector<std::string>{"RShutDown stopped"});
}

// The end asks an opening still under way to stop, through the flag it
// puts into the database server's OpeningMode: a server still opening (as
// one decompressing ".bz2" copies is) sees it, and answers the shutdown
// with nothing opened; the end is then orderly (status 0, no line).
TEST(ServerThreads, TheEndStopsAnOpeningUnderWay) {
  Watchdog dog;
  std::atomic<bool> sawStop{false};
  const DatabaseServerBody database = [&](const BitPatternProblem&, DBConnection cnx,
                                          std::promise<std::exception_ptr> opened, std::atomic<bool>*,
                                          const OpeningMode& mode) {
    while (mode.stop == nullptr || !mode.stop->load()) std::this_thread::sleep_for(1ms);
    sawStop = true;
    opened.set_value(std::make_exception_ptr(OpeningStopped("the opening was stopped")));
    for (;;)
      if (std::holds_alternative<DBShutDown>(waitForRequest(cnx))) break;
    sendReply(cnx, DBShutDownDone{});
    return std::exception_ptr();
  };
  DBConnection dbCnx;
  RenderConnection rCnx;
  ServerThreads servers(windowtest::copy21w(), dbCnx, rCnx, renderEnds(), database, OpeningMode{});
  EXPECT_FALSE(servers.openOutcome(20ms));  // still opening
  const EndOutcome outcome = servers.end(EndDeadlines{});
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.lines, std::vector<std::string>{});
  EXPECT_FALSE(outcome.mustExitNow);
}

TEST(ServerThreads, DeadlinesStretchWithTheWholeWait) {
  const EndDeadlines defaults;
  EXPECT_EQ(defaults.render, 800ms);
  EXPECT_EQ(defaults.whole, 1200ms);
  EXPECT_EQ(defaults.grace, 100ms);
  const EndDeadlines four = endDeadlinesFor(4800ms);
  EXPECT_EQ(four.render, 3200ms);
  EXPECT_EQ(four.whole, 4800ms);
  EXPECT_EQ(four.grace, 400ms);
  const EndDeadlines half = endDeadlinesFor(600ms);
  EXPECT_EQ(half.render, 400ms);
  EXPECT_EQ(half.grace, 100ms);  // never shorter than the default grace
}

TEST(ServerThreads, TheProgramTakesItsWholeWaitFromTheEnvironment) {
  const char* before = std::getenv("KESTROVA_END_WAIT_MS");
  const std::string kept = before != nullptr ? before : "";
  const struct {
    const char* value;  // nullptr: unset
    std::chrono::milliseconds whole;
  } cases[] = {{nullptr, 1200ms}, {"4800", 4800ms}, {"", 1200ms}, {"12x", 1200ms}, {"0", 1200ms}, {"-5", 1200ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    if (c.value != nullptr)
      ::setenv("KESTROVA_END_WAIT_MS", c.value, 1);
    else
      ::unsetenv("KESTROVA_END_WAIT_MS");
    EXPECT_EQ(explorerEndDeadlines().whole, c.whole);
  }
  if (before != nullptr)
    ::setenv("KESTROVA_END_WAIT_MS", kept.c_str(), 1);
  else
    ::unsetenv("KESTROVA_END_WAIT_MS");
}

}  // namespace
}  // namespace kestrova
