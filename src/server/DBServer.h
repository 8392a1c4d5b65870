#pragma once
// The database server: its protocol and the thread that owns the open
// population.
//
// Protocol. The render server (client) and the database server talk through
// a `DBConnection` in three message types, each a closed set of
// alternatives with `int32_t` fields in a fixed order:
//   DBRequest  DBShutDown | FetchAgent id | FetchAncestors ctx id |
//              FetchLivingAgents ctx | FetchLandmarks ctx |
//              FetchFirstRatingExceeds ctx minRating count |
//              FetchIdRange ctx first last | FetchGeneHistory ctx id gene
//   DBReply    DBShutDownDone | DBPartialProgress ctx text |
//              DBRequestComplete ctx | FetchAgentDone agent |
//              FetchGeneHistoryMore [GeneInfo] | FetchAgentsMore [Agent]
//   DBError    AgentNotFound id | BadGeneNumber gene | DBFailure text |
//              PopulationClosed text
// ctx is the client's context id; the server copies it unchanged into the
// progress and completion replies of its request. `DBError` is an exception
// type of its own (what() is its text at precedence 0); a client taking an
// error entry gets it thrown.
//
// Text forms: a field-less alternative is its bare name; otherwise the name
// and the fields at precedence 11 ("FetchIdRange 1 (-5) 3", agents and
// gene records in parentheses, lists "[a,b]" with elements at precedence 0,
// texts quoted with \" and \\ escapes), the whole wrapped in parentheses at
// precedence 11 ("(AgentNotFound 42)"); DBFailure shows its text alone.
// Equality compares alternative and fields.
//
// Which replies answer which request (each request's last reply is fixed,
// so a relay always knows when a request is over):
//   DBShutDown               DBShutDownDone after the population has been
//                            written back and closed; the last message
//   FetchAgent id            FetchAgentDone, or one error
//   FetchAncestors           batches of at most 50 agents (largest waiting
//                            identifiers first), progress, AgentNotFound for
//                            identifiers the database lacks (twice each),
//                            then DBRequestComplete
//   FetchLivingAgents,       one FetchAgentsMore, then DBRequestComplete
//   FetchLandmarks
//   FetchFirstRatingExceeds  from the first landmark that reaches the
//                            minimum: one agent per FetchAgentsMore (at most
//                            count + 1), progress, an empty FetchAgentsMore
//                            unless stopped, DBRequestComplete
//   FetchIdRange             the agents of at most 11 consecutive identifiers
//                            per FetchAgentsMore, progress, ending at the
//                            first batch without agents (an empty
//                            FetchAgentsMore) unless stopped,
//                            DBRequestComplete; in a browsed population a
//                            batch without agents is damage of "agents"
//                            only when the last agent record the opening
//                            found lies at or beyond the batch and is gone
//                            (checkReadsReachLastAtOpening, Cursor.h): a
//                            range below the first agent, beyond the last
//                            or in a gap ends as any other
//   FetchGeneHistory         AgentNotFound or BadGeneNumber alone; or pairs
//                            FetchGeneHistoryMore (at most 10 records) +
//                            FetchAgentsMore (their agents), progress, then
//                            DBRequestComplete; an error met on the way
//                            (a missing ancestor: AgentNotFound) is its last
//                            reply
// The long requests read the connection's keepGoing before every step and
// end early when the client has cleared it (the gene history first sets it
// true once, so a stop left over from an earlier request does not cut it
// short); a stopped listing still ends with DBRequestComplete.
//
// Failures. A request whose handling fails in any other way (a record that
// does not decode, a library error) is logged at error level
// "dbServer: <request> failed: <text>" and answered by `DBFailure text`: a
// FetchAgent by that error alone, a FetchGeneHistory by that error as its
// last reply, the five listings by the error and then DBRequestComplete.
// The server goes on with the next request and the population cache as it
// was. A failure of the open population itself (it cannot be opened, a
// FatalError, a panicked environment, a damaged file met by a read (a
// zeroed page on a search's way, a page Berkeley DB cannot find, a walk that
// ends before the file's last record), a failed write-back or close) closes it without writing the
// cache back. The request it failed in is answered with `DBFailure` like any
// failed request, marked `closedPopulation`; the server then stays up and
// answers every later request
// (those that waited behind the failed one among them) with
// `PopulationClosed` and the same text, in the same shape (the listings
// with DBRequestComplete after it): the failure is that request's own only
// once. DBShutDown is answered with that `DBFailure` in place of
// DBShutDownDone.
//
// Threads: messages are immutable values, complete when put; the receiver
// owns what it takes. `dbServer` runs on a thread of its own and is the only
// user of the population from its start to its end.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/Agent.h"
#include "analysis/GeneInfo.h"
#include "database/PopulationCache.h"
#include "evolution/BitPatternProblem.h"
#include "server/Connection.h"

