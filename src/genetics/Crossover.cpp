#include "genetics/Crossover.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/Error.h"

namespace kestrova {

namespace {

int32_t floorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

}  // namespace

AnnotatedGenomeC sampleCrossover(Generator& gen, CrossoverSpec kind, int32_t granularity,
                                 const GeneralBitString& first, const GeneralBitString& second) {
  if (kind == CrossoverSpec::NoCrossover) return AnnotatedGenomeC{first, 0};
  if (granularity < 1)
    failIn("sampleCrossover", fmt::format("granularity {} is below 1", granularity));
  const int32_t length1 = bsNumBits(first);
  const int32_t relevant = kind == CrossoverSpec::SinglePointKeepTail
                               ? length1
                               : std::min(length1, bsNumBits(second));
  const int32_t n = floorDiv(relevant, granularity);
  const int32_t i = pullSample(gen, UniformDistribution<int32_t>{1, n - 1});
  const int32_t point =
      static_cast<int32_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(granularity));
  return AnnotatedGenomeC{bsJoin(bsTake(point, first), bsDrop(point, second)), point};
}

}  // namespace kestrova
