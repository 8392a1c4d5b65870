#pragma once
// The window's error dialogs, shown one at a time without holding up the
// main loop.
//
// Each error shows in a modal message dialog over the explorer window,
// titled as the window is ("Population explorer: Copy21W:DIR": which
// population the error is about), with an error icon, one OK button and the
// text shown literally (never read as a format). The dialog is shown and left to its own answer instead of being
// run in a loop of its own, so the main loop, and with it the reply poll,
// goes on while it is up: a listing keeps arriving behind it. An answer
// (OK, Escape, the window closed) destroys it.
//
// One dialog at a time, never one over another modal dialog of the program
// (a dialog of this kind, the save chooser, its overwrite question, the
// save's own error dialog): an error posted meanwhile waits, in order, and
// `showNext` shows it once no such dialog is up.
//
// GUI thread only. The parent may go before the object (a dialog is not
// destroyed with its parent); a dialog still up when the object goes is
// destroyed with it.

#include <gtk/gtk.h>

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

namespace kestrova {

class ErrorDialogs {
 public:
  explicit ErrorDialogs(GtkWindow* parent) : parent_(parent) {}
  ~ErrorDialogs();
  ErrorDialogs(const ErrorDialogs&) = delete;
  ErrorDialogs& operator=(const ErrorDialogs&) = delete;

  // Queues the text for a dialog of its own.
  void post(std::string text) { waiting_.push_back(std::move(text)); }
  // Shows the oldest text that waits, unless a modal dialog of the program
  // is up; true when it showed one.
  bool showNext();

  bool waiting() const { return !waiting_.empty(); }
  std::size_t waitingCount() const { return waiting_.size(); }
  // Takes out the texts still waiting for their dialogs, oldest first.
  std::deque<std::string> takeWaiting() { return std::exchange(waiting_, {}); }

 private:
  static void onResponse(GtkDialog* dialog, gint, gpointer);
  static void onDestroy(GtkWidget*, gpointer self);

  GtkWindow* parent_;
  GtkWidget* shown_ = nullptr;  // the dialog up, if any
  std::deque<std::string> waiting_;
};

}  // namespace kestrova
