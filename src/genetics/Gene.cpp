/*
 * Converts genes between bit fields, tuples, flat integer lists and text. Bit widths come from a
 * GeneSpec, which readGene and sizeInBits take as given; checkGeneSpec is the separate step that
 * rejects unusable ones. The conversions share one field order, so a change to it must be made in
 * all of them together.
 */
#include "genetics/Gene.h"

#include <fmt/format.h>

#include "support/Error.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

// Three of the four fields are patterns, hence the factor: 4 threshold and 6 pattern bits make 4 +
// 3 * 6 = 22.
int32_t sizeInBits(const GeneSpec& spec) {
  return static_cast<int32_t>(static_cast<uint32_t>(spec.nThresholdBits) +
                              3u * static_cast<uint32_t>(spec.nPatternBits));
}

void showsPrec(int d, const Gene& g, std::string& out) {
  showRecord(d, out, "Gene", named("switchPattern", g.switchPattern),
             named("switchThreshold", g.switchThreshold),
             named("patternToActivate", g.patternToActivate),
             named("patternToInhibit", g.patternToInhibit));
}

void showsPrec(int d, const GeneSpec& s, std::string& out) {
  showRecord(d, out, "GeneSpec", named("nThresholdBits", s.nThresholdBits),
             named("nPatternBits", s.nPatternBits));
}

bool readBare(Parser& p, int d, Gene& g) {
  return readRecord(p, d, "Gene", named("switchPattern", g.switchPattern),
                    named("switchThreshold", g.switchThreshold),
                    named("patternToActivate", g.patternToActivate),
                    named("patternToInhibit", g.patternToInhibit));
}

bool readBare(Parser& p, int d, GeneSpec& s) {
  return readRecord(p, d, "GeneSpec", named("nThresholdBits", s.nThresholdBits),
                    named("nPatternBits", s.nPatternBits));
}

void checkGeneSpec(const GeneSpec& spec, const char* operation) {
  // A field has to fit the 32 bits of its int32_t. One width may be zero if the other is not: 0
  // threshold and 6 pattern bits pass, as an 18-bit gene.
  const auto bad = [](int32_t w) { return w < 0 || w > 32; };
  if (bad(spec.nThresholdBits) || bad(spec.nPatternBits) ||
      (spec.nThresholdBits == 0 && spec.nPatternBits == 0))
    failIn(operation, fmt::format("unusable GeneSpec (nThresholdBits = {}, "
                                  "nPatternBits = {}): widths must lie in 0..32 and a "
                                  "gene must take at least one bit",
                                  spec.nThresholdBits, spec.nPatternBits));
}

// The gene itself is ignored, since the width depends on the spec alone and is the same for all
// its genes.
int32_t GeneSpec::sizeOf(const Gene&) const { return sizeInBits(*this); }

Gene readGene(const GeneSpec& spec, BlockView& bits) {
  // Dropping what was just read makes the next call start at the following field. A 32-bit field
  // with its top bit set comes out negative.
  const auto field = [&bits](int32_t width) {
    const auto value = static_cast<int32_t>(bits.frontAsWord(width));
    bits.drop(width);
    return value;
  };
  Gene g;
  // Separate statements pin the read order. With 6 pattern and 4 threshold bits the fields start
  // at bits 0, 6, 10 and 16.
  g.switchPattern = field(spec.nPatternBits);
  g.switchThreshold = field(spec.nThresholdBits);
  g.patternToActivate = field(spec.nPatternBits);
  g.patternToInhibit = field(spec.nPatternBits);
  return g;
}

GeneTuple toTuple(const Gene& g) {
  return {g.switchPattern, g.switchThreshold, g.patternToActivate, g.patternToInhibit};
}

std::vector<Gene> tuplesToGenes(const std::vector<GeneTuple>& tuples) {
  std::vector<Gene> genes;
  genes.reserve(tuples.size());
  for (const auto& [a, b, c, d] : tuples) genes.push_back(Gene{a, b, c, d});
  return genes;
}

std::vector<Gene> intsToGenes(const std::vector<int32_t>& ints) {
  std::vector<Gene> genes;
  genes.reserve(ints.size() / 4);
  size_t i = 0;
  // Written as i + 4 <= size because size - 4 is unsigned and would wrap for lists shorter than
  // four.
  for (; i + 4 <= ints.size(); i += 4)
    genes.push_back(Gene{ints[i], ints[i + 1], ints[i + 2], ints[i + 3]});
  // Here i counts the integers used: ten integers build two genes, stop at 8 and fail with 2 left
  // over, while an empty list gives no genes and no error.
  if (i != ints.size())
    failIn("intsToGenes", fmt::format("{} integers left over after {} genes; a gene takes four",
                                      ints.size() - i, genes.size()));
  return genes;
}

std::string shortShowGene(const Gene& g) {
  return fmt::format("{} {} +{} -{}", g.switchPattern, g.switchThreshold, g.patternToActivate,
                     g.patternToInhibit);
}

// Appends to `out`, so text already gathered there is kept.
void appendMathematica(const Gene& g, std::string& out) {
  out += fmt::format("Gene[{},{},{},{}]", g.switchPattern, g.switchThreshold,
                     g.patternToActivate, g.patternToInhibit);
}

}  // namespace kestrova
