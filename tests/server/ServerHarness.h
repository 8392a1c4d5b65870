#pragma once
// A database server on a real thread for the tests, its client side on the
// test's thread, small populations to serve, and a compact text of reply
// streams that hand-written expectations can match.
//
// Every test that starts a server holds a testsupport::Watchdog declared
// before the harness, so a stuck exchange aborts the program naming the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/GeneInfo.h"
#include "database/AgentStore.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "database/TempDir.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/PopulationBuilder.h"
#include "server/DBServer.h"

namespace kestrova::testing_support {

// One entry of the reply mailbox as the client took it.
using Entry = std::variant<DBError, DBReply>;

// "a-b" for a run of three or more consecutive identifiers (ascending or
// descending), otherwise the identifiers themselves: "[0-5,20,21]".
inline std::string idList(const std::vector<int32_t>& ids) {
  std::string out = "[";
  std::size_t i = 0;
  while (i < ids.size()) {
    std::size_t j = i;
    const int64_t dir = i + 1 < ids.size() ? int64_t{ids[i + 1]} - ids[i] : 0;
    if (dir == 1 || dir == -1) {
      while (j + 1 < ids.size() && int64_t{ids[j + 1]} - ids[j] == dir) ++j;
    }
    if (out.size() > 1) out += ',';
    if (j - i >= 2) {
      out += std::to_string(ids[i]) + "-" + std::to_string(ids[j]);
      i = j + 1;
    } else {
      out += std::to_string(ids[i]);
      ++i;
    }
  }
  return out + "]";
}

inline std::vector<int32_t> idsOf(const std::vector<Agent>& agents) {
  std::vector<int32_t> ids;
  for (const Agent& a : agents) ids.push_back(a.identifier);
  return ids;
}

// The compact text of one entry: "[3,7]" (FetchAgentsMore), "infos [3,2]"
// (FetchGeneHistoryMore, agent ids), "agent 5", "progress 4 <text>",
// "complete 4", "done", and errors as their text ("AgentNotFound 3"),
// DBFailure and PopulationClosed without their texts.
inline std::string summary(const Entry& entry) {
  if (const DBError* e = std::get_if<DBError>(&entry)) {
    if (std::holds_alternative<DBFailure>(e->alternative())) return "DBFailure";
    if (std::holds_alternative<PopulationClosed>(e->alternative())) return "PopulationClosed";
    return e->what();
  }
  const DBReply& r = std::get<DBReply>(entry);
  if (auto* m = std::get_if<FetchAgentsMore>(&r)) return idList(idsOf(m->agents));
  if (auto* m = std::get_if<FetchGeneHistoryMore>(&r)) {
    std::vector<int32_t> ids;
    for (const GeneInfo& g : m->geneInfos) ids.push_back(g.agentId);
    return "infos " + idList(ids);
  }
  if (auto* m = std::get_if<FetchAgentDone>(&r)) return "agent " + std::to_string(m->agent.identifier);
  if (auto* m = std::get_if<DBPartialProgress>(&r)) return "progress " + std::to_string(m->ctx) + " " + m->text;
  if (auto* m = std::get_if<DBRequestComplete>(&r)) return "complete " + std::to_string(m->ctx);
  return "done";
}

inline std::vector<std::string> summaries(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(summary(e));
  return out;
}

// Whether `entry` is the last reply of `request`: DBRequestComplete for a
// listing (a gene history also ends at an error), the one reply of FetchAgent
// and DBShutDown.
inline bool endsRequest(const DBRequest& request, const Entry& entry) {
  if (std::holds_alternative<FetchAgent>(request) || std::holds_alternative<DBShutDown>(request)) return true;
  if (std::holds_alternative<FetchGeneHistory>(request) && std::holds_alternative<DBError>(entry)) return true;
  const DBReply* r = std::get_if<DBReply>(&entry);
  return r != nullptr && std::holds_alternative<DBRequestComplete>(*r);
}

// Takes one entry, an error entry as the DBError it is thrown as.
inline Entry takeEntry(const DBConnection& cnx) {
  try {
    return waitForReply(cnx);
  } catch (const DBError& e) {
    return e;
  }
}

// A Copy21W population built in `directory` as build-population builds one:
// its founders (the problem's population size unless given), then
// `generations` generations, all drawn from `seed`.
inline void buildCopy21W(const std::string& directory, int32_t generations, int32_t seed,
                         std::optional<int32_t> founders = std::nullopt) {
  BuildOptions options;
  options.directory = directory;
  options.problemName = "Copy21W";
  options.generations = generations;
  options.founders = founders;
  options.seed = seed;
  buildPopulation(options);
}

// A problem of the inventory ("Copy21W": gene length 66) on a directory.
inline BitPatternProblem problemFor(const std::string& directory, int32_t blockSize = 66) {
  BitPatternProblem p = *findProblem("Copy21W", directory);
  p.bpMutationSpec.blockSize = blockSize;
  return p;
}

// Runs `fill(cache)` on the population in `directory` (opened with its
// cache and indexes, written back and closed afterwards). A fill stores
// agents without hatching them: the identifiers up to the greatest one
// stored count as handed out, as hatching them would have had them (an
// opening refuses records after the last identifier handed out).
template <class F>
void populate(const std::string& directory, F&& fill) {
  withPopDBCache(mkStdDBSpec(directory), [&](PopulationCache& cache) {
    fill(cache);
    for (DbSelector selector : {&PopulationDatabase::agentDB, &PopulationDatabase::landmarkDB})
      withCursor(cache, selector, [&](Cursor& c) {
        if (const auto last = hopCursorToLast<int32_t, Agent>(c))
          cache.cachedCurrentIdentifier = std::max(cache.cachedCurrentIdentifier, last->key.get());
      });
  });
}

// A genome of `bits` bits told apart by the identifier.
inline GeneralBitString patternGenome(int32_t id, int32_t bits) {
  std::vector<bool> v(static_cast<std::size_t>(bits));
  for (int32_t i = 0; i < bits; ++i) v[static_cast<std::size_t>(i)] = ((int64_t{i} * 7 + id) % 3) == 0;
  return bsFromBits(v);
}

inline Agent makeAgent(int32_t id, int32_t rating, Ancestry ancestry, int32_t genomeBits = 132) {
  return Agent{id, rating, Lifespan::AliveSince(0), Egg{ancestry, {}, patternGenome(id, genomeBits)}};
}

// dbServer on a thread of its own, on `problem`'s population, opened as
// `mode` says.
class ServerHarness {
 public:
  explicit ServerHarness(const BitPatternProblem& problem, const OpeningMode& mode = {}) {
    std::promise<std::exception_ptr> opened;
    opened_ = opened.get_future();
    thread_ = std::thread([this, problem, mode, promise = std::move(opened)]() mutable {
      result_ = dbServer(problem, cnx, std::move(promise), &populationClosed, mode);
      finished_ = true;
    });
  }
  ServerHarness(const ServerHarness&) = delete;
  ServerHarness& operator=(const ServerHarness&) = delete;

