// What several benchmarks measure on: the Copy21W problem (its directory is
// never opened) and random genomes of it, drawn as founders are drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "agent/RandomPopulation.h"
#include "evolution/BitPatternProblem.h"
#include "evolution/ProblemDefinitions.h"
#include "support/RandomST.h"

namespace kestrova::bench {

inline const BitPatternProblem& copy21W() {
  static const BitPatternProblem p = mkCopy21WProblem("/tmp/unused");
  return p;
}

// `count` random genomes of Copy21W from the generator seeded with `seed`;
// `genes` replaces the problem's own gene count when given.
inline std::vector<GeneralBitString> randomGenomes(int32_t count, int32_t seed, int32_t genes = -1) {
  Generator gen = newGeneratorFromInt(seed);
  RandomDNA dna = copy21W().bpDNASpec;
  if (genes >= 0) dna.nGenes = genes;
  return pullSampleList<GeneralBitString>(gen, count, dna);
}

}  // namespace kestrova::bench
