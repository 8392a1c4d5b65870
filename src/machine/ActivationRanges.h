#pragma once
// Activation ranges of a traced colony run.
//
// A range is a pair (low, high); the merge operations are generic over the
// value type and never normalise low and high. An array of ranges carries its
// inclusive integer bounds (first, last). `ActivationRanges` holds one row per
// cell key from the lowest to the highest vertex of a colony (keys without a
// cell included) and, per row, one range per pattern 0 .. hp.
//
// `ActivationRangeTable` is the mutable recording state of one traced run: two
// flat cell-major integer tables (low and high) that start all 0, so every
// recorded range contains 0. It belongs to the run that made it; the frozen
// `ActivationRanges` value shares nothing with it and may cross threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/Error.h"

namespace kestrova {

template <class T>
using Range = std::pair<T, T>;

template <class T>
Range<T> mergeRange(const Range<T>& a, const Range<T>& b) {
  return {b.first < a.first ? b.first : a.first, a.second < b.second ? b.second : a.second};
}

// Position by position, as long as the shorter list.
template <class T>
std::vector<Range<T>> mergeRanges(const std::vector<Range<T>>& xs, const std::vector<Range<T>>& ys) {
  std::vector<Range<T>> out;
  const size_t n = xs.size() < ys.size() ? xs.size() : ys.size();
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) out.push_back(mergeRange(xs[k], ys[k]));
  return out;
}

// An immutable array with inclusive integer bounds; element count is
// last - first + 1, or 0 when last < first.
template <class I, class E>
struct IndexedArray {
  I first{};
  I last{};
  std::vector<E> elements;

  static size_t countFor(I lo, I hi) {
    return hi < lo ? 0 : static_cast<size_t>(static_cast<int64_t>(hi) - static_cast<int64_t>(lo) + 1);
  }
  std::pair<I, I> bounds() const { return {first, last}; }
  size_t size() const { return elements.size(); }
  // Checked access by index value.
  const E& at(I i) const {
    if (i < first || last < i)
      failIn("IndexedArray", "index " + std::to_string(i) + " outside bounds (" + std::to_string(first) +
                                 "," + std::to_string(last) + ")");
    return elements[static_cast<size_t>(static_cast<int64_t>(i) - static_cast<int64_t>(first))];
  }
  friend bool operator==(const IndexedArray&, const IndexedArray&) = default;
};

// Merges arrays position by position into an array with the bounds of the
// first one. Every array must hold at least as many elements as the first:
// a shorter one would leave positions without a value, so it is rejected here
// rather than when such a position is read.
template <class I, class T>
IndexedArray<I, Range<T>> mergeRangeArrays(const std::vector<IndexedArray<I, Range<T>>>& arrays) {
  if (arrays.empty()) failIn("mergeRangeArrays", "empty list of arrays");
  IndexedArray<I, Range<T>> out{arrays.front().first, arrays.front().last, arrays.front().elements};
  const size_t n = IndexedArray<I, Range<T>>::countFor(out.first, out.last);
  out.elements.resize(n < out.elements.size() ? n : out.elements.size());
  for (size_t a = 1; a < arrays.size(); ++a) {
    const auto& xs = arrays[a].elements;
    if (xs.size() < out.elements.size())
      failIn("mergeRangeArrays", "array " + std::to_string(a) + " holds " + std::to_string(xs.size()) +
                                     " elements, fewer than the first array's " +
                                     std::to_string(out.elements.size()));
    for (size_t k = 0; k < out.elements.size(); ++k) out.elements[k] = mergeRange(out.elements[k], xs[k]);
  }
  return out;
}

using ActivationRange = Range<int32_t>;
using ActivationRangeRow = IndexedArray<int32_t, ActivationRange>;
using ActivationRanges = IndexedArray<int32_t, ActivationRangeRow>;

class ActivationRangeTable {
 public:
  // Largest number of entries per table; a colony's vertex span times its
  // pattern count beyond this is refused instead of exhausting memory.
  static constexpr int64_t maxEntries = int64_t{1} << 24;

  ActivationRangeTable(int32_t lowCell, int32_t highCell, int32_t hp);

  int32_t lowCell() const { return lowCell_; }
  int32_t highCell() const { return highCell_; }
  int32_t hp() const { return hp_; }
  size_t entryCount() const { return low_.size(); }

  // Folds activation a of (cell c, pattern p) into both tables; an index
  // outside the table stops with an error.
  void record(int32_t c, int32_t p, int32_t a);
  // The current range of (c, p), checked.
  ActivationRange range(int32_t c, int32_t p) const;

 private:
  size_t position(int32_t c, int32_t p, const char* op) const;

  int32_t lowCell_, highCell_, hp_;
  std::vector<int32_t> low_, high_;
};

ActivationRangeTable newActivationRangeTable(int32_t lowCell, int32_t highCell, int32_t hp);

// Reads the table at the moment of the call; the result shares nothing with it.
ActivationRanges freezeActivationRanges(const ActivationRangeTable& table);

}  // namespace kestrova
