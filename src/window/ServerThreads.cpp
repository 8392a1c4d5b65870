#include "window/ServerThreads.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "database/DBError.h"

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRetry{1};

// The message and exit code of a failure.
std::pair<std::string, int> failureOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError& e) {
    return {e.what(), e.exitCode()};
  } catch (const std::exception& e) {
    return {e.what(), 1};
  } catch (...) {
    return {"unknown failure", 1};
  }
}

// Takes and drops every reply entry waiting now; never waits.
template <class Cnx>
void dropReplies(const Cnx& cnx) {
  while (takeReplyBy(cnx, Clock::now() - kRetry)) {
  }
}

// Puts the request when its mailbox is free and takes reply entries, each
// with a deadline, dropping them until the answer `Done` to the request, the
// server's end, or the deadline; `meanwhile` runs between the waits. True
// when Done came.
template <class Done, class Cnx, class Meanwhile>
bool exchange(const Cnx& cnx, typename Cnx::Request request, const std::atomic<bool>& ended,
              Clock::time_point deadline, Meanwhile meanwhile) {
  bool put = false;
  for (;;) {
    if (!put) put = cnx.requests().tryPut(request);
    // Read before the take: a server that has ended put its last reply
    // before, so a take that then finds nothing means nothing more comes.
    const bool endedBefore = ended;
    const Clock::time_point now = Clock::now();
    if (auto entry = takeReplyBy(cnx, std::min(deadline, now + kRetry))) {
      if (put && entry->first.index() == 1 && std::holds_alternative<Done>(std::get<1>(entry->first))) return true;
      continue;
    }
    if (endedBefore || Clock::now() >= deadline) return false;
    meanwhile();
  }
}

}  // namespace

EndDeadlines endDeadlinesFor(std::chrono::milliseconds whole) {
  const EndDeadlines defaults;
  EndDeadlines d;
  d.whole = whole;
  d.render = whole * defaults.render.count() / defaults.whole.count();
  d.grace = std::max(defaults.grace, whole * defaults.grace.count() / defaults.whole.count());
  return d;
}

ServerThreads::ServerThreads(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx,
                             const RenderServerBody& renderServer, const DatabaseServerBody& databaseServer,
                             OpeningMode opening)
    : dbCnx_(std::move(dbCnx)), rCnx_(std::move(rCnx)) {
  std::promise<std::exception_ptr> opened;
  opened_ = opened.get_future();
  const BitPatternProblem* p = &problem;
  const RenderServerBody* body = &renderServer;
  const DatabaseServerBody* dbBody = &databaseServer;
  dbThread_ = std::thread([this, p, dbBody, opened = std::move(opened), opening = std::move(opening)]() mutable {
    try {
      dbFailure_ = (*dbBody)(*p, dbCnx_, std::move(opened), &populationClosed_, opening);
    } catch (...) {
      dbFailure_ = std::current_exception();
    }
    dbEnded_ = true;
  });
  renderThread_ = std::thread([this, p, body] {
    try {
      (*body)(*p, dbCnx_, rCnx_);
    } catch (...) {
      renderFailure_ = std::current_exception();
    }
    renderEnded_ = true;
  });
}

ServerThreads::~ServerThreads() {
  if (!outcome_) end(EndDeadlines{});
  for (std::thread* t : {&renderThread_, &dbThread_})
    if (t->joinable()) t->join();
}

std::optional<std::exception_ptr> ServerThreads::openOutcome(std::chrono::milliseconds wait) {
  if (opened_.wait_for(wait) != std::future_status::ready) return std::nullopt;
  try {
    return opened_.get();
  } catch (...) {  // the server ended without a report
    return std::current_exception();
  }
}

EndOutcome ServerThreads::end(const EndDeadlines& deadlines, bool reportFailure) {
  if (outcome_) return *outcome_;
  const Clock::time_point start = Clock::now();
  // What the window queued is wanted no more: a listing still waiting in
  // the request mailbox would run whole before RShutDown could be put. The
  // stop holds for whatever the render server takes meanwhile.
  rCnx_.requests().clear();
  stopRequestsThrough(rCnx_, std::numeric_limits<uint64_t>::max());
  exchange<RShutDownDone>(rCnx_, RenderRequest(RShutDown{}), renderEnded_, start + deadlines.render, [] {});
  exchange<DBShutDownDone>(dbCnx_, DBRequest(DBShutDown{}), dbEnded_, start + deadlines.whole,
                           [this] { dropReplies(rCnx_); });
  // A server answers its shutdown as its last act: a thread that has
  // answered ends at once, once its last put has found room.
  const Clock::time_point joinBy = Clock::now() + deadlines.grace;
  while (!(renderEnded_ && dbEnded_) && Clock::now() < joinBy) {
    dropReplies(rCnx_);
    dropReplies(dbCnx_);
    std::this_thread::sleep_for(kRetry);
  }

  EndOutcome outcome;
  if (!renderEnded_) outcome.lines.push_back("the render server did not end in time: the explorer ends without it");
  if (!dbEnded_)
    outcome.lines.push_back(
        "the database server did not end in time: the explorer ends without closing the population (opened only "
        "to read, it is left as it was)");
  if (!outcome.lines.empty()) {
    outcome.status = 1;
    outcome.mustExitNow = true;
    outcome_ = outcome;
    return outcome;
  }
  renderThread_.join();
  dbThread_.join();
  if (renderFailure_) {
    outcome.lines.push_back(failureOf(renderFailure_).first);
    outcome.status = 1;
  }
  if (dbFailure_) {
    auto [message, code] = failureOf(dbFailure_);
    if (reportFailure) outcome.lines.push_back(std::move(message));
    if (outcome.status == 0) outcome.status = code;
  }
  outcome_ = outcome;
  return outcome;
}

}  // namespace kestrova
