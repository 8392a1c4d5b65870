/*
 * Ties widget signals to the operations that send requests, filter genes and move the trace. Each
 * connection carries the address of the caller's Components record, so the record must stay at
 * that address while a widget can still emit. Operations that need nothing but the record share
 * `onSignal`; handlers that read a label, an entry or a row find the agent first and meet in
 * `showAgent`.
 */
#include "window/SignalWiring.h"

#include <string>

#include "support/Logging.h"
#include "window/GeneFilterControls.h"
#include "window/RequestSenders.h"
#include "window/TraceControls.h"

namespace kestrova {

namespace {

Components& record(gpointer data) { return *static_cast<Components*>(data); }

// "clicked" and "activate" handlers that call one operation.
template <void (*Operation)(Components&)>
void onSignal(GtkWidget*, gpointer data) {
  // The operation is a template argument, so each instance is a plain function GTK can call and
  // the data pointer stays free for the record.
  Components& c = record(data);
  guarded(c, [&] { Operation(c); });
}

// G_CALLBACK erases the handler's type, so nothing checks its parameters against the signal:
// "icon-press" passes a position and an event before the data, and a two-parameter handler would
// take the position for the record.
void connect(gpointer instance, const char* signal, GCallback handler, Components& c) {
  g_signal_connect(instance, signal, handler, &c);
}

// The display is requested before the trace and so has the lower request number: if it is request
// 7, the trace comes after 7, and a trace error repeating the display's failure arrives second.
void showAgent(Components& c, int32_t agentId) {
  requestAgent(c, agentId);
  refreshTraceIfInputs(c);
}

void onParentClicked(GtkButton* button, gpointer data) {
  Components& c = record(data);
  guarded(c, [&] {
    const std::optional<int32_t> id = readAgentIdFromButton(button);
    if (!id) {
      // A button without a label yields null, which must not be appended to a std::string.
      const char* label = gtk_button_get_label(button);
      msgWarning(std::string("parent button: \"") + (label != nullptr ? label : "") + "\" names no agent");
      return;
    }
    showAgent(c, *id);
  });
}

void onAgentIdActivated(GtkEntry*, gpointer data) {
  Components& c = record(data);
  guarded(c, [&] { showAgent(c, readAgentId(c)); });
}

void onRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
  Components& c = record(data);
  guarded(c, [&] { showAgent(c, c.agentsList->agentOfViewPath(path).identifier); });
}

void onIconPressed(GtkEntry*, GtkEntryIconPosition, GdkEvent*, gpointer data) {
  Components& c = record(data);
  guarded(c, [&] { clearGeneFilter(c); });
}

// Needs its own handler because the operation also takes the problem, which `onSignal` cannot
// pass.
void onIdRange(GtkButton*, gpointer data) {
  Components& c = record(data);
  guarded(c, [&] { requestAgentsByIdRange(c.problem, c); });
}

void onDestroy(GtkWidget*, gpointer) {
  // The window can be destroyed while no main loop runs, and gtk_main_quit needs one to end.
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

void refreshTraceIfInputs(Components& c) {
  const char* text = gtk_entry_get_text(c.traceInputsEntry);
  if (text == nullptr || *text == '\0') return;
  // The old trace goes when the new agent's data arrive (AgentPanel.h).
  refreshTrace(c);
}

void connectStop(Components& c) { connect(c.stopButton, "clicked", G_CALLBACK(onSignal<requestStop>), c); }

// Call once per record: GTK accepts duplicate connections, and a second call would run each
// handler twice per signal.
void connectHandlers(Components& c) {
  connect(c.setGeneFilterButton, "clicked", G_CALLBACK(onSignal<setGeneFilter>), c);
  connect(c.requiredPatternEntry, "activate", G_CALLBACK(onSignal<setGeneFilter>), c);
  connect(c.requiredPatternEntry, "icon-press", G_CALLBACK(onIconPressed), c);
  connect(c.parentLeftButton, "clicked", G_CALLBACK(onParentClicked), c);
  connect(c.parentRightButton, "clicked", G_CALLBACK(onParentClicked), c);
  connect(c.agentIdEntry, "activate", G_CALLBACK(onAgentIdActivated), c);
  connect(c.agentsTreeView, "row-activated", G_CALLBACK(onRowActivated), c);
  connect(c.geneNumberEntry, "activate", G_CALLBACK(onSignal<requestGeneHistory>), c);
  connect(c.allLivingButton, "clicked", G_CALLBACK(onSignal<requestAllLivingAgents>), c);
  connect(c.allLandmarksButton, "clicked", G_CALLBACK(onSignal<requestAllLandmarks>), c);
  connect(c.allAncestorsButton, "clicked", G_CALLBACK(onSignal<requestAllAncestors>), c);
  connect(c.idRangeGoButton, "clicked", G_CALLBACK(onIdRange), c);
  connect(c.ratingGoButton, "clicked", G_CALLBACK(onSignal<requestAgentsByRating>), c);
  connect(c.traceInputsEntry, "activate", G_CALLBACK(onSignal<refreshTrace>), c);
  connect(c.traceFirstButton, "clicked", G_CALLBACK(onSignal<traceFirst>), c);
  connect(c.traceBackButton, "clicked", G_CALLBACK(onSignal<traceBack>), c);
  connect(c.traceForwardButton, "clicked", G_CALLBACK(onSignal<traceForward>), c);
  connect(c.traceLastButton, "clicked", G_CALLBACK(onSignal<traceLast>), c);
}

void connectDestroy(Components& c) { connect(c.explorerWindow, "destroy", G_CALLBACK(onDestroy), c); }

}  // namespace kestrova
