#pragma once
// The program's one logger.
//
// Every component logs through the logger named `loggerName` ("Kestrova").
// Warnings and errors reach standard error as the message text alone, one
// line each, flushed; debug and info messages are dropped. The overloads that
// take a callable build their text only when the level is enabled, so a
// dropped message costs nothing.
//
// The logger is registered with spdlog under `loggerName`, so a component
// may also log through spdlog::get(loggerName) at the same four levels.
//
// Thread safety: all calls may be made from any thread at once; the lines of
// two messages never interleave.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrova {

extern const std::string loggerName;

void msgDebug(std::string_view text);
void msgInfo(std::string_view text);
void msgWarning(std::string_view text);
void msgError(std::string_view text);

bool debugEnabled();
bool infoEnabled();

template <class F>
  requires std::is_invocable_v<F>
void msgDebug(F&& makeText) {
  if (debugEnabled()) msgDebug(std::string_view(std::forward<F>(makeText)()));
}

template <class F>
  requires std::is_invocable_v<F>
void msgInfo(F&& makeText) {
  if (infoEnabled()) msgInfo(std::string_view(std::forward<F>(makeText)()));
}

// Test support: while a LogCapture exists, every message that the logger
// writes is also recorded in it, exactly as written to standard error but
// without the line feed (one entry per message). Output to standard error is
// unchanged. Captures may be made, read and dropped while other threads log;
// several captures may be alive at once, each records every message.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages recorded so far, in the order they were written.
  std::vector<std::string> messages() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestrova
