/*
 * Keeps the books on requests in flight, keyed by request number: one track follows the current
 * listing and those it superseded, the other the agent panel's displays and traces. For each
 * numbered reply the handler first drops entries below that number, then asks the tracks what the
 * reply still means. That holds only while numbers grow with each send and replies come in request
 * order.
 */
#include "window/RequestTracking.h"

#include "support/ProgressReport.h"

namespace kestrova {

std::optional<ListingTrack::Listing> ListingTrack::start(uint64_t request, ListingKind kind, uint32_t context) {
  std::optional<Listing> before = std::move(current_);
  if (before) superseded_.insert(before->request);
  current_ = Listing{request, kind, context};
  return before;
}

// The bound is exclusive: with 3 and 5 superseded, a reply of 5 forgets 3 but keeps 5, so that
// reply is still recognised as stale.
void ListingTrack::forgetEndedBefore(uint64_t request) {
  superseded_.erase(superseded_.begin(), superseded_.lower_bound(request));
}

bool ListingTrack::firstContent(uint64_t request) {
  if (!isCurrent(request) || current_->shown) return false;
  current_->shown = true;
  return true;
}

void ListingTrack::stopAsked() {
  if (current_) current_->stopAsked = true;
}

void ListingTrack::historySteps(uint64_t request, std::size_t steps) {
  if (isCurrent(request)) current_->steps += steps;
}

std::optional<ListingTrack::Listing> ListingTrack::end(uint64_t request) {
  superseded_.erase(request);
  if (!isCurrent(request)) return std::nullopt;
  std::optional<Listing> ended = std::move(current_);
  // Moving from an optional leaves it engaged, so without the reset the ended listing would still
  // count as current.
  current_.reset();
  return ended;
}

// A missing count differs from zero: "Stopped: no agents (...)" against "Stopped: 0 agents"; 1
// gives "1 agent".
std::string listingEndText(ListingEnd how, ListingKind kind, std::optional<std::size_t> count) {
  if (how == ListingEnd::Done) return "Done";
  const std::string word = how == ListingEnd::Stopped ? "Stopped: " : "Failed: ";
  const bool history = kind == ListingKind::GeneHistory;
  if (!count)
    return word +
           (history ? "no steps (the views keep what they showed)" : "no agents (the list keeps the earlier rows)");
  const char* noun = history ? (*count == 1 ? " step" : " steps") : (*count == 1 ? " agent" : " agents");
  return word + groupedDigits(static_cast<std::int64_t>(*count)) + noun;
}

void PanelTrack::requested(uint64_t request, int32_t agentId) { pending_[request] = Display{agentId}; }

bool PanelTrack::arrived(uint64_t request) {
  const auto it = pending_.find(request);
  if (it == pending_.end() || it->second.arrived) return false;
  it->second.arrived = true;
  shown_ = it->second.agentId;
  // The old count belongs to the previous agent; until genomeListed, the new agent's gene count is
  // unknown.
  shownGenes_.reset();
  return true;
}

// Must run before finished, which erases the entry looked up here.
void PanelTrack::genomeListed(uint64_t request, int32_t geneCount) {
  const auto it = pending_.find(request);
  if (it != pending_.end() && it->second.arrived) shownGenes_ = geneCount;
}

std::optional<int32_t> PanelTrack::geneCountOf(int32_t agentId) const {
  if (shown_ != agentId) return std::nullopt;
  return shownGenes_;
}

void PanelTrack::finished(uint64_t request) { pending_.erase(request); }

bool PanelTrack::forgetEndedBefore(uint64_t request) {
  traces_.erase(traces_.begin(), traces_.lower_bound(request));
  const auto end = pending_.lower_bound(request);
  const bool any = pending_.begin() != end;
  pending_.erase(pending_.begin(), end);
  return any;
}

PanelTrack::Failed PanelTrack::failed(uint64_t request, const std::string& error) {
  traces_.erase(request);
  const auto it = pending_.find(request);
  if (it == pending_.end()) return {};
  Failed f;
  f.wasDisplay = true;
  // A display that failed before its first reply leaves the earlier agent's data, and so shown_,
  // valid.
  f.emptyPanel = it->second.arrived;
  lastFailure_ = FailedDisplay{it->second.agentId, request, error};
  pending_.erase(it);
  if (f.emptyPanel) {
    shown_.reset();
    shownGenes_.reset();
  }
  return f;
}

std::optional<int32_t> PanelTrack::awaited() const {
  if (pending_.empty()) return std::nullopt;
  // The latest request wins: 7 for agent 3 and 9 for agent 5 give 5.
  return pending_.rbegin()->second.agentId;
}

void PanelTrack::traceRequested(uint64_t request, int32_t agentId) { traces_[request] = agentId; }

// Ask before failed, which erases the trace entry this needs.
bool PanelTrack::repeatsFailedDisplay(uint64_t request, const std::string& error) const {
  const auto it = traces_.find(request);
  return it != traces_.end() && lastFailure_ && lastFailure_->request < request &&
         lastFailure_->agentId == it->second && lastFailure_->error == error;
}

}  // namespace kestrova
