#pragma once
// The majority code of a genome: every data bit is written as 2k+1
// consecutive copies, and reading recovers it by majority vote, so that
// toggling up to k copies of a data bit leaves it unchanged.
//
// `MajorityCode` is a plain immutable value; every operation here is a pure
// function and safe to call from any thread. `decode` keeps nothing between
// calls.

#include <compare>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrova {

struct MajorityCode {
  int32_t k = 0;

  friend bool operator==(const MajorityCode&, const MajorityCode&) = default;
  friend auto operator<=>(const MajorityCode&, const MajorityCode&) = default;
};

// The code width 2k+1: the genome bits that carry one data bit (wrapping
// 32-bit arithmetic, like every integer of the genome model).
int32_t expansionFactor(MajorityCode code);

// The largest k whose vote table fits a signed 32-bit entry count.
inline constexpr int32_t maxDecodableK = 14;

// Fails unless 0 <= k <= 14, the codes `decode` can vote with: a negative k
// fails with "Negative exponent" (there is no table of 2^(2k+1) entries),
// k >= 15 with an error naming `decodingTable`.
void checkDecodable(MajorityCode code);

// The vote of one chunk word: true when more than k of its low 2k+1 bits are
// set. Identical to the table entry at `chunkWord` for every chunk word below
// 2^(2k+1); the caller guarantees 0 <= k <= 14.
inline bool majorityVote(int32_t k, uint32_t chunkWord) {
  return __builtin_popcount(chunkWord) > k;
}

// The vote table of the code: entry w is true when more than k of the 2k+1
// low bits of w are 1. Index bounds 0 .. 2^(2k+1)-1. Fails as
// `checkDecodable` does.
std::vector<bool> decodingTable(MajorityCode code);

}  // namespace kestrova
