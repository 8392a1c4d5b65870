// Text forms and the exception type of the database server's messages.

#include "server/DBServer.h"
#include "support/Show.h"

namespace kestrova {

// Turns requests, replies and errors into text, appending to a string the caller owns. A message
// with fields passes its name and fields to showConstructor, along with the precedence d it was
// given. The variant overloads at the end visit the held alternative and forward to its overload.
// The server thread logs a failed request through this text.
const std::string dbServer_vcid = "$Id$";

// The text is built from alternative_, since the parameter has been moved from by then; this needs
// alternative_ declared before text_ in the class.
DBError::DBError(Alternative alternative)
    : alternative_(std::move(alternative)),
      text_(std::visit([](const auto& a) { return show(a); }, alternative_)) {}

// Without fields there is nothing to group, so d is ignored.
void showsPrec(int, const DBShutDown&, std::string& out) { out += "DBShutDown"; }
void showsPrec(int d, const FetchAgent& r, std::string& out) {
  showConstructor(d, out, "FetchAgent", r.agentId);
}
void showsPrec(int d, const FetchAncestors& r, std::string& out) {
  showConstructor(d, out, "FetchAncestors", r.ctx, r.agentId);
}
void showsPrec(int d, const FetchLivingAgents& r, std::string& out) {
  showConstructor(d, out, "FetchLivingAgents", r.ctx);
}
void showsPrec(int d, const FetchLandmarks& r, std::string& out) {
  showConstructor(d, out, "FetchLandmarks", r.ctx);
}
void showsPrec(int d, const FetchFirstRatingExceeds& r, std::string& out) {
  showConstructor(d, out, "FetchFirstRatingExceeds", r.ctx, r.minRating, r.count);
}
void showsPrec(int d, const FetchIdRange& r, std::string& out) {
  showConstructor(d, out, "FetchIdRange", r.ctx, r.firstId, r.lastId);
}
void showsPrec(int d, const FetchGeneHistory& r, std::string& out) {
  showConstructor(d, out, "FetchGeneHistory", r.ctx, r.agentId, r.gene);
}

void showsPrec(int, const DBShutDownDone&, std::string& out) { out += "DBShutDownDone"; }
void showsPrec(int d, const DBPartialProgress& r, std::string& out) {
  showConstructor(d, out, "DBPartialProgress", r.ctx, r.text);
}
void showsPrec(int d, const DBRequestComplete& r, std::string& out) {
  showConstructor(d, out, "DBRequestComplete", r.ctx);
}
void showsPrec(int d, const FetchAgentDone& r, std::string& out) {
  showConstructor(d, out, "FetchAgentDone", r.agent);
}
void showsPrec(int d, const FetchGeneHistoryMore& r, std::string& out) {
  showConstructor(d, out, "FetchGeneHistoryMore", r.geneInfos);
}
void showsPrec(int d, const FetchAgentsMore& r, std::string& out) {
  showConstructor(d, out, "FetchAgentsMore", r.agents);
}

void showsPrec(int d, const AgentNotFound& e, std::string& out) {
  showConstructor(d, out, "AgentNotFound", e.agentId);
}
void showsPrec(int d, const BadGeneNumber& e, std::string& out) {
  showConstructor(d, out, "BadGeneNumber", e.gene);
}
// Only the text is shown: DBFailure{text, true} and DBFailure{text} read the same.
void showsPrec(int d, const DBFailure& e, std::string& out) { showConstructor(d, out, "DBFailure", e.text); }
void showsPrec(int d, const PopulationClosed& e, std::string& out) {
  showConstructor(d, out, "PopulationClosed", e.text);
}

namespace {
// Passes d on unchanged, so the variant adds no layer of its own: a DBRequest holding DBShutDown
// gives just "DBShutDown".
template <class Variant>
void showAlternative(int d, const Variant& v, std::string& out) {
  std::visit([&](const auto& alternative) { showsPrec(d, alternative, out); }, v);
}
}  // namespace

void showsPrec(int d, const DBRequest& r, std::string& out) { showAlternative(d, r, out); }
void showsPrec(int d, const DBReply& r, std::string& out) { showAlternative(d, r, out); }
// Shows the alternative afresh, because the text stored at construction was made without the
// caller's d.
void showsPrec(int d, const DBError& e, std::string& out) { showAlternative(d, e.alternative(), out); }

}  // namespace kestrova
