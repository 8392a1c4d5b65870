// The explorer window in-process: the real description, buildGUI, the
// handlers and the reply handler, against a fake render server thread.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AgentsForTests.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "bits/BitString.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "window/RequestSenders.h"
#include "window/SignalWiring.h"
#include "window/TraceControls.h"

namespace kestrova {
namespace {

using namespace windowtest;
using testing_support::TempDir;
using testing_support::VerboseCapture;
using testing_support::writeFile;
using testsupport::errorOf;
using testsupport::Watchdog;

using windowtest::listAgent;

// Construction itself sends one request, the listing of living agents. Every fixture test starts
// with it at index 0 of fake->requests(), so a test's own first request is at index 1 and is
// waited for with requestsTaken(2).
TEST_F(WindowFixture, ConstructionTitleTraceMovesStatusAndFirstRequest) {
  Watchdog dog;
  EXPECT_STREQ(gtk_window_get_title(window->explorerWindow), "Population explorer: Copy21W:rel/dir");
  for (auto* b : {window->traceFirstButton, window->traceBackButton, window->traceForwardButton,
                  window->traceLastButton})
    EXPECT_FALSE(sensitive(b));
  EXPECT_FALSE(sensitive(window->stopButton));
  EXPECT_EQ(statusText(), "Searching");
  // The number in the request is the context of its label. A later RenderComplete brings the same
  // number back, as in the listing test below, so both sides must get it from contextOf with
  // exactly this text.
  EXPECT_EQ(fake->requests(),
            std::vector<std::string>{"ListLivingAgents " + std::to_string(contextOf("Request all living agents"))});
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->explorerWindow)));
  EXPECT_FALSE(window->currentAgentId().has_value());
  EXPECT_FALSE(window->colonyTraceCookie.has_value());
  EXPECT_EQ(window->currentTraceTimeStep, 0);
}

// Uses its own connection with no server thread behind it: a request sent during construction
// would stay there and be seen by isRequestAvailable.
TEST(WindowConstruction, MissingObjectStopsBeforeAnyRequest) {
  Watchdog dog;
  ensureGtk();
  TempDir dir;
  std::string ui = readText(viewerUiPath());
  const std::string id = "id=\"geneHistoryTextView\"";
  // If the description no longer holds this id, find gives npos and replace throws
  // std::out_of_range, so the test fails at once instead of running on an unchanged file.
  ui.replace(ui.find(id), id.size(), "id=\"elsewhere\"");
  writeFile(dir / "Viewer.ui", ui);
  RenderConnection cnx;
  EXPECT_EQ(errorOf([&] { buildGUI(copy21w(), dir / "Viewer.ui", "t", cnx); }),
            "Viewer.ui: no object \"geneHistoryTextView\"");
  EXPECT_FALSE(isRequestAvailable(cnx));
  pumpEvents();
}

// Follows one listing from its begin to its end, then sorts it by clicking the id column and
// activates the top row. The context in RenderComplete has to be that of the listing under way,
// here the one sent by construction.
TEST_F(WindowFixture, ListingFillsTheListSortedAndEndsWithDone) {
  Watchdog dog;
  const uint32_t ctx = contextOf("Request all living agents");
  fake->reply(BeginStoppableProcess{});
  fake->reply(ListAgentsMore{{listAgent(1, 5), listAgent(2, 9), listAgent(3, 5, Lifespan::Lived(0, 4))}});
  // A second begin comes before the end. One EndStoppableProcess is still enough to turn the stop
  // button off, so begins are not counted against ends.
  fake->reply(BeginStoppableProcess{});
  fake->reply(RenderComplete{ctx});
  ASSERT_TRUE(tickUntil([&] { return statusText() == "Done"; }));
  // Done comes from RenderComplete, while the stop button waits for EndStoppableProcess; between
  // the two replies the status is Done and the button still works.
  EXPECT_TRUE(sensitive(window->stopButton));
  fake->reply(EndStoppableProcess{});
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_FALSE(sensitive(window->stopButton));
  // A row reads id, rating, birth and death, with --- for an agent that still lives. The rows
  // arrive as 1, 2, 3 but show the highest rating first: 9, then the two with 5.
  EXPECT_EQ(window->agentsList->rowTextsInViewOrder(),
            (std::vector<std::string>{"2 9 0 ---", "3 5 0 4", "1 5 0 ---"}));

  // Sorted by id ascending, then descending: the activated row is the
  // agent at that place of the view.
  GtkTreeViewColumn* idColumn = gtk_tree_view_get_column(window->agentsTreeView, 0);
  // The first click sorts by ascending id, which puts agent 1 on top; the second reverses it and
  // puts agent 3 there. A handler that took the path as a place in the order of arrival would ask
  // for agent 1 both times.
  for (int clicks = 1; clicks <= 2; ++clicks) {
    gtk_tree_view_column_clicked(idColumn);
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_row_activated(window->agentsTreeView, first, idColumn);
    gtk_tree_path_free(first);
  }
  ASSERT_TRUE(requestsTaken(3));
  EXPECT_EQ(fake->requests()[1], "DisplayAgent 1");
  EXPECT_EQ(fake->requests()[2], "DisplayAgent 3");
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("3"));
}

