#pragma once
// Following one gene back through an agent's ancestry.
//
// `stepBackInAncestry` is one step, from a child's egg to the parent that
// supplied the gene; `geneHistory` walks such steps from agent to parent to
// grandparent, a number of generations per call, reading the agents from an
// `AgentSource` (the open population in the system, an in-memory lineage in
// tests). `addMoreHistory` and `tupleSetToMap` are the set operations with
// which histories are gathered.
//
// Stored lineages are untrusted. Identifiers are handed out in increasing
// order, so a parent is always older (smaller) than its child: a step that
// names a parent not below its child fails with `CorruptLineage` (which also
// ends every cycle), and an agent of the lineage that the source does not
// hold fails with `MissingAncestor`. Either failure ends the call; the
// records gathered in it are not returned.
//
// Threads: `stepBackInAncestry`, `addMoreHistory` and `tupleSetToMap` are
// pure. `geneHistory` runs on the thread that owns its source (for the
// population, the thread that opened it) and calls the monitor there.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "agent/Agent.h"
#include "analysis/GeneInfo.h"
#include "bits/BitString.h"
#include "genetics/Mutation.h"
#include "support/Error.h"

namespace kestrova {

struct PopulationCache;

// Where a history goes on: an agent and the start index of the gene in that
// agent's genome.
struct GenePoint {
  int32_t agentId = 0;
  int32_t startIndex = 0;
  friend bool operator==(const GenePoint&, const GenePoint&) = default;
};

// What one call of `geneHistory` yields: the point to go on from (none when
// the history reached a founder) and the records, newest agent first.
struct GeneHistoryBatch {
  std::optional<GenePoint> next;
  std::vector<GeneInfo> records;
};

// The agent under an identifier, with its genome, or none.
using AgentSource = std::function<std::optional<Agent>(int32_t)>;
// Told every agent identifier a history visits; an empty function does
// nothing.
using AgentMonitor = std::function<void(int32_t)>;

// An agent of a lineage that the population does not hold.
class MissingAncestor : public Error {
 public:
  explicit MissingAncestor(int32_t agentId);
  int32_t agentId() const { return agentId_; }

 private:
  int32_t agentId_;
};

// A step back that names a parent whose identifier is not below its child's.
class CorruptLineage : public Error {
 public:
  CorruptLineage(int32_t childId, int32_t parentId);
  int32_t childId() const { return childId_; }
  int32_t parentId() const { return parentId_; }

 private:
  int32_t childId_;
  int32_t parentId_;
};

// None for a founder (`Poof`). For `Crossover a b p`, with s the premutation
// index of `start` (indexToPremutationIndex of the egg's mutations):
//   ghGeneBits              `length` bits of the genome from `start` on
//                           (fewer when it ends first; cut as bsSplitAt cuts,
//                           so a negative start cuts from bit 0), sharing
//                           the genome's word block
//   ghParentId              a when p is 0 or s < p, else b
//   ghParentGeneStartIndex  s
//   ghRelevantMutations     the mutations for which mutationAffected(s,
//                           length, m) holds, in egg order
//   ghTranslatedToggles     each relevant toggle's index minus s
// Never fails.
std::optional<GeneHistoryStep> stepBackInAncestry(int32_t start, int32_t length, const Ancestry& ancestry,
                                                  const std::vector<Mutation>& mutations,
                                                  const GeneralBitString& genome);
std::optional<GeneHistoryStep> stepBackInAncestry(int32_t start, int32_t length, const Egg& egg);

// From `point`, at most `count` agents back:
//   1. the monitor is told the point's agent (always first, also for count 0,
//      before anything is read);
//   2. count 0: yields the point unchanged and no records;
//   3. otherwise reads the agent and steps back; a founder ends the history
//      with its own record (mutations and toggles empty) and no point; any
//      other agent adds its record {ghGeneBits, agent, start,
//      ghRelevantMutations, ghTranslatedToggles} and the walk goes on from
//      (ghParentId, ghParentGeneStartIndex) with count - 1.
// A negative count follows the lineage to its founder. Fails with
// MissingAncestor or CorruptLineage (above), and with whatever the source or
// the monitor throws.
GeneHistoryBatch geneHistory(int32_t geneLength, int32_t count, const AgentMonitor& monitor, GenePoint point,
                             const AgentSource& source);
// The same on an open population: agents are read with getAgent.
GeneHistoryBatch geneHistory(int32_t geneLength, int32_t count, const AgentMonitor& monitor, GenePoint point,
                             PopulationCache& cache);

// Records under the order of GeneInfo: equivalent records are one element.
using HistorySet = std::set<GeneInfo>;

// The set joined with the records. An element of the set stays in place
// when a record is equivalent to it; among equivalent records of the
// sequence, the last one is added.
HistorySet addMoreHistory(HistorySet set, const std::vector<GeneInfo>& records);

// For each key, the value of the last pair with that key in the set's
// ascending order (the greatest value).
template <class V>
std::map<int32_t, V> tupleSetToMap(const std::set<std::pair<int32_t, V>>& pairs) {
  std::map<int32_t, V> out;
  for (const auto& [key, value] : pairs) out.insert_or_assign(key, value);
  return out;
}

}  // namespace kestrova
