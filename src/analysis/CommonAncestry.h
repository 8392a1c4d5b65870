#pragma once
// Comparing the ancestries of two genes.
//
// `commonAncestryReport` walks two histories, each an ordered set of (agent,
// gene position) pairs, side by side from the newest agent back and says
// where they pass through the same agent, where they run apart and where
// they meet (GenePairHistory.h). `seekCommonAncestry` grows two gene
// histories at the same pace until they share a record or both reach
// founders. `countedMonitor` makes a monitor that passes only every
// (n+1)-th call on to an action, for sparse progress reports.
//
// The report is pure. The search runs its step function (for the
// population overload, `geneHistory` on the open population) on the calling
// thread, first history before second in every pass. A counted monitor is
// called from one thread at a time; its copies share one counter.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "analysis/GeneHistory.h"
#include "analysis/GenePairHistory.h"
#include "analysis/WrappingArithmetic.h"

namespace kestrova {

struct PopulationCache;

using PositionSet = std::set<GenePosition>;

// Each set is consumed from its largest pair down (its current pair; it has
// a next pair while some pair lies below the current one). Starting with
// both largest pairs, in the both-present phase:
//   - different agents: the separate phase begins with two empty stretches;
//   - same agent and position: CommonAncestor, and the report ends;
//   - same agent, different positions: BothPresent; the report ends when
//     neither set has a next pair, else every set that has one advances and
//     the phase goes on.
// In the separate phase:
//   - same agent: SeparateLineages of the two stretches, and the
//     both-present phase resumes on the same pairs;
//   - otherwise the set with the greater agent must advance: without a next
//     pair the report ends with SeparateLineages of the two stretches;
//     otherwise its current pair joins its stretch and it advances.
// An empty set fails naming commonAncestryReport.
std::vector<GenePairHistory> commonAncestryReport(const PositionSet& first, const PositionSet& second);

// A monitor over values of type T. With a count n it lets n calls pass,
// then runs the action on the next one and starts counting again: with
// n >= 0 the action runs on calls n+1, 2(n+1), ... (every call for n = 0).
// The counter is reset only after the action returned, so after a failure
// of the action (passed on unchanged) the next call runs it again. Each call
// of countedMonitor makes a new counter; copies of one monitor share it.
template <class T>
std::function<void(const T&)> countedMonitor(int32_t n, std::function<void(const T&)> action) {
  auto counter = std::make_shared<int32_t>(n);
  return [n, counter, action = std::move(action)](const T& value) {
    if (*counter == 0) {
      action(value);
      *counter = n;
    } else {
      *counter = analysis_detail::wrapSub(*counter, 1);
    }
  };
}

// A history's step: from a point, the next point (none at a founder) and the
// records of the agents passed.
using HistoryStep = std::function<GeneHistoryBatch(const GenePoint&)>;

struct CommonAncestrySearch {
  HistorySet first;
  HistorySet second;
  // The records common to both sets when the search stopped, or none when
  // both histories ended without sharing one.
  std::optional<HistorySet> shared;
};

// Pass after pass: stop when the sets share records (yielding all of them,
// as the first set holds them) or when both points are absent; otherwise run
// the step on the first point (if any), then on the second, add the records
// to their sets (addMoreHistory) and go on from the next points. The test
// comes before any step, also in the first pass. A step that returns the
// point it was given and no records would never end the search: it fails
// naming seekCommonAncestry. Failures of the step pass on unchanged.
CommonAncestrySearch seekCommonAncestry(const HistoryStep& step, HistorySet first, HistorySet second,
                                        std::optional<GenePoint> firstPoint, std::optional<GenePoint> secondPoint);

// The search with geneHistory(geneLength, count, monitor, point) on the open
// population as its step. A count of 0 fails naming seekCommonAncestry.
CommonAncestrySearch seekCommonAncestry(int32_t geneLength, int32_t count, const AgentMonitor& monitor,
                                        HistorySet first, HistorySet second, std::optional<GenePoint> firstPoint,
                                        std::optional<GenePoint> secondPoint, PopulationCache& cache);

}  // namespace kestrova
