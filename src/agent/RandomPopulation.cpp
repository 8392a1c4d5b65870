/*
 * Samples random starting genomes and breeds eggs from two parents. Breeding runs in two halves:
 * draftEgg takes the draws from the generator and keeps their outcome in an EggDraft, and buildEgg
 * turns that draft into a genome with no generator at hand. breedEgg simply chains the two.
 */
#include "agent/RandomPopulation.h"

#include <vector>

#include "bits/RandomBitString.h"
#include "genetics/ApplyMutations.h"
#include "genetics/Crossover.h"
#include "genetics/MutationSampling.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

// ---- Random initial genomes ----------------------------------------------------

int32_t randomGenomeLength(const RandomDNA& dna) {
  // The product is taken unsigned because signed overflow is undefined while this wraps: 32 genes
  // of 66 bits give 2112, and -1 genes of 66 bits give -66.
  return static_cast<int32_t>(static_cast<uint32_t>(dna.nGenes) *
                              static_cast<uint32_t>(geneBlockSize(dna.genomeSpec)));
}

GeneralBitString sampleRandomGenome(Generator& gen, const RandomDNA& dna) {
  return pullSample<GeneralBitString>(gen, UniformBits{randomGenomeLength(dna)});
}

void showsPrec(int d, const RandomDNA& dna, std::string& out) {
  showRecord(d, out, "RandomDNA", named("nGenes", dna.nGenes), named("genomeSpec", dna.genomeSpec));
}

bool readBare(Parser& p, int d, RandomDNA& dna) {
  // Parsed into a local record, so a failed read leaves the caller's dna unchanged.
  RandomDNA out;
  if (!readRecord(p, d, "RandomDNA", named("nGenes", out.nGenes), named("genomeSpec", out.genomeSpec)))
    return false;
  dna = out;
  return true;
}

// ---- Breeding ------------------------------------------------------------------

EggDraft draftEgg(Generator& gen, CrossoverSpec crossoverSpec, const MutationSpec& mutationSpec,
                  const Agent& firstParent, const Agent& secondParent) {
  const GeneralBitString& first = firstParent.genome();
  const GeneralBitString& second = secondParent.genome();
  const int32_t length1 = bsNumBits(first), length2 = bsNumBits(second);
  // The point has to be drawn before the mutations, since the length they are sampled over is that
  // of the crossed child, which is computed from the point.
  const int32_t point = drawCrossoverPoint(gen, crossoverSpec, mutationSpec.blockSize, length1, length2);
  std::vector<Mutation> mutations =
      sampleMutations(gen, crossedLength(crossoverSpec, point, length1, length2), mutationSpec);
  sortMutations(mutations);  // already ascending; kept stable on equal indices, as mutateGenome does
  return EggDraft{crossoverSpec, Ancestry::Crossover(firstParent.identifier, secondParent.identifier, point),
                  first, second, std::move(mutations)};
}

Egg buildEgg(EggDraft draft) {
  // Copied out first, because the ancestry is moved into the egg at the end.
  const int32_t point = draft.ancestry.crossoverPoint();
  GeneralBitString child = crossGenomes(draft.crossoverSpec, point, draft.firstGenome, draft.secondGenome);
  GeneralBitString genome = applyMutations(draft.mutations, child);
  return Egg{std::move(draft.ancestry), std::move(draft.mutations), std::move(genome)};
}

Egg breedEgg(Generator& gen, CrossoverSpec crossoverSpec, const MutationSpec& mutationSpec,
             const Agent& firstParent, const Agent& secondParent) {
  return buildEgg(draftEgg(gen, crossoverSpec, mutationSpec, firstParent, secondParent));
}

}  // namespace kestrova
