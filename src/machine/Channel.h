#pragma once
// A channel of a colony: five signed 32-bit integers.
//
// As a synapse it is applied along every edge of the colony's member graph:
// when the source cell's activation of `sourcePattern` is at least
// `sourceThreshold`, `activationCost` is taken from that pattern and
// `activationOutput` added to `targetPattern` of the target cell. As an
// emitter it is read on the output cell, and `targetPattern` is the output
// symbol it yields while active.
//
// A channel is a plain value with no identity beyond its fields; equality is
// field by field and the ordering is lexicographic over the fields in
// declaration order (signed comparison). Safe to share across threads.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

struct Channel {
  int32_t sourcePattern = 0;
  int32_t sourceThreshold = 0;
  int32_t targetPattern = 0;
  int32_t activationCost = 0;
  int32_t activationOutput = 0;

  friend bool operator==(const Channel&, const Channel&) = default;
  friend std::strong_ordering operator<=>(const Channel&, const Channel&) = default;
};

// Record text: "Channel {sourcePattern = 2, sourceThreshold = 1, ...}",
// enclosed in parentheses when d >= 11.
void showsPrec(int d, const Channel& channel, std::string& out);
// Reads the record text back: every field once, in declaration order.
bool readBare(Parser& p, int d, Channel& channel);

}  // namespace kestrova