namespace kestrova {

extern const std::string dbServer_vcid;  // "$Id$"

// ---- Requests -------------------------------------------------------------------

struct DBShutDown {
  friend bool operator==(const DBShutDown&, const DBShutDown&) = default;
};
struct FetchAgent {
  int32_t agentId = 0;
  friend bool operator==(const FetchAgent&, const FetchAgent&) = default;
};
struct FetchAncestors {
  int32_t ctx = 0;
  int32_t agentId = 0;
  friend bool operator==(const FetchAncestors&, const FetchAncestors&) = default;
};
struct FetchLivingAgents {
  int32_t ctx = 0;
  friend bool operator==(const FetchLivingAgents&, const FetchLivingAgents&) = default;
};
struct FetchLandmarks {
  int32_t ctx = 0;
  friend bool operator==(const FetchLandmarks&, const FetchLandmarks&) = default;
};
struct FetchFirstRatingExceeds {
  int32_t ctx = 0;
  int32_t minRating = 0;
  int32_t count = 0;
  friend bool operator==(const FetchFirstRatingExceeds&, const FetchFirstRatingExceeds&) = default;
};
struct FetchIdRange {
  int32_t ctx = 0;
  int32_t firstId = 0;
  int32_t lastId = 0;
  friend bool operator==(const FetchIdRange&, const FetchIdRange&) = default;
};
struct FetchGeneHistory {
  int32_t ctx = 0;
  int32_t agentId = 0;
  int32_t gene = 0;
  friend bool operator==(const FetchGeneHistory&, const FetchGeneHistory&) = default;
};

using DBRequest = std::variant<DBShutDown, FetchAgent, FetchAncestors, FetchLivingAgents, FetchLandmarks,
                               FetchFirstRatingExceeds, FetchIdRange, FetchGeneHistory>;

// ---- Replies --------------------------------------------------------------------

struct DBShutDownDone {
  friend bool operator==(const DBShutDownDone&, const DBShutDownDone&) = default;
};
struct DBPartialProgress {
  int32_t ctx = 0;
  std::string text;
  friend bool operator==(const DBPartialProgress&, const DBPartialProgress&) = default;
};
struct DBRequestComplete {
  int32_t ctx = 0;
  friend bool operator==(const DBRequestComplete&, const DBRequestComplete&) = default;
};
struct FetchAgentDone {
  Agent agent;
  friend bool operator==(const FetchAgentDone&, const FetchAgentDone&) = default;
};
struct FetchGeneHistoryMore {
  std::vector<GeneInfo> geneInfos;
  friend bool operator==(const FetchGeneHistoryMore&, const FetchGeneHistoryMore&) = default;
};
struct FetchAgentsMore {
  std::vector<Agent> agents;
  friend bool operator==(const FetchAgentsMore&, const FetchAgentsMore&) = default;
};

using DBReply = std::variant<DBShutDownDone, DBPartialProgress, DBRequestComplete, FetchAgentDone,
                             FetchGeneHistoryMore, FetchAgentsMore>;

// ---- Errors ---------------------------------------------------------------------

struct AgentNotFound {
  int32_t agentId = 0;
  friend bool operator==(const AgentNotFound&, const AgentNotFound&) = default;
};
struct BadGeneNumber {
  int32_t gene = 0;
  friend bool operator==(const BadGeneNumber&, const BadGeneNumber&) = default;
};
// A request the server could not serve; the text says why.
// `closedPopulation`: the failure was the open population's own, and the
// server closed the population on it (every later request is answered
// PopulationClosed with this text); false for a failure of the request
// alone (a record that does not decode). Set where the failure happens, so
// that whoever shows errors knows the closing one whatever it has taken
// before. The text form shows the text alone.
struct DBFailure {
  std::string text;
  bool closedPopulation = false;
  friend bool operator==(const DBFailure&, const DBFailure&) = default;
};

// A request that was not tried: the population had been closed after the
// failure the text names (met by an earlier request, or by the opening).
struct PopulationClosed {
  std::string text;
  friend bool operator==(const PopulationClosed&, const PopulationClosed&) = default;
};

class DBError : public std::exception {
 public:
  using Alternative = std::variant<AgentNotFound, BadGeneNumber, DBFailure, PopulationClosed>;

