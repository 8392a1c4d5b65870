#include "window/BuildGUI.h"

#include "render/TagTable.h"
#include "window/Probe.h"
#include "window/RequestSenders.h"
#include "window/SignalWiring.h"
#include "window/TraceControls.h"
#include "window/WindowFit.h"

namespace kestrova {

std::unique_ptr<Components> buildGUI(const BitPatternProblem& problem, const std::string& uiDescriptionPath,
                                     const std::string& titleText, RenderConnection rCnx) {
  GtkBuilder* builder = loadUiDescription(uiDescriptionPath);
  ExplorerWidgets widgets;
  try {
    widgets = lookupExplorerWidgets(builder);
  } catch (...) {
    g_object_unref(builder);
    throw;
  }
  for (GtkTextBuffer* b : {widgets.genomeListingTextBuffer, widgets.outputListingTextBuffer,
                           widgets.traceSenderTextBuffer, widgets.traceReceiverTextBuffer,
                           widgets.geneHistoryTextBuffer})
    buildTagTable(b);
  auto c = std::make_unique<Components>(problem, std::move(rCnx), builder, widgets);
  gtk_window_set_title(c->explorerWindow, ("Population explorer: " + titleText).c_str());
  connectStop(*c);
  connectHandlers(*c);
  disableTraceWidgets(*c);
  requestAllLivingAgents(*c);
  connectDestroy(*c);
  fitWindowToScreen(c->explorerWindow);
  gtk_widget_show_all(GTK_WIDGET(c->explorerWindow));
  Components* record = c.get();
  c->probe = std::make_unique<Probe>(ProbeSource{
      record, [record](std::size_t limit) { return record->agentsList->rowTextsInViewOrder(limit); },
      [record] { return record->outbox.made(); }, [record] { return record->agentsList->agents().size(); },
      [record] { return record->currentAgentId(); }, [record] { return requestsSettled(*record); },
      [record] { return record->errorDialogs.waitingCount() + record->pendingErrors.size(); }});
  return c;
}

}  // namespace kestrova
