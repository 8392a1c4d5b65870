#pragma once
// Errors of broken preconditions and invariants.
//
// Expected failures travel as values (std::optional, result variants); a
// broken invariant (reading past the end of a bit string, a count that would
// loop forever) stops the computation with an `Error` whose message names the
// operation first: "wbGetBits: inconsistent bit range (3,1)".

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws Error("<operation>: <detail>").
[[noreturn]] void failIn(std::string_view operation, std::string_view detail);

// Throws Error(message) with the message exactly as given.
[[noreturn]] void failWith(std::string message);

}  // namespace kestrova
