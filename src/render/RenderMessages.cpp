/*
 * Writes the text form of requests and replies by visiting the variant with one shared function
 * object. The caller's precedence and output string travel inside that visitor, and the overload
 * for the held alternative passes its fields on in declaration order. Text is appended, so
 * whatever the string already holds stays in front.
 */
#include "render/RenderMessages.h"

#include "support/Show.h"

namespace kestrova {

namespace {

// Each alternative in the constructor form: its name, then its fields at
// precedence 11.
struct ShowAlternative {
  // Precedence of the place where the whole message appears, not of its fields: DisplayAgent{42}
  // gives "DisplayAgent 42" at the top and "(DisplayAgent 42)" at 11.
  int d;
  // Refers to the caller's string, so the visitor must not outlive the call that creates it.
  std::string& out;

  // Requests.
  void operator()(const RShutDown&) const { showConstructor(d, out, "RShutDown"); }
  void operator()(const DisplayAgent& r) const { showConstructor(d, out, "DisplayAgent", r.agentId); }
  void operator()(const SetGeneFilter& r) const { showConstructor(d, out, "SetGeneFilter", r.filter); }
  // The inputs precede the agent id, so in the render server's failure log, which cuts a request's
  // text to 100 characters, a long input list can push the id out.
  void operator()(const BuildTrace& r) const { showConstructor(d, out, "BuildTrace", r.inputs, r.agentId); }
  // Writes out the entire colony, even where the caller then keeps only the start of the text.
  void operator()(const RenderSnapshot& r) const { showConstructor(d, out, "RenderSnapshot", r.colony); }
  void operator()(const ListLivingAgents& r) const { showConstructor(d, out, "ListLivingAgents", r.contextId); }
  void operator()(const ListLandmarks& r) const { showConstructor(d, out, "ListLandmarks", r.contextId); }
  void operator()(const ListAncestors& r) const {
    showConstructor(d, out, "ListAncestors", r.contextId, r.agentId);
  }
  void operator()(const ListAgentsIdRange& r) const {
    showConstructor(d, out, "ListAgentsIdRange", r.contextId, r.firstId, r.lastId);
  }
  void operator()(const ListAgentsByRating& r) const {
    showConstructor(d, out, "ListAgentsByRating", r.contextId, r.minRating, r.count);
  }
  void operator()(const RenderGeneHistory& r) const {
    showConstructor(d, out, "RenderGeneHistory", r.contextId, r.agentId, r.geneNumber);
  }

  // Replies.
  void operator()(const RShutDownDone&) const { showConstructor(d, out, "RShutDownDone"); }
  void operator()(const BeginStoppableProcess&) const { showConstructor(d, out, "BeginStoppableProcess"); }
  void operator()(const EndStoppableProcess&) const { showConstructor(d, out, "EndStoppableProcess"); }
  // The id is unsigned here, so a database context of -1 that the server has converted appears as
  // 4294967295.
  void operator()(const RenderPartialProgress& r) const {
    showConstructor(d, out, "RenderPartialProgress", r.contextId, r.message);
  }
  void operator()(const RenderComplete& r) const { showConstructor(d, out, "RenderComplete", r.contextId); }
  void operator()(const RichRunOnAllInputsDone& r) const {
    showConstructor(d, out, "RichRunOnAllInputsDone", r.text);
  }
  // An agent without parents is reported with its own id in both fields, so agent 42 reads
  // "GetAgentParentsDone 42 42".
  void operator()(const GetAgentParentsDone& r) const {
    showConstructor(d, out, "GetAgentParentsDone", r.firstParent, r.secondParent);
  }
  void operator()(const GetAgentRatingDone& r) const { showConstructor(d, out, "GetAgentRatingDone", r.rating); }
  void operator()(const GetAgentLifespanDone& r) const {
    showConstructor(d, out, "GetAgentLifespanDone", r.lifespan);
  }
  void operator()(const RichShowGenomeDone& r) const {
    showConstructor(d, out, "RichShowGenomeDone", r.text, r.geneCount);
  }
  void operator()(const BuildTraceDone& r) const { showConstructor(d, out, "BuildTraceDone", r.trace); }
  void operator()(const RenderSnapshotDone& r) const {
    showConstructor(d, out, "RenderSnapshotDone", r.inputCellView, r.outputCellView);
  }
  // The step count can differ from the number of top-level items in the text: the server packs a
  // batch of three gene records into one "mono" item and sends 3.
  void operator()(const RenderGeneHistoryMore& r) const {
    showConstructor(d, out, "RenderGeneHistoryMore", r.text, r.steps);
  }
  void operator()(const RenderGeneHistoryCompare& r) const {
    showConstructor(d, out, "RenderGeneHistoryCompare", r.text);
  }
  void operator()(const ListAgentsMore& r) const { showConstructor(d, out, "ListAgentsMore", r.agents); }
};

}  // namespace

// std::visit needs an overload for every alternative, so one added to either variant without its
// operator() above fails to compile.
void showsPrec(int d, const RenderRequest& request, std::string& out) {
  std::visit(ShowAlternative{d, out}, request);
}

// The same visitor serves here because no struct belongs to both variants, which leaves each
// overload unambiguous.
void showsPrec(int d, const RenderReply& reply, std::string& out) { std::visit(ShowAlternative{d, out}, reply); }

}  // namespace kestrova
