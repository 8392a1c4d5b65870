// The database server thread: its loop, its handlers and the operations they
// share. Everything here runs on the server thread, which alone uses the
// population and its cache; the connection is the only shared state.

#include "server/DBServer.h"

#include <db.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

#include "analysis/GeneHistory.h"
#include "database/Cursor.h"
#include "database/DBError.h"
#include "database/DbFlag.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "support/Show.h"

namespace kestrova {

namespace {

const DbSelector kAgentDB = &PopulationDatabase::agentDB;
const DbSelector kLandmarkDB = &PopulationDatabase::landmarkDB;

constexpr std::string_view kAncestorsPrefix = "Fetch ancestors: searching ";
constexpr std::string_view kRatingPrefix = "Fetch by rating: searching ";
constexpr std::string_view kIdRangePrefix = "Fetch by id: searching ";
constexpr std::string_view kGeneHistoryPrefix = "Fetch gene history: searching ";

using AgentRecord = CursorRecord<int32_t, Agent>;

// ---- Failures -------------------------------------------------------------------

// The text of a caught failure.
std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    return currentExceptionText();
  }
}

// A failure of the open population as a whole, after which it must not be
// used: a FatalError, a panicked environment, or a damaged file met while
// reading. Anything else is the failure of one request.
bool isPopulationFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError&) {
    return true;
  } catch (const DamagedFile&) {
    return true;
  } catch (const DbError& e) {
    return e.code() == DB_RUNRECOVERY;
  } catch (...) {
    return false;
  }
}

// The context id of the five listings, which end with DBRequestComplete
// also after a failure; nothing for the other requests.
std::optional<int32_t> listingContext(const DBRequest& request) {
  return std::visit(
      [](const auto& r) -> std::optional<int32_t> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, FetchAncestors> || std::is_same_v<R, FetchLivingAgents> ||
                      std::is_same_v<R, FetchLandmarks> || std::is_same_v<R, FetchFirstRatingExceeds> ||
                      std::is_same_v<R, FetchIdRange>) {
          return r.ctx;
        } else {
          return std::nullopt;
        }
      },
      request);
}

// The last replies of a request that failed (DBFailure), or that was not
// tried because the population is closed (PopulationClosed): the error,
// then the listing's DBRequestComplete.
void answerFailure(const DBConnection& cnx, const DBRequest& request, DBError error) {
  sendError(cnx, std::move(error));
  if (std::optional<int32_t> ctx = listingContext(request)) sendReply(cnx, DBRequestComplete{*ctx});
}

void logFailure(const DBRequest& request, const std::string& text) {
  msgError("dbServer: " + show(request) + " failed: " + text);
}

// ---- Handlers -------------------------------------------------------------------

// The monitor of a long request: a progress report naming the identifier
// it is called with, thinned out by a countdown of its own.
std::function<void(int32_t)> progressMonitor(const DBConnection& cnx, int32_t ctx, std::string_view prefix,
                                             int32_t every) {
  return [&cnx, ctx, prefix, countdown = Countdown(every)](int32_t id) mutable {
    if (countdown.due()) reportProgress(cnx, ctx, prefix, id);
  };
}

struct Server {
  const BitPatternProblem& problem;
  const DBConnection& cnx;
  PopulationCache& cache;
};

// Each handler puts every reply of its request; false ends the loop.
bool handle(Server&, const DBShutDown&) { return false; }

bool handle(Server& s, const FetchAgent& r) {
  if (std::optional<Agent> agent = getAgent(r.agentId, s.cache)) {
    sendReply(s.cnx, FetchAgentDone{std::move(*agent)});
  } else {
    sendError(s.cnx, AgentNotFound{r.agentId});
  }
  return true;
}

bool handle(Server& s, const FetchAncestors& r) {
  fetchAncestors(s.cnx, r.agentId, kAncestorsBatchSize,
                 progressMonitor(s.cnx, r.ctx, kAncestorsPrefix, kAncestorsProgressEvery), s.cache);
  sendReply(s.cnx, DBRequestComplete{r.ctx});
  return true;
}

bool handle(Server& s, const FetchLivingAgents& r) {
  LivingAgents living = getLivingAgents(s.cache);
  std::vector<Agent> agents;
  agents.reserve(living.size());
  for (auto& entry : living) agents.push_back(std::move(entry.second));
  sendAgentBatch(s.cnx, std::move(agents));
  sendReply(s.cnx, DBRequestComplete{r.ctx});
  return true;
}

