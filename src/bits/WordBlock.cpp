#include "bits/WordBlock.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/Error.h"

namespace kestrova {

WordBlock::WordBlock(std::vector<uint32_t> words)
    : lo_(0), hi_(static_cast<int32_t>(words.size()) - 1), stored_(std::move(words)) {}

WordBlock::WordBlock(int32_t lo, int32_t hi, std::vector<uint32_t> stored)
    : lo_(lo), hi_(hi), stored_(std::move(stored)) {
  const auto count = static_cast<uint64_t>(wordCount());
  if (stored_.size() > count) {
    stored_.resize(count);
    stored_.shrink_to_fit();
  }
}

void WordBlock::indexError(int64_t q) const {
  failIn("WordBlock", fmt::format("index {} out of range ({},{})", q, lo_, hi_));
}

WordBlockPtr makeWordBlock(std::vector<uint32_t> words) {
  return std::make_shared<const WordBlock>(std::move(words));
}

std::vector<bool> wbGetBits(int32_t b, int32_t e, const WordBlock& block) {
  std::vector<bool> bits;
  if (b == e) return bits;
  if (e < b) failIn("wbGetBits", fmt::format("inconsistent bit range ({},{})", b, e));
  // Never more than the block can hold: a stored record may claim far more
  // bits than it carries, and the read then fails at the first missing word.
  bits.reserve(static_cast<size_t>(std::min(int64_t{e} - b, 32 * block.wordCount())));
  // Floor division: negative positions would name negative (invalid) words.
  const int64_t first = int64_t{b} >> 5;
  const int64_t last = (int64_t{e} - 1) >> 5;
  for (int64_t q = first; q <= last; ++q) {
    const uint32_t w = block.word(q);
    const int64_t lo = q == first ? (int64_t{b} & 31) : 0;
    const int64_t hi = q == last ? ((int64_t{e} - 1) & 31) : 31;
    for (int64_t i = lo; i <= hi; ++i) bits.push_back(((w >> i) & 1u) != 0);
  }
  return bits;
}

uint32_t bitsToWord(const std::vector<bool>& bits) {
  uint32_t w = 0;
  const size_t n = bits.size() < 32 ? bits.size() : 32;
  for (size_t i = 0; i < n; ++i)
    if (bits[i]) w |= uint32_t{1} << i;
  return w;
}

}  // namespace kestrova
