#pragma once
// Random genomes of a first generation, and the breeding of eggs from
// parents.
//
// `RandomDNA` describes the random genomes a population starts with: how many
// genes, and how they are encoded. Sampling it gives a genome of exactly
// nGenes gene blocks of uniformly random bits, drawing (L div 32) + 1 words
// for its L bits (67 for the 2112 bits of 32 genes of 66 bits).
//
// Breeding makes one `Egg` from two parents: their genomes are crossed at a
// multiple of the MutationSpec's `blockSize`, and the child is
// mutated. The pool form first draws both parents from a pool (any value with
// a `Sample` yielding an `Agent`; a sequence picks one element uniformly, the
// same agent possibly twice). Draws on the generator come in this order:
// first parent, second parent (pool form only), the crossover point
// (single-point kinds only), the toggles, the duplications, the deletions.
//
// All of these are random computations: pure apart from the generator they
// run on, which belongs to the one thread running them. The descriptions are
// immutable values.

#include <cstdint>
#include <string>
#include <utility>

#include "agent/Agent.h"
#include "bits/BitString.h"
#include "genetics/Genome.h"
#include "support/CSFMT.h"
#include "support/Distributions.h"

namespace kestrova {

class Parser;

// ---- Random initial genomes ----------------------------------------------------

struct RandomDNA {
  int32_t nGenes = 0;
  GenomeSpec genomeSpec;

  // Field by field: nGenes, then the GenomeSpec (k,
  // nThresholdBits, nPatternBits).
  friend bool operator==(const RandomDNA&, const RandomDNA&) = default;
  friend auto operator<=>(const RandomDNA&, const RandomDNA&) = default;
};

// nGenes * geneBlockSize(genomeSpec), in wrapping 32-bit arithmetic (the
// record is not validated).
int32_t randomGenomeLength(const RandomDNA& dna);

// A genome of randomGenomeLength bits, drawn as `UniformBits` of that length.
GeneralBitString sampleRandomGenome(Generator& gen, const RandomDNA& dna);

template <>
struct Sample<RandomDNA, GeneralBitString> {
  static GeneralBitString pull(Generator& gen, const RandomDNA& dna) { return sampleRandomGenome(gen, dna); }
};
template <>
struct SampleResult<RandomDNA> {
  using type = GeneralBitString;
};

// "RandomDNA {nGenes = 32, genomeSpec = GenomeSpec {...}}", wrapped in
// parentheses at precedence 11; both fields at precedence 0.
void showsPrec(int d, const RandomDNA& dna, std::string& out);
// Exactly that form, in any number of parentheses.
bool readBare(Parser& p, int d, RandomDNA& dna);

// ---- Breeding eggs -------------------------------------------------------------

// Breeding from a given pair of parents.
struct BreedFromParents {
  CrossoverSpec crossoverSpec = CrossoverSpec::NoCrossover;
  MutationSpec mutationSpec;
  Agent firstParent;
  Agent secondParent;
};

// Breeding from two parents drawn from a pool.
template <class Pool>
struct BreedFromPool {
  CrossoverSpec crossoverSpec = CrossoverSpec::NoCrossover;
  MutationSpec mutationSpec;
  Pool pool;
};

// Crosses the parents' genomes with granularity `mutationSpec.blockSize`,
// mutates the child and records Crossover (first id, second id, point). A
// blockSize below 1 fails for the single-point kinds.
Egg breedEgg(Generator& gen, CrossoverSpec crossoverSpec, const MutationSpec& mutationSpec,
             const Agent& firstParent, const Agent& secondParent);

// breedEgg in two halves, for a caller that must take the draws in order on
// one thread but may build the genomes anywhere: `draftEgg` takes exactly
// breedEgg's draws, in its order, and fails as it does, building nothing (the
// child's length is computed from the parents'); `buildEgg` then builds the
// child genome from the parents', the crossover point and the mutations,
// drawing nothing. buildEgg(draftEgg(...)) is breedEgg(...). A draft shares
// the parents' genomes (immutable word blocks); it may be built on any
// thread.
struct EggDraft {
  CrossoverSpec crossoverSpec = CrossoverSpec::NoCrossover;
  Ancestry ancestry;  // Crossover (first id, second id, point)
  GeneralBitString firstGenome;
  GeneralBitString secondGenome;
  std::vector<Mutation> mutations;  // ascending mutationIndex
};
EggDraft draftEgg(Generator& gen, CrossoverSpec crossoverSpec, const MutationSpec& mutationSpec,
                  const Agent& firstParent, const Agent& secondParent);
Egg buildEgg(EggDraft draft);

// Draws the first parent, then the second, then breeds. An empty sequence
// pool fails at the first draw.
template <class Pool>
Egg breedEggFromPool(Generator& gen, CrossoverSpec crossoverSpec, const MutationSpec& mutationSpec,
                     const Pool& pool) {
  const Agent first = pullSample<Agent>(gen, pool);
  const Agent second = pullSample<Agent>(gen, pool);
  return breedEgg(gen, crossoverSpec, mutationSpec, first, second);
}

template <>
struct Sample<BreedFromParents, Egg> {
  static Egg pull(Generator& gen, const BreedFromParents& d) {
    return breedEgg(gen, d.crossoverSpec, d.mutationSpec, d.firstParent, d.secondParent);
  }
};
template <>
struct SampleResult<BreedFromParents> {
  using type = Egg;
};

template <class Pool>
struct Sample<BreedFromPool<Pool>, Egg> {
  static Egg pull(Generator& gen, const BreedFromPool<Pool>& d) {
    return breedEggFromPool(gen, d.crossoverSpec, d.mutationSpec, d.pool);
  }
};
template <class Pool>
struct SampleResult<BreedFromPool<Pool>> {
  using type = Egg;
};

}  // namespace kestrova
