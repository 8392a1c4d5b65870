/*
 * Chooses between two gene records by their weak order and renders both record types through
 * showRecord, which gets each field with its name in declaration order.
 */
#include "analysis/GeneInfo.h"

#include "support/Show.h"

namespace kestrova {

// The result refers to an argument, so it must not be used after a temporary passed in is gone. On
// equivalent records this gives b and minGeneInfo gives a.
const GeneInfo& maxGeneInfo(const GeneInfo& a, const GeneInfo& b) { return a <= b ? b : a; }

const GeneInfo& minGeneInfo(const GeneInfo& a, const GeneInfo& b) { return a <= b ? a : b; }

void showsPrec(int d, const GeneInfo& info, std::string& out) {
  showRecord(d, out, "GeneInfo", named("geneBits", info.geneBits), named("agentId", info.agentId),
             named("startIndex", info.startIndex), named("relevantMutations", info.relevantMutations),
             named("translatedToggles", info.translatedToggles));
}

void showsPrec(int d, const GeneHistoryStep& step, std::string& out) {
  showRecord(d, out, "GeneHistoryStep", named("ghGeneBits", step.ghGeneBits), named("ghParentId", step.ghParentId),
             named("ghParentGeneStartIndex", step.ghParentGeneStartIndex),
             named("ghRelevantMutations", step.ghRelevantMutations),
             named("ghTranslatedToggles", step.ghTranslatedToggles));
}

}  // namespace kestrova
