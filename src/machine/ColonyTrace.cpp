/*
 * Runs a working colony until its emitters show the stop symbol or the step limit is reached,
 * recording it along the way. Each round delivers inputs, messages and roles, takes a snapshot,
 * folds the activations into the range table, and only then steps the machines and reads the
 * emitters. The frozen entry point runs the same loop on a thawed private copy.
 */
#include "machine/ColonyTrace.h"

#include <algorithm>

namespace kestrova {

void ucRecordActivationRanges(ActivationRangeTable& table,
                              const std::vector<std::pair<Vertex, HQuorlanMachine>>& cells) {
  for (const auto& [c, machine] : cells)
    for (const auto& [p, a] : uvmGetActivations(machine)) table.record(c, p, a);
}

TraceResult ucTraceOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                 WorkingColony& colony) {
  HQuorlanMachine& input = inputCell(colony);
  // A machine without genes (a genome that lost every gene) has no pattern
  // range; its trace records no pattern instead of failing.
  const int32_t hp = uvmGenes(input).empty() ? -1 : uvmPatternRange(input).second;
  const auto [lowCell, highCell] = cellIndexRange(colony);
  ActivationRangeTable table = newActivationRangeTable(lowCell, highCell, hp);
  // These handles share the colony's machines, so this one list shows every later in-place change.
  const auto cells = vertexAssociations(colony.colonyMembers());

  TraceResult r;
  // Moves r out, so a run may call it only once; the final state gets a snapshot but no range
  // entry.
  auto finish = [&] {
    r.snapshots.push_back(snapshotColony(colony));
    r.activationRanges = freezeActivationRanges(table);
    return std::move(r);
  };
  auto contains = [](const OutputList& outputs, int32_t symbol) {
    return std::find(outputs.begin(), outputs.end(), symbol) != outputs.end();
  };

  OutputList emitted = ucReadEmitters(colony);
  if (contains(emitted, stop)) {
    r.stopStep = 0;
    return finish();
  }
  if (limit <= 0) return finish();
  for (int32_t k = 1;; ++k) {
    uvmSendInputs(inputs, input);
    ucSendMessages(colony);
    ucSendRoles(colony);
    r.snapshots.push_back(snapshotColony(colony));
    ucRecordActivationRanges(table, cells);
    forEachVertexAnnotationM_(colony.colonyMembers(), [](HQuorlanMachine& m) { uvmStep(m); });
    emitted = ucReadEmitters(colony);
    if (contains(emitted, stop)) {
      r.stopStep = k;
      return finish();
    }
    // Tested after the stop symbol, so a stop at step k == limit is still reported.
    if (k >= limit) return finish();
  }
}

TraceResult cTraceOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                const FrozenColony& colony) {
  WorkingColony work = thawCopy(colony);
  return ucTraceOnInputsUntil(stop, limit, inputs, work);
}

}  // namespace kestrova
