/*
 * Splices two parent genomes at a randomly drawn multiple of the granularity. Drawing the point
 * and building the child are separate steps; a caller using them apart must hand the same kind and
 * point to crossGenomes and crossedLength.
 */
#include "genetics/Crossover.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/Error.h"

namespace kestrova {

namespace {

// Rounds towards minus infinity where C++ rounds towards zero: -7 by 2 starts at -3 with remainder
// -1, and the differing signs lower it to -4.
int32_t floorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

}  // namespace

int32_t drawCrossoverPoint(Generator& gen, CrossoverSpec kind, int32_t granularity, int32_t length1,
                           int32_t length2) {
  if (kind == CrossoverSpec::NoCrossover) return 0;
  if (granularity < 1)
    failIn("sampleCrossover", fmt::format("granularity {} is below 1", granularity));
  // With SinglePointKeepTail the point may pass the end of a shorter second genome, which then
  // contributes nothing.
  const int32_t relevant = kind == CrossoverSpec::SinglePointKeepTail ? length1 : std::min(length1, length2);
  const int32_t n = floorDiv(relevant, granularity);
  // Stopping at n - 1 leaves at least one whole block behind the point once n is 2 or more: 200
  // bits at granularity 66 give n = 3 and points 66 or 132.
  const int32_t i = pullSample(gen, UniformDistribution<int32_t>{1, n - 1});
  return static_cast<int32_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(granularity));
}

GeneralBitString crossGenomes(CrossoverSpec kind, int32_t point, const GeneralBitString& first,
                              const GeneralBitString& second) {
  if (kind == CrossoverSpec::NoCrossover) return first;
  return bsJoin(bsTake(point, first), bsDrop(point, second));
}

int32_t crossedLength(CrossoverSpec kind, int32_t point, int32_t length1, int32_t length2) {
  if (kind == CrossoverSpec::NoCrossover) return length1;
  // bsTake and bsDrop of a point at or below 0 take nothing and drop nothing.
  const int64_t p = std::max(point, 0);
  const int64_t taken = std::min<int64_t>(p, std::max(length1, 0));
  // Lengths 200 and 330 with point 132 give 132 + 198 = 330, the second parent's length, as for
  // each point lying within both genomes.
  const int64_t kept = std::max<int64_t>(int64_t{length2} - p, 0);
  return static_cast<int32_t>(taken + kept);
}

AnnotatedGenomeC sampleCrossover(Generator& gen, CrossoverSpec kind, int32_t granularity,
                                 const GeneralBitString& first, const GeneralBitString& second) {
  const int32_t point = drawCrossoverPoint(gen, kind, granularity, bsNumBits(first), bsNumBits(second));
  return AnnotatedGenomeC{crossGenomes(kind, point, first, second), point};
}

}  // namespace kestrova
