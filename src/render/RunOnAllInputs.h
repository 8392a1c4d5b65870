#pragma once
// A genome's runs on every task of the problem, as rich text: the agent
// display's output listing.
//
// For each task, in the problem's order: the task line
//   "<inputs> → <outputs> score: <score> stopped after: <step>\n"
// (inputs and outputs as 0/1 strings over the task's input and output
// elements; the raw task score; the stop step, or the step limit when the
// run never stopped), one activity row per synapse ("%3d: " and the
// synapse's activity per recorded state as 0/1 in groups of five), and an
// empty line. Then "-----\n\n" and the activity summary: every (task,
// synapse) activity row, grouped by (target pattern, activity) in ascending
// order, each group with the distinct output strings that went with it,
// their conserved positions marked and the strings listed. All of it wrapped
// in one "mono" item.
//
// Each task runs once (`runOnePattern`), for its section and the summary. A
// pure function of problem and genome, safe from any thread; a failing run
// raises its error to the caller.

#include "bits/BitString.h"
#include "evolution/BitPatternProblem.h"
#include "render/RichText.h"

namespace kestrova {

RichText richRunOnAllInputs(const BitPatternProblem& problem, const GeneralBitString& genome);

}  // namespace kestrova
