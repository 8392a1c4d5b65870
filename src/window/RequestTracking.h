#pragma once
// What the window remembers of the requests it has made, so that every
// reply lands where its own request wants it and a request that fails
// leaves the window as it was.
//
// Request numbers. The window's requests reach the render server in the
// order the window made them (the outbox keeps that order), and the GUI
// connection numbers the requests as the server takes them and gives every
// reply the number of the request it answers (Connection.h). So the k-th
// request the window made is request k, and each reply names its request
// exactly; replies put by the window itself carry 0. Replies come in
// request order: a reply of request k shows that every request before k has
// ended.
//
// `ListingTrack`: the listing (one of the five, or a gene history) whose
// replies the agents list and the gene-history view follow, and the
// listings it has superseded: a listing started while an earlier one still
// arrives stops the earlier one and takes its place; whatever the earlier
// one still sends, apart from an error, is dropped. A listing's rows (or
// history) replace what the views show only when its first rows, history
// or completion arrive, so a listing that fails before that changes nothing.
//
// `PanelTrack`: the agent whose data the agent panel shows (with its gene
// count once its genome listing has come), the display requests still under
// way (while one is, the panel waits for the agent requested last), and the
// traces asked for, so that a display that fails leaves the panel, the id
// entry and the current agent on one agent.
//
// Plain bookkeeping without GTK; GUI thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace kestrova {

enum class ListingKind {
  Agents,       // rows of the agents list
  GeneHistory,  // the gene-history view (the agents list is emptied with it)
};

class ListingTrack {
 public:
  struct Listing {
    uint64_t request = 0;
    ListingKind kind = ListingKind::Agents;
    uint32_t context = 0;    // its status-bar context
    bool shown = false;      // its content has replaced what the views showed
    bool stopAsked = false;  // Stop was pressed while it ran
    std::size_t steps = 0;   // a gene history's records arrived so far
  };

  // The listing `request` starts; the one still arriving, if any, is
  // superseded and returned as it was.
  std::optional<Listing> start(uint64_t request, ListingKind kind, uint32_t context);
  // The listing whose replies are applied; nothing while none arrives.
  const std::optional<Listing>& current() const { return current_; }
  bool arriving() const { return current_.has_value(); }
  bool isCurrent(uint64_t request) const { return current_ && current_->request == request; }

  // A reply of a superseded listing: to be dropped.
  bool superseded(uint64_t request) const { return superseded_.count(request) != 0; }
  // A reply of `request` has arrived: the superseded listings made before it
  // have ended and are forgotten.
  void forgetEndedBefore(uint64_t request);

  // The current listing `request` brings rows, a history or its completion:
  // true the first time, when the views are to be emptied for it.
  bool firstContent(uint64_t request);
  // Stop was pressed while the current listing ran (no effect without one).
  void stopAsked();
  // `steps` more records of the gene history `request` have arrived (no
  // effect unless it is the current listing).
  void historySteps(uint64_t request, std::size_t steps);
  // Request `request` has ended (completed or failed): the current listing
  // as it ended when it was the current one, else nothing (a superseded
  // listing is forgotten; the current one stays current).
  std::optional<Listing> end(uint64_t request);

 private:
  std::optional<Listing> current_;
  std::set<uint64_t> superseded_;
};

// How a listing ended, and what the status bar then says of it, given how
// much it brought: the rows the list holds, or a gene history's steps;
// nothing when it ended before its first rows, history or completion (the
// views still show what they showed). "Done"; "Stopped: 32,791 agents"
// after Stop (digits grouped by three; a gene history: "Stopped: 12
// steps"); "Failed: 12 agents" ("Failed: 12 steps") when an error ended it
// after its first rows or history, and "Failed: no agents (the list keeps
// the earlier rows)" ("Failed: no steps (the views keep what they
// showed)") before them.
enum class ListingEnd { Done, Stopped, Failed };
std::string listingEndText(ListingEnd how, ListingKind kind, std::optional<std::size_t> count);

class PanelTrack {
 public:
  // A display of the agent has been requested.
  void requested(uint64_t request, int32_t agentId);
  // A reply of request `request` is to be applied to the panel: true for the
  // first reply of a display, when the panel turns to that display's agent.
  bool arrived(uint64_t request);
  // The genome listing of request `request` has arrived: a display's tells
  // how many genes the agent it shows holds.
  void genomeListed(uint64_t request, int32_t geneCount);
  // The display request has put its last reply.
  void finished(uint64_t request);
  // A reply of `request` has arrived: displays made before it have ended,
  // each as if finished (they put no more replies). True when one had not.
  bool forgetEndedBefore(uint64_t request);

  // What a failed request leaves behind.
  struct Failed {
    bool wasDisplay = false;  // the request was a display of an agent
    bool emptyPanel = false;  // its replies had begun to fill the panel
  };
  // Request `request` failed with the error whose text is given.
  Failed failed(uint64_t request, const std::string& error);

  // While a display is under way the panel waits for the agent requested
  // last.
  bool waiting() const { return !pending_.empty(); }
  std::optional<int32_t> awaited() const;
  std::optional<int32_t> shown() const { return shown_; }
  // The agent awaited while a display is under way, else the one shown.
  std::optional<int32_t> current() const { return waiting() ? awaited() : shown_; }
  // How many genes agent `agentId` holds, when it is the agent shown and its
  // genome listing has come; else nothing (the window cannot know).
  std::optional<int32_t> geneCountOf(int32_t agentId) const;

  // A trace of the agent has been requested.
  void traceRequested(uint64_t request, int32_t agentId);
  // True when the error of request `request` is a trace's that only repeats
  // the failure of the display of the same agent (a trace asked for with
  // the display, of an agent that does not exist): not shown twice.
  bool repeatsFailedDisplay(uint64_t request, const std::string& error) const;

  // The trace has been cleared after `lastRequest`: snapshots asked for
  // until then belong to the old trace.
  void traceCleared(uint64_t lastRequest) { staleSnapshotsUpTo_ = lastRequest; }
  bool staleSnapshot(uint64_t request) const { return request <= staleSnapshotsUpTo_; }

 private:
  struct Display {
    int32_t agentId;
    bool arrived = false;
  };
  struct FailedDisplay {
    int32_t agentId;
    uint64_t request;
    std::string error;
  };
  std::map<uint64_t, Display> pending_;  // display requests under way
  std::optional<int32_t> shown_;
  std::optional<int32_t> shownGenes_;  // the gene count of the agent shown
  std::map<uint64_t, int32_t> traces_;  // trace requests under way
  std::optional<FailedDisplay> lastFailure_;
  uint64_t staleSnapshotsUpTo_ = 0;
};

}  // namespace kestrova
