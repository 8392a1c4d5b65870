#include "window/ReplyHandler.h"

#include <chrono>
#include <type_traits>
#include <variant>

#include "render/RichTextView.h"
#include "support/Error.h"
#include "support/Logging.h"
#include "support/Show.h"
#include "window/TraceControls.h"

namespace kestrova {

std::string lifespanText(const Lifespan& lifespan) {
  const auto death = lifespan.death();
  return std::to_string(lifespan.birth()) + (death ? "--" + std::to_string(*death) : std::string("---"));
}

std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < count; ++chars) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

namespace {

void setNumberLabel(GtkLabel* label, int64_t n) { gtk_label_set_label(label, std::to_string(n).c_str()); }

void showErrorDialog(Components& c, const RenderError& error) {
  const std::string text = "Error: " + show(error);
  GtkWidget* dialog = gtk_message_dialog_new(c.explorerWindow, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// True while a modal dialog of the program other than the explorer holds
// the input (the save chooser opened from an attachment): replies wait until
// it is closed, so no error dialog opens over it and no view changes under
// it. Popup menus and other grabs (their windows are popups, not modal
// dialogs) hold nothing back.
bool modalDialogOpen(const Components& c) {
  GtkWidget* grab = gtk_grab_get_current();
  if (grab == nullptr) return false;
  GtkWidget* top = gtk_widget_get_toplevel(grab);
  if (top == GTK_WIDGET(c.explorerWindow) || !GTK_IS_WINDOW(top)) return false;
  GtkWindow* window = GTK_WINDOW(top);
  GtkWindowType type = GTK_WINDOW_TOPLEVEL;
  g_object_get(window, "type", &type, nullptr);
  return type == GTK_WINDOW_TOPLEVEL && gtk_window_get_modal(window);
}

[[noreturn]] void unexpected(const RenderReply& reply) { failWith("handleGUIReply: " + show(reply)); }

// What a reply does to the tick.
enum class Next {
  Continue,   // changed only the status bar, the Stop button or a label
  ListBatch,  // rows reached the agents list: more may follow within the budget
  EndTick,    // filled a text view or built a trace
};

// Applies one reply of request `number`.
Next applyReply(Components& c, RenderReply& reply, uint64_t number) {
  return std::visit(
      [&](auto& r) -> Next {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RShutDownDone> || std::is_same_v<R, RenderGeneHistoryCompare>) {
          unexpected(reply);
        } else if constexpr (std::is_same_v<R, BeginStoppableProcess>) {
          gtk_widget_set_sensitive(GTK_WIDGET(c.stopButton), TRUE);
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, EndStoppableProcess>) {
          gtk_widget_set_sensitive(GTK_WIDGET(c.stopButton), FALSE);
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, RenderPartialProgress>) {
          c.statusMessages.push(r.contextId, r.message, number);
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, RenderComplete>) {
          c.listing.end(number);
          c.statusMessages.removeContext(r.contextId);
          c.statusMessages.push(r.contextId, "Done", number);
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, RichRunOnAllInputsDone>) {
          renderRichText(c.outputListingTextView, r.text);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, GetAgentParentsDone>) {
          c.panel.applied(number);
          gtk_button_set_label(c.parentLeftButton, std::to_string(r.firstParent).c_str());
          gtk_button_set_label(c.parentRightButton, std::to_string(r.secondParent).c_str());
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, GetAgentRatingDone>) {
          setNumberLabel(c.ratingLabel, r.rating);
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, GetAgentLifespanDone>) {
          gtk_label_set_label(c.lifespanLabel, lifespanText(r.lifespan).c_str());
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, RichShowGenomeDone>) {
          c.panel.finished(number);
          renderRichText(c.genomeListingTextView, r.text);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, BuildTraceDone>) {
          c.colonyTraceCookie = std::move(r.trace);
          enableTraceWidgets(c);
          traceFirst(c);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, RenderSnapshotDone>) {
          renderRichText(c.traceSenderTextView, r.inputCellView);
          renderRichText(c.traceReceiverTextView, r.outputCellView);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, RenderGeneHistoryMore>) {
          renderRichTextAppend(c.geneHistoryTextView, r.text);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, ListAgentsMore>) {
          c.agentsList->append(std::move(r.agents));
          return Next::ListBatch;
        } else {
          static_assert(!sizeof(R), "every reply is handled");
        }
      },
      reply);
}

// The panel again describes one agent after its display request failed:
// the id entry names the agent whose data it shows, or, when the failed
// request had already begun to fill it, the panel is emptied as a whole.
void restorePanel(Components& c, const PanelTrack::Failed& failed) {
  if (failed.emptyPanel) {
    for (GtkButton* b : {c.parentLeftButton, c.parentRightButton}) gtk_button_set_label(b, "");
    for (GtkLabel* l : {c.ratingLabel, c.lifespanLabel}) gtk_label_set_label(l, "");
    for (GtkTextBuffer* b : {c.outputListingTextBuffer, c.genomeListingTextBuffer}) gtk_text_buffer_set_text(b, "", 0);
  }
  c.currentAgentId = failed.shown;
  gtk_entry_set_text(c.agentIdEntry, failed.shown ? std::to_string(*failed.shown).c_str() : "");
}

// An error ended request `number`: a listing's stoppable process ends with
// it (Stop insensitive, its status messages gone), a display leaves the
// panel describing one agent.
void endFailedRequest(Components& c, uint64_t number) {
  if (number == 0) return;  // the window's own error: no request was sent
  if (number == c.listing.current() || c.listing.superseded(number)) {
    if (number == c.listing.current()) gtk_widget_set_sensitive(GTK_WIDGET(c.stopButton), FALSE);
    c.statusMessages.removeRequest(number);
    c.listing.end(number);
  }
  const PanelTrack::Failed failed = c.panel.failed(number);
  if (failed.wasDisplay) restorePanel(c, failed);
}

// Once the database server has closed the population: the status bar says
// so, and every widget that sends a request goes insensitive.
void showPopulationClosed(Components& c) {
  if (c.populationClosedShown || !populationIsClosed(c)) return;
  c.populationClosedShown = true;
  const guint context = gtk_statusbar_get_context_id(c.explorerStatusbar, "Population closed");
  c.statusMessages.push(context, kPopulationClosedText, 0);
  for (GtkWidget* w : {GTK_WIDGET(c.stopButton), GTK_WIDGET(c.allLivingButton), GTK_WIDGET(c.allLandmarksButton),
                       GTK_WIDGET(c.allAncestorsButton), GTK_WIDGET(c.idRangeGoButton), GTK_WIDGET(c.ratingGoButton),
                       GTK_WIDGET(c.agentIdEntry), GTK_WIDGET(c.parentLeftButton), GTK_WIDGET(c.parentRightButton),
                       GTK_WIDGET(c.setGeneFilterButton), GTK_WIDGET(c.requiredPatternEntry),
                       GTK_WIDGET(c.traceInputsEntry), GTK_WIDGET(c.traceFirstButton), GTK_WIDGET(c.traceBackButton),
                       GTK_WIDGET(c.traceForwardButton), GTK_WIDGET(c.traceLastButton),
                       GTK_WIDGET(c.geneNumberEntry)})
    gtk_widget_set_sensitive(w, FALSE);
}

}  // namespace

void handleGUIReply(Components& c) {
  if (c.failure || modalDialogOpen(c)) return;
  c.outbox.flush(c.rCnx);
  showPopulationClosed(c);
  if (std::optional<RenderError> own = c.pendingErrors.take()) {
    showErrorDialog(c, *own);
    return;
  }
  const auto budgetEnd = std::chrono::steady_clock::now() + kTickBudget;
  bool rowsApplied = false;
  for (;;) {
    msgDebug("handleGUIReply/loop: checking for reply");
    if (!isReplyAvailable(c.rCnx)) {
      // A listing that is still arriving gets the rest of the budget: the
      // tick sleeps until its next reply comes or the budget is spent.
      if (!rowsApplied || !c.listing.arriving() || !replyArrivesBy(c.rCnx, budgetEnd)) break;
      continue;
    }
    msgDebug("handleGUIReply/loop: fetching reply");
    auto [entry, number] = takeNumberedReply(c.rCnx);
    if (entry.index() == 0) {
      endFailedRequest(c, number);
      showPopulationClosed(c);
      showErrorDialog(c, std::get<0>(entry));
      return;
    }
    RenderReply& reply = std::get<1>(entry);
    msgDebug([&] { return "handleGUIReply/loop: got reply = " + firstCharacters(show(reply), 100); });
    if (c.listing.superseded(number)) continue;  // a stopped listing's remains
    const Next next = applyReply(c, reply, number);
    if (next == Next::Continue) continue;
    if (next == Next::ListBatch && std::chrono::steady_clock::now() < budgetEnd) {
      rowsApplied = true;
      continue;
    }
    msgDebug("handleGUIReply: done");
    break;
  }
  c.outbox.flush(c.rCnx);
}

void monitorWorkingFlag(Components& c) {
  gtk_label_set_label(c.explorerWorkingLabel, isWorking(c.rCnx) ? "Working" : "");
}

}  // namespace kestrova
