#include "window/ReplyHandler.h"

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

// True while a modal window other than the explorer's holds the input (a
// save dialog opened from an attachment): replies wait until it is closed.
bool otherModalWindowOpen(const Components& c) {
  GtkWidget* grab = gtk_grab_get_current();
  return grab != nullptr && gtk_widget_get_toplevel(grab) != GTK_WIDGET(c.explorerWindow);
}

[[noreturn]] void unexpected(const RenderReply& reply) { failWith("handleGUIReply: " + show(reply)); }

// Applies one reply; false when it clears the tick's continue flag.
bool applyReply(Components& c, RenderReply& reply) {
  return std::visit(
      [&](auto& r) -> bool {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RShutDownDone> || std::is_same_v<R, RenderGeneHistoryCompare>) {
          unexpected(reply);
        } else if constexpr (std::is_same_v<R, BeginStoppableProcess>) {
          gtk_widget_set_sensitive(GTK_WIDGET(c.stopButton), TRUE);
          return true;
        } else if constexpr (std::is_same_v<R, EndStoppableProcess>) {
          gtk_widget_set_sensitive(GTK_WIDGET(c.stopButton), FALSE);
          return true;
        } else if constexpr (std::is_same_v<R, RenderPartialProgress>) {
          gtk_statusbar_push(c.explorerStatusbar, r.contextId, r.message.c_str());
          return true;
        } else if constexpr (std::is_same_v<R, RenderComplete>) {
          gtk_statusbar_remove_all(c.explorerStatusbar, r.contextId);
          gtk_statusbar_push(c.explorerStatusbar, r.contextId, "Done");
          return true;
        } else if constexpr (std::is_same_v<R, RichRunOnAllInputsDone>) {
          renderRichText(c.outputListingTextView, r.text);
          return false;
        } else if constexpr (std::is_same_v<R, GetAgentParentsDone>) {
          gtk_button_set_label(c.parentLeftButton, std::to_string(r.firstParent).c_str());
          gtk_button_set_label(c.parentRightButton, std::to_string(r.secondParent).c_str());
          return true;
        } else if constexpr (std::is_same_v<R, GetAgentRatingDone>) {
          setNumberLabel(c.ratingLabel, r.rating);
          return true;
        } else if constexpr (std::is_same_v<R, GetAgentLifespanDone>) {
          gtk_label_set_label(c.lifespanLabel, lifespanText(r.lifespan).c_str());
          return true;
        } else if constexpr (std::is_same_v<R, RichShowGenomeDone>) {
          renderRichText(c.genomeListingTextView, r.text);
          return false;
        } else if constexpr (std::is_same_v<R, BuildTraceDone>) {
          c.colonyTraceCookie = std::move(r.trace);
          enableTraceWidgets(c);
          traceFirst(c);
          return false;
        } else if constexpr (std::is_same_v<R, RenderSnapshotDone>) {
          renderRichText(c.traceSenderTextView, r.inputCellView);
          renderRichText(c.traceReceiverTextView, r.outputCellView);
          return false;
        } else if constexpr (std::is_same_v<R, RenderGeneHistoryMore>) {
          renderRichTextAppend(c.geneHistoryTextView, r.text);
          return false;
        } else if constexpr (std::is_same_v<R, ListAgentsMore>) {
          c.agentsList->append(std::move(r.agents));
          return false;
        } else {
          static_assert(!sizeof(R), "every reply is handled");
        }
      },
      reply);
}

}  // namespace

void handleGUIReply(Components& c) {
  if (c.failure || otherModalWindowOpen(c)) return;
  c.outbox.flush(c.rCnx);
  if (std::optional<RenderError> own = c.pendingErrors.take()) {
    showErrorDialog(c, *own);
    return;
  }
  for (;;) {
    msgDebug("handleGUIReply/loop: checking for reply");
    if (!isReplyAvailable(c.rCnx)) break;
    msgDebug("handleGUIReply/loop: fetching reply");
    RenderOutcome<RenderReply> outcome = tryRenderError([&] { return waitForReply(c.rCnx); });
    if (const RenderError* error = std::get_if<0>(&outcome)) {
      showErrorDialog(c, *error);
      return;
    }
    RenderReply& reply = std::get<1>(outcome);
    msgDebug([&] { return "handleGUIReply/loop: got reply = " + firstCharacters(show(reply), 100); });
    if (!applyReply(c, reply)) {
      msgDebug("handleGUIReply: done");
      break;
    }
  }
  c.outbox.flush(c.rCnx);
}

void monitorWorkingFlag(Components& c) {
  gtk_label_set_label(c.explorerWorkingLabel, isWorking(c.rCnx) ? "Working" : "");
}

}  // namespace kestrova
