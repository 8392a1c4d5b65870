#include "genetics/MajorityCode.h"

#include <string>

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
  const std::vector<uint32_t> chunks = bsChunksAsWords(n, genome);
  // The data bits go straight into words: same block as bsFromBits of the
  // votes, without the list of booleans in between.
  std::vector<uint32_t> words((chunks.size() + 31) / 32, 0u);
  for (size_t i = 0; i < chunks.size(); ++i)
    if (majorityVote(code.k, chunks[i])) words[i / 32] |= 1u << (i % 32);
  return GeneralBitString(
      BitBlock{0, static_cast<int32_t>(chunks.size()), makeWordBlock(std::move(words))});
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
