/*
 * Lists the genes of an agent's genome that pass a filter, framed by the ancestry line and the
 * egg's mutations. The genome is cut into blocks; each is decoded to a gene for the filter and the
 * numbers, while its raw code bits are split again for the coloured fields. One context serves the
 * whole loop, so the interesting set is computed at most once.
 */
#include "render/GenomeListing.h"

#include <fmt/printf.h>

#include "analysis/GeneHistory.h"
#include "bits/BitString.h"
#include "genetics/Genome.h"
#include "genetics/MajorityCode.h"
#include "render/BitFormatting.h"
#include "render/GeneHistoryText.h"
#include "render/RichDecode.h"

namespace kestrova {

namespace {

void append(RichText& to, RichText items) {
  to.insert(to.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// The gene of one block: the block majority-decoded, then read as one gene.
Gene blockGene(const GenomeSpec& spec, const GeneralBitString& block) {
  const GeneralBitString data = decode(spec.redundancySpec, block);
  // The decoded bits are held in a named local so that they outlive the view read from them.
  BlockView view = BlockView::of(data);
  return readGene(spec.geneSpec, view);
}

}  // namespace

RichText richShowGenome(const BitPatternProblem& problem, const GeneFilter& filter, const Agent& agent,
                        const std::optional<RangeSummary>& summary) {
  const int32_t blockSize = bpBlockSize(problem);
  const GenomeSpec& spec = bpGenomeSpec(problem);
  const int32_t e = bpExpansionFactor(problem);
  // Widths are in code bits, expansion included, because the block is split before its fields are
  // decoded.
  const int32_t patternBits = e * spec.geneSpec.nPatternBits;
  const int32_t thresholdBits = e * spec.geneSpec.nThresholdBits;
  const Egg& egg = agent.egg;

  RichText items{Text(shortShowAncestry(blockSize, egg.ancestry) + "\n")};
  const GeneListingContext context(problem, egg.genome, summary);
  int32_t number = 0;
  for (const GeneralBitString& block : bsChunks(blockSize, egg.genome)) {
    // The number advances before the filter can skip a gene, so a listed gene keeps its place in
    // the genome: if only the first and third pass, they show 0 and 2.
    const int32_t i = number++;
    const Gene g = blockGene(spec, block);
    if (!evalGeneFilter(filter, context, g)) continue;
    const bool interesting = context.geneInteresting(g);
    // Interesting genes are drawn from the active ones, so "I" outranks "A" and the second
    // question is asked only when the first fails.
    const bool active = !interesting && context.geneActive(g);
    RichText line{Text(fmt::sprintf("%s %4d ", interesting ? "I" : active ? "A" : " ", i))};
    auto [switchPattern, rest1] = bsSplitAt(patternBits, block);
    auto [threshold, rest2] = bsSplitAt(thresholdBits, rest1);
    // The last field takes whatever remains of the block.
    auto [activate, inhibit] = bsSplitAt(patternBits, rest2);
    append(line, richDecode(problem, switchPattern));
    line.push_back(Text(" "));
    append(line, richDecode(problem, threshold));
    line.push_back(Text(" "));
    append(line, richDecode(problem, activate));
    line.push_back(Text(" "));
    append(line, richDecode(problem, inhibit));
    line.push_back(Text(" "));
    line.push_back(Text(fancyFormatGene(g)));
    line.push_back(Text(" "));
    line.push_back(Text(" "));
    // The product is formed unsigned, where overflow wraps instead of being undefined. Gene 3 with
    // block size 90 starts at bit 270.
    const auto start = static_cast<int32_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(blockSize));
    // When there is no step back, the line simply ends after the spaces.
    if (const auto step = stepBackInAncestry(start, blockSize, egg.ancestry, egg.mutations, egg.genome))
      append(line, richShowGeneHistoryStep(problem, *step));
    line.push_back(Text("\n"));
    items.push_back(Tagged(interesting ? "highlight" : active ? "highlight2" : "none", std::move(line)));
  }
  std::string mutations;
  // Each mutation ends its own line, so no separator is needed, and an egg without mutations adds
  // an empty item.
  for (const Mutation& m : egg.mutations) mutations += shortShowMutation(blockSize, m) + "\n";
  items.push_back(Text(std::move(mutations)));
  return {Tagged("mono", std::move(items))};
}

}  // namespace kestrova
