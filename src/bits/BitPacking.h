#pragma once
// Packing plain bit lists into bytes with a count prefix, and back.
//
// Within a byte the first bit of a group of eight is bit 0 (value 1). The
// packed form is the bit count n as four bytes, most significant first, then
// ceil(n / 8) bytes of bits, the high bits of a short last group 0.
// `unpackFromWords` tolerates short and overlong input: missing bytes give
// fewer bits, bits beyond the count are dropped, a count of 0 or less (a first
// byte of 128 or more makes it negative) gives no bits.
//
// These work on plain lists; a GeneralBitString has its own `bsToBytes`.
// Pure functions; safe from any thread.

#include <cstdint>
#include <vector>

#include "support/BitUtil.h"

namespace kestrova {

// ceil(length / 8) bytes, eight bits to a byte, first bit lowest.
std::vector<uint8_t> bitsToBytes(const BitList& bits);
// The four count bytes, then bitsToBytes.
std::vector<uint8_t> packIntoWords(const BitList& bits);
std::vector<bool> unpackFromWords(const std::vector<uint8_t>& bytes);
// The n low bytes of x, least significant first, x shifted right
// arithmetically between them. A negative n fails (it would never end).
std::vector<int32_t> getByte(int32_t x, int32_t n);

}  // namespace kestrova
