#pragma once
// The window's request senders: the five listings, the display of one
// agent, the gene history and the stop.
//
// Each runs on the GUI thread in a signal handler and returns as soon as its
// request is in the outbox (Components.h); the replies arrive through the
// reply handler. A listing opens the status-bar context of its kind, pushes
// "Searching" there and sends its request with the context id, so its
// progress and completion replies land in that context; the agents list (and
// for a gene history the gene-history view) keeps what it shows until the
// listing's first rows arrive (ListingView.h). A listing sent while another
// still arrives stops the other:
//
//   sender                  context description          entries (defaults)
//   requestAllLivingAgents  "Request all living agents"  -
//   requestAllLandmarks     "Request landmarks"          -
//   requestAllAncestors     "Request all ancestors"      agent id (1)
//   requestAgentsByIdRange  "Request by id range"        first (1), last
//                                                        (first + population size - 1)
//   requestAgentsByRating   "Request by rating"          minimum (0), count (10)
//   requestGeneHistory      "Request gene history"       agent id (1), gene (none:
//                                                        warning, nothing sent)
//
// Entries are read as EntryReading.h says (ASCII digits only, wrapping at 32
// bits); no sender orders what it reads. One check is made before sending:
// a gene number that the agent of the gene history lacks, when that agent
// is the one the panel shows and its genome listing has come, is refused in
// the window's own error dialog (`missingGeneText`), and nothing is sent, so
// a listing that arrives goes on and the status bar stays as it was. For
// any other agent the window cannot know, and the request goes out: it
// stops a listing that arrives, as every listing does, and the render server
// answers BadGeneNumber.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "window/Components.h"

namespace kestrova {

// The number an entry holds, or nothing.
std::optional<int32_t> readNumberFromEntry(GtkEntry* entry);
// The agent id of agentIdEntry; 1 when it holds no number.
int32_t readAgentId(const Components& c);
// A parent button's label as an agent id; nothing for a label that is no
// integer (the description's caption before the first agent is shown).
std::optional<int32_t> readAgentIdFromButton(GtkButton* button);

void requestAllLivingAgents(Components& c);
void requestAllLandmarks(Components& c);
void requestAllAncestors(Components& c);
void requestAgentsByIdRange(const BitPatternProblem& problem, Components& c);
void requestAgentsByRating(Components& c);

// Writes the id into agentIdEntry, makes the agent the current one and
// sends DisplayAgent; the panel waits for the agent until its data arrive
// (AgentPanel.h), and the trace is cleared only then.
void requestAgent(Components& c, int32_t agentId);
void requestGeneHistory(Components& c);

// The refusal of gene number `gene` of agent `agentId`, whose genome holds
// `geneCount` genes: "Agent 100 has no gene 9999: its genes are numbered 0
// to 41" ("...: its genome holds no gene" for none); nothing when the agent
// has that gene.
std::optional<std::string> missingGeneText(int32_t agentId, int32_t gene, int32_t geneCount);
// Clears the GUI connection's keep-going flag; never waits. A listing that
// the render server is serving then ends with "Stopped: N agents".
void requestStop(Components& c);

}  // namespace kestrova
