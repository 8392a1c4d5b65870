#include "window/ReplyHandler.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <type_traits>
#include <variant>

#include "render/RichTextView.h"
#include "support/Error.h"
#include "support/Logging.h"
#include "support/Show.h"
#include "window/AgentPanel.h"
#include "window/ListingView.h"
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

// What the error's dialog says.
std::string errorDialogText(const RenderError& error) { return "Error: " + show(error); }

// Queues the error for its dialog.
void postErrorDialog(Components& c, const RenderError& error) { c.errorDialogs.post(errorDialogText(error)); }

[[noreturn]] void unexpected(const RenderReply& reply) { failWith("handleGUIReply: " + show(reply)); }

// A reply of a display (or of a trace's genome listing): the first one of a
// display turns the panel to its agent.
void displayReply(Components& c, uint64_t number) {
  if (c.panel.arrived(number)) turnPanelToAgent(c);
}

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
          c.statusMessages.replace(r.contextId, r.message, number);  // one progress message at a time
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, RenderComplete>) {
          showListingContent(c, number);  // a listing without rows empties the list too
          // Only listings complete, and a superseded one's replies are
          // dropped before they come here.
          if (const std::optional<ListingTrack::Listing> ended = c.listing.end(number))
            showListingEnd(c, *ended, ended->stopAsked ? ListingEnd::Stopped : ListingEnd::Done);
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, RichRunOnAllInputsDone>) {
          displayReply(c, number);
          renderRichText(c.outputListingTextView, r.text);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, GetAgentParentsDone>) {
          displayReply(c, number);
          gtk_button_set_label(c.parentLeftButton, std::to_string(r.firstParent).c_str());
          gtk_button_set_label(c.parentRightButton, std::to_string(r.secondParent).c_str());
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, GetAgentRatingDone>) {
          displayReply(c, number);
          setNumberLabel(c.ratingLabel, r.rating);
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, GetAgentLifespanDone>) {
          displayReply(c, number);
          gtk_label_set_label(c.lifespanLabel, lifespanText(r.lifespan).c_str());
          return Next::Continue;
        } else if constexpr (std::is_same_v<R, RichShowGenomeDone>) {
          // The last reply of a display, or the first of a trace.
          displayReply(c, number);
          renderRichText(c.genomeListingTextView, r.text);
          c.panel.genomeListed(number, r.geneCount);
          c.panel.finished(number);
          showPanelState(c);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, BuildTraceDone>) {
          c.colonyTraceCookie = std::move(r.trace);
          showPanelState(c);  // the move buttons, unless a display waits
          traceFirst(c);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, RenderSnapshotDone>) {
          if (c.panel.staleSnapshot(number)) return Next::Continue;  // a step of a trace cleared since
          renderRichText(c.traceSenderTextView, r.inputCellView);
          renderRichText(c.traceReceiverTextView, r.outputCellView);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, RenderGeneHistoryMore>) {
          showListingContent(c, number);
          c.listing.historySteps(number, static_cast<std::size_t>(std::max(r.steps, 0)));
          renderRichTextAppend(c.geneHistoryTextView, r.text);
          return Next::EndTick;
        } else if constexpr (std::is_same_v<R, ListAgentsMore>) {
          showListingContent(c, number);
          c.agentsList->append(std::move(r.agents));
          return Next::ListBatch;
        } else {
          static_assert(!sizeof(R), "every reply is handled");
        }
      },
      reply);
}

// Replies come in request order: one of request `number` shows that every
// earlier request has ended. A display that ended without its last reply
// leaves the panel on the agent it shows.
void forgetEndedBefore(Components& c, uint64_t number) {
  if (number == 0) return;  // put by the window itself
  c.listing.forgetEndedBefore(number);
  if (c.panel.forgetEndedBefore(number)) settlePanel(c, false);
}

// A reply that is no longer wanted: the remains of a superseded listing.
bool staleReply(Components& c, uint64_t number) {
  forgetEndedBefore(c, number);
  return c.listing.superseded(number);
}

// The failure that closed the population, as an error names it: the
// DBFailure the database server closed the population on (it says so
// itself, whenever the window takes it), or the PopulationClosed of a
// request that was not tried because of it. Nothing for any other error,
// nor for a DBFailure that left the population open (a record that does not
// decode): each request that meets one of those shows it.
std::optional<std::string> closingFailure(const RenderError& error) {
  if (error.kind() != RenderError::Kind::DBError) return std::nullopt;
  const auto& failure = error.dbError().alternative();
  if (const auto* met = std::get_if<DBFailure>(&failure))
    return met->closedPopulation ? std::optional(met->text) : std::nullopt;
  if (const auto* notTried = std::get_if<PopulationClosed>(&failure)) return notTried->text;
  return std::nullopt;
}

