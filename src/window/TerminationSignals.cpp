#include "window/TerminationSignals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

#include "support/Error.h"

namespace kestrova {

namespace {

// The process's pipe: [0] watched by the main context, [1] written by the
// handler.
const int* wakePipe() {
  static const int* fds = [] {
    static int made[2] = {-1, -1};
    if (::pipe2(made, O_NONBLOCK | O_CLOEXEC) != 0) failWith("cannot make the pipe that takes SIGTERM and SIGINT");
    return made;
  }();
  return fds;
}

int wakeWriter = -1;  // set before the handler is installed

void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(wakeWriter, &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(GSourceFunc onSignal, gpointer data) : onSignal_(onSignal), data_(data) {
  const int* fds = wakePipe();
  wakeWriter = fds[1];
  source_ = g_unix_fd_add(fds[0], G_IO_IN, &TerminationSignals::onWake, this);
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &previousTerm_);
  ::sigaction(SIGINT, &action, &previousInt_);
}

TerminationSignals::~TerminationSignals() {
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::sigaction(SIGINT, &previousInt_, nullptr);
  g_source_remove(source_);
}

gboolean TerminationSignals::onWake(gint fd, GIOCondition, gpointer self) {
  char drained[64];
  while (::read(fd, drained, sizeof drained) > 0) {
  }
  auto* s = static_cast<TerminationSignals*>(self);
  s->onSignal_(s->data_);
  return G_SOURCE_CONTINUE;
}

}  // namespace kestrova
