#pragma once
// The two records of a gene history.
//
// `GeneInfo` is one gene as found in one agent of a lineage, with the
// mutations by which that agent's egg changed it; a gene history is a
// sequence of them, newest agent first. `GeneHistoryStep` is one step from a
// child back to the parent that supplied a gene (`stepBackInAncestry`,
// GeneHistory.h). Both have the same five field types in the same order:
//
//   bits             the gene's bits in the (child) agent's genome, sharing
//                    the genome's word block (nothing copied)
//   agent / parent   an agent identifier
//   start            a bit index (the gene's start in that agent / parent)
//   mutations        the egg's mutations that touched the gene, egg order
//   toggles          the ToggleBit positions among them, counted from the
//                    gene's start in the parent's genome
//
// Equality compares every field (bit strings as bit sequences, mutations by
// kind and fields). The order of `GeneInfo` compares the fields in the same
// order but mutations by `mutationIndex` alone (the order of `Mutation`), so
// records that differ only in a mutation's kind or count at one index are
// unequal yet equivalent: an ordered set keeps one of them. Hence the
// ordering is weak, and `maxGeneInfo`/`minGeneInfo` say which of two
// equivalent records they return. `GeneHistoryStep` has no order.
//
// Text forms are the record forms «GeneInfo {geneBits = BitString [...],
// agentId = 7, startIndex = 66, relevantMutations = [...],
// translatedToggles = [3]}», wrapped in parentheses from precedence 11 on.
//
// Plain immutable values: complete once built, safe to share between
// threads.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "bits/BitString.h"
#include "genetics/Mutation.h"

namespace kestrova {

struct GeneInfo {
  GeneralBitString geneBits;
  int32_t agentId = 0;
  int32_t startIndex = 0;
  std::vector<Mutation> relevantMutations;
  std::vector<int32_t> translatedToggles;

  friend bool operator==(const GeneInfo&, const GeneInfo&) = default;
  // Field by field; mutations by index alone (see above).
  friend std::weak_ordering operator<=>(const GeneInfo&, const GeneInfo&) = default;
};

// The second record when the first is less than or equivalent to it, else
// the first.
const GeneInfo& maxGeneInfo(const GeneInfo& a, const GeneInfo& b);
// The first record when it is less than or equivalent to the second, else
// the second.
const GeneInfo& minGeneInfo(const GeneInfo& a, const GeneInfo& b);

struct GeneHistoryStep {
  GeneralBitString ghGeneBits;
  int32_t ghParentId = 0;
  int32_t ghParentGeneStartIndex = 0;
  std::vector<Mutation> ghRelevantMutations;
  std::vector<int32_t> ghTranslatedToggles;

  friend bool operator==(const GeneHistoryStep&, const GeneHistoryStep&) = default;
};

void showsPrec(int d, const GeneInfo& info, std::string& out);
void showsPrec(int d, const GeneHistoryStep& step, std::string& out);

}  // namespace kestrova
