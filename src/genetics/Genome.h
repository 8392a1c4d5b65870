#pragma once
// Genome, mutation and crossover specifications, and the decoding of a
// genome into its genes.
//
// `GenomeSpec` says how a genome carries its genes (its majority code and the
// widths of a gene's fields); `MutationSpec` and `CrossoverSpec` say how
// breeding changes genomes. All three are plain immutable values that check
// nothing when built; the operations that would loop forever or divide by
// zero on values outside the limits fail with an error naming the operation.
// Everything here is a pure function, safe from any thread.

#include <cmath>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "bits/BitString.h"
#include "genetics/Gene.h"
#include "genetics/MajorityCode.h"
#include "genetics/Mutation.h"

namespace kestrova {

class Parser;

struct GenomeSpec {
  MajorityCode redundancySpec;
  GeneSpec geneSpec;

  // Equal when both parts are; ordered on (k, nThresholdBits, nPatternBits).
  friend bool operator==(const GenomeSpec&, const GenomeSpec&) = default;
  friend auto operator<=>(const GenomeSpec&, const GenomeSpec&) = default;
};

// Rates are per genome bit (`pToggle`) and per block of `blockSize` bits
// (`pDuplicate`, `pDelete`). Limits: blockSize >= 1, rates finite and >= 0.
struct MutationSpec {
  int32_t blockSize = 0;
  double pToggle = 0.0;
  double pDuplicate = 0.0;
  double pDelete = 0.0;
};

// Rates compare as doubles: a NaN equals nothing (itself included), 0.0
// equals -0.0.
bool operator==(const MutationSpec& a, const MutationSpec& b);

// The three-way comparison, lexicographic on (blockSize, pToggle, pDuplicate,
// pDelete). A rate pair gives less when the first is less, equivalent when
// they are equal, and greater otherwise, so a NaN on either side gives
// greater.
std::weak_ordering compareMutationSpec(const MutationSpec& a, const MutationSpec& b);

// The four comparisons decide on the first field pair that the three-way
// comparison does not find equivalent; when all earlier pairs are equivalent
// they compare the two `pDelete` with the double comparison of the same name
// (false whenever a NaN takes part). Hence `a <= b` is not `!(b < a)`.
bool operator<(const MutationSpec& a, const MutationSpec& b);
bool operator<=(const MutationSpec& a, const MutationSpec& b);
bool operator>(const MutationSpec& a, const MutationSpec& b);
bool operator>=(const MutationSpec& a, const MutationSpec& b);

// Declaration order is the order: NoCrossover < SinglePointKeepTail <
// SinglePointLengthNeutral.
enum class CrossoverSpec : uint8_t { NoCrossover = 0, SinglePointKeepTail = 1, SinglePointLengthNeutral = 2 };

// Text forms: «GenomeSpec {redundancySpec = MajorityCode 1, geneSpec =
// GeneSpec {nThresholdBits = 4, nPatternBits = 6}}», «MutationSpec {blockSize
// = 66, pToggle = 5.0e-3, pDuplicate = 1.0e-3, pDelete = 1.0e-3}» (records,
// wrapped from precedence 11 on, read bare up to 11) and the bare names of
// the crossover kinds at every precedence.
void showsPrec(int d, const GenomeSpec& spec, std::string& out);
void showsPrec(int d, const MutationSpec& spec, std::string& out);
void showsPrec(int d, CrossoverSpec kind, std::string& out);
bool readBare(Parser& p, int d, GenomeSpec& spec);
bool readBare(Parser& p, int d, MutationSpec& spec);
bool readBare(Parser& p, int d, CrossoverSpec& kind);

// The smaller and larger of two specifications: smaller is the first when
// first <= second, otherwise the second; larger is the second when first <=
// second, otherwise the first (so on a tie larger returns the second, unlike
// std::max). For GenomeSpec, MutationSpec and CrossoverSpec.
template <class T>
const T& smallerSpec(const T& a, const T& b) {
  return a <= b ? a : b;
}
template <class T>
const T& largerSpec(const T& a, const T& b) {
  return a <= b ? b : a;
}

// The genome bits that carry one gene: (2k+1) * (nThresholdBits + 3 *
// nPatternBits), in wrapping 32-bit arithmetic.
int32_t geneBlockSize(const GenomeSpec& spec);

// True when a genome of `genomeBits` bits is a whole number of gene blocks.
// A gene block size of 0 fails with "checkGenomeSize: divide by zero".
bool checkGenomeSizeBits(const GenomeSpec& spec, int32_t genomeBits);

// True when the genome is a whole number of gene blocks; reads no bit.
bool checkGenomeSize(const GenomeSpec& spec, const GeneralBitString& genome);

// The genes of a genome in genome order: majority-decode it, then read genes
// one after another while any data bit is left. Gene i comes from genome bits
// i*b to i*b+b-1 (b = geneBlockSize). A genome that fails `checkGenomeSize`
// fails with the read-past-the-end error naming bsGetBitsAsWord (in decoding
// or at its incomplete last gene). A GeneSpec that cannot be read
// (see `checkGeneSpec`) fails naming `interpretGenome`.
std::vector<Gene> interpretGenome(const GenomeSpec& spec, const GeneralBitString& genome);

// The crossover sampler's result: the child's genome and the crossover point.
struct AnnotatedGenomeC {
  GeneralBitString genome;
  int32_t crossoverPoint = 0;
};

// The genome mutator's result: the mutated genome (one block) and the
// mutation list that produced it, in ascending mutationIndex order.
struct AnnotatedGenomeM {
  GeneralBitString genome;
  std::vector<Mutation> mutations;
};

}  // namespace kestrova