// Runs a table of entry texts against the request that each button makes of them. It covers empty
// entries, stray characters and numbers at the edge of 32 bits.
TEST_F(WindowFixture, ListRequestsReadTheirEntriesWithDefaults) {
  Watchdog dog;
  const std::string range = std::to_string(contextOf("Request by id range"));
  const std::string rating = std::to_string(contextOf("Request by rating"));
  const std::string ancestors = std::to_string(contextOf("Request all ancestors"));
  // fill runs once the five entries have been emptied, so a case names just the entries it needs
  // and the others show their defaults.
  struct Case {
    std::function<void()> fill;
    GtkButton* button;
    std::string request;
  };
  auto set = [](GtkEntry* e, const char* t) { gtk_entry_set_text(e, t); };
  // Characters that are not digits are dropped: "a12b3" gives 123, "-5" gives 5 and "4 2" gives
  // 42. An empty agent id counts as 1. An empty range is 1 to 500, and an empty last id is the
  // first plus 499, so 100 gives 599, while 2147483647 stays its own last id instead of
  // overflowing. Ratings and counts wrap to 32 bits: 4294967297 becomes 1 and 2147483648 becomes
  // -2147483648, which is written in parentheses.
  const Case cases[] = {
      {[] {}, window->allAncestorsButton, "ListAncestors " + ancestors + " 1"},
      {[&] { set(window->agentIdEntry, "a12b3"); }, window->allAncestorsButton, "ListAncestors " + ancestors + " 123"},
      {[] {}, window->idRangeGoButton, "ListAgentsIdRange " + range + " 1 500"},
      {[&] { set(window->idRangeFirstEntry, "0"); }, window->idRangeGoButton, "ListAgentsIdRange " + range + " 0 499"},
      {[&] { set(window->idRangeFirstEntry, "100"); }, window->idRangeGoButton,
       "ListAgentsIdRange " + range + " 100 599"},
      {[&] { set(window->idRangeLastEntry, "20"); }, window->idRangeGoButton, "ListAgentsIdRange " + range + " 1 20"},
      {[&] { set(window->idRangeFirstEntry, "2147483647"); }, window->idRangeGoButton,
       "ListAgentsIdRange " + range + " 2147483647 2147483647"},
      {[&] { set(window->idRangeFirstEntry, "-5"); set(window->idRangeLastEntry, "4 2"); }, window->idRangeGoButton,
       "ListAgentsIdRange " + range + " 5 42"},
      {[] {}, window->ratingGoButton, "ListAgentsByRating " + rating + " 0 10"},
      {[&] { set(window->ratingMinEntry, "007"); set(window->ratingCountEntry, "4294967297"); },
       window->ratingGoButton, "ListAgentsByRating " + rating + " 7 1"},
      {[&] { set(window->ratingMinEntry, "2147483648"); }, window->ratingGoButton,
       "ListAgentsByRating " + rating + " (-2147483648) 10"},
      {[] {}, window->allLandmarksButton, "ListLandmarks " + std::to_string(contextOf("Request landmarks"))},
      {[] {}, window->allLivingButton, "ListLivingAgents " + std::to_string(contextOf("Request all living agents"))},
  };
  // Starts at 1 for the listing that construction sent; each case adds one request.
  std::size_t sent = 1;
  for (const Case& c : cases) {
    for (GtkEntry* e : {window->agentIdEntry, window->idRangeFirstEntry, window->idRangeLastEntry,
                        window->ratingMinEntry, window->ratingCountEntry})
      gtk_entry_set_text(e, "");
    c.fill();
    // A marker row: it must still be the last one after the click. Without it, a handler that
    // emptied the list too early would go unnoticed on an empty list.
    window->agentsList->append({listAgent(99, 0)});
    gtk_button_clicked(c.button);
    // The list keeps its rows until the listing's first rows arrive.
    EXPECT_EQ(window->agentsList->agents().back().identifier, 99) << c.request;
    EXPECT_EQ(statusText(), "Searching");
    // Waiting here for the server to take the request is what makes back() below the request of
    // this case and not of the one before.
    ASSERT_TRUE(requestsTaken(++sent));
    EXPECT_EQ(fake->requests().back(), c.request);
  }
}

