#pragma once
// The render server on a real thread for the tests: a scripted fake
// database server on the database connection, the window's side played by
// the test thread, and compact texts of the window's replies for
// hand-written expectations.
//
// Every wait has a deadline (kWait); every test that starts a thread holds a
// testsupport::Watchdog declared before the threads, so a stuck exchange
// aborts the program naming the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "render/RenderServer.h"
#include "server/ServerHarness.h"
#include "support/Show.h"

namespace kestrova::render_server_test {

using DBEntry = DBConnection::ReplyEntry;
using WindowEntry = RenderConnection::ReplyEntry;
using testing_support::idList;
using testing_support::idsOf;

inline constexpr std::chrono::seconds kWait{10};

// Polls `ready` until it holds; throws (failing the test) after kWait.
template <class F>
void waitUntil(F&& ready, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string("timed out: ") + what);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

inline DBEntry dbReply(DBReply reply) { return DBEntry(std::in_place_index<1>, std::move(reply)); }
inline DBEntry dbError(DBError error) { return DBEntry(std::in_place_index<0>, std::move(error)); }

// The database server of a script: the i-th request it takes is answered by
// the entries of script[i], put one at a time. It raises its working flag
// from the take to the last put, as the real server does, and after each
// put waits until the entry has been taken, then notes the connection's
// keepGoing flag. A request beyond the script is answered by the error
// DBFailure "unscripted". DBShutDown (sent by `stop`) ends it unanswered.
// Made holding, it takes no request, as a database server busy elsewhere,
// until `releaseRequests` (or `stop`).
class FakeDBServer {
 public:
  FakeDBServer(DBConnection cnx, std::vector<std::vector<DBEntry>> script, bool holding = false)
      : cnx_(std::move(cnx)), script_(std::move(script)), holding_(holding), thread_([this] { run(); }) {}
  FakeDBServer(const FakeDBServer&) = delete;
  FakeDBServer& operator=(const FakeDBServer&) = delete;
  ~FakeDBServer() { stop(); }

  void releaseRequests() { holding_ = false; }

  // From now on each note is made this long after the take it follows, as
  // a fake that the scheduler holds back would make it: a test that lets
  // the flag change before the note has been made reads the change.
  void slowNotes(std::chrono::microseconds delay) { noteDelay_ = delay.count(); }

