/*
 * Compares, prints and parses genome, mutation and crossover specifications, and splits a genome
 * into its genes. The orderings of MutationSpec share one walk over the first three fields and
 * differ only in how they treat pDelete. Printing and parsing name the same record fields in the
 * same order, so a change to one side needs the same change on the other. Interpretation
 * majority-decodes the whole genome first and then reads genes from the decoded bits until none is
 * left.
 */
#include "genetics/Genome.h"

#include "support/Error.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

namespace {

// With a NaN the result is greater whichever way round the arguments stand, so swapping them does
// not reverse the answer. Code that sorts by this order needs rates without NaN.
std::weak_ordering compareRate(double a, double b) {
  if (a < b) return std::weak_ordering::less;
  if (a == b) return std::weak_ordering::equivalent;
  return std::weak_ordering::greater;  // also when either is a NaN
}

// The first field pair (blockSize, pToggle, pDuplicate) whose three-way
// comparison is not equivalent, or equivalent when all three are.
std::weak_ordering compareLeading(const MutationSpec& a, const MutationSpec& b) {
  if (auto c = a.blockSize <=> b.blockSize; c != 0) return c;
  if (auto c = compareRate(a.pToggle, b.pToggle); c != 0) return c;
  return compareRate(a.pDuplicate, b.pDuplicate);
}

}  // namespace

void showsPrec(int d, const GenomeSpec& s, std::string& out) {
  showRecord(d, out, "GenomeSpec", named("redundancySpec", s.redundancySpec),
             named("geneSpec", s.geneSpec));
}

void showsPrec(int d, const MutationSpec& s, std::string& out) {
  showRecord(d, out, "MutationSpec", named("blockSize", s.blockSize), named("pToggle", s.pToggle),
             named("pDuplicate", s.pDuplicate), named("pDelete", s.pDelete));
}

namespace {
// Indexed by the numeric value of CrossoverSpec when printing and when reading, so the entries
// must stay in the enum's declaration order.
constexpr const char* crossoverNames[] = {"NoCrossover", "SinglePointKeepTail",
                                          "SinglePointLengthNeutral"};
}

void showsPrec(int, CrossoverSpec kind, std::string& out) {
  out += crossoverNames[static_cast<size_t>(kind)];
}

bool readBare(Parser& p, int d, GenomeSpec& s) {
  return readRecord(p, d, "GenomeSpec", named("redundancySpec", s.redundancySpec),
                    named("geneSpec", s.geneSpec));
}

bool readBare(Parser& p, int d, MutationSpec& s) {
  return readRecord(p, d, "MutationSpec", named("blockSize", s.blockSize),
                    named("pToggle", s.pToggle), named("pDuplicate", s.pDuplicate),
                    named("pDelete", s.pDelete));
}

bool readBare(Parser& p, int, CrossoverSpec& kind) {
  // The position of the matched name doubles as the enum value: SinglePointKeepTail gives 1. A
  // negative result means no name matched, and kind then keeps its old value.
  const int i = p.identifierOf({crossoverNames[0], crossoverNames[1], crossoverNames[2]});
  if (i < 0) return false;
  kind = static_cast<CrossoverSpec>(i);
  return true;
}

bool operator==(const MutationSpec& a, const MutationSpec& b) {
  return a.blockSize == b.blockSize && a.pToggle == b.pToggle && a.pDuplicate == b.pDuplicate &&
         a.pDelete == b.pDelete;
}

std::weak_ordering compareMutationSpec(const MutationSpec& a, const MutationSpec& b) {
  if (auto c = compareLeading(a, b); c != 0) return c;
  return compareRate(a.pDelete, b.pDelete);
}

bool operator<(const MutationSpec& a, const MutationSpec& b) {
  auto c = compareLeading(a, b);
  // A NaN acts differently by field. In pToggle, with equal block sizes, it makes the leading
  // comparison greater, so > and >= are true and < and <= false. In pDelete, with the earlier
  // fields equivalent, it makes all four false, although compareMutationSpec still says greater.
  return c != 0 ? c < 0 : a.pDelete < b.pDelete;
}
bool operator<=(const MutationSpec& a, const MutationSpec& b) {
  auto c = compareLeading(a, b);
  return c != 0 ? c < 0 : a.pDelete <= b.pDelete;
}
bool operator>(const MutationSpec& a, const MutationSpec& b) {
  auto c = compareLeading(a, b);
  return c != 0 ? c > 0 : a.pDelete > b.pDelete;
}
bool operator>=(const MutationSpec& a, const MutationSpec& b) {
  auto c = compareLeading(a, b);
  return c != 0 ? c > 0 : a.pDelete >= b.pDelete;
}

int32_t geneBlockSize(const GenomeSpec& spec) {
  // Multiplied as unsigned because signed overflow is undefined in C++, while unsigned wraps. With
  // k = 1 and a gene of 4 + 3 * 6 = 22 bits, the block is 3 * 22 = 66 genome bits.
  return static_cast<int32_t>(static_cast<uint32_t>(expansionFactor(spec.redundancySpec)) *
                              static_cast<uint32_t>(sizeInBits(spec.geneSpec)));
}

bool checkGenomeSizeBits(const GenomeSpec& spec, int32_t genomeBits) {
  const int32_t b = geneBlockSize(spec);
  if (b == 0) failIn("checkGenomeSize", "divide by zero");
  if (b == -1) return true;  // INT32_MIN % -1 would trap
  // With 66-bit blocks, 132 bits pass, while 100 bits leave a remainder of 34 and give false. A
  // length of 0 passes.
  return genomeBits % b == 0;
}

bool checkGenomeSize(const GenomeSpec& spec, const GeneralBitString& genome) {
  return checkGenomeSizeBits(spec, bsNumBits(genome));
}

std::vector<Gene> interpretGenome(const GenomeSpec& spec, const GeneralBitString& genome) {
  const GeneralBitString data = decode(spec.redundancySpec, genome);
  std::vector<Gene> genes;
  BlockView bits = BlockView::of(data);
  // Returns before the gene specification is checked, so an empty genome gives an empty list even
  // when its GeneSpec could not be read.
  if (!bits.anyBits()) return genes;
  // A gene of 0 bits would be read forever without consuming anything.
  checkGeneSpec(spec.geneSpec, "interpretGenome");
  // Must follow the check above, because a gene size of 0 would divide by zero here. A 132-bit
  // genome with k = 1 decodes to 44 data bits; at 22 bits a gene, that reserves 44 / 22 + 1 = 3
  // places. This only sizes the storage; the loop decides how many genes are read.
  genes.reserve(static_cast<size_t>(bsNumBits(data) / sizeInBits(spec.geneSpec)) + 1);
  while (bits.anyBits()) genes.push_back(readGene(spec.geneSpec, bits));
  return genes;
}

}  // namespace kestrova
