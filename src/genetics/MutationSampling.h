#pragma once
// Mutation sampling: the mutations that breeding applies to one genome.
//
// Toggles are the events of a discretized Poisson process with rate pToggle
// over the L bit positions; duplications and deletions those of processes
// with rates pDuplicate and pDelete over the B = L div blockSize block
// numbers. The draws come in this order: all toggle gaps, then all
// duplication gaps, then all deletion gaps; each kind draws one unit double
// per event plus one, and none at all when its rate or its length is 0. The
// result is in ascending `mutationIndex` order; at one index every ToggleBit
// comes before every Duplicate, every Duplicate before every Delete, each kind
// in drawing order. Only the genome's length is read.
//
// Pure apart from the generator it is run on; the generator belongs to the
// one thread running the computation.

#include <cstdint>
#include <utility>
#include <vector>

#include "genetics/Genome.h"
#include "genetics/Mutation.h"
#include "support/CSFMT.h"
#include "support/Distributions.h"

namespace kestrova {

// Fails, naming `operation`, on a MutationSpec that sampling cannot finish
// with: a blockSize below 1 (blocks are counted as L div blockSize) or a rate
// that is negative or not finite (its gaps would never move on).
void checkMutationSpec(const MutationSpec& spec, const char* operation);

// The sample formed from the three event lists (toggle positions, then the
// block numbers of duplications and of deletions): one ToggleBit p per toggle
// position, one Duplicate/Delete (b * blockSize) blockSize per block number,
// stably sorted by index with toggles, duplications, deletions on ties.
std::vector<Mutation> mutationsFromEvents(const std::vector<int32_t>& togglePositions,
                                          const std::vector<int32_t>& duplicateBlocks,
                                          const std::vector<int32_t>& deleteBlocks,
                                          int32_t blockSize);

// Draws the mutation list for a genome of `genomeLength` bits. The
// MutationSpec is checked (`checkMutationSpec`) before anything is drawn.
std::vector<Mutation> sampleMutations(Generator& gen, int32_t genomeLength,
                                      const MutationSpec& spec);

// The sampler as the `Sample` trait of the description (L, MutationSpec).
template <>
struct Sample<std::pair<int32_t, MutationSpec>, std::vector<Mutation>> {
  static std::vector<Mutation> pull(Generator& gen, const std::pair<int32_t, MutationSpec>& d) {
    return sampleMutations(gen, d.first, d.second);
  }
};

}  // namespace kestrova
