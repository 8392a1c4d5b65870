#pragma once
// What a gene filter means for one gene, and the two facts about a gene
// that need a trace: whether it is active and whether it is interesting.
//
// A range summary (`RangeSummary`) holds, for every pattern from 0 up, the
// lowest and the highest activation that the pattern had in any cell of the
// colony over the recorded steps of one trace. A gene is active when its
// threshold lies within the range of its switch pattern, both ends
// included. The interesting genes are the active genes of the genome that
// can reach a channel of the colony: the network closure of the active
// genes from the source patterns of the synapses and then the emitters.
// Without a trace (no summary) nothing is active or interesting.
//
// `evalGeneFilter` asks its context only what the filter needs: `GFAnd`
// with a false first operand and `GFOr` with a true one never evaluate the
// second. The listing's context (`GeneListingContext`) computes the
// interesting set on its first question and keeps it for the rest of the
// listing.
//
// Pure functions; a context belongs to the one listing that uses it.

#include <optional>
#include <set>

#include "bits/BitString.h"
#include "evolution/BitPatternProblem.h"
#include "genetics/Gene.h"
#include "machine/ActivationRanges.h"
#include "render/GeneFilter.h"

namespace kestrova {

// Pattern -> (lowest, highest) activation over all cells.
using RangeSummary = ActivationRangeRow;

// The merge of every cell's row (mergeRangeArrays, in cell order); nothing
// for a trace without cell rows.
std::optional<RangeSummary> rangeSummary(const ActivationRanges& cellRanges);

// Whether the gene's threshold lies within the range of its switch pattern
// (false without a summary). A switch pattern outside the summary's bounds
// is a broken invariant: it fails naming the pattern and the bounds.
bool geneIsActive(const std::optional<RangeSummary>& summary, const Gene& gene);

// The genes of the whole genome (decoded with the problem's genome spec)
// that are active and reach, through each other, a source pattern of the
// colony template's synapses or emitters. Empty without a summary.
std::set<Gene> interestingGeneSet(const BitPatternProblem& problem, const GeneralBitString& genome,
                                  const std::optional<RangeSummary>& summary);

// What a filter may ask about a gene.
class GeneFilterContext {
 public:
  virtual ~GeneFilterContext() = default;
  virtual bool geneActive(const Gene& gene) const = 0;
  virtual bool geneInteresting(const Gene& gene) const = 0;
};

bool evalGeneFilter(const GeneFilter& filter, const GeneFilterContext& context, const Gene& gene);

// The context of one genome listing: the range summary, and the interesting
// set computed when it is first asked for. Refers to the problem and the
// genome, which must outlive it.
class GeneListingContext final : public GeneFilterContext {
 public:
  GeneListingContext(const BitPatternProblem& problem, const GeneralBitString& genome,
                     std::optional<RangeSummary> summary);

  bool geneActive(const Gene& gene) const override;
  bool geneInteresting(const Gene& gene) const override;
  const std::set<Gene>& interestingSet() const;

 private:
  const BitPatternProblem& problem_;
  const GeneralBitString& genome_;
  std::optional<RangeSummary> summary_;
  mutable std::optional<std::set<Gene>> interesting_;
};

}  // namespace kestrova
