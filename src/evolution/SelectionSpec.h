#pragma once
// Selection parameters: how one evolution step turns the ranked living agents
// into the next generation.
//
// `SelectFromBlock` is one breeding block: `numOffspring` eggs bred from a
// pool made of the first `numToBreed` agents of the ranking (best first).
// `SelectionSpec` lists the blocks, bred in list order (the order fixes both
// the order of the random draws and the order of the new eggs), and says how
// many of the best-ranked agents survive (`numToKeep`).
//
// Both are plain immutable values; nothing is checked at construction. Counts
// of zero or less are legal and mean an empty pool, no offspring or no
// survivor (see Evolution.h). Neither is ever stored; the text forms below
// are their only external form. Safe to share between threads.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

class Parser;

struct SelectFromBlock {
  int32_t numToBreed = 0;
  int32_t numOffspring = 0;

  // Field by field in declaration order, signed.
  friend bool operator==(const SelectFromBlock&, const SelectFromBlock&) = default;
  friend std::strong_ordering operator<=>(const SelectFromBlock&, const SelectFromBlock&) = default;
};

struct SelectionSpec {
  std::vector<SelectFromBlock> selectFromBlocks;
  int32_t numToKeep = 0;

  // The block lists first (lexicographically, a proper prefix smaller), then
  // numToKeep.
  friend bool operator==(const SelectionSpec&, const SelectionSpec&) = default;
  friend std::strong_ordering operator<=>(const SelectionSpec&, const SelectionSpec&) = default;
};

// The smaller of two values: the first when first <= second. The larger:
// the second when first <= second, else the first.
const SelectFromBlock& minBlock(const SelectFromBlock& a, const SelectFromBlock& b);
const SelectFromBlock& maxBlock(const SelectFromBlock& a, const SelectFromBlock& b);
const SelectionSpec& minSelectionSpec(const SelectionSpec& a, const SelectionSpec& b);
const SelectionSpec& maxSelectionSpec(const SelectionSpec& a, const SelectionSpec& b);

// numToKeep plus the numOffspring of every block, in plain wrapping 32-bit
// arithmetic (negative counts lower it; nothing is clamped).
int32_t resultingPopulationSize(const SelectionSpec& spec);

// Record text, e.g.
//   SelectionSpec {selectFromBlocks = [SelectFromBlock {numToBreed = 100,
//   numOffspring = 200}], numToKeep = 200}
// (one line); enclosed in parentheses at precedence 11 or more.
void showsPrec(int d, const SelectFromBlock& b, std::string& out);
void showsPrec(int d, const SelectionSpec& s, std::string& out);

// The inverse of the text form: fields in declaration order, each exactly
// once; any white space between tokens and any number of parentheses around
// the record or a field value.
bool readBare(Parser& p, int d, SelectFromBlock& b);
bool readBare(Parser& p, int d, SelectionSpec& s);

}  // namespace kestrova
