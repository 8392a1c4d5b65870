#pragma once
// The messages between the window and the render server.
//
// The window puts a `RenderRequest` into the GUI connection's request
// mailbox; the render server answers with `RenderReply` values, or a
// `RenderError` (RenderError.h), in its reply mailbox. Each type is a closed
// set of alternatives, one struct per alternative with its fields in order;
// build a message with the alternative's struct (`DisplayAgent{42}`) and
// dispatch with std::visit or std::get_if.
//
// Messages are immutable values that live only in memory. A sender builds
// every field (rich text, agents with their genomes, a trace with all its
// snapshots) before the put, so the receiving thread computes nothing; from
// the take on, the message belongs to the receiver. Parts shared with other
// values (a snapshot colony, the nested items of rich text) are never
// changed by anyone, so a message may be read from any thread.
//
// Context ids are the status bar's unsigned 32-bit ids, passed on unread.
//
// Text forms follow the one printer (support/Show.h): the alternative's name,
// then each field after one blank at precedence 11, the whole wrapped in
// parentheses at precedence 11 when it has fields; a context id is its
// unsigned decimal value, never wrapped. «BuildTrace [1,-2,0] 12»,
// «RichShowGenomeDone [Text "Poof\n"] 3», «RenderGeneHistoryMore [] 0»,
// «ListAgentsIdRange 7 1 100», «GetAgentLifespanDone (Right (12,40))»,
// «RenderComplete 4294967295». A reply's text is built only when it is
// written, since a trace's text holds every snapshot colony.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "agent/Agent.h"
#include "machine/Colony.h"
#include "render/GeneFilter.h"
#include "render/RichText.h"
#include "render/TraceCookie.h"

namespace kestrova {

// ---- Requests ----------------------------------------------------------------

struct RShutDown {};
struct DisplayAgent {
  int32_t agentId = 0;
};
struct SetGeneFilter {
  GeneFilter filter;
};
struct BuildTrace {
  std::vector<int32_t> inputs;
  int32_t agentId = 0;
};
// One element of the current trace's snapshots.
struct RenderSnapshot {
  FrozenColony colony;
};
struct ListLivingAgents {
  uint32_t contextId = 0;
};
struct ListLandmarks {
  uint32_t contextId = 0;
};
struct ListAncestors {
  uint32_t contextId = 0;
  int32_t agentId = 0;
};
struct ListAgentsIdRange {
  uint32_t contextId = 0;
  int32_t firstId = 0;
  int32_t lastId = 0;
};
struct ListAgentsByRating {
  uint32_t contextId = 0;
  int32_t minRating = 0;
  int32_t count = 0;
};
struct RenderGeneHistory {
  uint32_t contextId = 0;
  int32_t agentId = 0;
  int32_t geneNumber = 0;
};

using RenderRequest = std::variant<RShutDown, DisplayAgent, SetGeneFilter, BuildTrace, RenderSnapshot,
                                   ListLivingAgents, ListLandmarks, ListAncestors, ListAgentsIdRange,
                                   ListAgentsByRating, RenderGeneHistory>;

// ---- Replies -----------------------------------------------------------------

struct RShutDownDone {};
struct BeginStoppableProcess {};
struct EndStoppableProcess {};
struct RenderPartialProgress {
  uint32_t contextId = 0;
  std::string message;
};
struct RenderComplete {
  uint32_t contextId = 0;
};
struct RichRunOnAllInputsDone {
  RichText text;
};
struct GetAgentParentsDone {
  int32_t firstParent = 0;
  int32_t secondParent = 0;
};
struct GetAgentRatingDone {
  int32_t rating = 0;
};
struct GetAgentLifespanDone {
  Lifespan lifespan;
};
// The genome listing, and how many genes the genome holds: the gene numbers
// 0 to geneCount - 1 that a gene history of the agent accepts (blocks of the
// problem's block size, a last short one included).
struct RichShowGenomeDone {
  RichText text;
  int32_t geneCount = 0;
};
struct BuildTraceDone {
  TraceCookie trace;
};
// The views of the snapshot's input cell (sender) and output cell (receiver).
struct RenderSnapshotDone {
  RichText inputCellView;
  RichText outputCellView;
};
// Records of a gene history, rendered; `steps` counts them (the agents of
// the history they show), so that a history cut short can say how far it
// got.
struct RenderGeneHistoryMore {
  RichText text;
  int32_t steps = 0;
};
// Valid, but nobody sends it.
struct RenderGeneHistoryCompare {
  RichText text;
};
struct ListAgentsMore {
  std::vector<Agent> agents;
};

using RenderReply =
    std::variant<RShutDownDone, BeginStoppableProcess, EndStoppableProcess, RenderPartialProgress, RenderComplete,
                 RichRunOnAllInputsDone, GetAgentParentsDone, GetAgentRatingDone, GetAgentLifespanDone,
                 RichShowGenomeDone, BuildTraceDone, RenderSnapshotDone, RenderGeneHistoryMore,
                 RenderGeneHistoryCompare, ListAgentsMore>;

// ---- Text forms --------------------------------------------------------------

void showsPrec(int d, const RenderRequest& request, std::string& out);
void showsPrec(int d, const RenderReply& reply, std::string& out);

}  // namespace kestrova
