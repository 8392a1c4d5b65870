#pragma once
// The messages the window keeps on its status bar, each with its context and
// the request it speaks for, so that they can be replaced and removed one by
// one (the status bar's own "remove all of a context" skips messages in GTK
// 2.24).
//
// A request has one message at a time when it uses `replace` (a listing's
// "Searching", then each progress message in its place). Pinned messages,
// one per context at most, stay above every other message while they are
// pinned, the one pinned first beneath the others: every later push goes
// beneath them, so a notice such as "Waiting for agent 200" is not hidden by
// the progress of a listing that arrives meanwhile.
//
// GUI thread only; the status bar must outlive the object.

#include <gtk/gtk.h>

#include <cstdint>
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

  // Shows the text above the other messages under the context until
  // `unpin`; it replaces the text pinned under the context before, in its
  // place among the pinned ones.
  void pin(guint context, const std::string& text);
  void unpin(guint context);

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
  // Takes the pinned messages off the bar / puts them back on top, in order.
  void lowerPins();
  void raisePins();

  GtkStatusbar* statusbar_;
  std::vector<Message> messages_;  // oldest first
  std::vector<Pinned> pinned_;     // pinned first first
};

}  // namespace kestrova
