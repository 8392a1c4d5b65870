#pragma once
// The trace of the agent on display: built from the typed inputs, walked
// step by step, cleared when another agent is shown.
//
// `refreshTrace` reads traceInputsEntry as a list of 32-bit integers and
// sends BuildTrace with the current agent; inputs it cannot read, or no
// agent shown yet, become an InputError that the reply handler shows in its
// error dialog (nothing is sent then, nothing changes). The reply handler
// stores the trace of BuildTraceDone and shows step 0; the four move
// buttons follow the panel's state (sensitive once a trace is stored, no
// display waits and the population is open). A move computes the wanted step from the current one,
// holds it within the stored trace (0 .. lastTimeStep), shows it in
// timeStepLabel and sends RenderSnapshot of that step's colony, also when
// the step did not change. `clearTrace` makes the buttons insensitive,
// empties the label and both trace views, forgets the trace and goes back
// to step 0; snapshots asked for before it are dropped when they arrive.
// The trace is cleared when the data of another agent start to arrive
// (AgentPanel.h), not when the agent is asked for; while a display waits
// the move buttons stay insensitive.
//
// GUI thread only.

#include <cstdint>
#include <functional>

#include "window/Components.h"

namespace kestrova {

void refreshTrace(Components& c);

// The step modifier takes the current step (64-bit, so s + 1 never wraps)
// and yields the wanted one.
void modifyCurrentTraceFrameAndRefresh(const std::function<int64_t(int64_t)>& modifier, Components& c);
void traceFirst(Components& c);
void traceBack(Components& c);
void traceForward(Components& c);
void traceLast(Components& c);

void traceWidgetsSetSensitive(Components& c, bool sensitive);
void disableTraceWidgets(Components& c);

void clearTrace(Components& c);

// The message of the InputError for a trace asked before any agent is shown.
inline constexpr const char* kNoAgentShownMessage = "No agent is shown";

}  // namespace kestrova
