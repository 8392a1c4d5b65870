#include "server/Connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "database/PopulationTestUtil.h"

namespace kestrova {
namespace {

using testsupport::Watchdog;
using testing_support::VerboseCapture;
using ::testing::ElementsAre;

struct TestError : std::runtime_error {
  explicit TestError(int c) : std::runtime_error("TestError " + std::to_string(c)), code(c) {}
  int code;
};

using TestConnection = Connection<int, TestError, std::string>;

// Waits (polling, with a deadline) until `ready` holds; false on timeout.
template <class P>
bool eventually(P ready, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Connection, NewConnectionIsEmptyIdleAndGoing) {
  auto cnx = newConnection<int, TestError, std::string>();
  EXPECT_FALSE(isRequestAvailable(cnx));
  EXPECT_FALSE(isReplyAvailable(cnx));
  EXPECT_FALSE(isWorking(cnx));
  EXPECT_TRUE(checkKeepGoing(cnx));
  EXPECT_TRUE(cnx.requests().isEmpty());
  EXPECT_TRUE(cnx.replies().isEmpty());
}

TEST(Connection, CopiesShareTheirCellsAndNewConnectionsDoNot) {
  auto a = newConnection<int, TestError, std::string>();
  TestConnection copy = a;
  auto other = newConnection<int, TestError, std::string>();
  EXPECT_EQ(copy, a);
  EXPECT_FALSE(other == a);
  sendRequest(copy, 7);
  setWorking(copy, true);
  sendStopRequest(copy);
  EXPECT_TRUE(isRequestAvailable(a));
  EXPECT_TRUE(isWorking(a));
  EXPECT_FALSE(checkKeepGoing(a));
  EXPECT_EQ(waitForRequest(a), 7);
  EXPECT_FALSE(isRequestAvailable(other));
  EXPECT_FALSE(isWorking(other));
  EXPECT_TRUE(checkKeepGoing(other));
}

TEST(Connection, SecondPutWaitsForTheTakeAndBothArriveInOrder) {
  Watchdog watchdog;
  TestConnection cnx;
  std::atomic<int> putsDone{0};
  std::thread sender([&] {
    sendReply(cnx, std::string("first"));
    putsDone = 1;
    sendReply(cnx, std::string("second"));
    putsDone = 2;
  });
  ASSERT_TRUE(eventually([&] { return putsDone.load() == 1; }));
  // The second put cannot complete while the first reply waits untaken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(putsDone.load(), 1);
  EXPECT_TRUE(isReplyAvailable(cnx));
  EXPECT_EQ(waitForReply(cnx), "first");
  EXPECT_EQ(waitForReply(cnx), "second");
  sender.join();
  EXPECT_EQ(putsDone.load(), 2);
  EXPECT_FALSE(isReplyAvailable(cnx));
}

TEST(Connection, TakeFromAnEmptyMailboxWaitsForTheMessage) {
  Watchdog watchdog;
  TestConnection cnx;
  std::atomic<bool> taken{false};
  int received = 0;
  std::thread server([&] {
    received = waitForRequest(cnx);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());
  sendRequest(cnx, 42);
  server.join();
  EXPECT_EQ(received, 42);
  EXPECT_FALSE(isRequestAvailable(cnx));
}

TEST(Connection, ErrorEntryIsThrownAndLeavesRepliesEmpty) {
  TestConnection cnx;
  sendError(cnx, TestError(5));
  EXPECT_TRUE(isReplyAvailable(cnx));
  try {
    waitForReply(cnx);
    ADD_FAILURE() << "no exception";
  } catch (const TestError& e) {
    EXPECT_EQ(e.code, 5);
  }
  EXPECT_FALSE(isReplyAvailable(cnx));
  // The reply side still works afterwards.
  sendReply(cnx, std::string("ok"));
  EXPECT_EQ(waitForReply(cnx), "ok");
}

// Every entry the server puts carries the number of the request it took
// last: 0 before its first take, k after the k-th; an error entry as well
// as a reply. A writer that puts straight into the mailbox gives its own.
TEST(Connection, EntriesCarryTheNumberOfTheRequestTakenLast) {
  TestConnection cnx;
  const auto numberOf = [&](auto put) {
    put();
    auto [entry, number] = takeNumberedReply(cnx);
    return number;
  };
  const auto reply = [&] { sendReply(cnx, std::string("r")); };
  const auto error = [&] { sendError(cnx, TestError(1)); };
  EXPECT_EQ(numberOf(reply), 0u);
  EXPECT_EQ(numberOf(error), 0u);
  for (uint64_t k = 1; k <= 3; ++k) {
    sendRequest(cnx, static_cast<int>(k));
    EXPECT_EQ(waitForRequest(cnx), static_cast<int>(k));
    EXPECT_EQ(numberOf(reply), k);
    EXPECT_EQ(numberOf(error), k);
    EXPECT_EQ(numberOf(reply), k) << "a second entry of the same request";
  }
  EXPECT_EQ(numberOf([&] { cnx.replies().put(TestConnection::ReplyEntry(std::in_place_index<1>, "own"), 17); }), 17u);
  EXPECT_EQ(numberOf([&] { cnx.replies().put(TestConnection::ReplyEntry(std::in_place_index<1>, "own")); }), 0u);
}

// replyArrivesBy: true at once for an entry already there, true as soon as
// one arrives from another thread, false at the deadline; it takes nothing.
TEST(Connection, ReplyArrivesByWaitsForAnEntryOrTheDeadline) {
  Watchdog watchdog;
  TestConnection cnx;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(replyArrivesBy(cnx, start + std::chrono::milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  sendReply(cnx, std::string("there"));
  EXPECT_TRUE(replyArrivesBy(cnx, std::chrono::steady_clock::now()));
  EXPECT_TRUE(isReplyAvailable(cnx));
  EXPECT_EQ(waitForReply(cnx), "there");

  // An entry put by another thread while the reader waits.
  std::thread server([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sendReply(cnx, std::string("late"));
  });
  EXPECT_TRUE(replyArrivesBy(cnx, std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  server.join();
  EXPECT_EQ(waitForReply(cnx), "late");
}

// A take with a deadline: the entry with its number when one comes by the
// deadline, else nothing at the deadline; and never later, also when
// another thread takes from the same mailbox (the program's end shares the
// database connection's replies with a render server that ends late).
TEST(Connection, TakeReplyByNeverWaitsPastItsDeadline) {
  Watchdog watchdog;
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  TestConnection cnx;
  const auto start = Clock::now();
  EXPECT_FALSE(takeReplyBy(cnx, start + 30ms));
  EXPECT_GE(Clock::now() - start, 30ms);

  cnx.requests().put(1);
  waitForRequest(cnx);
  sendError(cnx, TestError(4));
  auto entry = takeReplyBy(cnx, Clock::now());
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::get<0>(entry->first).code, 4);
  EXPECT_EQ(entry->second, 1u);
  EXPECT_FALSE(isReplyAvailable(cnx));

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> otherTook{false};
    std::thread other([&] {
      waitForReply(cnx);
      otherTook = true;
    });
    std::thread server([&] {
      std::this_thread::sleep_for(2ms);
      sendReply(cnx, std::string("one"));
    });
    const auto deadline = Clock::now() + 30ms;
    const auto mine = takeReplyBy(cnx, deadline);
    EXPECT_LT(Clock::now(), deadline + 40ms);
    server.join();
    EXPECT_NE(mine.has_value(), eventually([&] { return otherTook.load(); }, mine ? 10ms : 10000ms));
    if (mine) sendReply(cnx, std::string("two"));  // for the other taker
    other.join();
  }
}

// A reader that waits for an entry without taking it and a taker wait on
// the same mailbox: a put wakes both, so the taker is never left asleep
// beside a full mailbox.
TEST(Connection, APutWakesTheTakerBesideAReaderThatOnlyWaits) {
  Watchdog watchdog;
  using namespace std::chrono_literals;
  TestConnection cnx;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> taken{false};
    std::thread taker([&] {
      waitForReply(cnx);
      taken = true;
    });
    std::thread server([&] {
      std::this_thread::sleep_for(2ms);
      sendReply(cnx, std::string("one"));
    });
    // Woken by the put, unless the taker has already emptied the mailbox.
    replyArrivesBy(cnx, std::chrono::steady_clock::now() + 50ms);
    server.join();
    EXPECT_TRUE(eventually([&] { return taken.load(); }, 5000ms));
    if (!taken) {  // the taker slept through the put: wake it
      clearReplies(cnx);
      sendReply(cnx, std::string("release"));
    }
    taker.join();
  }
}

TEST(Connection, ProcessRequestPutsThenTakesTheAnswerOrItsError) {
  Watchdog watchdog;
  TestConnection cnx;
  std::thread server([&] {
    for (int i = 0; i < 2; ++i) {
      int r = waitForRequest(cnx);
      if (r < 0) sendError(cnx, TestError(r));
      else sendReply(cnx, "got " + std::to_string(r));
    }
  });
  EXPECT_EQ(processRequest(cnx, 3), "got 3");
  EXPECT_THROW(processRequest(cnx, -1), TestError);
  server.join();
  EXPECT_FALSE(isRequestAvailable(cnx));
  EXPECT_FALSE(isReplyAvailable(cnx));
}

TEST(Connection, ClearRepliesDropsAnEntryAndUnblocksAWaitingWriter) {
  Watchdog watchdog;
  TestConnection cnx;
  clearReplies(cnx);  // empty: nothing happens
  EXPECT_FALSE(isReplyAvailable(cnx));
  sendError(cnx, TestError(1));
  std::atomic<bool> secondPut{false};
  std::thread writer([&] {
    sendReply(cnx, std::string("after clear"));
    secondPut = true;
  });
  clearReplies(cnx);
  writer.join();
  EXPECT_TRUE(secondPut.load());
  EXPECT_EQ(waitForReply(cnx), "after clear");
  EXPECT_FALSE(isReplyAvailable(cnx));
}

TEST(Connection, TryPutNeverWaitsAndKeepsARefusedMessage) {
  Watchdog watchdog;
  TestConnection cnx;
  std::string taken;
  std::thread taker([&] { taken = waitForReply(cnx); });
  TestConnection::ReplyEntry first(std::in_place_index<1>, std::string("first"));
  EXPECT_TRUE(cnx.replies().tryPut(first));  // wakes the waiting taker
  taker.join();
  EXPECT_EQ(taken, "first");
  sendReply(cnx, std::string("waiting"));
  TestConnection::ReplyEntry second(std::in_place_index<0>, TestError(2));
  EXPECT_FALSE(cnx.replies().tryPut(second));
  ASSERT_EQ(second.index(), 0u);
  EXPECT_EQ(std::get<0>(second).code, 2);
  EXPECT_EQ(waitForReply(cnx), "waiting");
  EXPECT_TRUE(cnx.replies().tryPut(second));
  EXPECT_THROW(waitForReply(cnx), TestError);
}

TEST(Connection, FlagsAndWorkingIndicator) {
  TestConnection cnx;
  setWorking(cnx, true);
  EXPECT_TRUE(isWorking(cnx));
  setWorking(cnx, false);
  EXPECT_FALSE(isWorking(cnx));
  sendStopRequest(cnx);
  sendStopRequest(cnx);
  EXPECT_FALSE(checkKeepGoing(cnx));
  resetKeepGoing(cnx);
  EXPECT_TRUE(checkKeepGoing(cnx));

  bool sawWorking = false;
  EXPECT_EQ(withWorkingIndicator(cnx, [&] {
              sawWorking = isWorking(cnx);
              return 9;
            }),
            9);
  EXPECT_TRUE(sawWorking);
  EXPECT_FALSE(isWorking(cnx));
  EXPECT_THROW(withWorkingIndicator(cnx, [] { throw TestError(2); }), TestError);
  EXPECT_FALSE(isWorking(cnx));
}

// A stop by number holds for a request that still waits in the mailbox when
// it is asked: the server's rearming at the take does not undo it, and the
// requests after it run on.
TEST(Connection, AStopByNumberOutlivesTheRearmingOfTheRequestsItNames) {
  TestConnection cnx;
  const auto serveNext = [&] {
    const int request = waitForRequest(cnx);
    resetKeepGoing(cnx);  // as each server does when it takes a request
    return request;
  };
  sendRequest(cnx, 1);
  EXPECT_EQ(serveNext(), 1);
  sendRequest(cnx, 2);  // waits while request 1 is served
  stopRequestsThrough(cnx, 2);
  EXPECT_FALSE(checkKeepGoing(cnx)) << "request 1, being served";
  EXPECT_EQ(serveNext(), 2);
  EXPECT_FALSE(checkKeepGoing(cnx)) << "request 2, stopped while it waited";
  stopRequestsThrough(cnx, 1);  // an older number changes nothing
  EXPECT_EQ(cnx.stoppedThrough().load(), 2u);
  sendRequest(cnx, 3);
  EXPECT_EQ(serveNext(), 3);
  EXPECT_TRUE(checkKeepGoing(cnx)) << "request 3, after the stopped ones";
  sendStopRequest(cnx);
  EXPECT_FALSE(checkKeepGoing(cnx)) << "the flag still stops the request being served";
}

// Every message crosses exactly once and in order, in both mailboxes, with
// one error entry in every thousand replies.
TEST(Connection, HundredThousandMessagesNoneLostDoubledOrReordered) {
  Watchdog watchdog;
  constexpr int kCount = 100000;
  TestConnection cnx;
  std::thread client([&] {
    for (int i = 0; i < kCount; ++i) sendRequest(cnx, i);
  });
  std::thread server([&] {
    for (int i = 0; i < kCount; ++i) {
      int r = waitForRequest(cnx);
      if (r % 1000 == 999) sendError(cnx, TestError(r));
      else sendReply(cnx, std::to_string(r));
    }
  });
  int mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    int got = -1;
    try {
      got = std::stoi(waitForReply(cnx));
      if (i % 1000 == 999) ++mismatches;
    } catch (const TestError& e) {
      got = e.code;
      if (i % 1000 != 999) ++mismatches;
    }
    if (got != i) ++mismatches;
  }
  client.join();
  server.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(isRequestAvailable(cnx));
  EXPECT_FALSE(isReplyAvailable(cnx));
}

// ---- loopUntilStopped ---------------------------------------------------------

const std::string kTrueLine = "Connection.checkKeepGoing: result is True";
const std::string kFalseLine = "Connection.checkKeepGoing: result is False";
const std::string kStopLine = "Connection.loopUntilStopped: kg = False";

// A loop over states 1, 2, ...: the step yields its state as output and ends
// after `passes` passes; in pass `clearIn` (0: never) it clears keepGoing.
struct LoopRun {
  std::vector<int> outputs;
  std::vector<std::string> log;
};

LoopRun runCountingLoop(TestConnection& cnx, int passes, int clearIn) {
  VerboseCapture capture(spdlog::level::debug);
  LoopRun run;
  loopUntilStopped(
      cnx, [&](int out) { run.outputs.push_back(out); },
      [&](int state) -> std::pair<std::optional<int>, int> {
        if (state == clearIn) cnx.keepGoing().store(false);
        return {state < passes ? std::optional<int>(state + 1) : std::nullopt, state};
      },
      1);
  run.log = capture.messages();
  return run;
}

TEST(ConnectionLoop, TableOfPassesAndStops) {
  struct Case {
    const char* name;
    bool flagBefore;
    int passes;
    int clearIn;
    std::vector<int> outputs;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"flag already false: no step", false, 5, 0, {}, {kFalseLine, kStopLine}},
      {"one natural pass", true, 1, 0, {1}, {kTrueLine}},
      {"three natural passes", true, 3, 0, {1, 2, 3}, {kTrueLine, kTrueLine, kTrueLine}},
      {"cleared in pass 2 of 5", true, 5, 2, {1, 2}, {kTrueLine, kTrueLine, kFalseLine, kStopLine}},
      {"cleared in the last pass: natural end", true, 3, 3, {1, 2, 3}, {kTrueLine, kTrueLine, kTrueLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConnection cnx;
    cnx.keepGoing().store(c.flagBefore);
    LoopRun run = runCountingLoop(cnx, c.passes, c.clearIn);
    EXPECT_EQ(run.outputs, c.outputs);
    EXPECT_EQ(run.log, c.log);
  }
}

TEST(ConnectionLoop, OutputRunsAfterItsStepAndStateCarriesOver) {
  TestConnection cnx;
  std::vector<std::string> order;
  loopUntilStopped(
      cnx, [&](const std::string& out) { order.push_back("output " + out); },
      [&](std::vector<int> state) -> std::pair<std::optional<std::vector<int>>, std::string> {
        order.push_back("step " + std::to_string(state.size()));
        std::string out = std::to_string(state.back());
        if (state.size() == 3) return {std::nullopt, out};
        state.push_back(state.back() * 10);
        return {std::move(state), out};
      },
      std::vector<int>{1});
  EXPECT_THAT(order, ElementsAre("step 1", "output 1", "step 2", "output 10", "step 3", "output 100"));
}

TEST(ConnectionLoop, ThrowingStepOrOutputPropagatesAndLeavesTheFlag) {
  TestConnection cnx;
  int outputs = 0;
  EXPECT_THROW(loopUntilStopped(
                   cnx, [&](int) { ++outputs; },
                   [](int s) -> std::pair<std::optional<int>, int> {
                     if (s == 2) throw TestError(s);
                     return {s + 1, s};
                   },
                   1),
               TestError);
  EXPECT_EQ(outputs, 1);
  EXPECT_TRUE(checkKeepGoing(cnx));
  EXPECT_THROW(loopUntilStopped(
                   cnx, [](int) { throw TestError(0); },
                   [](int s) -> std::pair<std::optional<int>, int> { return {s + 1, s}; }, 1),
               TestError);
  EXPECT_TRUE(checkKeepGoing(cnx));
}

TEST(ConnectionLoop, EachStopRequestLogsItsLine) {
  TestConnection cnx;
  VerboseCapture capture(spdlog::level::debug);
  sendStopRequest(cnx);
  sendStopRequest(cnx);
  EXPECT_FALSE(cnx.keepGoing().load());
  const std::string line = "Connection.sendStopRequest: set keepGoing to False";
  EXPECT_THAT(capture.messages(), ElementsAre(line, line));
}

TEST(ConnectionLoop, DebugLinesAreDroppedByDefault) {
  TestConnection cnx;
  LogCapture capture;
  sendStopRequest(cnx);
  checkKeepGoing(cnx);
  loopUntilStopped(
      cnx, [](int) {}, [](int s) -> std::pair<std::optional<int>, int> { return {s, s}; }, 0);
  EXPECT_TRUE(capture.messages().empty());
}

// A stop from another thread ends a running loop within one pass.
TEST(ConnectionLoop, StopFromAnotherThreadEndsTheLoop) {
  Watchdog watchdog;
  TestConnection cnx;
  std::atomic<int> passes{0};
  std::thread stopper([&] {
    while (passes.load() < 10) std::this_thread::yield();
    sendStopRequest(cnx);
  });
  int stoppedAt = -1;
  loopUntilStopped(
      cnx, [&](int s) { stoppedAt = s; },
      [&](int s) -> std::pair<std::optional<int>, int> {
        passes = s;
        return {s + 1, s};
      },
      1);
  stopper.join();
  EXPECT_GE(stoppedAt, 10);
  EXPECT_EQ(stoppedAt, passes.load());
}

}  // namespace
}  // namespace kestrova
