/*
 * Maps a child's bit positions back to the genome before its mutations, tests whether a mutation
 * touches a gene, numbers genes by position, and lists single-mutation variants.
 */
#include "analysis/MutationPositions.h"

#include <string>

#include "analysis/WrappingArithmetic.h"
#include "genetics/ApplyMutations.h"

namespace kestrova {

using analysis_detail::wrapAdd;
using analysis_detail::wrapSub;

// The loop may stop early only because the list ascends by index. With Duplicate 10 4 and Delete
// 20 3, index 25 passes the first (10 < 25, d = 4) and the second (24 <= 25, d = 1), giving 24.
int32_t indexToPremutationIndex(const std::vector<Mutation>& mutations, int32_t index) {
  int32_t d = 0;
  for (const Mutation& m : mutations) {
    if (m.kind() == MutationKind::ToggleBit) continue;
    const int32_t at = wrapAdd(m.mutationIndex(), d);
    if (m.kind() == MutationKind::Duplicate) {
      // Strict, because under Duplicate 10 4 index 10 is the copy's first bit and maps to 10
      // unshifted, as index 14 does after the shift.
      if (!(at < index)) break;
      d = wrapAdd(d, m.mutationCount());
    } else {
      if (!(at <= index)) break;
      d = wrapSub(d, m.mutationCount());
    }
  }
  return wrapSub(index, d);
}

bool mutationAffected(int32_t start, int32_t length, const Mutation& mutation) {
  const int32_t i = mutation.mutationIndex();
  if (mutation.kind() == MutationKind::ToggleBit) return start <= i && i < wrapAdd(start, length);
  return i == start;
}

std::pair<int32_t, int32_t> genePosition(int32_t geneLength, const GeneInfo& info) {
  if (geneLength < 1) failIn("genePosition", "gene length must be at least 1, got " + std::to_string(geneLength));
  const int64_t start = info.startIndex;
  int64_t q = start / geneLength;
  // Division truncates toward zero, so a negative inexact quotient goes down one: -5 / 32 gives 0,
  // then -1, while -64 / 32 stays -2.
  if (start % geneLength != 0 && start < 0) --q;
  return {info.agentId, static_cast<int32_t>(q)};
}

std::vector<GeneralBitString> eachPossibleMutation(int32_t blockSize, const GeneralBitString& genome) {
  if (blockSize < 1)
    failIn("eachPossibleMutation", "block size must be at least 1, got " + std::to_string(blockSize));
  const int32_t length = bsNumBits(genome);
  // Bits after the last whole block are only toggled: 10 bits in blocks of 4 give 10 toggles, 2
  // duplications and 2 deletions.
  const int32_t blocks = length / blockSize;
  std::vector<GeneralBitString> out;
  out.reserve(static_cast<std::size_t>(length) + 2 * static_cast<std::size_t>(blocks));
  for (int32_t i = 0; i < length; ++i) out.push_back(applyMutations({Mutation::ToggleBit(i)}, genome));
  for (int32_t j = 0; j < blocks; ++j)
    out.push_back(applyMutations({Mutation::Duplicate(j * blockSize, blockSize)}, genome));
  for (int32_t k = 0; k < blocks; ++k)
    out.push_back(applyMutations({Mutation::Delete(k * blockSize, blockSize)}, genome));
  return out;
}

}  // namespace kestrova
