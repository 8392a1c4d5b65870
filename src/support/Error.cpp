/*
 * Both functions report a failure by throwing `Error`, so control never returns to their callers.
 */
#include "support/Error.h"

namespace kestrova {

void failIn(std::string_view operation, std::string_view detail) {
  std::string message(operation);
  message += ": ";
  message += detail;
  throw Error(message);
}

void failWith(std::string message) { throw Error(std::move(message)); }

}  // namespace kestrova
