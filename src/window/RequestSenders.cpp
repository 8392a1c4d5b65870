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

// Steps C and P of a sender: the context of its description, "Searching"
// pushed there.
uint32_t openContext(Components& c, const char* description) {
  const guint context = gtk_statusbar_get_context_id(c.explorerStatusbar, description);
  gtk_statusbar_push(c.explorerStatusbar, context, "Searching");
  return context;
}

}  // namespace

void requestAllLivingAgents(Components& c) {
  const uint32_t context = openContext(c, "Request all living agents");
  c.agentsList->clear();
  sendRenderRequest(c, ListLivingAgents{context});
}

void requestAllLandmarks(Components& c) {
  const uint32_t context = openContext(c, "Request landmarks");
  c.agentsList->clear();
  sendRenderRequest(c, ListLandmarks{context});
}

void requestAllAncestors(Components& c) {
  const int32_t agentId = readAgentId(c);
  const uint32_t context = openContext(c, "Request all ancestors");
  c.agentsList->clear();
  sendRenderRequest(c, ListAncestors{context, agentId});
}

void requestAgentsByIdRange(const BitPatternProblem& problem, Components& c) {
  const uint32_t context = openContext(c, "Request by id range");
  c.agentsList->clear();
  const std::optional<int32_t> first = readNumberFromEntry(c.idRangeFirstEntry);
  const std::optional<int32_t> last = readNumberFromEntry(c.idRangeLastEntry);
  const int32_t firstId = first.value_or(1);
  const int32_t lastId = last ? *last : defaultLastId(firstId, problem.bpPopulationSize);
  sendRenderRequest(c, ListAgentsIdRange{context, firstId, lastId});
}

void requestAgentsByRating(Components& c) {
  c.agentsList->clear();
  const uint32_t context = openContext(c, "Request by rating");
  const int32_t minRating = readNumberFromEntry(c.ratingMinEntry).value_or(0);
  const int32_t count = readNumberFromEntry(c.ratingCountEntry).value_or(10);
  sendRenderRequest(c, ListAgentsByRating{context, minRating, count});
}

void requestAgent(Components& c, int32_t agentId) {
  gtk_entry_set_text(c.agentIdEntry, std::to_string(agentId).c_str());
  clearTrace(c);
  c.colonyTraceCookie.reset();
  c.currentAgentId = agentId;
  sendRenderRequest(c, DisplayAgent{agentId});
}

void requestGeneHistory(Components& c) {
  const uint32_t context = openContext(c, "Request gene history");
  const int32_t agentId = readAgentId(c);
  const std::optional<int32_t> gene = readNumberFromEntry(c.geneNumberEntry);
  if (!gene) {
    msgWarning("need a gene number");
    return;
  }
  gtk_text_buffer_set_text(c.geneHistoryTextBuffer, "", 0);
  c.agentsList->clear();
  sendRenderRequest(c, RenderGeneHistory{context, agentId, *gene});
}

void requestStop(Components& c) {
  msgInfo("requestStop: sending stop request to rCnx");
  sendStopRequest(c.rCnx);
}

}  // namespace kestrova
