#include "render/RenderServer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "bits/BitString.h"
#include "database/DBError.h"
#include "machine/ColonyTrace.h"
#include "render/GeneFilter.h"
#include "render/GeneFilterEval.h"
#include "render/GeneHistoryText.h"
#include "render/GenomeListing.h"
#include "render/RunOnAllInputs.h"
#include "render/TraceCookie.h"
#include "render/VirtualMachineView.h"
#include "support/Logging.h"
#include "support/Show.h"

namespace kestrova {

namespace {

using DBEntry = DBConnection::ReplyEntry;

constexpr std::size_t kCutLength = 100;

std::string cutText(std::string text) {
  if (text.size() > kCutLength) text.resize(kCutLength);
  return text;
}

// The status bar's unsigned ids and the database protocol's signed ones are
// the same 32 bits.
int32_t toDBContext(uint32_t contextId) { return static_cast<int32_t>(contextId); }
uint32_t toRenderContext(int32_t ctx) { return static_cast<uint32_t>(ctx); }

class Server {
 public:
  Server(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx)
      : problem_(problem), dbCnx_(std::move(dbCnx)), rCnx_(std::move(rCnx)) {}

  void run() {
    while (running_) serveOne();
    sendReply(rCnx_, RShutDownDone{});
  }

 private:
  void serveOne() {
    RenderRequest request = waitForRequest(rCnx_);
    resetKeepGoing(rCnx_);
    resetKeepGoing(dbCnx_);
    setWorking(rCnx_, true);
    std::optional<RenderError> errorReply;
    try {
      auto outcome = tryDBError([&] { std::visit([this](const auto& r) { handle(r); }, request); });
      if (outcome.index() == 0) errorReply = RenderError::DBError(std::get<0>(std::move(outcome)));
    } catch (...) {
      errorReply = failureReply(request);
    }
    std::optional<DBError> droppedFailure = dropStaleReplies();
    setWorking(rCnx_, false);
    if (errorReply) sendError(rCnx_, std::move(*errorReply));
    if (droppedFailure) sendError(rCnx_, RenderError::DBError(std::move(*droppedFailure)));
    requestServed(rCnx_);
  }

  // Logs a failure other than a database error (call inside a catch block)
  // and builds the window's error reply for it.
  static RenderError failureReply(const RenderRequest& request) {
    const std::string message = currentExceptionText();
    msgError("renderServer: " + cutText(show(request)) + " failed: " + message);
    return RenderError::InputError("Render server failure: " + message);
  }

  // The stop test of the current request.
  bool keepGoing() const { return checkKeepGoing(rCnx_); }

  void put(RenderReply reply) const { sendReply(rCnx_, std::move(reply)); }

  // ---- The database exchange of the current request ---------------------------

  void ask(DBRequest request) {
    sendRequest(dbCnx_, std::move(request));
    exchangeOpen_ = true;
    exchangeAnswered_ = false;
  }

  DBEntry takeDBEntry() {
    DBEntry entry = dbCnx_.replies().take();
    exchangeAnswered_ = true;
    return entry;
  }

  // The next reply of the database server; an error entry is thrown.
  DBReply takeDBReply() {
    DBEntry entry = takeDBEntry();
    if (entry.index() == 0) throw std::get<0>(std::move(entry));
    return std::get<1>(std::move(entry));
  }

  // The request has ended with its last reply: nothing is left to drop.
  void exchangeComplete() { exchangeOpen_ = false; }

