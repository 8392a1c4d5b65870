#pragma once
// The twenty signal handlers of the explorer window.
//
//   #   widget                 signal          what the handler does
//   1   stopButton             clicked         requestStop
//   2   setGeneFilterButton    clicked         setGeneFilter
//   3   requiredPatternEntry   activate        setGeneFilter
//   4   requiredPatternEntry   icon-press      clearGeneFilter (either icon)
//   5   parentLeftButton       clicked         show the agent of its label
//   6   parentRightButton      clicked         the same
//   7   agentIdEntry           activate        show the agent of the entry
//   8   agentsTreeView         row-activated   show the agent of the row
//   9   geneNumberEntry        activate        requestGeneHistory
//   10  allLivingButton        clicked         requestAllLivingAgents
//   11  allLandmarksButton     clicked         requestAllLandmarks
//   12  allAncestorsButton     clicked         requestAllAncestors
//   13  idRangeGoButton        clicked         requestAgentsByIdRange
//   14  ratingGoButton         clicked         requestAgentsByRating
//   15  traceInputsEntry       activate        refreshTrace
//   16-19 the four move buttons clicked        traceFirst, traceBack,
//                                              traceForward, traceLast
//   20  explorerWindow         destroy         the main loop ends
//
// Showing an agent (5 to 8) ends with `refreshTraceIfInputs`: a non-empty
// traceInputsEntry (spaces count) builds the trace again for the new agent
// (the old one is cleared when the new agent's data arrive). A parent button whose label is no agent id (the
// description's caption before the first agent) is ignored with a warning.
// Every handler runs inside `guarded`: a failure ends the program in order
// and never unwinds through GTK.
//
// GUI thread only; the handlers live as long as their widgets.

#include "window/Components.h"

namespace kestrova {

// Connection 1, made before the record is complete.
void connectStop(Components& c);
// Connections 2 to 19, in order.
void connectHandlers(Components& c);
// Connection 20.
void connectDestroy(Components& c);

void refreshTraceIfInputs(Components& c);

}  // namespace kestrova
