#pragma once
// Immutable bit strings made of slices over shared word blocks.
//
// A `GeneralBitString` is an ordered list of `BitBlock`s; each block names the
// bit range [beginBitIx, endBitIx) of a shared, immutable `WordBlock`. Joining
// concatenates block lists and splitting cuts at most one block in two, so
// neither ever copies a word; only `bsFromBits`, `bsRepack`, the stored form
// and random drawing make new word blocks. Genomes are bit strings.
//
// Positions count from 0 at the first bit of the first block and run on
// through the blocks in list order. Every conversion between bits and numbers
// puts the first bit in the least significant position.
//
// Equality and order look only at the bit sequence, never at how it is cut
// into blocks or at what the word blocks hold outside the blocks; the text
// form, on the contrary, shows the blocks and their whole word arrays.
//
// Broken preconditions (a read past the end, a range wider than a word, a
// chunk size below 1) throw `Error` naming the operation.
//
// Thread safety: values are immutable once built and may be read from any
// number of threads at once; word blocks are shared through reference counts.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bits/SmallVector.h"
#include "bits/WordBlock.h"

namespace kestrova {
class RecordWriter;
class RecordReader;
class Parser;
}  // namespace kestrova

namespace kestrova {

// Bits beginBitIx .. endBitIx - 1 of wordBlock. Operations that build blocks
// keep 0 <= beginBitIx <= endBitIx <= 32 * word count; the constructor itself
// checks nothing (a corrupt stored record may hold endBitIx < beginBitIx).
struct BitBlock {
  int32_t beginBitIx = 0;
  int32_t endBitIx = 0;
  WordBlockPtr wordBlock;
};

// Two inline blocks cover a stored genome and both halves of a split.
using BlockList = SmallVector<BitBlock, 2>;

class GeneralBitString {
 public:
  GeneralBitString() = default;
  explicit GeneralBitString(BlockList blocks) : blocks_(std::move(blocks)) {}
  explicit GeneralBitString(BitBlock block) { blocks_.push_back(std::move(block)); }

  const BlockList& blocks() const noexcept { return blocks_; }

 private:
  BlockList blocks_;
};

// ---- Representation --------------------------------------------------------

// The bit string with no blocks.
GeneralBitString bsEmpty();
// The one shared empty block: [0, 0) over a word block holding the single word 0.
const BitBlock& bbNil();

inline int32_t bbNumBits(const BitBlock& b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b.endBitIx) - static_cast<uint32_t>(b.beginBitIx));
}
int32_t bsNumBits(const GeneralBitString& bs);
// True when no block holds a bit (a block whose end lies before its begin
// counts as not empty).
bool bsNull(const GeneralBitString& bs);

GeneralBitString bsJoin(const GeneralBitString& first, const GeneralBitString& second);
GeneralBitString bsConcat(const std::vector<GeneralBitString>& parts);

// The bit sequence, block after block.
std::vector<bool> bsToBits(const GeneralBitString& bs);

bool operator==(const GeneralBitString& a, const GeneralBitString& b);
// Lexicographic on the bits, 0 before 1, a proper prefix first.
std::strong_ordering operator<=>(const GeneralBitString& a, const GeneralBitString& b);
// On equal bit strings the maximum is the second argument, the minimum the first.
const GeneralBitString& bsMax(const GeneralBitString& a, const GeneralBitString& b);
const GeneralBitString& bsMin(const GeneralBitString& a, const GeneralBitString& b);

// ---- Building from bits ----------------------------------------------------

// One block [0, n) over a new word block of ceil(n / 32) words, zero above bit n.
GeneralBitString bsFromBits(const std::vector<bool>& bits);

// ---- Bit access ------------------------------------------------------------
// Contract: 0 <= index < bsNumBits; 0 <= from <= to <= bsNumBits. A read past
// the end, and every read of a bit string without blocks (the empty range
// included), fails naming the operation. An empty range reads nothing on any
// bit string that has at least one block.

bool bsGetBit(int32_t index, const GeneralBitString& bs);
std::vector<bool> bsGetBits(int32_t from, int32_t to, const GeneralBitString& bs);
// Bit j of the result is the bit at from + j; at most 32 bits (a wider range,
// or from > to, fails).
uint32_t bsGetBitsAsWord(int32_t from, int32_t to, const GeneralBitString& bs);

// ---- Splitting, chunking and repacking --------------------------------------

