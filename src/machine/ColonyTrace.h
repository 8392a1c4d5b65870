#pragma once
// Traced colony runs: the run-until of `Colony.h` that also keeps a frozen
// snapshot of the whole colony at every step and the activation ranges of
// every (cell, pattern) over the run.
//
// A run that ended after k >= 1 steps yields k + 1 snapshots: position j - 1
// holds step j's state after its inputs, messages and role signals and before
// its machine step; position k holds the final state. A run that ended before
// its first step yields one snapshot, a copy of the initial colony. Snapshots
// own private machine copies (no two share one) and are immutable values that
// may cross threads. The ranges cover exactly the pre-step states.
//
// `ucTraceOnInputsUntil` changes its working colony in place (on return it is
// in the state of the last snapshot); `cTraceOnInputsUntil` traces a private
// copy and leaves its argument unchanged.

#include <optional>
#include <vector>

#include "machine/ActivationRanges.h"
#include "machine/Colony.h"

namespace kestrova {

struct TraceResult {
  std::vector<FrozenColony> snapshots;
  std::optional<int32_t> stopStep;
  ActivationRanges activationRanges;
};

// Folds the current activation of every (cell, pattern) into the table.
void ucRecordActivationRanges(ActivationRangeTable& table,
                              const std::vector<std::pair<Vertex, HQuorlanMachine>>& cells);

TraceResult ucTraceOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                 WorkingColony& colony);
TraceResult cTraceOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                const FrozenColony& colony);

}  // namespace kestrova
