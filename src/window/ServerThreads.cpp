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
    : shared_(std::make_shared<Shared>(std::move(dbCnx), std::move(rCnx))) {
  std::promise<std::exception_ptr> opened;
  opened_ = opened.get_future();
  const BitPatternProblem* p = &problem;
  // The thread's share of the state keeps the flag alive as long as it runs.
  opening.stop = &shared_->stopOpening;
  dbThread_ = std::thread([shared = shared_, p, body = databaseServer, opened = std::move(opened),
                           opening = std::move(opening)]() mutable {
    try {
      shared->dbFailure = body(*p, shared->dbCnx, std::move(opened), &shared->populationClosed, opening);
    } catch (...) {
      shared->dbFailure = std::current_exception();
    }
    shared->dbEnded = true;
  });
  renderThread_ = std::thread([shared = shared_, p, body = renderServer] {
    try {
      body(*p, shared->dbCnx, shared->rCnx);
    } catch (...) {
      shared->renderFailure = std::current_exception();
    }
    shared->renderEnded = true;
  });
}

ServerThreads::~ServerThreads() {
  if (!outcome_) end(EndDeadlines{});
  // A thread that has raised its ended flag has nothing left but to return.
  const std::pair<std::thread*, const std::atomic<bool>*> threads[] = {{&renderThread_, &shared_->renderEnded},
                                                                        {&dbThread_, &shared_->dbEnded}};
  for (const auto& [thread, ended] : threads) {
    if (!thread->joinable()) continue;
    if (*ended) {
      thread->join();
    } else {
      thread->detach();
    }
  }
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
  Shared& s = *shared_;
  s.stopOpening = true;
  // What the window queued is wanted no more: a listing still waiting in
  // the request mailbox would run whole before RShutDown could be put. The
  // stop holds for whatever the render server takes meanwhile.
  s.rCnx.requests().clear();
  stopRequestsThrough(s.rCnx, std::numeric_limits<uint64_t>::max());
  exchange<RShutDownDone>(s.rCnx, RenderRequest(RShutDown{}), s.renderEnded, start + deadlines.render, [] {});
  exchange<DBShutDownDone>(s.dbCnx, DBRequest(DBShutDown{}), s.dbEnded, start + deadlines.whole,
                           [&s] { dropReplies(s.rCnx); });
  // A server answers its shutdown as its last act: a thread that has
  // answered ends at once, once its last put has found room.
  const Clock::time_point joinBy = Clock::now() + deadlines.grace;
  while (!(s.renderEnded && s.dbEnded) && Clock::now() < joinBy) {
    dropReplies(s.rCnx);
    dropReplies(s.dbCnx);
    std::this_thread::sleep_for(kRetry);
  }

  EndOutcome outcome;
  if (!s.renderEnded) outcome.lines.push_back("the render server did not end in time: the explorer ends without it");
  if (!s.dbEnded)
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
  if (s.renderFailure) {
    outcome.lines.push_back(failureOf(s.renderFailure).first);
    outcome.status = 1;
  }
  if (s.dbFailure) {
    auto [message, code] = failureOf(s.dbFailure);
    if (reportFailure) outcome.lines.push_back(std::move(message));
    if (outcome.status == 0) outcome.status = code;
  }
  outcome_ = outcome;
  return outcome;
}

}  // namespace kestrova
