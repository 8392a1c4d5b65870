/*
 * Draws the random mutations for a genome of a given length. Toggles are sampled over bits,
 * duplicates and deletes over whole blocks, and the three event lists are then merged into one
 * list sorted by index. All three draws advance the same generator, so changing their order
 * changes which mutations a given generator state produces.
 */
#include "genetics/MutationSampling.h"

#include <cmath>

#include <fmt/format.h>

#include "support/Error.h"

namespace kestrova {

void checkMutationSpec(const MutationSpec& spec, const char* operation) {
  if (spec.blockSize < 1)
    failIn(operation, fmt::format("blockSize {} is below 1", spec.blockSize));
  const auto checkRate = [&](const char* name, double rate) {
    // A NaN or an infinity fails isfinite. A rate of 0 passes, and there is no upper limit, so a
    // rate above 1 passes too.
    if (!(std::isfinite(rate) && rate >= 0.0))
      failIn(operation, fmt::format("{} must be finite and not negative", name));
  };
  checkRate("pToggle", spec.pToggle);
  checkRate("pDuplicate", spec.pDuplicate);
  checkRate("pDelete", spec.pDelete);
}

std::vector<Mutation> mutationsFromEvents(const std::vector<int32_t>& togglePositions,
                                          const std::vector<int32_t>& duplicateBlocks,
                                          const std::vector<int32_t>& deleteBlocks,
                                          int32_t blockSize) {
  std::vector<Mutation> out;
  out.reserve(togglePositions.size() + duplicateBlocks.size() + deleteBlocks.size());
  // Block numbers are at most L div blockSize, so b * blockSize <= L fits;
  // the product is still formed in wrapping arithmetic for foreign inputs.
  const auto start = [blockSize](int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b) * static_cast<uint32_t>(blockSize));
  };
  // The order of these three loops decides ties, because the sort below is stable: at one index a
  // toggle comes first, then a duplicate, then a delete.
  for (int32_t p : togglePositions) out.push_back(Mutation::ToggleBit(p));
  // Turns a block number into a bit position: block 3 at blockSize 66 starts at bit 198, and the
  // count is one whole block.
  for (int32_t b : duplicateBlocks) out.push_back(Mutation::Duplicate(start(b), blockSize));
  for (int32_t b : deleteBlocks) out.push_back(Mutation::Delete(start(b), blockSize));
  sortMutations(out);
  return out;
}

std::vector<Mutation> sampleMutations(Generator& gen, int32_t genomeLength,
                                      const MutationSpec& spec) {
  // Must come before the division by blockSize below, and it rejects a bad specification before
  // the generator has been touched.
  checkMutationSpec(spec, "sampleMutations");
  using Positions = std::vector<int32_t>;
  // Each process draws all its gaps before the next one starts.
  const Positions toggles =
      pullSample<Positions>(gen, DiscretizedPoissonProcess{spec.pToggle, genomeLength});
  int32_t blocks = genomeLength / spec.blockSize;  // floor division
  // Truncation turns a length of -1 into 0 blocks, which this lowers to -1. A positive length
  // needs no correction: 200 bits at blockSize 66 give 3 blocks, and the 2 bits left over are not
  // counted as a block.
  if (genomeLength % spec.blockSize != 0 && genomeLength < 0) --blocks;
  const Positions duplicates =
      pullSample<Positions>(gen, DiscretizedPoissonProcess{spec.pDuplicate, blocks});
  const Positions deletes =
      pullSample<Positions>(gen, DiscretizedPoissonProcess{spec.pDelete, blocks});
  return mutationsFromEvents(toggles, duplicates, deletes, spec.blockSize);
}

}  // namespace kestrova