  DBError(AgentNotFound e) : DBError(Alternative(std::move(e))) {}
  DBError(BadGeneNumber e) : DBError(Alternative(std::move(e))) {}
  DBError(DBFailure e) : DBError(Alternative(std::move(e))) {}
  DBError(PopulationClosed e) : DBError(Alternative(std::move(e))) {}
  explicit DBError(Alternative alternative);

  const Alternative& alternative() const noexcept { return alternative_; }
  // The text at precedence 0: "AgentNotFound 42".
  const char* what() const noexcept override { return text_.c_str(); }

  friend bool operator==(const DBError& a, const DBError& b) { return a.alternative_ == b.alternative_; }

 private:
  Alternative alternative_;
  std::string text_;
};

// ---- Text forms -----------------------------------------------------------------

void showsPrec(int d, const DBShutDown&, std::string& out);
void showsPrec(int d, const FetchAgent& r, std::string& out);
void showsPrec(int d, const FetchAncestors& r, std::string& out);
void showsPrec(int d, const FetchLivingAgents& r, std::string& out);
void showsPrec(int d, const FetchLandmarks& r, std::string& out);
void showsPrec(int d, const FetchFirstRatingExceeds& r, std::string& out);
void showsPrec(int d, const FetchIdRange& r, std::string& out);
void showsPrec(int d, const FetchGeneHistory& r, std::string& out);
void showsPrec(int d, const DBRequest& r, std::string& out);

void showsPrec(int d, const DBShutDownDone&, std::string& out);
void showsPrec(int d, const DBPartialProgress& r, std::string& out);
void showsPrec(int d, const DBRequestComplete& r, std::string& out);
void showsPrec(int d, const FetchAgentDone& r, std::string& out);
void showsPrec(int d, const FetchGeneHistoryMore& r, std::string& out);
void showsPrec(int d, const FetchAgentsMore& r, std::string& out);
void showsPrec(int d, const DBReply& r, std::string& out);

void showsPrec(int d, const AgentNotFound& e, std::string& out);
void showsPrec(int d, const BadGeneNumber& e, std::string& out);
void showsPrec(int d, const DBFailure& e, std::string& out);
void showsPrec(int d, const PopulationClosed& e, std::string& out);
void showsPrec(int d, const DBError& e, std::string& out);

using DBConnection = Connection<DBRequest, DBError, DBReply>;

// ---- The server -----------------------------------------------------------------

// The body of the database server thread. Opens the population of
// `problem.bpDBSpec` once (withPopDBCache, as `mode` says: the explorer
// opens it to browse, so nothing in the population directory is created or
// changed) and reports the outcome through `opened`: a null exception_ptr once the
// population is open, else the failure. Then serves requests one at a time,
// raising the connection's working flag from the take of each request until
// its handler has put its last reply, until DBShutDown; closes the
// population (writing the cache back when opened to write) and puts
// DBShutDownDone. Yields the failure of the open population (null after
// a clean run), for the owner to rethrow after joining the thread; a
// FatalError keeps its exit code. An opening stopped through `mode.stop`
// (OpeningStopped: the owner is ending while ".bz2" copies are
// decompressed) is reported through `opened` but is no failure: requests
// are answered with PopulationClosed, DBShutDown with DBShutDownDone, and
// the server yields null. Returns only after answering DBShutDown.
// `populationClosed`, when given, is raised once the open population has
// failed and is closed, before the request it failed in is answered.
std::exception_ptr dbServer(const BitPatternProblem& problem, DBConnection cnx,
                            std::promise<std::exception_ptr> opened,
                            std::atomic<bool>* populationClosed = nullptr,
                            const OpeningMode& mode = {});

// ---- Server operations (the server thread; shared by the handlers) -----------------

// Constants of the handlers.
inline constexpr int32_t kAncestorsProgressEvery = 200;
inline constexpr int32_t kAncestorsBatchSize = 50;
inline constexpr int32_t kRatingProgressEvery = 100;
inline constexpr int32_t kGeneHistoryProgressEvery = 100;
inline constexpr int32_t kIdRangeProgressEvery = 10;
inline constexpr int32_t kIdRangeBatchSpan = 10;  // a batch holds s .. s + 10
inline constexpr int32_t kGeneHistoryStepSize = 10;

// Thins out progress reports: created with N, consulted at each counting
// point; due at the (N+1)-th consultation and then at every (N+1)-th.
class Countdown {
 public:
  explicit Countdown(int32_t n) : start_(n), value_(n) {}
  // True (and back to N) when the countdown stands at 0, else lowers it.
  bool due() {
    if (value_ == 0) {
      value_ = start_;
      return true;
    }
    --value_;
    return false;
  }

