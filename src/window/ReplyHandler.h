#pragma once
// Where the render server's answers reach the window.
//
// `handleGUIReply` runs on the GUI thread every 25 ms (one tick). It first
// puts the requests still waiting in the outbox, then shows the oldest
// error waiting for its dialog, if any can be shown now (and ends the tick);
// otherwise it applies waiting replies one at a time: the status bar, the
// Stop button, the agent labels, the five text views, the agents list and
// the trace follow them. Each reply belongs to a request
// (RequestTracking.h): the remains of a superseded listing are dropped, a
// listing's first rows (or history, or completion) replace what the views
// show (ListingView.h), its progress message replaces its previous one, and
// its end ("Done", "Stopped: N agents") replaces every earlier message of
// its context. The first reply of a display turns the agent panel to its
// agent, the last one lets the panel show it as live (AgentPanel.h);
// snapshots of a trace cleared since they were asked for are dropped.
//
// Pacing: a tick ends when nothing waits, after a reply that fills a text
// view or builds a trace, or after an error reply.
// Batches of agents (ListAgentsMore) go on being applied until the tick has
// used `kTickBudget`; while a listing still arrives, the tick sleeps on the
// reply mailbox until its next reply comes, at most until then.
//
// Dialogs hold nothing back. An error reply shows in a modal dialog
// ("Error: " and the error's text; ErrorDialogs.h) that does not stop the
// ticks: replies behind it, a listing's rows among them, go on being applied
// while it is up. So they do while any other modal dialog is up (the save
// chooser, its overwrite question, the save's error dialog), and while a
// popup menu is open. An error that comes while a dialog is up ends its
// request at once, and its dialog follows, in order, once no dialog is up:
// never two dialogs at a time. An error still waiting for its dialog when
// the program ends is not lost: `takeErrorsNotShown` hands it to the end,
// which writes it on standard error.
//
// An error reply ends its request and changes nothing that was shown: a
// listing's Stop goes insensitive and its status messages go (one that had
// begun to show rows leaves "Failed: N agents"); a failed display leaves
// the trace and the panel as they were, and once no other display waits
// the id entry and the current agent name the agent whose data the panel
// shows (the panel is emptied when the failed display had begun to fill
// it). The error of a trace asked for with a display that failed the same
// way is not shown a second time.
//
// One failure, one dialog: once the database server has closed the
// population after a failure, the status bar says `kPopulationClosedText`
// and every widget that sends a request goes insensitive. The request that
// met the failure shows it in its dialog (its own record named there); the
// requests that waited behind it are answered as not tried
// (`PopulationClosed`) and end as any failed request does, without a dialog
// of their own; should the failure's own error never reach the window, the
// first of them shows it, so that each failure is shown exactly once. The
// failure that closed the population is the one the database server says
// it closed on (DBFailure's `closedPopulation`), whatever errors the window
// takes before it: a failure that left the population open (a record that
// does not decode) shows each time a request meets it. A listing that this
// failure ends before its first rows or history (the one that met it, or
// one not tried) empties the views it would have filled, its end "Failed:
// 0 agents" ("Failed: 0 steps") beneath the notice: the notice hides what
// an end says, and no earlier listing's rows may pass for its result.
//
// RShutDownDone and RenderGeneHistoryCompare are never expected while the
// window runs: "handleGUIReply: " and the reply's text becomes the failure
// that ends the program in order.
//
// `monitorWorkingFlag` runs every 50 ms: explorerWorkingLabel shows
// "Working" while the GUI connection's working flag is set, else nothing.
//
// GUI thread only.

#include <chrono>
#include <string>
#include <vector>

#include "agent/Agent.h"
#include "window/Components.h"

namespace kestrova {

// How long one tick may go on applying batches of a listing.
inline constexpr std::chrono::milliseconds kTickBudget{10};

inline constexpr const char* kPopulationClosedText =
    "The population is closed after a database failure: restart the explorer";

void handleGUIReply(Components& c);
void monitorWorkingFlag(Components& c);

// The errors the window has taken that have had no dialog yet (waiting
// behind another dialog, or the window's own not yet put), as their
// dialogs would say them ("Error: " and the error's text), oldest first;
// taken out.
std::vector<std::string> takeErrorsNotShown(Components& c);

// The lifespan label: "12---" alive since step 12, "12--40" lived from 12
// to 40.
std::string lifespanText(const Lifespan& lifespan);

// The reply's text cut to its first `count` characters (code points).
std::string firstCharacters(const std::string& text, std::size_t count);

}  // namespace kestrova
