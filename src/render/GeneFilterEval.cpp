/*
 * Decides whether a gene passes a filter. The cell rows of a trace are merged into one summary, a
 * gene's threshold is tested against the entry of its switch pattern, and the active genes are
 * closed over the colony's channels to give the interesting set. The evaluator walks the filter
 * tree and puts only the trace questions to its context, which caches that set, so the genome is
 * decoded for it at most once per context.
 */
#include "render/GeneFilterEval.h"

#include "analysis/NetworkClosure.h"
#include "genetics/Genome.h"
#include "support/Error.h"

namespace kestrova {

std::optional<RangeSummary> rangeSummary(const ActivationRanges& cellRanges) {
  if (cellRanges.elements.empty()) return std::nullopt;
  return mergeRangeArrays(cellRanges.elements);
}

bool geneIsActive(const std::optional<RangeSummary>& summary, const Gene& gene) {
  if (!summary) return false;
  // The subtraction is done in 64 bits so that extreme patterns cannot overflow. The result is the
  // position in elements: pattern 5 in a summary starting at 0 gives 5.
  const int64_t offset = int64_t{gene.switchPattern} - int64_t{summary->first};
  // The bounds, and the elements actually held (never more than they say).
  if (gene.switchPattern > summary->last || offset < 0 || offset >= static_cast<int64_t>(summary->elements.size()))
    failIn("geneIsActive", "switch pattern " + std::to_string(gene.switchPattern) +
                               " outside the range summary's bounds (" + std::to_string(summary->first) + "," +
                               std::to_string(summary->last) + ")");
  const auto [lowest, highest] = summary->elements[static_cast<std::size_t>(offset)];
  // With a range of 20 to 60, thresholds 20 and 60 are active and 61 is not.
  return lowest <= gene.switchThreshold && gene.switchThreshold <= highest;
}

std::set<Gene> interestingGeneSet(const BitPatternProblem& problem, const GeneralBitString& genome,
                                  const std::optional<RangeSummary>& summary) {
  // Without a summary no gene can be active, so the decoding of the genome is skipped.
  if (!summary) return {};
  std::vector<Gene> active;
  // Inactive genes are dropped before the closure, so a path cannot lead through one of them.
  for (const Gene& g : interpretGenome(bpGenomeSpec(problem), genome))
    if (geneIsActive(summary, g)) active.push_back(g);
  std::vector<int32_t> starts;
  for (const Channel& c : problem.bpColonyTemplate.synapses()) starts.push_back(c.sourcePattern);
  for (const Channel& c : problem.bpColonyTemplate.emitters()) starts.push_back(c.sourcePattern);
  const std::vector<Gene> joined = networkClosure(active, starts);
  // Genes that compare equal collapse into one entry, so membership answers for every copy in the
  // genome.
  return std::set<Gene>(joined.begin(), joined.end());
}

bool evalGeneFilter(const GeneFilter& filter, const GeneFilterContext& context, const Gene& gene) {
  using K = GeneFilter::Kind;
  switch (filter.kind()) {
    case K::GFConst: return filter.constant();
    case K::GFAnd:
      return evalGeneFilter(filter.first(), context, gene) && evalGeneFilter(filter.second(), context, gene);
    case K::GFOr:
      return evalGeneFilter(filter.first(), context, gene) || evalGeneFilter(filter.second(), context, gene);
    case K::GFNot: return !evalGeneFilter(filter.first(), context, gene);
    case K::GeneActive: return context.geneActive(gene);
    case K::GeneInteresting: return context.geneInteresting(gene);
    case K::SwitchPatternIs: return gene.switchPattern == filter.pattern();
    case K::PatternToActivateIs: return gene.patternToActivate == filter.pattern();
    case K::PatternToInhibitIs: return gene.patternToInhibit == filter.pattern();
  }
  // Reached only if the kind holds a value outside the enumeration, as each listed form returns
  // above.
  return false;
}

GeneListingContext::GeneListingContext(const BitPatternProblem& problem, const GeneralBitString& genome,
                                       std::optional<RangeSummary> summary)
    : problem_(problem), genome_(genome), summary_(std::move(summary)) {}

bool GeneListingContext::geneActive(const Gene& gene) const { return geneIsActive(summary_, gene); }

bool GeneListingContext::geneInteresting(const Gene& gene) const { return interestingSet().count(gene) != 0; }

const std::set<Gene>& GeneListingContext::interestingSet() const {
  // An empty optional means not computed yet, which differs from a computed empty set, so an empty
  // result is not worked out again. The cache is filled inside a const method without a lock, so
  // one context must stay on one thread.
  if (!interesting_) interesting_ = interestingGeneSet(problem_, genome_, summary_);
  return *interesting_;
}

}  // namespace kestrova