// Covers the agent id entry first, because the gene history request needs a current agent, and
// then the gene number entry with texts that are refused and one that is accepted.
TEST_F(WindowFixture, AgentIdEntryShowsTheAgentAndGeneHistoryNeedsANumber) {
  Watchdog dog;
  gtk_entry_set_text(window->agentIdEntry, "1x2");
  g_signal_emit_by_name(window->agentIdEntry, "activate");
  ASSERT_TRUE(requestsTaken(2));
  EXPECT_EQ(fake->requests()[1], "DisplayAgent 12");
  // The entry is rewritten with the number that was read from it, so the user sees 12 and not the
  // "1x2" that was typed.
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("12"));
  EXPECT_EQ(window->currentAgentId(), 12);

  // A gene number that is no number is refused before anything is sent:
  // the dialog says why, and nothing else changes.
  window->agentsList->append({listAgent(5, 0)});
  gtk_text_buffer_set_text(window->geneHistoryTextBuffer, "kept", -1);
  const std::string statusBefore = statusText();
  // None of the three texts holds a digit. Unlike an empty agent id or range entry, an empty gene
  // number has no default.
  for (const char* gene : {"", "abc", " - "}) {
    // Made anew for each text, so that texts() starts empty and a size of 1 means this text's
    // dialog.
    DialogAnswerer dialogs;
    gtk_entry_set_text(window->geneNumberEntry, gene);
    {
      // The capture ends before the first tick, which shows that the warning is logged by the
      // handler itself, while the dialog has to wait for a tick.
      VerboseCapture log(spdlog::level::warn);
      g_signal_emit_by_name(window->geneNumberEntry, "activate");
      EXPECT_EQ(log.messages(), std::vector<std::string>{"need a gene number"});
    }
    ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; })) << gene;
    EXPECT_EQ(dialogs.texts()[0], "Error: InputError \"need a gene number\"");
    EXPECT_EQ(window->agentsList->agents().size(), 1u);
    EXPECT_EQ(bufferText(window->geneHistoryTextBuffer), "kept");
    EXPECT_EQ(statusText(), statusBefore);
    EXPECT_FALSE(sensitive(window->stopButton));
    // made() counts requests when the window makes them: the first listing and DisplayAgent 12. A
    // request still on its way to the server would show here but not yet in fake->requests().
    EXPECT_EQ(window->outbox.made(), 2u);
  }
  // Zero is a valid gene number, and the leading blank is dropped. Having no digits is what gets a
  // text refused, not the value 0.
  gtk_entry_set_text(window->geneNumberEntry, " 0");
  g_signal_emit_by_name(window->geneNumberEntry, "activate");
  ASSERT_TRUE(requestsTaken(3));
  EXPECT_EQ(fake->requests()[2],
            "RenderGeneHistory " + std::to_string(contextOf("Request gene history")) + " 12 0");
  // The list and the history stay until the history's first piece arrives,
  // which replaces both.
  EXPECT_EQ(window->agentsList->agents().size(), 1u);
  EXPECT_EQ(bufferText(window->geneHistoryTextBuffer), "kept");
  // The 3 is the place, counted from 1, of the gene history request among those the server took:
  // the listing, DisplayAgent 12, then this one.
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(RenderGeneHistoryMore{{Text("gene 0 of 12")}}, 3);
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_TRUE(window->agentsList->agents().empty());
  EXPECT_EQ(bufferText(window->geneHistoryTextBuffer), "gene 0 of 12");
}

// Sends the five replies that fill an agent's display in one go and watches, tick by tick, in
// which order they reach the widgets.
TEST_F(WindowFixture, AgentRepliesFillLabelsAndViewsOverTwoTicks) {
  Watchdog dog;
  fake->reply(GetAgentParentsDone{7, 9});
  fake->reply(GetAgentRatingDone{-40});
  fake->reply(GetAgentLifespanDone{Lifespan::AliveSince(12)});
  fake->reply(RichRunOnAllInputsDone{{Text("run")}});
  fake->reply(RichShowGenomeDone{{Text("genome")}});
  // However the replies arrive, the run and the genome listing are never
  // applied in the same tick, and the labels come no later than the run.
  bool runBefore = false;
  bool sameTick = false;
  // The condition looks at the views after each round and remembers whether the run was there the
  // time before. If the genome shows while runBefore is still false, both came in the same round,
  // or the genome came first, and sameTick records it.
  ASSERT_TRUE(tickUntil([&] {
    const bool run = bufferText(window->outputListingTextBuffer) == "run";
    const bool genome = bufferText(window->genomeListingTextBuffer) == "genome";
    if (genome && !runBefore) sameTick = true;
    if (run) {
      // Checked inside the loop because the order matters: once the loop is over the rating would
      // be there even if it had come after the run.
      EXPECT_EQ(label(window->ratingLabel), "-40");
    }
    runBefore = run;
    return genome;
  }));
  EXPECT_FALSE(sameTick);
  EXPECT_EQ(buttonLabel(window->parentLeftButton), "7");
  EXPECT_EQ(buttonLabel(window->parentRightButton), "9");
  // An agent still alive shows its birth and an open end, 12---; once its death is known the same
  // label reads 12--40.
  EXPECT_EQ(label(window->lifespanLabel), "12---");
  fake->reply(GetAgentLifespanDone{Lifespan::Lived(12, 40)});
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(label(window->lifespanLabel), "12--40");

  // The parent buttons now show that agent.
  gtk_button_clicked(window->parentRightButton);
  ASSERT_TRUE(requestsTaken(2));
  EXPECT_EQ(fake->requests()[1], "DisplayAgent 9");
}

// Before any parents reply the caption is "(none)". The entry is given 3 beforehand so that a
// handler which fell back on the entry, or overwrote it, would be noticed.
TEST_F(WindowFixture, ParentCaptionThatIsNoIdIsIgnoredWithAWarning) {
  Watchdog dog;
  gtk_entry_set_text(window->agentIdEntry, "3");
  VerboseCapture log(spdlog::level::warn);
  gtk_button_clicked(window->parentLeftButton);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"parent button: \"(none)\" names no agent"});
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("3"));
  EXPECT_FALSE(window->currentAgentId().has_value());
  // The condition is never true, so this runs the main loop for the full 50 ms. That gives a
  // request sent by mistake time to reach the server before the count is checked.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(fake->requests().size(), 1u);
}