// (first n bits, the rest). Cuts at most one block into two non-empty halves
// over the same word block; the other blocks pass unchanged.
std::pair<GeneralBitString, GeneralBitString> bsSplitAt(int32_t n, const GeneralBitString& bs);
GeneralBitString bsTake(int32_t n, const GeneralBitString& bs);
GeneralBitString bsDrop(int32_t n, const GeneralBitString& bs);
std::optional<std::pair<bool, GeneralBitString>> bsFirstRest(const GeneralBitString& bs);
// Pieces of n bits, the last one 1 to n bits. n < 1 fails.
std::vector<GeneralBitString> bsChunks(int32_t n, const GeneralBitString& bs);
// n-bit pieces read as words. The length must be a multiple of n: a partial
// last piece fails naming bsGetBitsAsWord. n < 1 fails.
std::vector<uint32_t> bsChunksAsWords(int32_t n, const GeneralBitString& bs);
// A bit string that is one block from bit 0 comes back unchanged (same word
// block); anything else is copied into one block [0, n) over (n div 32) + 1
// fresh words, zero from bit n up.
GeneralBitString bsRepack(const GeneralBitString& bs);
// Zero-padded to a multiple of 8, eight bits to a byte, first bit lowest.
std::vector<uint8_t> bsToBytes(const GeneralBitString& bs);
// Differing positions plus the difference of the lengths.
int32_t bsHammingDistance(const GeneralBitString& a, const GeneralBitString& b);
int32_t hammingDistance(const std::vector<bool>& a, const std::vector<bool>& b, int32_t count);

namespace detail {
// Logical shifts of a 32-bit word; a shift by 32 or more gives 0.
inline uint32_t shl(uint32_t x, int64_t s) { return s >= 32 ? 0u : x << s; }
inline uint32_t shr(uint32_t x, int64_t s) { return s >= 32 ? 0u : x >> s; }

// Bits [b, e) of a word block, 1 <= e - b <= 32, first bit lowest. Reads only
// the words that hold bits of the range, so a range ending at the top of the
// last word never touches the index after it.
inline uint32_t extractBits(const WordBlock& wb, int64_t b, int64_t e) {
  const int64_t w = e - b;
  const int64_t qb = b >> 5;  // floor division, also for negative positions
  const int64_t qe = e >> 5;
  const int64_t br = b & 31;
  const int64_t er = e & 31;
  if (qe == qb + 1 && er == 0) return shr(wb.word(qb), 32 - w);
  if (qe == qb) return shr(shl(wb.word(qb), 32 - er), 32 - w);
  const uint32_t low = shr(wb.word(qb), br);
  const uint32_t high = shr(shl(wb.word(qe), 32 - er), 32 - w);
  return low | high;
}
}  // namespace detail

// ---- Reading from the front without building bit strings -------------------
//
// A view of the blocks [blocks, blocks + count) whose first block begins at
// firstBegin instead of its own beginBitIx: exactly the back part that
// `bsSplitAt` would build, without building it. The bit readers keep their
// remaining bits this way, so a read costs no allocation and no reference
// count traffic.
struct BlockView {
  const BitBlock* blocks = nullptr;
  std::size_t count = 0;
  int32_t firstBegin = 0;

  static BlockView of(const GeneralBitString& bs) {
    const auto& bl = bs.blocks();
    return {bl.data(), bl.size(), bl.size() ? bl[0].beginBitIx : 0};
  }
  // bsGetBitsAsWord(0, n) of the viewed bits; fails naming bsGetBitsAsWord.
  uint32_t frontAsWord(int32_t n) const;
  // bsGetBits(0, n) of the viewed bits; fails naming bsGetBits.
  std::vector<bool> frontBits(int32_t n) const;
  // Becomes the back part of bsSplitAt(n); answers the number of bits
  // dropped, min(max(n, 0), bits viewed).
  int64_t drop(int32_t n);
  // Not bsNull.
  bool anyBits() const;
  // The viewed bits as a bit string.
  GeneralBitString toBitString() const;
};

// ---- Text form -------------------------------------------------------------
// "WordBlock (array (0,0) [(0,0)])",
// "BitBlock {beginBitIx = 0, endBitIx = 0, wordBlock = WordBlock (...)}",
// "BitString [...]"; each wrapped in parentheses at precedence 11 (as the
// unnamed argument of a constructor). Print with `show` (support/Show.h).

void showsPrec(int d, const WordBlock& wb, std::string& out);
void showsPrec(int d, const BitBlock& b, std::string& out);
void showsPrec(int d, const GeneralBitString& bs, std::string& out);

// Parses of the text forms (support/Read.h, `readM`): white space between
// tokens and redundant parentheses are accepted; the record fields must come
// with their names in order; an array must list every index of its bounds
// once, in increasing order, so the rebuilt word block has exactly the bounds
// and words written.
bool readBare(Parser& p, int d, WordBlockPtr& wb);
bool readBare(Parser& p, int d, BitBlock& b);
bool readBare(Parser& p, int d, GeneralBitString& bs);

// ---- Stored form ---------------------------------------------------------------
// The bit count n, then the words of bsRepack's single block as an array: lower
// bound, upper bound, word count W, W words. A bit string that already is one
// block from bit 0 is written with its word block unchanged, so reading and
// writing again reproduces the bytes. Reading trusts nothing: it keeps the
// declared bounds but only the words actually stored (indices without one read
// as 0), and never sizes memory from a stored count or bound.

void encode(RecordWriter& w, const GeneralBitString& bs);
void decode(RecordReader& r, GeneralBitString& bs);

}  // namespace kestrova
