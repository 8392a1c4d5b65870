/*
 * Brings the panel's widgets in line with the display state held in c.panel. showPanelState
 * recomputes sensitivity and the waiting notice from scratch, so it can be repeated after a
 * change. settlePanel ends with that refresh; turnPanelToAgent only empties content and leaves it
 * to its caller.
 */
#include "window/AgentPanel.h"

#include <string>

#include "window/TraceControls.h"

namespace kestrova {

void showPanelState(Components& c) {
  const bool live = !c.panel.waiting();
  const bool open = !populationIsClosed(c);
  // These depend on waiting alone, so they stay usable when the population is closed.
  for (GtkWidget* w : {GTK_WIDGET(c.ratingLabel), GTK_WIDGET(c.lifespanLabel), GTK_WIDGET(c.outputListingTextView),
                       GTK_WIDGET(c.genomeListingTextView), GTK_WIDGET(c.timeStepLabel),
                       GTK_WIDGET(c.traceSenderTextView), GTK_WIDGET(c.traceReceiverTextView)})
    gtk_widget_set_sensitive(w, live);
  for (GtkButton* b : {c.parentLeftButton, c.parentRightButton}) gtk_widget_set_sensitive(GTK_WIDGET(b), live && open);
  traceWidgetsSetSensitive(c, live && open && c.colonyTraceCookie.has_value());
  const guint context = gtk_statusbar_get_context_id(c.explorerStatusbar, kAgentPanelContext);
  if (const std::optional<int32_t> awaited = c.panel.awaited())
    c.statusMessages.pin(context, "Waiting for agent " + std::to_string(*awaited));
  else
    c.statusMessages.unpin(context);
}

void turnPanelToAgent(Components& c) {
  clearTrace(c);
  for (GtkTextBuffer* b : {c.outputListingTextBuffer, c.genomeListingTextBuffer}) gtk_text_buffer_set_text(b, "", 0);
}

void settlePanel(Components& c, bool emptyPanel) {
  if (emptyPanel) {
    for (GtkButton* b : {c.parentLeftButton, c.parentRightButton}) gtk_button_set_label(b, "");
    for (GtkLabel* l : {c.ratingLabel, c.lifespanLabel}) gtk_label_set_label(l, "");
    for (GtkTextBuffer* b : {c.outputListingTextBuffer, c.genomeListingTextBuffer}) gtk_text_buffer_set_text(b, "", 0);
  }
  // While another display waits, the entry is left alone, since it names the agent requested last.
  if (!c.panel.waiting()) {
    const std::optional<int32_t> shown = c.panel.shown();
    // The temporary string lives until the call returns, so its c_str() stays valid.
    gtk_entry_set_text(c.agentIdEntry, shown ? std::to_string(*shown).c_str() : "");
  }
  showPanelState(c);
}

}  // namespace kestrova