// An error shows in its dialog, and the tick that shows it ends there; the
// replies behind it are applied while the dialog is up (a listing goes on
// behind it).
TEST_F(WindowFixture, ErrorRepliesShowInTheirDialogAndRepliesGoOnBehindIt) {
  Watchdog dog;
  fake->error(RenderError::DBError(DBError(AgentNotFound{17})));
  fake->reply(GetAgentRatingDone{3});
  // Waits without ticking, so the error is already in the connection when the first tick looks for
  // a reply.
  ASSERT_TRUE(pumpUntil([&] { return isReplyAvailable(cnx); }));
  ASSERT_TRUE(tickUntil([&] { return !shownMessageDialogs().empty(); }));
  EXPECT_EQ(shownMessageDialogs(), std::vector<std::string>{"Error: DBError (AgentNotFound 17)"});
  EXPECT_EQ(label(window->ratingLabel), "");  // the tick ended with the error
  ASSERT_TRUE(tickUntil([&] { return label(window->ratingLabel) == "3"; }));
  EXPECT_EQ(shownMessageDialogs(), std::vector<std::string>{"Error: DBError (AgentNotFound 17)"});
  answerMessageDialogs();
  ASSERT_TRUE(pumpUntil([] { return shownMessageDialogs().empty(); }));

  DialogAnswerer dialogs;
  // Agent 7 is shown first so that the refusal that follows can come only from the text of the
  // inputs and not from a missing agent.
  gtk_entry_set_text(window->agentIdEntry, "7");
  g_signal_emit_by_name(window->agentIdEntry, "activate");
  gtk_entry_set_text(window->traceInputsEntry, "1 0 1");
  g_signal_emit_by_name(window->traceInputsEntry, "activate");
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
  // The text that could not be read is quoted inside a message that is itself shown quoted, so its
  // own quotes appear with a backslash before them in the dialog.
  EXPECT_EQ(dialogs.texts()[0], "Error: InputError \"Unable to read inputs :: [Int] from \\\"1 0 1\\\"\"");
  ASSERT_TRUE(requestsTaken(2));
  EXPECT_EQ(fake->requests().size(), 2u);  // DisplayAgent alone
}

// Errors that come while a dialog is up wait for it, in order: one dialog
// at a time, and no tick is held up meanwhile.
TEST_F(WindowFixture, ErrorsWaitForTheDialogUpOneAtATime) {
  Watchdog dog;
  fake->error(RenderError::InputError("first"));
  fake->error(RenderError::InputError("second"));
  fake->reply(GetAgentRatingDone{4});
  // The rating was sent after both errors. That it arrives while the first dialog is still
  // unanswered shows that neither error holds up the replies behind it.
  ASSERT_TRUE(tickUntil([&] { return label(window->ratingLabel) == "4"; }));
  EXPECT_EQ(shownMessageDialogs(), std::vector<std::string>{"Error: InputError \"first\""});
  EXPECT_TRUE(window->errorDialogs.waiting());  // the second waits for its dialog
  answerMessageDialogs();
  // Answering a dialog does not open the next one by itself; it takes a further tick to show the
  // second error.
  ASSERT_TRUE(tickUntil([&] { return !shownMessageDialogs().empty(); }));
  EXPECT_EQ(shownMessageDialogs(), std::vector<std::string>{"Error: InputError \"second\""});
  answerMessageDialogs();
  ASSERT_TRUE(pumpUntil([] { return shownMessageDialogs().empty(); }));
  EXPECT_FALSE(window->errorDialogs.waiting());
}

// Sets up both sources at once: a reply waiting in the connection and an error the window met
// itself. The rating label shows which of them a tick deals with first.
TEST_F(WindowFixture, OwnErrorWhileAReplyWaitsIsShownFirstNextTick) {
  Watchdog dog;
  fake->reply(GetAgentRatingDone{8});
  // pumpUntil runs the main loop but no tick, so the reply arrives and stays unapplied. With
  // tickUntil the rating would be set before the error is made.
  ASSERT_TRUE(pumpUntil([&] { return isReplyAvailable(cnx); }));
  g_signal_emit_by_name(window->traceInputsEntry, "activate");  // no agent shown yet
  EXPECT_FALSE(window->pendingErrors.empty());
  ASSERT_TRUE(tickUntil([&] { return !shownMessageDialogs().empty(); }));
  // Neither inputs nor an agent are there, and the message is about the inputs: they are read
  // first. The missing agent is reported further down, where "[1]" can be read.
  EXPECT_EQ(shownMessageDialogs(),
            std::vector<std::string>{"Error: InputError \"Unable to read inputs :: [Int] from \\\"\\\"\""});
  EXPECT_EQ(label(window->ratingLabel), "");
  ASSERT_TRUE(tickUntil([&] { return label(window->ratingLabel) == "8"; }));
  answerMessageDialogs();
  DialogAnswerer dialogs;
  gtk_entry_set_text(window->traceInputsEntry, "[1]");
  g_signal_emit_by_name(window->traceInputsEntry, "activate");
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
  EXPECT_EQ(dialogs.texts()[0], "Error: InputError \"No agent is shown\"");
}

