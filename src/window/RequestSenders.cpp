#include "window/RequestSenders.h"

#include <string>

#include "support/Logging.h"
#include "window/EntryReading.h"
#include "window/TraceControls.h"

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
// still arrives is stopped as Stop does and its rows to come are dropped;
// "Searching" is pushed for the new one, which the track now follows.
void sendListing(Components& c, guint context, RenderRequest request) {
  if (populationIsClosed(c)) return;
  if (c.listing.arriving()) {
    sendStopRequest(c.rCnx);
    c.statusMessages.removeRequest(c.listing.current());
  }
  const uint64_t number = sendRenderRequest(c, std::move(request));
  c.listing.start(number);
  c.statusMessages.push(context, "Searching", number);
}

}  // namespace

void requestAllLivingAgents(Components& c) {
  const guint context = contextOf(c, "Request all living agents");
  c.agentsList->clear();
  sendListing(c, context, ListLivingAgents{context});
}

void requestAllLandmarks(Components& c) {
  const guint context = contextOf(c, "Request landmarks");
  c.agentsList->clear();
  sendListing(c, context, ListLandmarks{context});
}

void requestAllAncestors(Components& c) {
  const int32_t agentId = readAgentId(c);
  const guint context = contextOf(c, "Request all ancestors");
  c.agentsList->clear();
  sendListing(c, context, ListAncestors{context, agentId});
}

void requestAgentsByIdRange(const BitPatternProblem& problem, Components& c) {
  const guint context = contextOf(c, "Request by id range");
  c.agentsList->clear();
  const std::optional<int32_t> first = readNumberFromEntry(c.idRangeFirstEntry);
  const std::optional<int32_t> last = readNumberFromEntry(c.idRangeLastEntry);
  const int32_t firstId = first.value_or(1);
  const int32_t lastId = last ? *last : defaultLastId(firstId, problem.bpPopulationSize);
  sendListing(c, context, ListAgentsIdRange{context, firstId, lastId});
}

void requestAgentsByRating(Components& c) {
  c.agentsList->clear();
  const guint context = contextOf(c, "Request by rating");
  const int32_t minRating = readNumberFromEntry(c.ratingMinEntry).value_or(0);
  const int32_t count = readNumberFromEntry(c.ratingCountEntry).value_or(10);
  sendListing(c, context, ListAgentsByRating{context, minRating, count});
}

void requestAgent(Components& c, int32_t agentId) {
  if (populationIsClosed(c)) return;  // nothing changes: nothing can be shown
  gtk_entry_set_text(c.agentIdEntry, std::to_string(agentId).c_str());
  clearTrace(c);
  c.colonyTraceCookie.reset();
  c.currentAgentId = agentId;
  if (const uint64_t number = sendRenderRequest(c, DisplayAgent{agentId})) c.panel.requested(number, agentId);
}

void requestGeneHistory(Components& c) {
  const guint context = contextOf(c, "Request gene history");
  const int32_t agentId = readAgentId(c);
  const std::optional<int32_t> gene = readNumberFromEntry(c.geneNumberEntry);
  if (!gene) {
    // Refused before sending: nothing else changes, and the dialog says why.
    msgWarning("need a gene number");
    c.pendingErrors.report(c.rCnx, RenderError::InputError("need a gene number"));
    return;
  }
  gtk_text_buffer_set_text(c.geneHistoryTextBuffer, "", 0);
  c.agentsList->clear();
  sendListing(c, context, RenderGeneHistory{context, agentId, *gene});
}

void requestStop(Components& c) {
  msgInfo("requestStop: sending stop request to rCnx");
  sendStopRequest(c.rCnx);
}

}  // namespace kestrova
