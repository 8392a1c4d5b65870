/*
 * Builds render errors as one of two alternatives, each with its display text made once at
 * construction, and recovers them from a captured exception. The factories leave the other
 * alternative's field empty, so the kind alone tells which field may be read.
 */
#include "render/RenderError.h"

#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {

RenderError::RenderError(Kind kind, std::string message, std::optional<kestrova::DBError> error)
    : kind_(kind), message_(std::move(message)), dbError_(std::move(error)) {
  // Runs in the body because it reads the finished members back through the accessors; what() can
  // then be noexcept, merely pointing into text_.
  showsPrec(kPrecTop, *this, text_);
}

RenderError RenderError::InputError(std::string message) {
  return RenderError(Kind::InputError, std::move(message), std::nullopt);
}

RenderError RenderError::DBError(kestrova::DBError error) {
  return RenderError(Kind::DBError, std::string(), std::move(error));
}

const DBError& RenderError::dbError() const {
  if (!dbError_) failIn("RenderError.dbError", "an InputError holds no database error");
  return *dbError_;
}

// text_ is left out, being derived from these three.
bool operator==(const RenderError& a, const RenderError& b) {
  return a.kind_ == b.kind_ && a.message_ == b.message_ && a.dbError_ == b.dbError_;
}

void showsPrec(int d, const RenderError& e, std::string& out) {
  if (e.kind() == RenderError::Kind::InputError) {
    showConstructor(d, out, "InputError", e.message());
  } else {
    showConstructor(d, out, "DBError", e.dbError());
  }
}

RenderError traceInputsError(std::string_view inputsText) {
  std::string message = "Unable to read inputs :: [Int] from ";
  showStringLiteral(inputsText, message);
  return RenderError::InputError(std::move(message));
}

std::optional<RenderError> toRenderError(const std::exception_ptr& e) {
  // Rethrowing a null pointer is undefined, so this test must come first.
  if (!e) return std::nullopt;
  try {
    std::rethrow_exception(e);
  } catch (const RenderError& r) {
    return r;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kestrova
