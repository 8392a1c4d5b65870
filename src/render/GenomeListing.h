#pragma once
// An agent's genome as the listing of the window's genome view.
//
// Inside one "mono" item:
//   1. the ancestry line: "Poof" or "Crossover 12 34 5:0" (the point by
//      block);
//   2. one line per block of the problem's block size whose gene passes the
//      filter, numbered by its position among all blocks:
//        "%s %4d " with the mark and the block number, the four encoded
//        fields as majority-decoded bits (richDecode) separated by spaces,
//        a space, the gene as " 9  1  3↑ 63↓", two spaces, the step back to
//        the parent that supplied the gene (for an agent with parents), and
//        the line end; the whole line tagged "highlight" with the mark "I"
//        for an interesting gene, else "highlight2" with "A" for an active
//        one, else "none" with a blank;
//   3. one `Text` with a line per mutation of the egg ("tog 5:7\n"), empty
//      for an egg without mutations.
// Active and interesting come from the range summary of a trace
// (GeneFilterEval.h); without one no gene is either.
//
// Pure; a block too short for a gene fails with the bit reader's error.

#include <optional>

#include "agent/Agent.h"
#include "evolution/BitPatternProblem.h"
#include "render/GeneFilter.h"
#include "render/GeneFilterEval.h"
#include "render/RichText.h"

namespace kestrova {

RichText richShowGenome(const BitPatternProblem& problem, const GeneFilter& filter, const Agent& agent,
                        const std::optional<RangeSummary>& summary);

}  // namespace kestrova
