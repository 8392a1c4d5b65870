#pragma once
// Random bit strings: the sampler of `UniformBits` with a bit string result,
// through which initial genomes are drawn.
//
//     GeneralBitString g = pullSample<GeneralBitString>(gen, UniformBits{n});
//
// Draws W = floor(n / 32) + 1 words (none when W <= 0), each one
// randomInt<uint32_t>, the first drawn becoming word 0, and returns the one
// block [0, n) over them. W is deliberately not ceil(n / 32): a length that is
// a multiple of 32 draws one spare word, and the bits above n are not cleared.
// Both are part of the stored genomes (the stored form writes every word), so
// seeded runs replay them bit for bit.
//
// The generator belongs to the random computation that runs this; the result
// is immutable and may be shared between threads.

#include "bits/BitString.h"
#include "support/Distributions.h"

namespace kestrova {

template <>
struct Sample<UniformBits, GeneralBitString> {
  static GeneralBitString pull(Generator& gen, const UniformBits& d);
};

}  // namespace kestrova
