#pragma once
// Applying a mutation list to a genome.
//
// A mutation list is read against the genome as it was before any of its
// mutations: every mutationIndex is a bit position of that genome, and lists
// come in ascending index order. The walk takes the mutations one at a time in
// list order (it never reorders them) and carries the output built so far,
// the remainder of the genome not yet passed, and an offset: for an ascending
// list, the original position of the remainder's first bit.
//
//  - ToggleBit i: skipped when i < offset or the remainder has no bit at
//    i - offset; otherwise the bits before it move to the output and the bit
//    is inverted in place (later mutations still see it); offset = i.
//  - Duplicate i c: when i < offset only the part of the block at or after
//    the offset is copied (c - (offset - i) bits; nothing if that is <= 0);
//    otherwise the bits before i move to the output and a copy of the next c
//    bits is appended while the remainder keeps them; offset = i.
//  - Delete i c: the bits before i (none when i < offset) move to the
//    output, the remainder loses its first c bits, and offset = i + c
//    whatever it was. A Delete repeated inside a block that an earlier Delete
//    removed therefore removes the c bits that follow it and shifts every
//    later index by c. Stored mutation lists replay through exactly this walk,
//    so that behaviour is kept.
//
// Out-of-range indices and counts are skipped or cut; nothing fails. The walk
// copies no genome bits (slices only); `applyMutations` copies once, when it
// repacks. Pure functions, safe from any thread.

#include <cstdint>
#include <vector>

#include <utility>

#include "bits/BitString.h"
#include "genetics/Genome.h"
#include "genetics/Mutation.h"
#include "genetics/MutationSampling.h"
#include "support/CSFMT.h"
#include "support/Distributions.h"

namespace kestrova {

// The walk from the given remainder and offset, without repacking.
GeneralBitString applyMutationHelper(const std::vector<Mutation>& mutations,
                                     const GeneralBitString& remainder, int32_t offset);

// The walk with offset 0, repacked into one block (also for the empty list).
GeneralBitString applyMutations(const std::vector<Mutation>& mutations,
                                const GeneralBitString& genome);

// The genome mutator: draws a mutation list for the genome's length with
// `sampleMutations` (all of its draws are the sampler's), puts it in
// ascending index order with a stable sort, and applies it. The result holds
// the mutated genome (one block) and that list.
AnnotatedGenomeM mutateGenome(Generator& gen, const MutationSpec& spec,
                              const GeneralBitString& genome);

template <>
struct Sample<std::pair<MutationSpec, GeneralBitString>, AnnotatedGenomeM> {
  static AnnotatedGenomeM pull(Generator& gen, const std::pair<MutationSpec, GeneralBitString>& d) {
    return mutateGenome(gen, d.first, d.second);
  }
};

template <>
struct SampleResult<std::pair<MutationSpec, GeneralBitString>> {
  using type = AnnotatedGenomeM;
};

}  // namespace kestrova