// Takes one trace through its life: reading the inputs, building, moving between steps, showing a
// snapshot, and giving way to another agent's trace.
TEST_F(WindowFixture, TraceInputsAndMoves) {
  Watchdog dog;
  DialogAnswerer dialogs;
  gtk_entry_set_text(window->agentIdEntry, "7");
  g_signal_emit_by_name(window->agentIdEntry, "activate");
  // Blanks, parentheses and negative numbers are accepted, and the request carries the list in
  // plain form: "( [ (1) , -2 ] )" is sent as [1,-2]. An empty list is valid but empty text is
  // not. A number beyond 32 bits is refused here, while the count entry of the rating listing
  // wraps it.
  const struct {
    const char* text;
    const char* request;  // nullptr: rejected
  } inputs[] = {
      {"[1,0,1]", "BuildTrace [1,0,1] 7"}, {"[]", "BuildTrace [] 7"}, {"( [ (1) , -2 ] )", "BuildTrace [1,-2] 7"},
      {"", nullptr}, {"1 0 1", nullptr}, {"[1,,2]", nullptr}, {"[1.5]", nullptr}, {"[1] x", nullptr},
      {"[4294967297]", nullptr},
  };
  // sent starts at 2 for the listing and DisplayAgent 7. shown counts the dialogs so far, as one
  // DialogAnswerer collects them for the whole test.
  std::size_t sent = 2, shown = 0;
  for (const auto& in : inputs) {
    gtk_entry_set_text(window->traceInputsEntry, in.text);
    g_signal_emit_by_name(window->traceInputsEntry, "activate");
    if (in.request != nullptr) {
      ASSERT_TRUE(requestsTaken(++sent));
      EXPECT_EQ(fake->requests().back(), in.request);
    } else {
      ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == shown + 1; })) << in.text;
      ++shown;
      EXPECT_NE(dialogs.texts().back().find("Unable to read inputs"), std::string::npos);
    }
  }
  // Each accepted text has been waited for by now, so an exact count means that the refused ones
  // sent nothing.
  EXPECT_EQ(fake->requests().size(), sent);

  // The last time step is 3, so the steps run from 0 to 3.
  const TraceCookie trace = traceOf(3);
  fake->reply(BuildTraceDone{trace});
  ASSERT_TRUE(tickUntil([&] { return window->colonyTraceCookie.has_value(); }));
  for (auto* b : {window->traceFirstButton, window->traceBackButton, window->traceForwardButton,
                  window->traceLastButton})
    EXPECT_TRUE(sensitive(b));
  EXPECT_EQ(label(window->timeStepLabel), "0");
  // Moves stop at both ends: back from 0 stays at 0 and forward from 3 stays at 3. Such a move
  // still asks for the snapshot of the step it stays on, so each row of the table adds one
  // request.
  const struct {
    GtkButton* button;
    int32_t step;
  } moves[] = {
      {window->traceBackButton, 0},    {window->traceForwardButton, 1}, {window->traceLastButton, 3},
      {window->traceForwardButton, 3}, {window->traceBackButton, 2},    {window->traceFirstButton, 0},
  };
  // This snapshot of step 0 is asked for by the arrival of the trace itself, before any button is
  // clicked.
  ASSERT_TRUE(requestsTaken(++sent));
  EXPECT_EQ(fake->requests().back(), snapshotRequest(trace, 0));
  for (const auto& m : moves) {
    gtk_button_clicked(m.button);
    ASSERT_TRUE(requestsTaken(++sent));
    EXPECT_EQ(fake->requests().back(), snapshotRequest(trace, m.step));
    EXPECT_EQ(label(window->timeStepLabel), std::to_string(m.step));
    EXPECT_EQ(window->currentTraceTimeStep, m.step);
  }
  fake->reply(RenderSnapshotDone{{Text("Inputs: sender")}, {Text("receiver")}});
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(bufferText(window->traceSenderTextBuffer), "Inputs: sender");
  EXPECT_EQ(bufferText(window->traceReceiverTextBuffer), "receiver");

  // Another agent: the trace is built again on the same inputs. The old
  // trace stays, not live, until the new agent's data arrive; then it is
  // cleared.
  gtk_entry_set_text(window->traceInputsEntry, "[1,0]");
  gtk_entry_set_text(window->agentIdEntry, "8");
  g_signal_emit_by_name(window->agentIdEntry, "activate");
  EXPECT_TRUE(window->colonyTraceCookie.has_value());
  EXPECT_FALSE(sensitive(window->traceFirstButton));
  EXPECT_EQ(label(window->timeStepLabel), "0");
  EXPECT_EQ(bufferText(window->traceSenderTextBuffer), "Inputs: sender");
  ASSERT_TRUE(requestsTaken(sent + 2));
  EXPECT_EQ(fake->requests()[sent], "DisplayAgent 8");
  EXPECT_EQ(fake->requests()[sent + 1], "BuildTrace [1,0] 8");
  // sent + 1 is the place, counted from 1, of DisplayAgent 8 among the requests taken. A reply
  // about the new agent is what clears the old trace, before the new one has been built.
  fake->reply(GetAgentParentsDone{1, 2}, sent + 1);
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_FALSE(window->colonyTraceCookie.has_value());
  EXPECT_FALSE(sensitive(window->traceFirstButton));
  EXPECT_EQ(label(window->timeStepLabel), "");
  EXPECT_EQ(bufferText(window->traceSenderTextBuffer), "");
  EXPECT_EQ(window->currentTraceTimeStep, 0);
}

