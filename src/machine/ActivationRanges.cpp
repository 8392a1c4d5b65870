/*
 * Sizes, fills and reads out a table of the lowest and highest activation per cell and pattern.
 * Construction bounds the size before allocating, and recording and reading share one checked
 * index calculation, so an entry's low and high sit at the same position in both flat arrays.
 * Freezing goes through that same checked read, cell by cell, into rows of their own.
 */
#include "machine/ActivationRanges.h"

namespace kestrova {

namespace {
// Testing each factor first keeps the product from overflowing: once both are at most 2^24, it is
// at most 2^48.
int64_t entryCountFor(int32_t lowCell, int32_t highCell, int32_t hp) {
  if (lowCell > highCell) return 0;
  const int64_t cells = int64_t{highCell} - int64_t{lowCell} + 1;
  const int64_t patterns = hp < 0 ? 0 : int64_t{hp} + 1;
  // Rows are built even without patterns, so the cell span is bounded too.
  if (cells > ActivationRangeTable::maxEntries || patterns > ActivationRangeTable::maxEntries ||
      cells * patterns > ActivationRangeTable::maxEntries)
    failIn("newActivationRangeTable", "table of " + std::to_string(cells) + " cells by " +
                                          std::to_string(patterns) + " patterns is too large");
  return cells * patterns;
}
}  // namespace

ActivationRangeTable::ActivationRangeTable(int32_t lowCell, int32_t highCell, int32_t hp)
    : lowCell_(lowCell), highCell_(highCell), hp_(hp) {
  const auto n = static_cast<size_t>(entryCountFor(lowCell, highCell, hp));
  low_.assign(n, 0);
  high_.assign(n, 0);
}

size_t ActivationRangeTable::position(int32_t c, int32_t p, const char* op) const {
  if (c < lowCell_ || c > highCell_ || p < 0 || p > hp_)
    failIn(op, "index (" + std::to_string(c) + "," + std::to_string(p) + ") outside the table's bounds ((" +
                   std::to_string(lowCell_) + ",0),(" + std::to_string(highCell_) + "," + std::to_string(hp_) +
                   "))");
  // Row offset plus pattern: with lowCell_ -1 and hp_ 2, (0,1) gives 1 * 3 + 1 = 4. The 64-bit
  // operands keep the subtraction from overflowing.
  const int64_t i = (int64_t{c} - lowCell_) * (int64_t{hp_} + 1) + p;
  if (i < 0 || static_cast<size_t>(i) >= low_.size()) failIn(op, "flat index " + std::to_string(i) + " outside table");
  return static_cast<size_t>(i);
}

void ActivationRangeTable::record(int32_t c, int32_t p, int32_t a) {
  const size_t i = position(c, p, "ucRecordActivationRanges");
  // From the initial 0 and 0, recording 5 and then -2 leaves low -2 and high 5.
  if (a < low_[i]) low_[i] = a;
  if (a > high_[i]) high_[i] = a;
}

ActivationRange ActivationRangeTable::range(int32_t c, int32_t p) const {
  const size_t i = position(c, p, "freezeActivationRanges");
  return {low_[i], high_[i]};
}

ActivationRangeTable newActivationRangeTable(int32_t lowCell, int32_t highCell, int32_t hp) {
  return ActivationRangeTable(lowCell, highCell, hp);
}

ActivationRanges freezeActivationRanges(const ActivationRangeTable& t) {
  ActivationRanges out{t.lowCell(), t.highCell(), {}};
  // A 64-bit counter can step past a highCell of INT32_MAX and end the loop; an int32_t would
  // overflow.
  for (int64_t c = t.lowCell(); c <= t.highCell(); ++c) {
    ActivationRangeRow row{0, t.hp(), {}};
    row.elements.reserve(static_cast<size_t>(int64_t{t.hp()} + 1));
    for (int64_t q = 0; q <= t.hp(); ++q) row.elements.push_back(t.range(static_cast<int32_t>(c), static_cast<int32_t>(q)));
    out.elements.push_back(std::move(row));
  }
  return out;
}

}  // namespace kestrova
