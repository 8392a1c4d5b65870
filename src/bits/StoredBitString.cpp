// The stored form of bit strings (declared in BitString.h beside the type).

#include <algorithm>
#include <string>

#include "bits/BitString.h"
#include "support/Record.h"

namespace kestrova {

namespace {
// Declared indices beyond the stored words read as 0, but writing the bit
// string back (or printing it) visits every declared index. A writer of this
// system never declares more indices than it stores; a record that claims
// vastly more is corrupt, and is refused rather than allowed to turn a few
// bytes into gigabytes on the way out.
constexpr uint64_t kMaxUnstoredWords = uint64_t{1} << 16;
}  // namespace

void encode(RecordWriter& w, const GeneralBitString& bs) {
  const GeneralBitString r = bsRepack(bs);
  const BitBlock& block = r.blocks()[0];
  const WordBlock& words = *block.wordBlock;
  w.putInt(block.endBitIx);
  w.putInt(words.lowerBound());
  w.putInt(words.upperBound());
  w.putInt64(words.wordCount());
  // The words from the lower bound up, those the block holds as they are and
  // the rest (a block read with wider bounds than words) as 0.
  const std::vector<uint32_t>& held = words.storedWords();
  const auto count = static_cast<uint64_t>(words.wordCount());
  const std::size_t stored = static_cast<std::size_t>(std::min<uint64_t>(held.size(), count));
  w.putWords(std::span<const uint32_t>(held.data(), stored));
  for (uint64_t i = stored; i < count; ++i) w.putWord(0);
}

void decode(RecordReader& r, GeneralBitString& bs) {
  const int32_t n = r.getInt();
  const int32_t lo = r.getInt();
  const int32_t hi = r.getInt();
  // Bit k lies in word k div 32, so the n bits need the words 0 to
  // (n - 1) div 32 inside the bounds. A record whose bits fall outside them
  // is refused here, at the record, rather than failing (or being bred from)
  // wherever the bits are used later.
  if (n < 0) r.fail("negative bit count " + std::to_string(n));
  if (n > 0 && (lo != 0 || (n - 1) / 32 > hi))
    r.fail("bit count " + std::to_string(n) + " outside word bounds (" + std::to_string(lo) + "," +
           std::to_string(hi) + ")");
  // Like the bit count and the bounds, the word count is a system integer:
  // only the low 32 bits of the stored field count.
  const int32_t declared = r.getInt();
  if (declared < 0) r.fail("negative count " + std::to_string(declared));
  const auto count = static_cast<uint64_t>(declared);
  const auto indices = static_cast<uint64_t>(hi < lo ? 0 : int64_t{hi} - lo + 1);
  const uint64_t kept = std::min(count, indices);
  if (indices - kept > kMaxUnstoredWords)
    r.fail("word array bounds (" + std::to_string(lo) + "," + std::to_string(hi) + ") exceed its " +
           std::to_string(count) + " stored words");
  // Sized by the words the record can still hold, not by the forged count
  // alone, which runs out of input ("too few bytes") at the first missing
  // word. Words beyond the bounds are read and dropped.
  std::vector<uint32_t> words(static_cast<std::size_t>(std::min<uint64_t>(kept, r.remaining() / 4)));
  r.getWords(words);
  for (uint64_t i = words.size(); i < count; ++i) r.getWord();
  bs = GeneralBitString(BitBlock{0, n, std::make_shared<const WordBlock>(lo, hi, std::move(words))});
}

}  // namespace kestrova
