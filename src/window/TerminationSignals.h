#pragma once
// SIGTERM and SIGINT taken as requests to end, on the GUI thread's main
// context, without a thread of their own.
//
// While the object lives, either signal runs `onSignal(data)` at the next
// iteration of the default main context (the explorer's waiting for its
// open, a dialog's loop, gtk_main), once for any number of signals that
// came meanwhile. The handler only writes a byte into a pipe that the
// context watches (write is safe in a handler): no thread is started.
// GLib's own signal sources (g_unix_signal_add) start GLib's worker thread
// at once, and a program that ends at start-up (its arguments refused, no
// display) would end under a thread still starting, which the leak check
// of the sanitizer build then reports.
//
// The pipe is made once per process and never closed: a handler still
// running on another thread as the object goes writes into it harmlessly.
// The object gives each signal back the action it had before.
//
// One object at a time; made and destroyed on the thread that runs the
// default main context.

#include <glib.h>
#include <signal.h>

namespace kestrova {

class TerminationSignals {
 public:
  TerminationSignals(GSourceFunc onSignal, gpointer data);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  static gboolean onWake(gint fd, GIOCondition, gpointer self);

  GSourceFunc onSignal_;
  gpointer data_;
  guint source_ = 0;
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
};

}  // namespace kestrova