bool handle(Server& s, const FetchLandmarks& r) {
  std::vector<Agent> agents = withCursor(s.cache, kLandmarkDB, [&](Cursor& cursor) {
    std::vector<Agent> found;
    // Only the key is decoded: the agent comes from getAgent, not from the
    // landmark record.
    cursorForEach_<int32_t, Agent>(cursor, [&](AgentRecord& record) {
      if (std::optional<Agent> agent = getAgent(record.key.get(), s.cache)) found.push_back(std::move(*agent));
    });
    return found;
  });
  sendAgentBatch(s.cnx, std::move(agents));
  sendReply(s.cnx, DBRequestComplete{r.ctx});
  return true;
}

bool handle(Server& s, const FetchFirstRatingExceeds& r) {
  fetchFirstRatingExceeds(s.cnx, r.minRating, r.count,
                          progressMonitor(s.cnx, r.ctx, kRatingPrefix, kRatingProgressEvery), s.cache);
  sendReply(s.cnx, DBRequestComplete{r.ctx});
  return true;
}

// Positions are 64-bit, so a range reaching the largest identifier ends
// like any other.
bool handle(Server& s, const FetchIdRange& r) {
  const auto monitor = progressMonitor(s.cnx, r.ctx, kIdRangePrefix, kIdRangeProgressEvery);
  const int64_t last = r.lastId;
  std::optional<int32_t> lastFound;
  loopUntilStopped(
      s.cnx, [&](std::vector<Agent> agents) { sendAgentBatch(s.cnx, std::move(agents)); },
      [&](int64_t first) -> std::pair<std::optional<int64_t>, std::vector<Agent>> {
        if (first > last) return {std::nullopt, std::vector<Agent>{}};
        monitor(static_cast<int32_t>(first));  // first <= last
        const int64_t end = std::min(first + kIdRangeBatchSpan, last);
        std::vector<Agent> found;
        for (int64_t id = first; id <= end; ++id) {
          if (std::optional<Agent> agent = getAgent(static_cast<int32_t>(id), s.cache)) {
            found.push_back(std::move(*agent));
          }
        }
        if (found.empty()) {
          // A batch without agents may lie in a gap or below the first
          // agent; but where the opening found the last agent further on, a
          // browsed "agents" must still hold it: else it was cut short or
          // replaced.
          checkReadsReachLastAtOpening(*s.cache.popDB, kAgentDB, encodeToDB(static_cast<int32_t>(first)),
                                       lastFound ? std::optional(encodeToDB(*lastFound)) : std::nullopt);
          return {std::nullopt, std::vector<Agent>{}};
        }
        lastFound = found.back().identifier;
        return {end + 1, std::move(found)};
      },
      int64_t{r.firstId});
  sendReply(s.cnx, DBRequestComplete{r.ctx});
  return true;
}

bool handle(Server& s, const FetchGeneHistory& r) {
  const std::optional<Agent> agent = getAgent(r.agentId, s.cache);
  if (!agent) {
    sendError(s.cnx, AgentNotFound{r.agentId});
    return true;
  }
  // The gene's first bit in 64 bits: a large gene number cannot wrap into
  // the genome.
  const int32_t geneLength = bpBlockSize(s.problem);
  const int64_t start = int64_t{r.gene} * geneLength;
  if (r.gene < 0 || start >= bsNumBits(agent->genome())) {
    sendError(s.cnx, BadGeneNumber{r.gene});
    return true;
  }
  const AgentMonitor monitor = progressMonitor(s.cnx, r.ctx, kGeneHistoryPrefix, kGeneHistoryProgressEvery);
  resetKeepGoing(s.cnx);
  try {
    loopUntilStopped(
        s.cnx, [&](std::vector<GeneInfo> infos) { sendGeneHistoryBatch(s.cnx, std::move(infos), s.cache); },
        [&](GenePoint point) -> std::pair<std::optional<GenePoint>, std::vector<GeneInfo>> {
          GeneHistoryBatch batch = geneHistory(geneLength, kGeneHistoryStepSize, monitor, point, s.cache);
          return {batch.next, std::move(batch.records)};
        },
        GenePoint{r.agentId, static_cast<int32_t>(start)});
  } catch (const MissingAncestor& e) {
    sendError(s.cnx, AgentNotFound{e.agentId()});
    return true;
  }
  sendReply(s.cnx, DBRequestComplete{r.ctx});
  return true;
}

