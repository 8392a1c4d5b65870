#include "genetics/Mutation.h"

#include <algorithm>

#include "support/Error.h"

namespace kestrova {

int32_t Mutation::mutationCount() const {
  if (kind_ == MutationKind::ToggleBit) failWith("No match in record selector mutationCount");
  return count_;
}

void sortMutations(std::vector<Mutation>& mutations) {
  std::stable_sort(mutations.begin(), mutations.end(), [](const Mutation& a, const Mutation& b) {
    return a.mutationIndex() < b.mutationIndex();
  });
}

std::string showBitIndex(int32_t blockLength, int32_t index) {
  if (blockLength < 1)
    failIn("showBitIndex", "block length " + std::to_string(blockLength) + " is below 1");
  // Floor division in 64 bits: no overflow for any 32-bit index.
  const int64_t b = blockLength, i = index;
  int64_t q = i / b;
  if (i % b != 0 && i < 0) --q;
  const int64_t r = i - q * b;
  return std::to_string(q) + ":" + std::to_string(r);
}

std::string shortShowMutation(int32_t blockLength, const Mutation& m) {
  const char* prefix = m.kind() == MutationKind::ToggleBit   ? "tog "
                       : m.kind() == MutationKind::Duplicate ? "dup "
                                                             : "del ";
  return prefix + showBitIndex(blockLength, m.mutationIndex());
}

}  // namespace kestrova
