#include "genetics/MajorityCode.h"

#include <string>

#include "support/Error.h"

namespace kestrova {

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

}  // namespace kestrova
