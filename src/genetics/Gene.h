#pragma once
// Genes and gene specifications.
//
// A `Gene` is the unit into which a genome's decoded bits are cut: four
// signed 32-bit fields in declaration order. The gene-network machine reads
// them by name; `toTuple` and `tuplesToGenes` convert to and from the plain
// 4-tuples of the machine's interface. A `GeneSpec` says how wide each field
// is in the decoded bits: `switchPattern` (P bits), `switchThreshold` (T
// bits), `patternToActivate` (P), `patternToInhibit` (P), read in that order,
// so a gene takes T + 3P bits.
//
// Both are plain immutable values (nothing checks their fields); every
// function here is pure and safe from any thread.

#include <compare>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bits/BitSource.h"
#include "bits/BitString.h"

namespace kestrova {

class Parser;

struct Gene {
  int32_t switchPattern = 0;
  int32_t switchThreshold = 0;
  int32_t patternToActivate = 0;
  int32_t patternToInhibit = 0;

  // Equal field by field; ordered lexicographically in declaration order.
  friend bool operator==(const Gene&, const Gene&) = default;
  friend auto operator<=>(const Gene&, const Gene&) = default;
};

// A bit-field read spec (see bits/BitSource.h): `readFromBits(spec,
// reader)` reads one Gene, `sizeInBits(spec, gene)` is its width, and
// `ListRemainderSpec<GeneSpec>` reads a whole gene sequence.
struct GeneSpec {
  using Value = Gene;

  int32_t nThresholdBits = 0;
  int32_t nPatternBits = 0;

  // Reads switchPattern (P bits), switchThreshold (T), patternToActivate (P)
  // and patternToInhibit (P), in this order, each the unsigned value of its
  // bits with the first bit least significant, kept as the low 32 bits of a
  // signed integer. Too few bits fail with the read-past-the-end error naming
  // bsGetBitsAsWord.
  template <ReadBits S>
  Gene read(S& src) const {
    Gene g;
    g.switchPattern = src.template readBitsAsWord<int32_t>(nPatternBits);
    g.switchThreshold = src.template readBitsAsWord<int32_t>(nThresholdBits);
    g.patternToActivate = src.template readBitsAsWord<int32_t>(nPatternBits);
    g.patternToInhibit = src.template readBitsAsWord<int32_t>(nPatternBits);
    return g;
  }
  int32_t sizeOf(const Gene&) const;

  friend bool operator==(const GeneSpec&, const GeneSpec&) = default;
  friend auto operator<=>(const GeneSpec&, const GeneSpec&) = default;
};

using GeneTuple = std::tuple<int32_t, int32_t, int32_t, int32_t>;

// nThresholdBits + 3 * nPatternBits, in wrapping 32-bit arithmetic.
int32_t sizeInBits(const GeneSpec& spec);

// Fails, naming `operation`, when a gene of this GeneSpec could not be
// read: a field wider than 32 bits, a negative width, or a gene of 0 bits
// (which would read genes forever without consuming a bit).
void checkGeneSpec(const GeneSpec& spec, const char* operation);

// `readFromBits` on a bare view of the bits (for callers that walk a bit
// string themselves): the view is left just after the gene.
Gene readGene(const GeneSpec& spec, BlockView& bits);

GeneTuple toTuple(const Gene& gene);
std::vector<Gene> tuplesToGenes(const std::vector<GeneTuple>& tuples);

// One gene per consecutive group of four integers; an incomplete last group
// fails with an error naming `intsToGenes`.
std::vector<Gene> intsToGenes(const std::vector<int32_t>& ints);

// «5 3 +32 -63»: switchPattern, switchThreshold, " +" patternToActivate,
// " -" patternToInhibit; negative numbers keep their own sign («1 2 +-3 --4»).
std::string shortShowGene(const Gene& gene);

// The Mathematica text «Gene[5,3,32,63]» (through `showAsMathematica` of
// support/ShowAsMathematica.h).
void appendMathematica(const Gene& gene, std::string& out);

// Record text forms «Gene {switchPattern = 12, switchThreshold = 3,
// patternToActivate = 40, patternToInhibit = 7}» and «GeneSpec
// {nThresholdBits = 4, nPatternBits = 6}», wrapped in parentheses from
// precedence 11 on; read bare up to precedence 11.
void showsPrec(int d, const Gene& gene, std::string& out);
void showsPrec(int d, const GeneSpec& spec, std::string& out);
bool readBare(Parser& p, int d, Gene& gene);
bool readBare(Parser& p, int d, GeneSpec& spec);

}  // namespace kestrova
