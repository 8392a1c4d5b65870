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
  for (int64_t i = words.lowerBound(); i <= words.upperBound(); ++i) w.putWord(words.word(i));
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
  // Grows only as words actually arrive: a forged count runs out of input
  // ("too few bytes") long before it could exhaust memory.
  std::vector<uint32_t> words;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t word = r.getWord();
    if (i < kept) words.push_back(word);
  }
  words.shrink_to_fit();
  bs = GeneralBitString(BitBlock{0, n, std::make_shared<const WordBlock>(lo, hi, std::move(words))});
}

}  // namespace kestrova
