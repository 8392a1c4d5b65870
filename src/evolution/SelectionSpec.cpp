/*
 * Supplies the picks by order, the population total and the record text of the selection values.
 * Writer and reader name the same fields in the same order, so a field added to one must be added
 * to the other for written text to read back.
 */
#include "evolution/SelectionSpec.h"

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

// On a tie min yields a and max yields b, so the pair still covers both arguments. The result
// refers to an argument and must not outlive it.
const SelectFromBlock& minBlock(const SelectFromBlock& a, const SelectFromBlock& b) { return a <= b ? a : b; }
const SelectFromBlock& maxBlock(const SelectFromBlock& a, const SelectFromBlock& b) { return a <= b ? b : a; }
const SelectionSpec& minSelectionSpec(const SelectionSpec& a, const SelectionSpec& b) { return a <= b ? a : b; }
const SelectionSpec& maxSelectionSpec(const SelectionSpec& a, const SelectionSpec& b) { return a <= b ? b : a; }

int32_t resultingPopulationSize(const SelectionSpec& spec) {
  // Unsigned, because signed overflow is undefined; negative counts still subtract: 200 kept with
  // offspring 300 and -50 gives 450.
  uint32_t total = static_cast<uint32_t>(spec.numToKeep);
  for (const SelectFromBlock& b : spec.selectFromBlocks) total += static_cast<uint32_t>(b.numOffspring);
  return static_cast<int32_t>(total);
}

void showsPrec(int d, const SelectFromBlock& b, std::string& out) {
  showRecord(d, out, "SelectFromBlock", named("numToBreed", b.numToBreed), named("numOffspring", b.numOffspring));
}

void showsPrec(int d, const SelectionSpec& s, std::string& out) {
  showRecord(d, out, "SelectionSpec", named("selectFromBlocks", s.selectFromBlocks),
             named("numToKeep", s.numToKeep));
}

bool readBare(Parser& p, int d, SelectFromBlock& b) {
  return readRecord(p, d, "SelectFromBlock", named("numToBreed", b.numToBreed),
                    named("numOffspring", b.numOffspring));
}

bool readBare(Parser& p, int d, SelectionSpec& s) {
  return readRecord(p, d, "SelectionSpec", named("selectFromBlocks", s.selectFromBlocks),
                    named("numToKeep", s.numToKeep));
}

}  // namespace kestrova
