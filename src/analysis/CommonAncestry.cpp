/*
 * Compares two gene ancestries. The report walks two finished position sets downwards with a pair
 * of reverse iterators, alternating between a phase on a shared agent and a phase apart. The
 * search instead grows two record sets step by step until they intersect or neither can grow; its
 * population overload only supplies geneHistory as the step.
 */
#include "analysis/CommonAncestry.h"

#include <algorithm>
#include <iterator>

#include "support/Error.h"

namespace kestrova {

std::vector<GenePairHistory> commonAncestryReport(const PositionSet& first, const PositionSet& second) {
  if (first.empty() || second.empty()) failIn("commonAncestryReport", "empty position set");
  auto i = first.rbegin();
  auto j = second.rbegin();
  // The iterators advance only after this returned true, so neither reaches rend and both can be
  // dereferenced throughout.
  const auto hasNext = [](PositionSet::const_reverse_iterator at, const PositionSet& set) {
    return std::next(at) != set.rend();
  };
  std::vector<GenePairHistory> report;
  for (;;) {
    // Both-present phase.
    if (i->first == j->first) {
      if (i->second == j->second) {
        report.push_back(CommonAncestor{i->first, i->second});
        return report;
      }
      report.push_back(BothPresent{i->first, i->second, j->second});
      // Both answers are taken before either iterator moves. With {(5,10),(3,4)} against {(5,20)},
      // only the first set advances, to agent 3; the second stays at 5 and cannot advance, so the
      // report ends with two empty stretches.
      const bool nextFirst = hasNext(i, first), nextSecond = hasNext(j, second);
      if (!nextFirst && !nextSecond) return report;
      if (nextFirst) ++i;
      if (nextSecond) ++j;
      continue;
    }
    // Separate phase, until the histories meet again or the set that must
    // advance (the one at the greater agent) has nothing left.
    SeparateLineages apart;
    // Agents descend in both sets, so only the side at the greater agent can still reach the
    // other's. The pair on which the loop stops joins no stretch; after a meeting, the next round
    // reports it.
    while (i->first != j->first) {
      if (i->first > j->first) {
        if (!hasNext(i, first)) break;
        apart.first.push_back(*i++);
      } else {
        if (!hasNext(j, second)) break;
        apart.second.push_back(*j++);
      }
    }
    const bool met = i->first == j->first;
    report.push_back(std::move(apart));
    if (!met) return report;
  }
}

CommonAncestrySearch seekCommonAncestry(const HistoryStep& step, HistorySet first, HistorySet second,
                                        std::optional<GenePoint> firstPoint, std::optional<GenePoint> secondPoint) {
  // An absent point yields an empty batch without a next point, so a finished history stays as it
  // is while the other goes on.
  const auto grow = [&step](const std::optional<GenePoint>& point) {
    if (!point) return GeneHistoryBatch{};
    GeneHistoryBatch batch = step(*point);
    if (batch.records.empty() && batch.next == point)
      failIn("seekCommonAncestry", "a step returned its own point and no records, so the search would never end");
    return batch;
  };
  for (;;) {
    HistorySet shared;
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(),
                          std::inserter(shared, shared.end()));
    if (!shared.empty()) return {std::move(first), std::move(second), std::move(shared)};
    if (!firstPoint && !secondPoint) return {std::move(first), std::move(second), std::nullopt};
    GeneHistoryBatch a = grow(firstPoint);
    GeneHistoryBatch b = grow(secondPoint);
    first = addMoreHistory(std::move(first), a.records);
    second = addMoreHistory(std::move(second), b.records);
    firstPoint = a.next;
    secondPoint = b.next;
  }
}

CommonAncestrySearch seekCommonAncestry(int32_t geneLength, int32_t count, const AgentMonitor& monitor,
                                        HistorySet first, HistorySet second, std::optional<GenePoint> firstPoint,
                                        std::optional<GenePoint> secondPoint, PopulationCache& cache) {
  // Checked up front, so it fails even when the sets already share a record. A negative count is
  // allowed: each history then runs to its founder in one pass.
  if (count == 0) failIn("seekCommonAncestry", "a count of 0 generations per step would never end the search");
  return seekCommonAncestry(
      [&](const GenePoint& point) { return geneHistory(geneLength, count, monitor, point, cache); }, std::move(first),
      std::move(second), std::move(firstPoint), std::move(secondPoint));
}

}  // namespace kestrova