  // Ends the thread (call after the render server has ended); replies left
  // in the mailbox are dropped.
  void stop() {
    if (!thread_.joinable()) return;
    releaseRequests();
    sendRequest(cnx_, DBShutDown{});
    while (!finished_) {
      clearReplies(cnx_);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    thread_.join();
  }

  // The requests taken, as texts. Read after stop().
  const std::vector<std::string>& requests() const { return requests_; }
  // Per request, keepGoing as the fake read it after each entry was taken:
  // the flag at the take only while nothing has changed it since, so a test
  // waits for the note (`notesMade`) before it lets the flag change (a next
  // request rearms it). Read after stop().
  const std::vector<std::vector<bool>>& keepGoingSeen() const { return keepGoingSeen_; }
  // An entry that nobody took within the deadline. Read after stop().
  bool stalled() const { return stalled_; }
  // How many keepGoing notes have been made so far; safe to read at any time
  // (a test waits for a note before it lets the flag change).
  std::size_t notesMade() const { return notesMade_.load(); }

 private:
  void run() {
    for (std::size_t i = 0;; ++i) {
      while (holding_) std::this_thread::sleep_for(std::chrono::microseconds(50));
      DBRequest request = waitForRequest(cnx_);
      if (std::holds_alternative<DBShutDown>(request)) break;
      setWorking(cnx_, true);
      requests_.push_back(show(request));
      std::vector<DBEntry> entries =
          i < script_.size() ? script_[i] : std::vector<DBEntry>{dbError(DBFailure{"unscripted"})};
      keepGoingSeen_.emplace_back();
      for (std::size_t k = 0; k < entries.size(); ++k) {
        cnx_.replies().put(entries[k]);
        if (k + 1 == entries.size()) setWorking(cnx_, false);
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (isReplyAvailable(cnx_) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (isReplyAvailable(cnx_)) stalled_ = true;
        std::this_thread::sleep_for(std::chrono::microseconds(noteDelay_.load()));
        keepGoingSeen_.back().push_back(cnx_.keepGoing().load());
        ++notesMade_;
      }
      if (entries.empty()) setWorking(cnx_, false);
    }
    finished_ = true;
  }

  DBConnection cnx_;
  std::vector<std::vector<DBEntry>> script_;
  std::vector<std::string> requests_;
  std::vector<std::vector<bool>> keepGoingSeen_;
  bool stalled_ = false;
  std::atomic<std::size_t> notesMade_{0};
  std::atomic<int64_t> noteDelay_{0};
  std::atomic<bool> holding_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// renderServer on a thread of its own.
class RenderServerThread {
 public:
  RenderServerThread(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx)
      : rCnx_(rCnx), thread_([this, &problem, dbCnx, rCnx] {
          renderServer(problem, dbCnx, rCnx);
          finished_ = true;
        }) {}
  RenderServerThread(const RenderServerThread&) = delete;
  RenderServerThread& operator=(const RenderServerThread&) = delete;
  // A server still running is sent RShutDown; replies nobody took are
  // dropped.
  ~RenderServerThread() {
    if (!thread_.joinable()) return;
    if (!finished_) {
      RenderRequest shutDown = RShutDown{};
      while (!finished_) {
        if (!isRequestAvailable(rCnx_)) rCnx_.requests().tryPut(shutDown);
        clearReplies(rCnx_);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    thread_.join();
  }

  // Waits for the thread to end (after it has put RShutDownDone).
  void join() {
    waitUntil([this] { return finished_.load(); }, "render server thread to end");
    thread_.join();
  }

 private:
  RenderConnection rCnx_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// ---- The window's side -----------------------------------------------------------

// Puts the request once the request mailbox is free, as the window does.
inline void sendWithin(const RenderConnection& cnx, RenderRequest request) {
  waitUntil([&] { return cnx.requests().tryPut(request); }, "request mailbox to free");
}

// Takes the next reply entry; `pace` is waited before the take.
inline WindowEntry takeWithin(const RenderConnection& cnx,
                              std::chrono::milliseconds pace = std::chrono::milliseconds(0)) {
  if (pace.count() > 0) std::this_thread::sleep_for(pace);
  waitUntil([&] { return isReplyAvailable(cnx); }, "a render reply");
  return cnx.replies().take();
}

inline bool isReply(const WindowEntry& entry) { return entry.index() == 1; }
template <class T>
bool holds(const WindowEntry& entry) {
  return isReply(entry) && std::holds_alternative<T>(std::get<1>(entry));
}
template <class T>
const T& replyAs(const WindowEntry& entry) {
  return std::get<T>(std::get<1>(entry));
}

// Takes entries up to and including the first that `last` accepts.
template <class F>
std::vector<WindowEntry> takeUntil(const RenderConnection& cnx, F&& last,
                                   std::chrono::milliseconds pace = std::chrono::milliseconds(0)) {
  std::vector<WindowEntry> out;
  do {
    out.push_back(takeWithin(cnx, pace));
  } while (!last(out.back()));
  return out;
}

// Sends the requests in order, each as soon as the request mailbox is free
// (so RShutDown waits there while the requests before it are served), then
// RShutDown, taking every reply meanwhile, up to RShutDownDone.
inline std::vector<WindowEntry> converse(const RenderConnection& cnx, std::vector<RenderRequest> requests,
                                         std::chrono::milliseconds pace = std::chrono::milliseconds(0)) {
  std::deque<RenderRequest> toSend(requests.begin(), requests.end());
  toSend.push_back(RShutDown{});
  std::vector<WindowEntry> out;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out: RShutDownDone");
    if (!toSend.empty() && cnx.requests().tryPut(toSend.front())) {
      toSend.pop_front();
      continue;
    }
    if (isReplyAvailable(cnx)) {
      if (pace.count() > 0) std::this_thread::sleep_for(pace);
      out.push_back(cnx.replies().take());
      if (holds<RShutDownDone>(out.back())) return out;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// The compact text of a window entry: errors and the small replies in their
// text form, agent batches as "ListAgentsMore [ids]", the replies that
// carry rendered text or a trace by their name alone.
inline std::string windowText(const WindowEntry& entry) {
  if (!isReply(entry)) return show(std::get<0>(entry));
  const RenderReply& reply = std::get<1>(entry);
  if (auto* m = std::get_if<ListAgentsMore>(&reply)) return "ListAgentsMore " + idList(idsOf(m->agents));
  if (std::holds_alternative<RichRunOnAllInputsDone>(reply)) return "RichRunOnAllInputsDone";
  if (std::holds_alternative<RichShowGenomeDone>(reply)) return "RichShowGenomeDone";
  if (std::holds_alternative<BuildTraceDone>(reply)) return "BuildTraceDone";
  if (std::holds_alternative<RenderSnapshotDone>(reply)) return "RenderSnapshotDone";
  return show(reply);
}

inline std::vector<std::string> windowTexts(const std::vector<WindowEntry>& entries) {
  std::vector<std::string> out;
  for (const WindowEntry& e : entries) out.push_back(windowText(e));
  return out;
}

}  // namespace kestrova::render_server_test
