#pragma once
// Render errors: how a failed request of the window ends in front of the
// user.
//
// Two alternatives: `InputError` message (the window found the user's input
// unusable) and `DBError` error (the database server answered the render
// server with an error, which is relayed as it came). A render error
// travels as the error half of the GUI connection's reply mailbox; the
// window fetches every reply under `tryRenderError` and shows an error in a
// modal dialog as "Error: " and its text.
//
// `RenderError` is an exception type of its own: neither an `Error` (a
// broken invariant) nor the database server's `DBError`, which it wraps, so
// a handler catches exactly render errors. what() is the text at
// precedence 0. Immutable; safe to read from any thread.
//
// Text form: «InputError "Unable to read inputs :: [Int] from \"1 0 1\""»,
// «DBError (AgentNotFound 42)» (the database error at precedence 11), the
// whole wrapped in parentheses at precedence 11.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "server/DBServer.h"
#include "support/MonadUtil.h"

namespace kestrova {

class RenderError : public std::exception {
 public:
  enum class Kind : uint8_t { InputError = 0, DBError = 1 };

  static RenderError InputError(std::string message);
  static RenderError DBError(kestrova::DBError error);

  Kind kind() const { return kind_; }
  // The message of an `InputError` (empty for a `DBError`).
  const std::string& message() const { return message_; }
  // The database error of a `DBError`; asked of an `InputError` it fails
  // naming the accessor.
  const kestrova::DBError& dbError() const;

  const char* what() const noexcept override { return text_.c_str(); }

  // Same alternative and equal field: messages character by character,
  // database errors by their own equality.
  friend bool operator==(const RenderError& a, const RenderError& b);

 private:
  RenderError(Kind kind, std::string message, std::optional<kestrova::DBError> error);

  Kind kind_;
  std::string message_;
  std::optional<kestrova::DBError> dbError_;
  std::string text_;
};

void showsPrec(int d, const RenderError& e, std::string& out);

// The error the window puts into its own reply mailbox when the trace-inputs
// text does not read as a list of integers: `InputError` with the message
// "Unable to read inputs :: [Int] from " and the text as a string literal.
RenderError traceInputsError(std::string_view inputsText);

// The render error inside an exception, or nothing for any other exception
// (and for no exception at all).
std::optional<RenderError> toRenderError(const std::exception_ptr& e);

// The outcome of `tryRenderError`: the render error, or the operation's
// result (std::monostate for an operation that returns nothing).
template <class T>
using RenderOutcome = Caught<RenderError, T>;

// Runs the operation. A render error that it throws ends it and becomes the
// outcome; any other exception passes through unchanged, nothing logged.
template <class F>
auto tryRenderError(F&& operation) {
  return tryCatching<RenderError>(std::forward<F>(operation));
}

}  // namespace kestrova
