#include "window/TerminationSignals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/Error.h"

namespace kestrova {

namespace {

// The process's pipe, made with the first object: [0] watched by the main
// context, [1] written by the handler.
int wakePipe[2] = {-1, -1};

// Takes out what the pipe holds.
void drain(int fd) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(GSourceFunc onSignal, gpointer data) : onSignal_(onSignal), data_(data) {
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    const int e = errno;
    failWith(std::string("cannot make the pipe that takes SIGTERM and SIGINT: ") + std::strerror(e));
  }
  drain(wakePipe[0]);  // what came for an object before this one
  source_ = g_unix_fd_add(wakePipe[0], G_IO_IN, &TerminationSignals::onWake, this);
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
  drain(fd);
  auto* s = static_cast<TerminationSignals*>(self);
  s->onSignal_(s->data_);
  return G_SOURCE_CONTINUE;
}

}  // namespace kestrova
