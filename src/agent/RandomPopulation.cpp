#include "agent/RandomPopulation.h"

#include <vector>

#include "bits/WordBlock.h"
#include "genetics/ApplyMutations.h"
#include "genetics/Crossover.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

// ---- Random initial genomes ----------------------------------------------------

namespace {
// The bits of UniformBits n: (n div 32) + 1 full-range words drawn one after
// the other, held whole in one block of n bits.
GeneralBitString uniformBitString(Generator& gen, int32_t n) {
  if (n < 0) return bsEmpty();
  std::vector<uint32_t> words;
  for (int32_t i = 0; i < n / 32 + 1; ++i) {
    const uint32_t w = randomInt<uint32_t>(gen);
    words.push_back(w);
  }
  return GeneralBitString(BitBlock{0, n, makeWordBlock(std::move(words))});
}
}  // namespace

int32_t randomGenomeLength(const RandomDNA& dna) {
  return static_cast<int32_t>(static_cast<uint32_t>(dna.nGenes) *
                              static_cast<uint32_t>(geneBlockSize(dna.genomeSpec)));
}

GeneralBitString sampleRandomGenome(Generator& gen, const RandomDNA& dna) {
  return uniformBitString(gen, randomGenomeLength(dna));
}

void showsPrec(int d, const RandomDNA& dna, std::string& out) {
  showRecord(d, out, "RandomDNA", named("nGenes", dna.nGenes), named("genomeSpec", dna.genomeSpec));
}

bool readBare(Parser& p, int d, RandomDNA& dna) {
  RandomDNA out;
  if (!readRecord(p, d, "RandomDNA", named("nGenes", out.nGenes), named("genomeSpec", out.genomeSpec)))
    return false;
  dna = out;
  return true;
}

// ---- Breeding ------------------------------------------------------------------

Egg breedEgg(Generator& gen, CrossoverSpec crossoverSpec, const MutationSpec& mutationSpec,
             const Agent& firstParent, const Agent& secondParent) {
  AnnotatedGenomeC child =
      sampleCrossover(gen, crossoverSpec, mutationSpec.blockSize, firstParent.genome(), secondParent.genome());
  AnnotatedGenomeM mutated = mutateGenome(gen, mutationSpec, child.genome);
  return Egg{Ancestry::Crossover(firstParent.identifier, secondParent.identifier, child.crossoverPoint),
             std::move(mutated.mutations), std::move(mutated.genome)};
}

}  // namespace kestrova
