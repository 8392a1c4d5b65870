#pragma once
// The agent panel as the display requests leave it: the id entry, the
// parent buttons, the rating and lifespan labels, the run on all task
// inputs, the genome listing and the trace.
//
// The panel never presents one agent's data as another's. While a display
// is under way (`PanelTrack::waiting`), the entry names the agent requested
// last and the panel waits for it: its data widgets (parents, labels,
// listings, trace step, views and buttons) are insensitive and the status
// bar says "Waiting for agent N" above every other message. The panel turns
// to a displayed agent when the display's first reply arrives: the trace is
// cleared and both listings are emptied then, not when the display is sent,
// so a display that fails before it changes nothing that was shown. Once no
// display waits, the entry and `currentAgentId` name the agent whose data
// the panel shows.
//
// GUI thread only.

#include "window/Components.h"

namespace kestrova {

// The status-bar context of the waiting notice.
inline constexpr const char* kAgentPanelContext = "Request agent";

// The sensitivity of the panel's data widgets and the waiting notice, as
// the display requests under way and the population leave them: while a
// display waits the data widgets are insensitive; the parent and trace
// buttons also while the population is closed, the trace buttons also
// while no trace is stored.
void showPanelState(Components& c);

// The first reply of a display arrives: the trace is cleared and both
// listings are emptied for the new agent.
void turnPanelToAgent(Components& c);

// A display has ended without its last reply (failed, or ended silently):
// the panel is emptied when the display had begun to fill it; once no
// display waits, the entry and `currentAgentId` name the agent shown (or
// nothing).
void settlePanel(Components& c, bool emptyPanel);

}  // namespace kestrova
