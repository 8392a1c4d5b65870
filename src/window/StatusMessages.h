#pragma once
// The messages the window keeps on its status bar, each with its context and
// the request it speaks for, so that they can be replaced and removed one by
// one (the status bar's own "remove all of a context" skips messages in GTK
// 2.24).
//
// A request has one message at a time when it uses `replace` (a listing's
// "Searching", then each progress message in its place). A pinned message
// stays on top while it is pinned: every later push goes beneath it, so a
// notice such as "Waiting for agent 200" is not hidden by the progress of a
// listing that arrives meanwhile.
//
// GUI thread only; the status bar must outlive the object.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class StatusMessages {
 public:
  explicit StatusMessages(GtkStatusbar* statusbar) : statusbar_(statusbar) {}
  StatusMessages(const StatusMessages&) = delete;
  StatusMessages& operator=(const StatusMessages&) = delete;

  // Pushes the text under the context on behalf of the request.
  void push(guint context, const std::string& text, uint64_t request);
  // Removes every message of the request, then pushes the text for it.
  void replace(guint context, const std::string& text, uint64_t request);
  // Removes every message of the context, newest first (the pinned one
  // stays).
  void removeContext(guint context);
  // Removes every message pushed for the request, newest first.
  void removeRequest(uint64_t request);

  // Shows the text on top under the context until `unpin`; a pinned text
  // replaces the one pinned before.
  void pin(guint context, const std::string& text);
  void unpin();

 private:
  struct Message {
    guint context;
    guint id;
    uint64_t request;
  };
  struct Pinned {
    guint context;
    guint id;
    std::string text;
  };
  template <class Pred>
  void removeWhere(Pred pred);

  GtkStatusbar* statusbar_;
  std::vector<Message> messages_;  // oldest first
  std::optional<Pinned> pinned_;
};

}  // namespace kestrova