// A trace without steps (last step -1) is kept, asks for no snapshot and
// leaves nothing of the trace before it in the views; the moves do nothing.
TEST_F(WindowFixture, EmptyTraceAsksForNoStep) {
  Watchdog dog;
  // A trace with steps comes first and its snapshot is waited for, so that the views hold text.
  // Otherwise the later checks for empty views would hold even if nothing had been cleared.
  const TraceCookie before = traceOf(1);
  fake->reply(BuildTraceDone{before});
  ASSERT_TRUE(requestsTaken(2));
  EXPECT_EQ(fake->requests().back(), snapshotRequest(before, 0));
  fake->reply(RenderSnapshotDone{{Text("Inputs: sender")}, {Text("receiver")}});
  ASSERT_TRUE(tickUntil([&] { return bufferText(window->traceReceiverTextBuffer) == "receiver"; }));

  fake->reply(BuildTraceDone{traceOf(-1)});
  ASSERT_TRUE(tickUntil([&] { return window->colonyTraceCookie && window->colonyTraceCookie->lastTimeStep() == -1; }));
  // gtk_button_clicked emits the signal even if the button is insensitive, so the handlers do run
  // here and must themselves cope with a last step of -1.
  for (auto* b : {window->traceFirstButton, window->traceBackButton, window->traceForwardButton,
                  window->traceLastButton})
    gtk_button_clicked(b);
  EXPECT_FALSE(window->failure.has_value());
  EXPECT_EQ(window->currentTraceTimeStep, 0);
  EXPECT_EQ(label(window->timeStepLabel), "");
  EXPECT_EQ(bufferText(window->traceSenderTextBuffer), "");
  EXPECT_EQ(bufferText(window->traceReceiverTextBuffer), "");
  // The next request follows the first trace's snapshot directly.
  gtk_entry_set_text(window->agentIdEntry, "8");
  g_signal_emit_by_name(window->agentIdEntry, "activate");
  ASSERT_TRUE(requestsTaken(3));
  EXPECT_EQ(fake->requests()[2], "DisplayAgent 8");
  EXPECT_FALSE(window->failure.has_value());
}

// Each use of the filter makes two requests whose order counts: the filter first, then
// DisplayAgent, or BuildTrace if there is a trace, so that the follow-up is answered under the new
// filter.
TEST_F(WindowFixture, GeneFilterSendsTheFilterBeforeItsFollowUp) {
  Watchdog dog;
  const auto radio = [&](GtkRadioButton* b) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE); };
  gtk_entry_set_text(window->agentIdEntry, "4");
  radio(window->allRadioButton);
  gtk_button_clicked(window->setGeneFilterButton);
  radio(window->activeRadioButton);
  gtk_button_clicked(window->setGeneFilterButton);
  radio(window->interestingRadioButton);
  g_signal_emit_by_name(window->requiredPatternEntry, "activate");
  // Seven are the first listing and three pairs of a filter and its follow-up. Activating the
  // pattern entry does the same as clicking the button.
  ASSERT_TRUE(requestsTaken(7));
  const std::vector<std::string> sent = fake->requests();
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()),
            (std::vector<std::string>{"SetGeneFilter (GFConst True)", "DisplayAgent 4", "SetGeneFilter GeneActive",
                                      "DisplayAgent 4", "SetGeneFilter (GFConst True)", "DisplayAgent 4"}));

  // With a trace: the trace is rebuilt after the filter.
  window->colonyTraceCookie = traceOf(0);
  gtk_entry_set_text(window->traceInputsEntry, "[1]");
  radio(window->activeRadioButton);
  gtk_button_clicked(window->setGeneFilterButton);
  ASSERT_TRUE(requestsTaken(9));
  EXPECT_EQ(fake->requests()[7], "SetGeneFilter (GFAnd (GFAnd GeneActive (GFConst True)) GeneActive)");
  EXPECT_EQ(fake->requests()[8], "BuildTrace [1] 4");

  // A pattern, the activate check alone: the clear icon empties the entry.
  window->colonyTraceCookie.reset();
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window->matchPUpCheckButton), TRUE);
  // The pattern is read like the numbers in the other entries, by its digits, so "p12x" is pattern
  // 12. A GFConst False inside an or changes nothing, which leaves that one pattern as the
  // condition.
  gtk_entry_set_text(window->requiredPatternEntry, "p12x");
  gtk_button_clicked(window->setGeneFilterButton);
  ASSERT_TRUE(requestsTaken(11));
  EXPECT_EQ(fake->requests()[9],
            "SetGeneFilter (GFOr (GFOr (GFConst False) (PatternToActivateIs 12)) (GFConst False))");
  // Pressing the icon does more than empty the entry: it sends the filter again, with its
  // follow-up, which takes the count from 11 to 13.
  g_signal_emit_by_name(window->requiredPatternEntry, "icon-press", GTK_ENTRY_ICON_SECONDARY, nullptr);
  EXPECT_EQ(gtk_entry_get_text(window->requiredPatternEntry), std::string(""));
  ASSERT_TRUE(requestsTaken(13));
  EXPECT_EQ(fake->requests()[11], "SetGeneFilter GeneActive");
}

// A click that waited for the server, which takes nothing here, would wait
// for ever: the bound only leaves room for a loaded scheduler.
TEST_F(WindowFixture, ClicksNeverWaitOnABusyServerAndArriveInOrder) {
  Watchdog dog;
  fake->setTaking(false);
  gtk_entry_set_text(window->agentIdEntry, "5");
  for (int k = 0; k < 5; ++k) {
    const auto start = std::chrono::steady_clock::now();
    gtk_button_clicked(window->setGeneFilterButton);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) * Watchdog::scale());
  }
  EXPECT_EQ(fake->requests().size(), 1u);
  fake->setTaking(true);
  // Eleven are the first listing and five pairs. Pair k is at 1 + 2k and 2 + 2k, so the last one,
  // k = 4, is at 9 and 10.
  ASSERT_TRUE(tickUntil([&] { return fake->requests().size() == 11; }));
  const std::vector<std::string> r = fake->requests();
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r[1 + 2 * k], "SetGeneFilter (GFConst True)");
    EXPECT_EQ(r[2 + 2 * k], "DisplayAgent 5");
  }
}