// Whether the error only repeats the failure that closed the population,
// which a dialog has shown already: each failure is shown once, by the
// first error that names it (the request that met it, else the first that
// was not tried because of it); the status bar says the population is
// closed.
bool repeatsClosingFailure(Components& c, const RenderError& error) {
  const std::optional<std::string> text = closingFailure(error);
  if (!text) return false;
  if (c.closingFailureShown == text) return true;
  c.closingFailureShown = text;
  return false;
}

// An error ended request `number`: the current listing's stoppable process
// ends with it (Stop insensitive, its status messages gone, what it showed
// described), a display leaves the panel on one agent. False when the error
// is not to be shown: it only repeats one shown already (the failure that
// closed the population, or the trace of an agent whose display failed the
// same way).
bool endFailedRequest(Components& c, uint64_t number, const RenderError& error) {
  if (number == 0) return true;  // the window's own error: no request was sent
  forgetEndedBefore(c, number);
  const std::string text = show(error);
  const bool repeated = repeatsClosingFailure(c, error) || c.panel.repeatsFailedDisplay(number, text);
  // A listing that the population's closing ended before it brought
  // anything: the rows shown are an earlier listing's, and the notice that
  // the population is closed hides what its end says; they go, so that none
  // passes for its result.
  if (closingFailure(error)) showListingContent(c, number);
  if (const std::optional<ListingTrack::Listing> ended = c.listing.end(number)) {
    gtk_widget_set_sensitive(GTK_WIDGET(c.stopButton), FALSE);
    showListingEnd(c, *ended, ListingEnd::Failed);
  }
  const PanelTrack::Failed failed = c.panel.failed(number, text);
  if (failed.wasDisplay) settlePanel(c, failed.emptyPanel);
  return !repeated;
}

// Once the database server has closed the population: the status bar says
// so, and every widget that sends a request goes insensitive.
void showPopulationClosed(Components& c) {
  if (c.populationClosedShown || !populationIsClosed(c)) return;
  c.populationClosedShown = true;
  const guint context = gtk_statusbar_get_context_id(c.explorerStatusbar, "Population closed");
  c.statusMessages.pin(context, kPopulationClosedText);  // above whatever the failed requests leave
  for (GtkWidget* w : {GTK_WIDGET(c.stopButton), GTK_WIDGET(c.allLivingButton), GTK_WIDGET(c.allLandmarksButton),
                       GTK_WIDGET(c.allAncestorsButton), GTK_WIDGET(c.idRangeGoButton), GTK_WIDGET(c.ratingGoButton),
                       GTK_WIDGET(c.agentIdEntry), GTK_WIDGET(c.setGeneFilterButton),
                       GTK_WIDGET(c.requiredPatternEntry), GTK_WIDGET(c.traceInputsEntry),
                       GTK_WIDGET(c.geneNumberEntry)})
    gtk_widget_set_sensitive(w, FALSE);
  showPanelState(c);  // the parent and trace buttons
}

}  // namespace

void handleGUIReply(Components& c) {
  if (c.failure) return;
  c.outbox.flush(c.rCnx);
  showPopulationClosed(c);
  while (std::optional<RenderError> own = c.pendingErrors.take()) postErrorDialog(c, *own);
  if (c.errorDialogs.showNext()) return;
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
      const bool fresh = endFailedRequest(c, number, std::get<0>(entry));
      showPopulationClosed(c);
      if (fresh) postErrorDialog(c, std::get<0>(entry));
      c.errorDialogs.showNext();
      return;
    }
    RenderReply& reply = std::get<1>(entry);
    msgDebug([&] { return "handleGUIReply/loop: got reply = " + firstCharacters(show(reply), 100); });
    if (staleReply(c, number)) continue;  // a stopped listing's remains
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

std::vector<std::string> takeErrorsNotShown(Components& c) {
  std::deque<std::string> waiting = c.errorDialogs.takeWaiting();
  std::vector<std::string> texts(std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()));
  while (std::optional<RenderError> own = c.pendingErrors.take()) texts.push_back(errorDialogText(*own));
  return texts;
}

void monitorWorkingFlag(Components& c) {
  gtk_label_set_label(c.explorerWorkingLabel, isWorking(c.rCnx) ? "Working" : "");
}

}  // namespace kestrova