  // A server still running is shut down; replies nobody took are dropped.
  ~ServerHarness() {
    if (!thread_.joinable()) return;
    sendRequest(cnx, DBShutDown{});
    while (!finished_) {
      if (isReplyAvailable(cnx)) clearReplies(cnx);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }

  // The outcome of the open: null when the population is open. Waits.
  std::exception_ptr openOutcome() { return opened_.get(); }

  // Sends the request and takes its replies up to its last one.
  std::vector<Entry> exchange(const DBRequest& request) {
    sendRequest(cnx, request);
    std::vector<Entry> entries;
    do {
      entries.push_back(takeEntry(cnx));
    } while (!endsRequest(request, entries.back()));
    return entries;
  }
  std::vector<std::string> ask(const DBRequest& request) { return summaries(exchange(request)); }

  // DBShutDown: its one reply; then the thread ends and dbServer's result
  // is returned.
  std::pair<Entry, std::exception_ptr> shutDown() {
    std::vector<Entry> reply = exchange(DBShutDown{});
    return {reply.front(), join()};
  }

  // Waits for the thread to end (after its answer to DBShutDown); yields
  // dbServer's result.
  std::exception_ptr join() {
    thread_.join();
    return result_;
  }

  DBConnection cnx;
  // The server's flag: raised once the population has failed and is closed.
  std::atomic<bool> populationClosed{false};

 private:
  std::future<std::exception_ptr> opened_;
  std::exception_ptr result_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace kestrova::testing_support
