/*
 * Turns the trace buttons and the typed inputs into render requests and keeps the step label in
 * line with the step asked for. Building a trace only sends a request; the moves work on the trace
 * stored in the shared Components and do nothing until one is there. The four moves differ only in
 * the modifier they pass, and one function does the clamping, the label and the request for them.
 */
#include "window/TraceControls.h"

#include <algorithm>
#include <string>

#include "window/EntryReading.h"

namespace kestrova {

void refreshTrace(Components& c) {
  const std::string text = gtk_entry_get_text(c.traceInputsEntry);
  std::optional<std::vector<int32_t>> inputs = traceInputsFromText(text);
  if (!inputs) {
    c.pendingErrors.report(traceInputsError(text));
    return;
  }
  const std::optional<int32_t> agentId = c.currentAgentId();
  if (!agentId) {
    c.pendingErrors.report(RenderError::InputError(kNoAgentShownMessage));
    return;
  }
  // The panel learns of the request only when its number is not 0.
  if (const uint64_t number = sendRenderRequest(c, BuildTrace{std::move(*inputs), *agentId}))
    c.panel.traceRequested(number, *agentId);
}

void modifyCurrentTraceFrameAndRefresh(const std::function<int64_t(int64_t)>& modifier, Components& c) {
  if (!c.colonyTraceCookie) return;  // the move buttons are insensitive without a trace
  const TraceCookie& trace = *c.colonyTraceCookie;
  // The smaller bound wins: a lastTimeStep of 10 with 8 snapshots gives 7. The size is made signed
  // before 1 is taken off, so an empty list gives -1 and not a huge number.
  const int64_t last = std::min<int64_t>(trace.lastTimeStep(), static_cast<int64_t>(trace.snapshots().size()) - 1);
  if (last < 0) {
    // A trace without steps: no snapshot to show or to ask for, and nothing
    // of an earlier trace stays in the views.
    c.currentTraceTimeStep = 0;
    gtk_label_set_label(c.timeStepLabel, "");
    gtk_text_buffer_set_text(c.traceSenderTextBuffer, "", 0);
    gtk_text_buffer_set_text(c.traceReceiverTextBuffer, "", 0);
    return;
  }
  const int64_t wanted = modifier(c.currentTraceTimeStep);
  // With last at 7, forward from 7 wants 8 and stays at 7; back from 0 wants -1 and stays at 0.
  const int32_t step = static_cast<int32_t>(std::min<int64_t>(last, std::max<int64_t>(0, wanted)));
  c.currentTraceTimeStep = step;
  gtk_label_set_label(c.timeStepLabel, std::to_string(step).c_str());
  sendRenderRequest(c, RenderSnapshot{trace.snapshot(step)});
}

void traceFirst(Components& c) {
  modifyCurrentTraceFrameAndRefresh([](int64_t) { return 0; }, c);
}

void traceBack(Components& c) {
  modifyCurrentTraceFrameAndRefresh([](int64_t s) { return s - 1; }, c);
}

void traceForward(Components& c) {
  modifyCurrentTraceFrameAndRefresh([](int64_t s) { return s + 1; }, c);
}

void traceLast(Components& c) {
  if (!c.colonyTraceCookie) return;
  // May lie beyond the stored snapshots; the clamping in modifyCurrentTraceFrameAndRefresh brings
  // it back.
  const int64_t last = c.colonyTraceCookie->lastTimeStep();
  modifyCurrentTraceFrameAndRefresh([last](int64_t) { return last; }, c);
}

void traceWidgetsSetSensitive(Components& c, bool sensitive) {
  for (GtkButton* b : {c.traceFirstButton, c.traceBackButton, c.traceForwardButton, c.traceLastButton})
    gtk_widget_set_sensitive(GTK_WIDGET(b), sensitive);
}

void disableTraceWidgets(Components& c) { traceWidgetsSetSensitive(c, false); }

void clearTrace(Components& c) {
  disableTraceWidgets(c);
  gtk_label_set_label(c.timeStepLabel, "");
  gtk_text_buffer_set_text(c.traceSenderTextBuffer, "", 0);
  gtk_text_buffer_set_text(c.traceReceiverTextBuffer, "", 0);
  c.colonyTraceCookie.reset();
  c.currentTraceTimeStep = 0;
  c.panel.traceCleared(c.outbox.made());  // snapshots asked for until now are of the old trace
}

}  // namespace kestrova
