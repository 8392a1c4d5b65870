#pragma once
// The shared, immutable arrays of 32-bit words under every bit string, and
// the two conversions between word blocks and plain bit lists.
//
// A `WordBlock` is an array indexed from its lower to its upper bound. Blocks
// built in memory always run from 0 to word count - 1. A block read from a
// stored record keeps the bounds the record declares, whatever they are, but
// holds only the words the record actually carried: an index inside the
// bounds for which no word was stored reads as 0. So a corrupt record with
// huge bounds costs no memory beyond its own bytes.
//
// Bit k of a word block is bit (k mod 32) of the word at index (k div 32),
// bit 0 the least significant.
//
// Ownership: word blocks are shared through `WordBlockPtr` by any number of
// bit-string blocks and freed with the last of them. Immutable after
// construction, so any thread may read one at any time.

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova {

class WordBlock {
 public:
  // Bounds 0 to words.size() - 1.
  explicit WordBlock(std::vector<uint32_t> words);
  // Declared bounds lo to hi; `stored` holds the words from index lo upward
  // (those beyond the index count are dropped, missing ones read as 0).
  WordBlock(int32_t lo, int32_t hi, std::vector<uint32_t> stored);

  int32_t lowerBound() const noexcept { return lo_; }
  int32_t upperBound() const noexcept { return hi_; }
  // The number of indices from the lower to the upper bound (0 when hi < lo).
  int64_t wordCount() const noexcept { return hi_ < lo_ ? 0 : int64_t{hi_} - lo_ + 1; }
  // The word at index q; an index outside the bounds fails with an index
  // error naming the index and the bounds.
  uint32_t word(int64_t q) const {
    if (q < lo_ || q > hi_) indexError(q);
    const auto offset = static_cast<uint64_t>(q - lo_);
    return offset < stored_.size() ? stored_[offset] : 0u;
  }
  // The words actually held, from index lo upward (at most wordCount()).
  const std::vector<uint32_t>& storedWords() const noexcept { return stored_; }

 private:
  [[noreturn]] void indexError(int64_t q) const;

  int32_t lo_;
  int32_t hi_;
  std::vector<uint32_t> stored_;
};

using WordBlockPtr = std::shared_ptr<const WordBlock>;

WordBlockPtr makeWordBlock(std::vector<uint32_t> words);

// The bits [b, e) of a word block, bit b first. b = e gives no bits and reads
// no word, wherever b lies; e < b fails with
// "wbGetBits: inconsistent bit range (b,e)".
std::vector<bool> wbGetBits(int32_t b, int32_t e, const WordBlock& block);

// Element i (i < 32) of the list sets bit i; elements from 32 on are ignored.
uint32_t bitsToWord(const std::vector<bool>& bits);

}  // namespace kestrova
