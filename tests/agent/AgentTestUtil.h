#pragma once
// Shared helpers of the agent tests: the example agent used throughout.

#include <cstdint>
#include <string>
#include <vector>

#include "agent/Agent.h"
#include "bits/BitString.h"
#include "bits/WordBlock.h"
#include "genetics/Genome.h"

namespace kestrova::agent_test {

// The genome of the example: 66 bits in one block over the three words
// 16515543, 459760 and 0; one gene (5 3 +12 -1) with a toggled copy at bit 4.
inline GeneralBitString exampleGenome() {
  return GeneralBitString(BitBlock{0, 66, makeWordBlock({16515543u, 459760u, 0u})});
}

// Majority code k = 1, 4 threshold bits, 6 pattern bits: 66 genome bits a gene.
inline GenomeSpec exampleSpec() { return GenomeSpec{MajorityCode{1}, GeneSpec{4, 6}}; }

// Identifier 7, rating 3, alive since 2, Crossover 1 2 66, ToggleBit 4.
inline Agent exampleAgent() {
  return Agent{7, 3, Lifespan::AliveSince(2),
               Egg{Ancestry::Crossover(1, 2, 66), {Mutation::ToggleBit(4)}, exampleGenome()}};
}

}  // namespace kestrova::agent_test
