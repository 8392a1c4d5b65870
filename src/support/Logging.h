#pragma once
// The program's one logger.
//
// Every component logs through the logger named `loggerName` ("Kestrova").
// Warnings and errors reach standard error as the message text alone, one
// line each, flushed; debug and info messages are dropped. The overloads that
// take a callable build their text only when the level is enabled, so a
// dropped message costs nothing.
//
// Thread safety: all calls may be made from any thread at once; the lines of
// two messages never interleave.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

}  // namespace kestrova
