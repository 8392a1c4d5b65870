#include "window/BuildGUI.h"

#include "render/TagTable.h"
#include "window/Probe.h"
#include "window/RequestSenders.h"
#include "window/SignalWiring.h"
#include "window/TraceControls.h"
#include "window/WidgetLookup.h"
#include "window/WindowFit.h"

namespace kestrova {

namespace {

// The window's first size (WindowFit.h). On a screen narrower than the
// window asks for, the panes beside the agents list share out the width
// lost so that each stays readable: the genome gives up its share of it
// (its lines are the longest), the trace all of it down to its own minimum
// (its cells' lines are short), and the run on all task inputs and the gene
// history keep the rest of their width.
void fitToScreen(Components& c, GtkBuilder* builder) {
  gint asked = 0, height = 0;
  gtk_window_get_default_size(c.explorerWindow, &asked, &height);
  const int narrower = fitWindowToScreen(c.explorerWindow);
  if (narrower <= 0) return;
  GtkPaned* listing = need<GtkPaned>(builder, "listingPaned");
  const int besideList = asked - gtk_paned_get_position(need<GtkPaned>(builder, "mainPaned"));
  if (besideList > 0) narrowFirstPane(listing, narrower * gtk_paned_get_position(listing) / besideList);
  narrowFirstPane(need<GtkPaned>(builder, "tracePaned"), narrower);
}

}  // namespace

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
  fitToScreen(*c, builder);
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