// Both sides share flags in the connection here rather than sending requests: the stop button
// clears keepGoing, and the label follows the working flag whenever monitorWorkingFlag reads it.
TEST_F(WindowFixture, StopClearsTheFlagAndTheIndicatorFollowsWorking) {
  Watchdog dog;
  // The button is insensitive until a stoppable process begins, so the test turns it on itself
  // instead of playing a listing.
  gtk_widget_set_sensitive(GTK_WIDGET(window->stopButton), TRUE);
  gtk_button_clicked(window->stopButton);
  EXPECT_FALSE(cnx.keepGoing().load());
  setWorking(cnx, true);
  monitorWorkingFlag(*window);
  EXPECT_EQ(label(window->explorerWorkingLabel), "Working");
  setWorking(cnx, false);
  monitorWorkingFlag(*window);
  EXPECT_EQ(label(window->explorerWorkingLabel), "");
}

// Another modal dialog up (the save chooser opened from an attachment):
// replies are applied under it, but no error dialog opens over it; the
// error's dialog shows once it has gone.
TEST_F(WindowFixture, RepliesGoOnWhileAnotherModalWindowIsOpen) {
  Watchdog dog;
  GtkWidget* chooser = gtk_dialog_new();
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_widget_show(chooser);
  // The error stands between two ratings. When the label shows 6, the error has been taken from
  // the connection too, and it has to be waiting for its dialog.
  fake->reply(GetAgentRatingDone{5});
  fake->error(RenderError::InputError("behind the chooser"));
  fake->reply(GetAgentRatingDone{6});
  ASSERT_TRUE(tickUntil([&] { return label(window->ratingLabel) == "6"; }));
  // A few more ticks with their events, so that a dialog opened late over the chooser would be up
  // by the time of the check.
  for (int k = 0; k < 5; ++k) {
    handleGUIReply(*window);
    pumpEvents();
  }
  EXPECT_TRUE(shownMessageDialogs().empty());
  gtk_widget_destroy(chooser);
  ASSERT_TRUE(tickUntil([&] { return !shownMessageDialogs().empty(); }));
  EXPECT_EQ(shownMessageDialogs(), std::vector<std::string>{"Error: InputError \"behind the chooser\""});
  // Titled as the window is: it names the population.
  GList* windows = gtk_window_list_toplevels();
  // The dialog is looked up among GTK's toplevel windows. The list belongs to the caller and is
  // freed below, but the widgets in it do not.
  for (GList* w = windows; w != nullptr; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      // A window without a title gives null, from which a std::string must not be made; the empty
      // text makes the comparison fail cleanly instead.
      const gchar* title = gtk_window_get_title(GTK_WINDOW(w->data));
      EXPECT_EQ(std::string(title != nullptr ? title : ""), "Population explorer: Copy21W:rel/dir");
    }
  g_list_free(windows);
  answerMessageDialogs();
}

// The window's own errors show in the order it met them.
TEST_F(WindowFixture, TheWindowsOwnErrorsShowInTheOrderMet) {
  Watchdog dog;
  ASSERT_TRUE(tickUntilDelivered());
  DialogAnswerer dialogs;
  // Puts the errors straight where the handlers leave theirs. The second can show only after the
  // first is answered, which the DialogAnswerer does.
  window->pendingErrors.report(RenderError::InputError("first"));
  window->pendingErrors.report(RenderError::InputError("second"));
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 2; }));
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"Error: InputError \"first\"", "Error: InputError \"second\""}));
}

// The window's own errors, met while a dialog is up before an error reply
// arrives, show before that reply's error and in the order met, however the
// ticks take them: each tick takes every own error before any reply.
TEST_F(WindowFixture, OwnErrorsMetBeforeAnErrorReplyShowBeforeIt) {
  Watchdog dog;
  ASSERT_TRUE(tickUntilDelivered());
  fake->error(RenderError::InputError("up first"));
  ASSERT_TRUE(tickUntil([&] { return !shownMessageDialogs().empty(); }));
  fake->error(RenderError::DBError(DBError(AgentNotFound{17})));
  // The error reply is already in the connection when the window meets its own two errors, and
  // they still show before it, because a tick takes the window's errors before it looks at
  // replies.
  ASSERT_TRUE(pumpUntil([&] { return isReplyAvailable(cnx); }));
  g_signal_emit_by_name(window->geneNumberEntry, "activate");  // no number
  // Inputs that can be read, so that this error is about the missing agent and differs from the
  // one before it.
  gtk_entry_set_text(window->traceInputsEntry, "[1]");
  g_signal_emit_by_name(window->traceInputsEntry, "activate");  // no agent shown
  ASSERT_EQ(window->pendingErrors.size(), 2u);
  // Ticks under the first dialog take every error and show none of them.
  ASSERT_TRUE(tickUntil([&] { return window->pendingErrors.empty() && !isReplyAvailable(cnx); }));
  EXPECT_EQ(shownMessageDialogs(), std::vector<std::string>{"Error: InputError \"up first\""});
  answerMessageDialogs();
  // Made only after the first dialog has been answered, so it collects just the three errors that
  // waited.
  DialogAnswerer dialogs;
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 3; }));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Error: InputError \"need a gene number\"",
                                                       "Error: InputError \"No agent is shown\"",
                                                       "Error: DBError (AgentNotFound 17)"}));
}

