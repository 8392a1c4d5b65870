#pragma once
// What the window remembers of the requests it has made, so that every
// reply lands where its own request wants it.
//
// Request numbers. The window's requests reach the render server in the
// order the window made them (the outbox keeps that order), and the GUI
// connection numbers the requests as the server takes them and gives every
// reply the number of the request it answers (Connection.h). So the k-th
// request the window made is request k, and each reply names its request
// exactly; replies put by the window itself carry 0.
//
// `StatusMessages`: the messages the window has pushed on the status bar,
// each with its context and request, removed one by one by message id (the
// status bar's own "remove all of a context" skips messages in GTK 2.24).
//
// `ListingTrack`: the listing (one of the five, or a gene history) whose
// rows the agents list and the gene-history view show, and the listings it
// has superseded: a listing started while an earlier one still arrives
// stops the earlier one and takes its place; whatever the earlier one still
// sends, apart from an error, is dropped.
//
// `PanelTrack`: the agent whose data the agent panel shows, and the display
// requests still under way, so that a display that fails leaves the panel
// describing one agent.
//
// GUI thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class StatusMessages {
 public:
  explicit StatusMessages(GtkStatusbar* statusbar) : statusbar_(statusbar) {}

  // Pushes the text under the context on behalf of the request.
  void push(guint context, const std::string& text, uint64_t request);
  // Removes every message of the context, newest first.
  void removeContext(guint context);
  // Removes every message pushed for the request, newest first.
  void removeRequest(uint64_t request);

 private:
  struct Message {
    guint context;
    guint id;
    uint64_t request;
  };
  template <class Pred>
  void removeWhere(Pred pred);

  GtkStatusbar* statusbar_;
  std::vector<Message> messages_;  // oldest first
};

class ListingTrack {
 public:
  // The listing `request` starts; a listing still arriving is superseded.
  void start(uint64_t request);
  // The current listing has ended (completed or failed).
  void end(uint64_t request);
  // The listing whose rows are shown while it still arrives (0: none).
  uint64_t current() const { return current_; }
  bool arriving() const { return current_ != 0; }
  // A reply of a superseded listing, to be dropped. Replies come in request
  // order: a reply of a later request shows that the earlier ones ended.
  bool superseded(uint64_t request);

 private:
  uint64_t current_ = 0;
  std::set<uint64_t> superseded_;
};

class PanelTrack {
 public:
  // A display of the agent has been requested.
  void requested(uint64_t request, int32_t agentId);
  // A reply of the display request has been applied to the panel.
  void applied(uint64_t request);
  // The display request has put its last reply.
  void finished(uint64_t request);
  // What a failed display request leaves: the agent the panel describes
  // (nothing: the panel is to be emptied, or nothing was shown yet).
  struct Failed {
    bool wasDisplay = false;  // the request was a display of an agent
    bool emptyPanel = false;  // its replies had begun to fill the panel
    std::optional<int32_t> shown;
  };
  Failed failed(uint64_t request);

 private:
  struct Display {
    int32_t agentId;
    bool applied = false;
  };
  std::map<uint64_t, Display> pending_;  // display requests under way
  std::optional<int32_t> shown_;
};

}  // namespace kestrova