// Serves requests until DBShutDown. A failed request is answered and logged
// and serving goes on; a failure of the population itself leaves the loop
// (and the population) with the request kept in `failedRequest`.
void serve(Server& s, std::optional<DBRequest>& failedRequest) {
  for (;;) {
    DBRequest request = waitForRequest(s.cnx);
    setWorking(s.cnx, true);
    bool running = true;
    try {
      running = std::visit([&](const auto& r) { return handle(s, r); }, request);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (isPopulationFailure(failure)) {
        failedRequest = std::move(request);
        throw;
      }
      const std::string text = failureText(failure);
      logFailure(request, text);
      answerFailure(s.cnx, request, DBFailure{text});
    }
    setWorking(s.cnx, false);
    if (!running) return;
  }
}

// Serving without a population (it failed, or its opening was stopped):
// every request is answered as not tried (PopulationClosed with the text);
// DBShutDown, which ends the server, with the failure itself, or with
// DBShutDownDone after a stopped opening, which is no failure.
void serveWithoutPopulation(const DBConnection& cnx, const std::string& text, bool failed) {
  for (;;) {
    DBRequest request = waitForRequest(cnx);
    setWorking(cnx, true);
    const bool shutDown = std::holds_alternative<DBShutDown>(request);
    if (!shutDown) answerFailure(cnx, request, PopulationClosed{text});
    setWorking(cnx, false);
    if (shutDown) {
      if (failed) {
        sendError(cnx, DBFailure{text, true});
      } else {
        sendReply(cnx, DBShutDownDone{});
      }
      return;
    }
  }
}