  // A database request that ended here before its last reply leaves replies
  // behind that the next request must not take as its own: stop the
  // database server and drop what comes until it is idle (its working flag
  // read false, then its reply mailbox found empty). Every request is
  // answered at least once and the server raises working before it
  // answers, so once one reply has been taken a false working flag means
  // the request is over. The stop takes effect only between batches: the
  // batch being served may still fail. Its DBFailure is not dropped but
  // yielded, for the window: it is the only word of that failure (a failed
  // population answers every later request as not tried).
  std::optional<DBError> dropStaleReplies() {
    std::optional<DBError> failure;
    if (!exchangeOpen_) return failure;
    sendStopRequest(dbCnx_);
    if (!exchangeAnswered_) dropStale(takeDBEntry(), failure);
    for (;;) {
      const bool idle = !isWorking(dbCnx_);
      if (isReplyAvailable(dbCnx_)) {
        dropStale(takeDBEntry(), failure);
        continue;
      }
      if (idle) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    exchangeOpen_ = false;
    return failure;
  }

  // Drops the entry, or keeps it in `failure` when it is the request's
  // DBFailure.
  static void dropStale(DBEntry entry, std::optional<DBError>& failure) {
    if (entry.index() == 0 && std::holds_alternative<DBFailure>(std::get<0>(entry).alternative()) && !failure) {
      failure = std::get<0>(std::move(entry));
      return;
    }
    msgDebug([&] {
      std::string text = entry.index() == 0 ? show(std::get<0>(entry)) : show(std::get<1>(entry));
      return "renderServer: dropped a stale database reply: " + cutText(std::move(text));
    });
  }

  // FetchAgent's one reply: the agent, an error thrown, or nothing after a
  // warning for any other reply.
  std::optional<Agent> dbBasicReply() {
    DBReply reply = takeDBReply();
    if (auto* done = std::get_if<FetchAgentDone>(&reply)) {
      exchangeComplete();
      return std::move(done->agent);
    }
    msgWarning("dbBasicReply: Unexpected message in loop: " + unexpectedReplyText(reply));
    return std::nullopt;
  }

  std::optional<Agent> fetchAgent(int32_t agentId) {
    ask(FetchAgent{agentId});
    return dbBasicReply();
  }

  // Relays the replies of a listing or gene history up to its completion.
  // `firstItem`: no agent batch and no non-empty gene-information batch has
  // been relayed yet; the first gene information is then shown in full.
  void dbProgressiveReply(bool firstItem) {
    for (;;) {
      put(BeginStoppableProcess{});
      if (!keepGoing()) sendStopRequest(dbCnx_);
      std::this_thread::yield();
      DBReply reply = takeDBReply();
      if (auto* progress = std::get_if<DBPartialProgress>(&reply)) {
        msgInfo([&] {
          return "dbProgressiveReply: DBPartialProgress " + std::to_string(progress->ctx) + " " + progress->text;
        });
        put(RenderPartialProgress{toRenderContext(progress->ctx), std::move(progress->text)});
      } else if (auto* agents = std::get_if<FetchAgentsMore>(&reply)) {
        put(ListAgentsMore{std::move(agents->agents)});
        firstItem = false;
      } else if (auto* infos = std::get_if<FetchGeneHistoryMore>(&reply)) {
        if (firstItem && infos->geneInfos.empty()) continue;
        RichText items;
        for (std::size_t i = 0; i < infos->geneInfos.size(); ++i) {
          const bool shortForm = !(firstItem && i == 0);
          RichText one = richShowGeneInfo(problem_, shortForm, infos->geneInfos[i]);
          items.insert(items.end(), std::make_move_iterator(one.begin()), std::make_move_iterator(one.end()));
        }
        put(RenderGeneHistoryMore{RichText{Tagged("mono", std::move(items))},
                                  static_cast<int32_t>(infos->geneInfos.size())});
        firstItem = false;
      } else if (auto* complete = std::get_if<DBRequestComplete>(&reply)) {
        exchangeComplete();
        msgInfo([&] { return "dbProgressiveReply: DBRequestComplete " + std::to_string(complete->ctx); });
        put(RenderComplete{toRenderContext(complete->ctx)});
        put(EndStoppableProcess{});
        return;
      } else {
        msgWarning("dbProgressiveReply: Unexpected message in loop: " + unexpectedReplyText(reply));
        return;
      }
    }
  }

  void relay(DBRequest request) {
    ask(std::move(request));
    dbProgressiveReply(true);
  }

  // ---- Handlers ------------------------------------------------------------------

  // The genes of the agent's genome as a gene history counts them: every
  // block that begins inside the genome.
  int32_t geneCount(const Agent& agent) const {
    const int64_t bits = bsNumBits(agent.genome());
    const int64_t block = bpBlockSize(problem_);
    return static_cast<int32_t>((bits + block - 1) / block);
  }

  void handle(const RShutDown&) { running_ = false; }

  void handle(const DisplayAgent& r) {
    const std::optional<Agent> agent = fetchAgent(r.agentId);
    if (!agent) return;
    const Ancestry& ancestry = agent->ancestry();
    if (ancestry.isPoof()) {
      put(GetAgentParentsDone{agent->identifier, agent->identifier});
    } else {
      put(GetAgentParentsDone{ancestry.firstParent(), ancestry.secondParent()});
    }
    put(GetAgentRatingDone{agent->rating});
    put(GetAgentLifespanDone{agent->lifespan});
    put(RichRunOnAllInputsDone{richRunOnAllInputs(problem_, agent->genome())});
    put(RichShowGenomeDone{richShowGenome(problem_, filter_, *agent, std::nullopt), geneCount(*agent)});
  }

  void handle(const SetGeneFilter& r) { filter_ = r.filter; }

  void handle(const BuildTrace& r) {
    const std::optional<Agent> agent = fetchAgent(r.agentId);
    if (!agent) return;
    // One trace serves the listing's range summary and the cookie.
    TraceResult trace = traceGenomeOn(problem_, agent->genome(), r.inputs);
    put(RichShowGenomeDone{richShowGenome(problem_, filter_, *agent, rangeSummary(trace.activationRanges)),
                           geneCount(*agent)});
    const int32_t lastTimeStep = trace.stopStep.value_or(problem_.bpMaxVMSteps);
    put(BuildTraceDone{TraceCookie(std::move(trace.snapshots), lastTimeStep)});
  }

  void handle(const RenderSnapshot& r) {
    auto [inputView, outputView] = renderSnapshotViews(problem_, r.colony);
    put(RenderSnapshotDone{std::move(inputView), std::move(outputView)});
  }

  void handle(const ListLivingAgents& r) { relay(FetchLivingAgents{toDBContext(r.contextId)}); }
  void handle(const ListLandmarks& r) { relay(FetchLandmarks{toDBContext(r.contextId)}); }
  void handle(const ListAncestors& r) { relay(FetchAncestors{toDBContext(r.contextId), r.agentId}); }
  void handle(const ListAgentsIdRange& r) {
    relay(FetchIdRange{toDBContext(r.contextId), r.firstId, r.lastId});
  }
  void handle(const ListAgentsByRating& r) {
    relay(FetchFirstRatingExceeds{toDBContext(r.contextId), r.minRating, r.count});
  }
  void handle(const RenderGeneHistory& r) {
    relay(FetchGeneHistory{toDBContext(r.contextId), r.agentId, r.geneNumber});
  }

  const BitPatternProblem& problem_;
  DBConnection dbCnx_;
  RenderConnection rCnx_;
  // The thread's two cells.
  bool running_ = true;
  GeneFilter filter_ = GeneFilter::GFConst(true);
  // A database request has been put and its last reply not yet taken.
  bool exchangeOpen_ = false;
  // Some reply of that request has been taken.
  bool exchangeAnswered_ = false;
};

}  // namespace

void renderServer(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx) {
  Server(problem, std::move(dbCnx), std::move(rCnx)).run();
}

std::string unexpectedReplyText(const DBReply& reply) { return cutText(show(reply)); }

std::pair<RichText, RichText> renderSnapshotViews(const BitPatternProblem& problem, const FrozenColony& colony) {
  std::vector<int32_t> senderPatterns{colony.inputRolePattern()};
  senderPatterns.reserve(1 + problem.bpAllTaskInputElements.size());
  for (int32_t element : problem.bpAllTaskInputElements)
    senderPatterns.push_back(problem.bpTaskElementToPattern(element));
  std::vector<int32_t> receiverPatterns{colony.outputRolePattern()};
  receiverPatterns.reserve(1 + colony.synapses().size());
  for (const Channel& synapse : colony.synapses()) receiverPatterns.push_back(synapse.targetPattern);
  return {richShowVirtualMachine(inputCell(colony), senderPatterns, problem.bpColonyTemplate.synapses()),
          richShowVirtualMachine(outputCell(colony), receiverPatterns, problem.bpColonyTemplate.emitters())};
}

}  // namespace kestrova