 private:
  int32_t start_;
  int32_t value_;
};

// Logs "dbServer/monitor: <ctx> <prefix> <k>" at info level, then puts
// DBPartialProgress ctx (prefix followed by k).
void reportProgress(const DBConnection& cnx, int32_t ctx, std::string_view prefix, int64_t k);

// Puts FetchAgentsMore with the agents, also when there are none.
void sendAgentBatch(const DBConnection& cnx, std::vector<Agent> agents);

// Puts FetchGeneHistoryMore with the records, then FetchAgentsMore with the
// agents they name that the database holds, in record order.
void sendGeneHistoryBatch(const DBConnection& cnx, std::vector<GeneInfo> infos, PopulationCache& cache);

// Identifiers in batch order, each with the agent read for it (none when
// the database lacks it).
using AgentsRead = std::vector<std::pair<int32_t, std::optional<Agent>>>;

// The batch reply of an ancestor step. Nothing for an empty batch;
// otherwise AgentNotFound for each identifier without an agent, in batch
// order, then one FetchAgentsMore with the agents found, in batch order.
void sendAgentsTheseIds(const DBConnection& cnx, AgentsRead batch);

// The stoppable ancestor walk from `start`: each step reads the `batchSize`
// largest waiting identifiers in descending order (calling `monitor` just
// before each read and putting AgentNotFound at once for a missing one),
// follows the parents of those found and hands the batch to
// sendAgentsTheseIds. Each agent is read once: the batch reply carries the
// agents as the step read them (the server thread being the population's
// only user, a second read could only give the same), so a missing one is
// still reported twice.
void fetchAncestors(const DBConnection& cnx, int32_t start, int32_t batchSize,
                    const std::function<void(int32_t)>& monitor, PopulationCache& cache);

// The stoppable rating search (see the protocol above); `monitor` is called
// with the identifier of every agent record the walk reads after the first
// agent.
void fetchFirstRatingExceeds(const DBConnection& cnx, int32_t minRating, int32_t count,
                             const std::function<void(int32_t)>& monitor, PopulationCache& cache);

}  // namespace kestrova