bool isStoppedOpening(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OpeningStopped&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- Shared operations ----------------------------------------------------------

void reportProgress(const DBConnection& cnx, int32_t ctx, std::string_view prefix, int64_t k) {
  msgInfo([&] { return fmt::sprintf("dbServer/monitor: %d %s %d", ctx, prefix, k); });
  std::string text(prefix);
  text += std::to_string(k);
  sendReply(cnx, DBPartialProgress{ctx, std::move(text)});
}

void sendAgentBatch(const DBConnection& cnx, std::vector<Agent> agents) {
  sendReply(cnx, FetchAgentsMore{std::move(agents)});
}

void sendGeneHistoryBatch(const DBConnection& cnx, std::vector<GeneInfo> infos, PopulationCache& cache) {
  std::vector<int32_t> ids;
  ids.reserve(infos.size());
  for (const GeneInfo& info : infos) ids.push_back(info.agentId);
  sendReply(cnx, FetchGeneHistoryMore{std::move(infos)});
  std::vector<Agent> agents;
  for (int32_t id : ids) {
    if (std::optional<Agent> agent = getAgent(id, cache)) agents.push_back(std::move(*agent));
  }
  sendAgentBatch(cnx, std::move(agents));
}

void sendAgentsTheseIds(const DBConnection& cnx, AgentsRead batch) {
  if (batch.empty()) return;
  std::vector<Agent> agents;
  agents.reserve(batch.size());
  for (auto& [id, agent] : batch) {
    if (agent) {
      agents.push_back(std::move(*agent));
    } else {
      sendError(cnx, AgentNotFound{id});
    }
  }
  sendAgentBatch(cnx, std::move(agents));
}

namespace {
// The identifiers read so far and those found but not read yet; disjoint.
struct AncestorWalk {
  std::set<int32_t> visited;
  std::set<int32_t> frontier;
};
}  // namespace

void fetchAncestors(const DBConnection& cnx, int32_t start, int32_t batchSize,
                    const std::function<void(int32_t)>& monitor, PopulationCache& cache) {
  if (batchSize < 1) failIn("fetchAncestors", "batch size " + std::to_string(batchSize) + " below 1");
  const auto step = [&](AncestorWalk walk) -> std::pair<std::optional<AncestorWalk>, AgentsRead> {
    if (walk.frontier.empty()) return {std::nullopt, AgentsRead{}};
    // The largest waiting identifiers, descending.
    AgentsRead batch;
    while (static_cast<int32_t>(batch.size()) < batchSize && !walk.frontier.empty()) {
      auto largest = std::prev(walk.frontier.end());
      const int32_t id = *largest;
      walk.frontier.erase(largest);
      walk.visited.insert(id);
      monitor(id);
      batch.emplace_back(id, getAgent(id, cache));
      if (!batch.back().second) sendError(cnx, AgentNotFound{id});
    }
    for (const auto& [id, agent] : batch) {
      if (!agent || agent->ancestry().isPoof()) continue;
      for (int32_t parent : {agent->ancestry().firstParent(), agent->ancestry().secondParent()}) {
        if (!walk.visited.contains(parent)) walk.frontier.insert(parent);
      }
    }
    return {std::move(walk), std::move(batch)};
  };
  loopUntilStopped(
      cnx, [&](AgentsRead batch) { sendAgentsTheseIds(cnx, std::move(batch)); }, step, AncestorWalk{{}, {start}});
}

namespace {
// The rating walk: the agents still to send, and, while the walk has not
// read its first record, the key from which it starts (when the first
// agent's own record is missing) instead of the record after the cursor.
struct RatingWalk {
  int32_t remaining = 0;
  std::optional<int32_t> startAt;
};
}  // namespace

void fetchFirstRatingExceeds(const DBConnection& cnx, int32_t minRating, int32_t count,
                             const std::function<void(int32_t)>& monitor, PopulationCache& cache) {
  // The first landmark that reaches the minimum: its identifier and copy.
  std::optional<std::pair<int32_t, Agent>> landmark =
      withCursor(cache, kLandmarkDB, [&](Cursor& cursor) -> std::optional<std::pair<int32_t, Agent>> {
        if (!hopCursorToFirst_(cursor)) return std::nullopt;
        return cursorSearch<int32_t, Agent>(
            cursor, [&](AgentRecord& record) -> std::optional<std::pair<int32_t, Agent>> {
              if (record.value->rating < minRating) return std::nullopt;
              return std::pair<int32_t, Agent>(record.key.get(), record.value.get());
            });
      });
  if (!landmark) return;

  withCursor(cache, kAgentDB, [&](Cursor& cursor) {
    // The first agent as the agent database holds it; when its record is
    // gone (the agent was deleted), the landmark's copy, and the walk tests
    // every record above it.
    RatingWalk start{count, std::nullopt};
    if (auto record = hopCursorTo<Agent>(landmark->first, cursor)) {
      sendAgentBatch(cnx, {record->second.get()});
    } else {
      sendAgentBatch(cnx, {std::move(landmark->second)});
      start.startAt = landmark->first;
    }
    loopUntilStopped(
        cnx, [&](std::vector<Agent> agents) { sendAgentBatch(cnx, std::move(agents)); },
        [&](RatingWalk walk) -> std::pair<std::optional<RatingWalk>, std::vector<Agent>> {
          if (walk.remaining <= 0) return {std::nullopt, std::vector<Agent>{}};
          for (;;) {
            std::optional<AgentRecord> record = walk.startAt ? hopCursorAtOrAfter<int32_t, Agent>(*walk.startAt, cursor)
                                                             : hopCursorNext<int32_t, Agent>(cursor);
            walk.startAt.reset();
            if (!record) return {std::nullopt, std::vector<Agent>{}};
            monitor(record->key.get());
            if (record->value->rating >= minRating) {
              --walk.remaining;
              return {walk, {record->value.get()}};
            }
          }
        },
        start);
  });
}

// ---- The thread -----------------------------------------------------------------

std::exception_ptr dbServer(const BitPatternProblem& problem, DBConnection cnx,
                            std::promise<std::exception_ptr> opened, std::atomic<bool>* populationClosed,
                            const OpeningMode& mode) {
  bool openReported = false;
  bool shutDown = false;
  std::optional<DBRequest> failedRequest;
  std::exception_ptr failure;
  try {
    withPopDBCache(
        problem.bpDBSpec,
        [&](PopulationCache& cache) {
          opened.set_value(nullptr);
          openReported = true;
          Server server{problem, cnx, cache};
          serve(server, failedRequest);
          shutDown = true;
        },
        mode);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!openReported) opened.set_value(failure);
  if (failure && openReported && populationClosed != nullptr) populationClosed->store(true);
  if (!failure) {
    sendReply(cnx, DBShutDownDone{});
    return nullptr;
  }
  // The population is closed, its cache not written back.
  const std::string text = failureText(failure);
  if (!openReported && isStoppedOpening(failure)) {
    // The owner is ending: nothing was opened, and nothing failed.
    serveWithoutPopulation(cnx, text, false);
    return nullptr;
  }
  if (shutDown) {
    sendError(cnx, DBFailure{text, true});
    return failure;
  }
  if (failedRequest) {
    logFailure(*failedRequest, text);
    answerFailure(cnx, *failedRequest, DBFailure{text, true});
    setWorking(cnx, false);
  }
  serveWithoutPopulation(cnx, text, true);
  return failure;
}

}  // namespace kestrova
