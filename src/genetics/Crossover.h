#pragma once
// Crossover: the child's genome and the crossover point drawn from two
// parent genomes.
//
// The point is a bit position: after a single-point crossover the child's
// bits before it come from the first parent and its bits from it on from the
// second. Gene histories compare gene positions with this point, so note its
// two degenerate readings, kept because stored ancestries rely on them:
//  - `NoCrossover` gives the point 0 and the first genome itself: here 0 marks
//    no boundary, the whole child is the first parent's.
//  - A single-point kind with n = 0 whole blocks (the relevant genome shorter
//    than the granularity b) also gives the point 0 (for every u > 0), and
//    then the whole child is the second parent's genome; for u = 0 it gives
//    the point b.
//
// Draws: none for NoCrossover, exactly one unit double for either single-point
// kind whatever the lengths. Pure apart from the generator; the child shares
// the parents' word blocks (nothing copied, nothing repacked).

#include <cstdint>
#include <tuple>

#include "bits/BitString.h"
#include "genetics/Genome.h"
#include "support/CSFMT.h"
#include "support/Distributions.h"

namespace kestrova {

// SinglePointKeepTail: n = L1 div b; SinglePointLengthNeutral: n =
// min(L1, L2) div b. The block index i is drawn uniformly from (1, n - 1) as
// 1 + floor(u * (n - 1)), unguarded for n <= 1 (n = 1 gives i = 1; n = 0 gives
// i = 0 for u > 0 and 1 for u = 0); the point is i * b and the child is the
// first p bits of the first genome joined to the second genome without its
// first p bits. The single-point kinds fail, before drawing, naming
// `sampleCrossover` when b < 1; NoCrossover ignores b.
AnnotatedGenomeC sampleCrossover(Generator& gen, CrossoverSpec kind, int32_t granularity,
                                 const GeneralBitString& first, const GeneralBitString& second);

// sampleCrossover in two halves, for a caller that draws now and builds
// later: `drawCrossoverPoint` takes exactly sampleCrossover's draws and fails
// as it does, from the genomes' lengths alone; `crossGenomes` builds the child
// from the point, drawing nothing; `crossedLength` is the child's length,
// computed without building it. sampleCrossover is
// {crossGenomes(kind, p, first, second), p} with p drawn from the lengths.
int32_t drawCrossoverPoint(Generator& gen, CrossoverSpec kind, int32_t granularity, int32_t length1,
                           int32_t length2);
GeneralBitString crossGenomes(CrossoverSpec kind, int32_t point, const GeneralBitString& first,
                              const GeneralBitString& second);
int32_t crossedLength(CrossoverSpec kind, int32_t point, int32_t length1, int32_t length2);

using CrossoverDescription = std::tuple<CrossoverSpec, int32_t, GeneralBitString, GeneralBitString>;

template <>
struct Sample<CrossoverDescription, AnnotatedGenomeC> {
  static AnnotatedGenomeC pull(Generator& gen, const CrossoverDescription& d) {
    return sampleCrossover(gen, std::get<0>(d), std::get<1>(d), std::get<2>(d), std::get<3>(d));
  }
};

template <>
struct SampleResult<CrossoverDescription> {
  using type = AnnotatedGenomeC;
};

}  // namespace kestrova
