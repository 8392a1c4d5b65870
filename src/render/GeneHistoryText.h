#pragma once
// Gene histories as rich text: one step back to a parent (a line of the
// genome listing) and one gene information record (a row of the gene-history
// view).
//
// Pure functions of the problem and the record, safe from any thread; they
// never fail on a record's contents (only a problem whose block size is
// below 1 fails, naming the operation).

#include "analysis/GeneInfo.h"
#include "evolution/BitPatternProblem.h"
#include "render/RichText.h"

namespace kestrova {

// One `Text` item, no line end: the parent identifier, the translated
// toggles as "[3,17]", then "dup q:r" or "del q:r" for each duplication and
// deletion (block positions by the problem's block size; toggles add no
// word), joined by single spaces: "57 [3,17] dup 2:0 del 3:2".
RichText richShowGeneHistoryStep(const BitPatternProblem& problem, const GeneHistoryStep& step);

// One row of the gene-history view. The label line "<agent> <gene number>"
// (the gene number is startIndex div the block size) alone when `brief` and
// the agent's egg did not touch the gene; otherwise the full form:
//   label line;
//   bits line: the gene's code bits, toggled ones tagged "mutTog", cut into
//     the four fields (switch pattern, threshold, pattern to activate, the
//     rest) with one space between fields;
//   bracket line: under every code group its decoded bit in a bracket as
//     wide as the group ("└0┘" for k = 1), tagged "r2"/"r3", the bit alone
//     tagged "unlikely" when its field is;
//   fields line: the decoded fields, each left-aligned under its bits
//     ("12↑", "7↓" for the two patterns); for bits that are not exactly one
//     coded gene "not one gene: N bits" instead;
//   mutations line: "mutations: " and the egg's mutations that touched the
//     gene ("tog 5:7, dup 5:0").
// Every line ends with its own `Text` "\n".
RichText richShowGeneInfo(const BitPatternProblem& problem, bool brief, const GeneInfo& info);

}  // namespace kestrova