// The probe's "errorswaiting" counts every error that waits for its
// dialog: the window's own from the moment it is met, before any tick has
// taken it, and those queued behind a dialog that is up.
TEST(WindowProbe, ErrorsWaitingCountsOwnErrorsBeforeAnyTick) {
  Watchdog dog;
  ensureGtk();
  TempDir dir;
  const std::string file = dir / "probe";
  // Declared before the window so that it is destroyed after it, even when an ASSERT leaves the
  // test early.
  RenderConnection cnx;
  std::unique_ptr<Components> window;
  {
    // The variable is set just while the window is built. The probe goes on writing to the file
    // afterwards, so its path is taken during buildGUI.
    const testing_support::ScopedEnv probe("KESTROVA_PROBE", file.c_str());
    window = buildGUI(copy21w(), viewerUiPath(), "Copy21W:rel/dir", cnx);
  }
  // Asks for a fresh probe and reads one value from it. The old file is removed first so that its
  // existence means a new answer. The signal may be raised only once buildGUI has run, since
  // SIGUSR1 ends a process that does not handle it.
  const auto errorsWaiting = [&] {
    std::filesystem::remove(file);
    std::raise(SIGUSR1);
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); }));
    const std::string text = readText(file);
    // The line break in the search text ties the key to the start of a line. The whole search text
    // is 15 characters long, so the value starts at at + 15 and runs to the next line break:
    // "\nerrorswaiting=2\n" gives "2".
    const std::size_t at = text.find("\nerrorswaiting=");
    return at == std::string::npos ? std::string("none") : text.substr(at + 15, text.find('\n', at + 1) - at - 15);
  };
  // Ticks by hand, as this test has no fixture. Three rounds leave room for an error to be taken,
  // shown and drawn by the main loop.
  const auto tick = [&] {
    for (int k = 0; k < 3; ++k) {
      handleGUIReply(*window);
      pumpEvents();
    }
  };
  EXPECT_EQ(errorsWaiting(), "0");
  g_signal_emit_by_name(window->geneNumberEntry, "activate");  // no number
  EXPECT_EQ(errorsWaiting(), "1");
  tick();
  ASSERT_EQ(shownMessageDialogs(), std::vector<std::string>{"Error: InputError \"need a gene number\""});
  EXPECT_EQ(errorsWaiting(), "0");  // shown: it waits no more
  g_signal_emit_by_name(window->geneNumberEntry, "activate");
  EXPECT_EQ(errorsWaiting(), "1");
  tick();
  EXPECT_EQ(errorsWaiting(), "1");  // taken, behind the dialog up
  answerMessageDialogs();
  // Ticks until the second error has left the queue for its own dialog, which then has to be
  // answered as well before the window is destroyed.
  ASSERT_TRUE(pumpUntil([&] {
    handleGUIReply(*window);
    return !window->errorDialogs.waiting();
  }));
  EXPECT_EQ(errorsWaiting(), "0");
  answerMessageDialogs();
  pumpEvents();
  window.reset();
  pumpEvents();
}

// The errors that wait for their dialogs when the program ends (here
// behind a modal dialog) are taken for the end, oldest first, as their
// dialogs would say them; none of them shows afterwards.
TEST_F(WindowFixture, ErrorsWaitingForTheirDialogsAreTakenForTheEnd) {
  Watchdog dog;
  GtkWidget* chooser = gtk_dialog_new();
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_widget_show(chooser);
  fake->error(RenderError::InputError("first"));
  fake->error(RenderError::DBError(DBError(AgentNotFound{17})));
  // An idle server and an empty connection together mean that ticks have taken both error replies,
  // so they are in the queue before the window's own errors join it.
  ASSERT_TRUE(tickUntil([&] { return fake->idle() && !isReplyAvailable(cnx); }));
  window->pendingErrors.report(RenderError::InputError("the window's own"));
  handleGUIReply(*window);  // queued for its dialog behind the others
  // No tick follows, so this one stays in pendingErrors. It comes last in the result: the queue is
  // taken first.
  window->pendingErrors.report(RenderError::InputError("not yet taken"));
  EXPECT_EQ(takeErrorsNotShown(*window),
            (std::vector<std::string>{"Error: InputError \"first\"", "Error: DBError (AgentNotFound 17)",
                                      "Error: InputError \"the window's own\"",
                                      "Error: InputError \"not yet taken\""}));
  // A second call finds nothing, so an error cannot be reported twice at the end.
  EXPECT_EQ(takeErrorsNotShown(*window), std::vector<std::string>{});
  gtk_widget_destroy(chooser);
  // With the chooser gone nothing holds dialogs back any more; an error left in either place would
  // open one during these ticks.
  for (int k = 0; k < 5; ++k) {
    handleGUIReply(*window);
    pumpEvents();
  }
  EXPECT_TRUE(shownMessageDialogs().empty());
}

TEST_F(WindowFixture, UnexpectedReplyEndsTheProgramInOrder) {
  Watchdog dog;
  // Nothing here asked for a shutdown, so this reply has no place in the window. The tick does not
  // throw but leaves a message in failure, naming the handler and the reply.
  fake->reply(RShutDownDone{});
  ASSERT_TRUE(tickUntil([&] { return window->failure.has_value(); }));
  EXPECT_EQ(*window->failure, "handleGUIReply: RShutDownDone");
}

}  // namespace
}  // namespace kestrova
