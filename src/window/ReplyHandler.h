#pragma once
// Where the render server's answers reach the window.
//
// `handleGUIReply` runs on the GUI thread every 25 ms (one tick). It first
// puts the requests still waiting in the outbox, then shows an error that
// the window queued for itself, if any (and ends the tick); otherwise it
// applies waiting replies one at a time: the status bar, the Stop button,
// the agent labels, the five text views, the agents list and the trace
// follow them. A tick ends when nothing waits, after a reply that fills a
// text view, the agents list or a new trace (so a listing reaches the list
// at most one batch per tick), or after showing an error reply in a modal
// dialog ("Error: " and the error's text; the text is never read as a
// format). While another modal window of the program is open (a save
// dialog, say), the tick leaves everything waiting.
//
// RShutDownDone and RenderGeneHistoryCompare are never expected while the
// window runs: "handleGUIReply: " and the reply's text becomes the failure
// that ends the program in order.
//
// `monitorWorkingFlag` runs every 50 ms: explorerWorkingLabel shows
// "Working" while the GUI connection's working flag is set, else nothing.
//
// GUI thread only.

#include <string>

#include "agent/Agent.h"
#include "window/Components.h"

namespace kestrova {

void handleGUIReply(Components& c);
void monitorWorkingFlag(Components& c);

// The lifespan label: "12---" alive since step 12, "12--40" lived from 12
// to 40.
std::string lifespanText(const Lifespan& lifespan);

// The reply's text cut to its first `count` characters (code points).
std::string firstCharacters(const std::string& text, std::size_t count);

}  // namespace kestrova
