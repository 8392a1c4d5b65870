/*
 * Traces a gene from an agent back to its founder. stepBackInAncestry undoes one breeding: it maps
 * the gene's start to its place before mutation, chooses the parent from that and collects the
 * mutations that touched the gene. geneHistory repeats this through an AgentSource, turning each
 * step into a GeneInfo record and the parent into the next point. addMoreHistory then gathers such
 * records in a set.
 */
#include "analysis/GeneHistory.h"

#include <string>

#include "analysis/MutationPositions.h"
#include "analysis/WrappingArithmetic.h"
#include "database/PopulationQueries.h"

namespace kestrova {

using analysis_detail::wrapSub;

MissingAncestor::MissingAncestor(int32_t agentId)
    : Error("geneHistory: agent " + std::to_string(agentId) + " is not in the population"), agentId_(agentId) {}

CorruptLineage::CorruptLineage(int32_t childId, int32_t parentId)
    : Error("geneHistory: corrupt lineage: agent " + std::to_string(childId) + " names parent " +
            std::to_string(parentId) + ", which is not older than it"),
      childId_(childId),
      parentId_(parentId) {}

namespace {

// `length` bits of the genome from `start` on, cut as bsSplitAt cuts.
GeneralBitString geneBitsAt(int32_t start, int32_t length, const GeneralBitString& genome) {
  return bsTake(length, bsDrop(start, genome));
}

}  // namespace

std::optional<GeneHistoryStep> stepBackInAncestry(int32_t start, int32_t length, const Ancestry& ancestry,
                                                  const std::vector<Mutation>& mutations,
                                                  const GeneralBitString& genome) {
  if (ancestry.isPoof()) return std::nullopt;
  // The crossover point and the mutation indices refer to the child before mutation, so they are
  // compared with s. The gene's bits are cut at start instead, because the stored genome is the
  // mutated one.
  const int32_t s = indexToPremutationIndex(mutations, start);
  const int32_t point = ancestry.crossoverPoint();
  GeneHistoryStep step;
  step.ghGeneBits = geneBitsAt(start, length, genome);
  // Only the gene's start decides: with a point of 132, s = 131 leads to the first parent and s =
  // 132 to the second, even if a gene starting at 131 runs past the point.
  step.ghParentId = point == 0 || s < point ? ancestry.firstParent() : ancestry.secondParent();
  step.ghParentGeneStartIndex = s;
  for (const Mutation& m : mutations) {
    if (!mutationAffected(s, length, m)) continue;
    step.ghRelevantMutations.push_back(m);
    // Toggles are also kept relative to the gene: index 140 with s = 132 becomes 8.
    if (m.kind() == MutationKind::ToggleBit) step.ghTranslatedToggles.push_back(wrapSub(m.mutationIndex(), s));
  }
  return step;
}

std::optional<GeneHistoryStep> stepBackInAncestry(int32_t start, int32_t length, const Egg& egg) {
  return stepBackInAncestry(start, length, egg.ancestry, egg.mutations, egg.genome);
}

GeneHistoryBatch geneHistory(int32_t geneLength, int32_t count, const AgentMonitor& monitor, GenePoint point,
                             const AgentSource& source) {
  GeneHistoryBatch batch;
  for (;;) {
    // The agent at which a batch stops is told again when the next call resumes there. From agent
    // 9 with ancestors 7 and 4, a count of 2 tells 9, 7 and 4 but records only 9 and 7.
    if (monitor) monitor(point.agentId);
    if (count == 0) {
      batch.next = point;
      return batch;
    }
    const std::optional<Agent> agent = source(point.agentId);
    if (!agent) throw MissingAncestor(point.agentId);
    std::optional<GeneHistoryStep> step = stepBackInAncestry(point.startIndex, geneLength, agent->egg);
    if (!step) {
      batch.records.push_back(GeneInfo{geneBitsAt(point.startIndex, geneLength, agent->genome()), point.agentId,
                                       point.startIndex, {}, {}});
      batch.next.reset();
      return batch;
    }
    // Identifiers must fall strictly, which bounds the walk even for a negative count; an agent
    // naming itself as parent fails here too.
    if (!(step->ghParentId < point.agentId)) throw CorruptLineage(point.agentId, step->ghParentId);
    batch.records.push_back(GeneInfo{std::move(step->ghGeneBits), point.agentId, point.startIndex,
                                     std::move(step->ghRelevantMutations), std::move(step->ghTranslatedToggles)});
    point = GenePoint{step->ghParentId, step->ghParentGeneStartIndex};
    count = wrapSub(count, 1);
  }
}

GeneHistoryBatch geneHistory(int32_t geneLength, int32_t count, const AgentMonitor& monitor, GenePoint point,
                             PopulationCache& cache) {
  return geneHistory(geneLength, count, monitor, point,
                     AgentSource([&cache](int32_t id) { return getAgent(id, cache); }));
}

HistorySet addMoreHistory(HistorySet set, const std::vector<GeneInfo>& records) {
  // The sequence's own equivalents first, the last one winning; then the
  // union, in which merge leaves an element already in the set in place.
  HistorySet fresh;
  // Inserting an equivalent record would leave the earlier one in place, so that one is erased
  // first; the iterator erase returns then serves as the insertion hint.
  for (const GeneInfo& r : records) {
    auto at = fresh.find(r);
    if (at != fresh.end()) at = fresh.erase(at);
    fresh.insert(at, r);
  }
  set.merge(fresh);
  return set;
}

}  // namespace kestrova
