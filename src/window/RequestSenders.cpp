#include "window/RequestSenders.h"

#include <string>

#include "support/Logging.h"
#include "window/AgentPanel.h"
#include "window/EntryReading.h"
#include "window/ListingView.h"

namespace kestrova {

std::optional<int32_t> readNumberFromEntry(GtkEntry* entry) { return numberFromText(gtk_entry_get_text(entry)); }

int32_t readAgentId(const Components& c) { return agentIdFromText(gtk_entry_get_text(c.agentIdEntry)); }

std::optional<int32_t> readAgentIdFromButton(GtkButton* button) {
  const char* label = gtk_button_get_label(button);
  return integerFromLabel(label != nullptr ? label : "");
}

namespace {

// The context of a listing's description.
guint contextOf(const Components& c, const char* description) {
  return gtk_statusbar_get_context_id(c.explorerStatusbar, description);
}

// Sends a listing (or gene history) under its context: a listing that
// still arrives is stopped as Stop does and its replies to come are dropped
// (its rows stay until the new listing's first rows replace them);
// "Searching" is pushed for the new one, which the track now follows.
void sendListing(Components& c, guint context, RenderRequest request, ListingKind kind = ListingKind::Agents) {
  if (populationIsClosed(c)) return;
  // Before the send, so that the new listing does not see it; by number, so
  // that it holds for a listing still waiting in the request mailbox.
  if (c.listing.arriving()) stopRequestsThrough(c.rCnx, c.listing.current()->request);
  const uint64_t number = sendRenderRequest(c, std::move(request));
  if (number == 0) return;
  if (const std::optional<ListingTrack::Listing> before = c.listing.start(number, kind, context)) {
    gtk_widget_set_sensitive(GTK_WIDGET(c.stopButton), FALSE);  // until the new listing runs
    showListingEnd(c, *before, ListingEnd::Stopped);
  }
  c.statusMessages.push(context, "Searching", number);
}

}  // namespace

void requestAllLivingAgents(Components& c) {
  const guint context = contextOf(c, "Request all living agents");
  sendListing(c, context, ListLivingAgents{context});
}

void requestAllLandmarks(Components& c) {
  const guint context = contextOf(c, "Request landmarks");
  sendListing(c, context, ListLandmarks{context});
}

void requestAllAncestors(Components& c) {
  const int32_t agentId = readAgentId(c);
  const guint context = contextOf(c, "Request all ancestors");
  sendListing(c, context, ListAncestors{context, agentId});
}

void requestAgentsByIdRange(const BitPatternProblem& problem, Components& c) {
  const guint context = contextOf(c, "Request by id range");
  const std::optional<int32_t> first = readNumberFromEntry(c.idRangeFirstEntry);
  const std::optional<int32_t> last = readNumberFromEntry(c.idRangeLastEntry);
  const int32_t firstId = first.value_or(1);
  const int32_t lastId = last ? *last : defaultLastId(firstId, problem.bpPopulationSize);
  sendListing(c, context, ListAgentsIdRange{context, firstId, lastId});
}

void requestAgentsByRating(Components& c) {
  const guint context = contextOf(c, "Request by rating");
  const int32_t minRating = readNumberFromEntry(c.ratingMinEntry).value_or(0);
  const int32_t count = readNumberFromEntry(c.ratingCountEntry).value_or(10);
  sendListing(c, context, ListAgentsByRating{context, minRating, count});
}

void requestAgent(Components& c, int32_t agentId) {
  const uint64_t number = sendRenderRequest(c, DisplayAgent{agentId});
  if (number == 0) return;  // the population is closed: nothing changes, nothing can be shown
  gtk_entry_set_text(c.agentIdEntry, std::to_string(agentId).c_str());
  c.panel.requested(number, agentId);
  showPanelState(c);
}

std::optional<std::string> missingGeneText(int32_t agentId, int32_t gene, int32_t geneCount) {
  if (gene >= 0 && gene < geneCount) return std::nullopt;
  const std::string lacks = "Agent " + std::to_string(agentId) + " has no gene " + std::to_string(gene);
  if (geneCount <= 0) return lacks + ": its genome holds no gene";
  return lacks + ": its genes are numbered 0 to " + std::to_string(geneCount - 1);
}

void requestGeneHistory(Components& c) {
  const guint context = contextOf(c, "Request gene history");
  const int32_t agentId = readAgentId(c);
  const std::optional<int32_t> gene = readNumberFromEntry(c.geneNumberEntry);
  // Refused before sending, and so without stopping a listing that arrives:
  // nothing else changes, and the dialog says why.
  if (!gene) {
    msgWarning("need a gene number");
    c.pendingErrors.report(RenderError::InputError("need a gene number"));
    return;
  }
  if (const std::optional<int32_t> genes = c.panel.geneCountOf(agentId)) {
    if (std::optional<std::string> missing = missingGeneText(agentId, *gene, *genes)) {
      c.pendingErrors.report(RenderError::InputError(std::move(*missing)));
      return;
    }
  }
  sendListing(c, context, RenderGeneHistory{context, agentId, *gene}, ListingKind::GeneHistory);
}

void requestStop(Components& c) {
  msgInfo("requestStop: sending stop request to rCnx");
  sendStopRequest(c.rCnx);
  // The stop reaches the current listing only once the render server has
  // taken it (taking a request clears every earlier stop).
  if (c.listing.arriving() && c.rCnx.requestsTaken().load() >= c.listing.current()->request) c.listing.stopAsked();
}

}  // namespace kestrova
