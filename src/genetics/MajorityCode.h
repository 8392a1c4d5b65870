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
#include <string>
#include <utility>
#include <vector>

#include "bits/BitString.h"

namespace kestrova {

class Parser;

struct MajorityCode {
  int32_t k = 0;

  friend bool operator==(const MajorityCode&, const MajorityCode&) = default;
  friend auto operator<=>(const MajorityCode&, const MajorityCode&) = default;
};

// Text form «MajorityCode 1», «MajorityCode (-1)» (k is printed at
// precedence 11), wrapped in parentheses from precedence 11 on; read bare up
// to precedence 10.
void showsPrec(int d, const MajorityCode& code, std::string& out);
bool readBare(Parser& p, int d, MajorityCode& code);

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

// The data bits of a genome: data bit i is the vote of genome bits i*n to
// i*n+n-1 (n = 2k+1), read as one chunk word each. The result is one fresh
// block. An empty genome decodes to the empty string whatever k is; otherwise
// the code must be decodable (see `checkDecodable`), and a genome whose length
// is not a multiple of n fails with the read-past-the-end error naming
// bsGetBitsAsWord (no data bit comes from a partial chunk).
GeneralBitString decode(MajorityCode code, const GeneralBitString& genome);

// n copies of every data bit, joined from two strings of n zeros and n ones
// made once per call (no words copied per data bit). A negative width gives
// no copies.
GeneralBitString encode(MajorityCode code, const GeneralBitString& data);

// The vote over any group of bits and the number of bits that agree with it:
// (true, ones) when more than half the bits are 1, otherwise (false, zeros);
// a tie votes false. Counts bit by bit; for display.
std::pair<bool, int32_t> confidence(const GeneralBitString& bits);

}  // namespace kestrova
