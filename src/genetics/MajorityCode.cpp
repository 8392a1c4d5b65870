#include "genetics/MajorityCode.h"

#include <string>

#include "bits/BitSource.h"
#include "support/Error.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

void showsPrec(int d, const MajorityCode& code, std::string& out) {
  showConstructor(d, out, "MajorityCode", code.k);
}

bool readBare(Parser& p, int d, MajorityCode& code) {
  return readConstructor(p, d, "MajorityCode", code.k);
}

namespace {

// A block whose bits all lie inside its word block's bounds.
bool wellFormed(const BitBlock& b) {
  if (b.beginBitIx < 0 || b.endBitIx < b.beginBitIx || !b.wordBlock) return false;
  const WordBlock& wb = *b.wordBlock;
  return b.beginBitIx / 32 >= wb.lowerBound() &&
         (int64_t{b.endBitIx} + 31) / 32 - 1 <= int64_t{wb.upperBound()};
}

}  // namespace

int32_t expansionFactor(MajorityCode code) {
  return static_cast<int32_t>(2u * static_cast<uint32_t>(code.k) + 1u);
}

void checkDecodable(MajorityCode code) {
  // Any negative k has no table (2k+1 wraps back to a positive width only for
  // k near the minimum, which votes nothing sensible either).
  if (code.k < 0) failWith("Negative exponent");
  // From k = 15 on, 2^(2k+1) entries no longer fit a signed 32-bit count
  // (and from k = 16 the count wraps to zero).
  if (code.k > maxDecodableK)
    failIn("decodingTable",
           "MajorityCode " + std::to_string(code.k) + " needs a vote table of 2^" +
               std::to_string(2 * static_cast<int64_t>(code.k) + 1) +
               " entries, more than a 32-bit entry count holds");
}

std::vector<bool> decodingTable(MajorityCode code) {
  checkDecodable(code);
  const uint32_t entries = 1u << expansionFactor(code);
  std::vector<bool> table(entries, false);
  for (uint32_t w = 0; w < entries; ++w) table[w] = majorityVote(code.k, w);
  return table;
}

GeneralBitString decode(MajorityCode code, const GeneralBitString& genome) {
  if (bsNumBits(genome) == 0) return bsFromBits({});
  checkDecodable(code);
  const int32_t n = expansionFactor(code);
  // The chunk words of bsChunksAsWords, read one by one and voted on at once:
  // no list of chunk words in between, and the data bits go straight into
  // the words of one block (the block bsFromBits of the votes would give).
  // A partial last chunk fails in its read, naming bsGetBitsAsWord.
  std::vector<uint32_t> words;
  // For widths up to 6 the whole vote table fits one 64-bit word: entry w
  // is bit w.
  uint64_t table = 0;
  if (n <= 6)
    for (uint32_t w = 0; w < (1u << n); ++w)
      if (majorityVote(code.k, w)) table |= uint64_t{1} << w;
  const auto vote = [&](uint32_t chunk) {
    return n <= 6 ? ((table >> chunk) & 1u) != 0 : majorityVote(code.k, chunk);
  };
  uint32_t i = 0;
  const auto& blocks = genome.blocks();
  if (blocks.size() == 1 && wellFormed(blocks[0])) {
    // A stored or repacked genome: read the chunks straight from its words,
    // copied once (with a zero word past the end) so that every chunk is
    // one unchecked two-word window, and gather 32 votes per data word
    // without a branch on the votes (those of a random genome are coin
    // flips). The copy is no larger than the genome.
    const BitBlock& b = blocks[0];
    const WordBlock& wb = *b.wordBlock;
    // Sized from the block's length, which lies inside its word block here.
    words.assign(static_cast<size_t>(bbNumBits(b) / n + 31) / 32, 0u);
    const uint32_t mask = n == 32 ? ~0u : (1u << n) - 1u;
    const int64_t q0 = b.beginBitIx / 32;
    const int64_t q1 = (int64_t{b.endBitIx} + 31) / 32;
    std::vector<uint32_t> source(static_cast<size_t>(q1 - q0 + 1), 0u);
    for (int64_t q = q0; q < q1; ++q) source[static_cast<size_t>(q - q0)] = wb.word(q);
    const int64_t base = q0 * 32;
    int64_t pos = b.beginBitIx;
    uint32_t gathered = 0;
    for (; pos + n <= b.endBitIx; pos += n, ++i) {
      const auto at = static_cast<size_t>((pos - base) >> 5);
      const uint64_t window = source[at] | (uint64_t{source[at + 1]} << 32);
      const uint32_t chunk = static_cast<uint32_t>(window >> ((pos - base) & 31)) & mask;
      gathered |= (vote(chunk) ? 1u : 0u) << (i % 32);
      if (i % 32 == 31) {
        words[i / 32] = gathered;
        gathered = 0;
      }
    }
    if (i % 32 != 0) words[i / 32] = gathered;
    // A partial last chunk fails as its read does.
    if (pos < b.endBitIx) bsGetBitsAsWord(static_cast<int32_t>(pos - b.beginBitIx),
                                          static_cast<int32_t>(pos - b.beginBitIx + n), genome);
  } else {
    // Grown as chunks are read, never sized from the claimed length: a
    // corrupt stored genome may claim a negative or a vast length that its
    // words do not hold, and its first read past them fails.
    BitStringReader reader(genome);
    for (; reader.bitsLeft(); ++i) {
      const bool bit = vote(reader.readWord(n));
      if (i % 32 == 0) words.push_back(0u);
      if (bit) words.back() |= 1u << (i % 32);
    }
  }
  return GeneralBitString(BitBlock{0, static_cast<int32_t>(i), makeWordBlock(std::move(words))});
}

GeneralBitString encode(MajorityCode code, const GeneralBitString& data) {
  const int32_t n = expansionFactor(code);
  const size_t width = n > 0 ? static_cast<size_t>(n) : 0;
  const GeneralBitString zeros = bsFromBits(std::vector<bool>(width, false));
  const GeneralBitString ones = bsFromBits(std::vector<bool>(width, true));
  std::vector<GeneralBitString> parts;
  const std::vector<bool> bits = bsToBits(data);
  parts.reserve(bits.size());
  for (bool b : bits) parts.push_back(b ? ones : zeros);
  return bsConcat(parts);
}

std::pair<bool, int32_t> confidence(const GeneralBitString& bits) {
  int32_t ones = 0;
  for (bool b : bsToBits(bits)) ones += b ? 1 : 0;
  const int32_t total = bsNumBits(bits);
  if (ones > total / 2) return {true, ones};
  return {false, total - ones};
}

}  // namespace kestrova
