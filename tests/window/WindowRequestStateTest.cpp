// The window never shows a stale or wrong state: every reply lands where
// its own request wants it (requests are numbered as the server takes them,
// and every reply carries its request's number), in-process against the
// fake render server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AgentsForTests.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "database/DBError.h"
#include "window/RequestSenders.h"
#include "window/ReplyHandler.h"

namespace kestrova {
namespace {

using namespace windowtest;
using testsupport::Watchdog;

std::vector<Agent> agentsFrom(int32_t first, int32_t count) {
  std::vector<Agent> agents;
  for (int32_t id = first; id < first + count; ++id) agents.push_back(listAgent(id, 1000 - id));
  return agents;
}

std::vector<int32_t> idsOf(const std::vector<Agent>& agents) {
  std::vector<int32_t> ids;
  for (const Agent& a : agents) ids.push_back(a.identifier);
  return ids;
}

class RequestState : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The first listing (request 1, every living agent) completes.
    lastBatch(contextOf("Request all living agents"), 1, agentsFrom(1, 3));
    ASSERT_TRUE(tickUntilDelivered());
    ASSERT_EQ(statusText(), "Done");
    ASSERT_EQ(statusDepth(), 1u);
  }
  // What the render server puts for the last batch of listing `number`:
  // the rows (none: no batch), its completion, the end of its stoppable
  // process.
  void lastBatch(uint32_t context, uint64_t number, std::vector<Agent> rows) {
    fake->reply(BeginStoppableProcess{}, number);
    if (!rows.empty()) fake->reply(ListAgentsMore{std::move(rows)}, number);
    fake->reply(RenderComplete{context}, number);
    fake->reply(EndStoppableProcess{}, number);
  }
  void enter(GtkEntry* entry, const char* text) {
    gtk_entry_set_text(entry, text);
    g_signal_emit_by_name(entry, "activate");
  }
  // Agent 100 shown (request 2), then the listing of `button` (request 3)
  // begun with its first rows.
  void showAgentThenListing(GtkButton* button, std::vector<Agent> rows);
  std::vector<std::string> dialogsAfterAFailure(const std::vector<std::pair<DBError, uint64_t>>& errors);
};

// A request that ends in an error ends its stoppable process: Stop goes
// insensitive, its status messages go, nothing says "Searching". One that
// fails before its first rows (or history) changes nothing that was shown
// and says that it brought none (the rows shown are not its own); one that
// fails after them leaves what it brought, and says how much.
TEST_F(RequestState, AFailedListingEndsItsStoppableProcess) {
  Watchdog dog;
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<RenderReply> before;  // what the listing put before its error
    RenderError error;
    const char* dialog;
    std::optional<std::vector<int32_t>> rows;  // the list afterwards (nothing: unchanged)
    const char* history;                       // the gene history afterwards (nullptr: unchanged)
    const char* status;                        // the status afterwards
    int deeper;  // messages the status bar holds beyond those before (an end replaces its context's)
  };
  const char* const noSteps = "Failed: no steps (the views keep what they showed)";
  const uint32_t geneCtx = contextOf("Request gene history");
  const uint32_t ancestorsCtx = contextOf("Request all ancestors");
  const Case cases[] = {
      {"gene number 9999", [&] { enter(window->geneNumberEntry, "9999"); }, {BeginStoppableProcess{}},
       RenderError::DBError(DBError(BadGeneNumber{9999})), "Error: DBError (BadGeneNumber 9999)", std::nullopt,
       nullptr, noSteps, 1},
      {"renderer failure before the history", [&] { enter(window->geneNumberEntry, "3"); },
       {BeginStoppableProcess{}, RenderPartialProgress{geneCtx, "Fetch gene history: searching 2"}},
       RenderError::InputError("Render server failure: broken"),
       "Error: InputError \"Render server failure: broken\"", std::nullopt, nullptr, noSteps, 0},
      {"a record that does not decode in the range's first batch", [&] { gtk_button_clicked(window->idRangeGoButton); },
       {BeginStoppableProcess{}}, RenderError::DBError(DBError(DBFailure{"agents: record 1: no parse"})),
       "Error: DBError (DBFailure \"agents: record 1: no parse\")", std::nullopt, nullptr,
       "Failed: no agents (the list keeps the earlier rows)", 1},
      {"missing ancestor", [&] { gtk_button_clicked(window->allAncestorsButton); },
       {BeginStoppableProcess{}, RenderPartialProgress{ancestorsCtx, "Fetch ancestors: searching 3"},
        BeginStoppableProcess{}, ListAgentsMore{agentsFrom(7, 2)}, BeginStoppableProcess{}},
       RenderError::DBError(DBError(AgentNotFound{5})), "Error: DBError (AgentNotFound 5)",
       std::vector<int32_t>{7, 8}, nullptr, "Failed: 2 agents", 1},
      {"renderer failure after a piece of history", [&] { enter(window->geneNumberEntry, "4"); },
       {BeginStoppableProcess{}, RenderGeneHistoryMore{{Text("step 1")}, 1}, BeginStoppableProcess{}},
       RenderError::InputError("Render server failure: broken"),
       "Error: InputError \"Render server failure: broken\"", std::vector<int32_t>{}, "step 1", "Failed: 1 step", 0},
  };
  gtk_text_buffer_set_text(window->geneHistoryTextBuffer, "kept", -1);
  std::size_t sent = window->outbox.made();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogAnswerer dialogs;
    const std::size_t depth = statusDepth();
    const std::vector<int32_t> rows = idsOf(window->agentsList->agents());
    const std::string history = bufferText(window->geneHistoryTextBuffer);
    c.send();
    const uint64_t number = ++sent;
    ASSERT_EQ(window->outbox.made(), number);
    EXPECT_EQ(statusText(), "Searching");
    EXPECT_EQ(idsOf(window->agentsList->agents()), rows);  // kept until the listing's first rows
    for (const RenderReply& r : c.before) fake->reply(r, number);
    fake->error(c.error, number);
    ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
    EXPECT_EQ(dialogs.texts()[0], c.dialog);
    EXPECT_FALSE(sensitive(window->stopButton));
    EXPECT_EQ(idsOf(window->agentsList->agents()), c.rows.value_or(rows));
    EXPECT_EQ(bufferText(window->geneHistoryTextBuffer), c.history != nullptr ? c.history : history);
    EXPECT_EQ(statusText(), c.status);
    EXPECT_EQ(statusDepth(), depth + static_cast<std::size_t>(c.deeper));
    EXPECT_FALSE(window->listing.arriving());
  }
}

// The panel always describes one agent: a display that fails before it
// shows anything leaves the entry naming the agent shown; one that fails
// half-way empties the panel.
TEST_F(RequestState, AFailedDisplayLeavesThePanelDescribingOneAgent) {
  Watchdog dog;
  DialogAnswerer dialogs;
  enter(window->agentIdEntry, "7");
  ASSERT_EQ(window->outbox.made(), 2u);
  fake->reply(GetAgentParentsDone{3, 4}, 2);
  fake->reply(GetAgentRatingDone{55}, 2);
  fake->reply(GetAgentLifespanDone{Lifespan::AliveSince(2)}, 2);
  fake->reply(RichRunOnAllInputsDone{{Text("run 7")}}, 2);
  fake->reply(RichShowGenomeDone{{Text("genome 7")}}, 2);
  ASSERT_TRUE(tickUntilDelivered());

  enter(window->agentIdEntry, "999999");
  EXPECT_EQ(window->currentAgentId(), 999999);
  fake->error(RenderError::DBError(DBError(AgentNotFound{999999})), 3);
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
  EXPECT_EQ(dialogs.texts()[0], "Error: DBError (AgentNotFound 999999)");
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("7"));
  EXPECT_EQ(window->currentAgentId(), 7);
  EXPECT_EQ(buttonLabel(window->parentLeftButton), "3");
  EXPECT_EQ(label(window->ratingLabel), "55");
  EXPECT_EQ(bufferText(window->genomeListingTextBuffer), "genome 7");

  // Agent 8's labels arrive, then its rendering fails: nothing of agent 7
  // may stay beside them, so the panel is emptied as a whole.
  enter(window->agentIdEntry, "8");
  fake->reply(GetAgentParentsDone{5, 6}, 4);
  fake->reply(GetAgentRatingDone{66}, 4);
  fake->error(RenderError::InputError("Render server failure: broken"), 4);
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 2; }));
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string(""));
  EXPECT_FALSE(window->currentAgentId().has_value());
  EXPECT_EQ(buttonLabel(window->parentLeftButton), "");
  EXPECT_EQ(label(window->ratingLabel), "");
  EXPECT_EQ(bufferText(window->genomeListingTextBuffer), "");
  EXPECT_EQ(bufferText(window->outputListingTextBuffer), "");
}

// A listing started while another still arrives stops the other as Stop
// does; the list ends with exactly the new listing's rows, and its "Done".
TEST_F(RequestState, AListingStartedDuringAnotherReplacesIt) {
  Watchdog dog;
  const uint32_t ratingCtx = contextOf("Request by rating");
  const uint32_t ancestorsCtx = contextOf("Request all ancestors");
  gtk_button_clicked(window->ratingGoButton);  // request 2
  fake->reply(BeginStoppableProcess{}, 2);
  fake->reply(ListAgentsMore{agentsFrom(100, 5)}, 2);
  ASSERT_TRUE(tickUntil([&] { return window->agentsList->agents().size() == 5; }));
  EXPECT_TRUE(sensitive(window->stopButton));
  ASSERT_TRUE(cnx.keepGoing().load());

  gtk_entry_set_text(window->agentIdEntry, "1200");
  gtk_button_clicked(window->allAncestorsButton);  // request 3
  EXPECT_FALSE(cnx.keepGoing().load());            // the rating listing is asked to stop
  EXPECT_FALSE(sensitive(window->stopButton));     // until the ancestors' listing runs
  // The rating listing's rows stay until the ancestors' first rows arrive.
  EXPECT_EQ(window->agentsList->agents().size(), 5u);
  EXPECT_EQ(statusText(), "Searching");
  ASSERT_TRUE(requestsTaken(3));
  EXPECT_EQ(fake->requests()[2], "ListAncestors " + std::to_string(ancestorsCtx) + " 1200");

  // What the rating listing sent before it saw the stop, then the ancestors.
  fake->reply(BeginStoppableProcess{}, 2);
  fake->reply(ListAgentsMore{agentsFrom(105, 5)}, 2);
  fake->reply(RenderPartialProgress{ratingCtx, "Fetch by rating: searching 200"}, 2);
  fake->reply(RenderComplete{ratingCtx}, 2);
  fake->reply(EndStoppableProcess{}, 2);
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(ListAgentsMore{agentsFrom(1, 8)}, 3);
  lastBatch(ancestorsCtx, 3, agentsFrom(9, 5));
  ASSERT_TRUE(tickUntilDelivered());
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 13; ++id) expected.push_back(id);
  EXPECT_EQ(idsOf(window->agentsList->agents()), expected);
  EXPECT_EQ(statusText(), "Done");
  // The living agents' "Done", the rating listing's "Stopped: 5 agents"
  // (what it said while its rows were shown) and the ancestors' "Done".
  EXPECT_EQ(statusDepth(), 3u);
  gtk_statusbar_pop(window->explorerStatusbar, ancestorsCtx);
  EXPECT_EQ(statusText(), "Stopped: 5 agents");
  EXPECT_FALSE(sensitive(window->stopButton));
  EXPECT_FALSE(window->listing.arriving());
}

// A listing has one message at a time: each progress message replaces
// "Searching" or the one before; on completion it goes and "Done" replaces
// every message of the context (one by one: GTK 2.24's remove-all skips
// every other message).
TEST_F(RequestState, ProgressThenCompletionLeavesOnlyDone) {
  Watchdog dog;
  const uint32_t ctx = contextOf("Request by id range");
  for (int round = 0; round < 2; ++round) {
    gtk_button_clicked(window->idRangeGoButton);
    const uint64_t number = window->outbox.made();
    fake->reply(BeginStoppableProcess{}, number);
    for (int k = 1; k <= 5; ++k) {
      fake->reply(RenderPartialProgress{ctx, "Fetch by id: searching " + std::to_string(k * 10)}, number);
      fake->reply(ListAgentsMore{agentsFrom(k * 10, 2)}, number);
    }
    ASSERT_TRUE(tickUntil([&] { return statusText() == "Fetch by id: searching 50"; }));
    // The living agents' "Done", the range's last "Done" (second round) and
    // the one progress message.
    EXPECT_EQ(statusDepth(), 2u + static_cast<std::size_t>(round));
    fake->reply(RenderComplete{ctx}, number);
    fake->reply(EndStoppableProcess{}, number);
    ASSERT_TRUE(tickUntilDelivered());
    EXPECT_EQ(statusText(), "Done");
    EXPECT_EQ(statusDepth(), 2u);  // the living agents' "Done" and this one
    EXPECT_EQ(window->agentsList->agents().size(), 10u);
  }
  // Under the range's "Done" lies the living agents' "Done", nothing else.
  gtk_statusbar_pop(window->explorerStatusbar, ctx);
  EXPECT_EQ(statusText(), "Done");
  gtk_statusbar_pop(window->explorerStatusbar, contextOf("Request all living agents"));
  EXPECT_EQ(statusText(), "");
}

// The widgets of the panel that show an agent's data.
std::vector<GtkWidget*> panelData(Components& w) {
  return {GTK_WIDGET(w.parentLeftButton),      GTK_WIDGET(w.parentRightButton),     GTK_WIDGET(w.ratingLabel),
          GTK_WIDGET(w.lifespanLabel),         GTK_WIDGET(w.outputListingTextView), GTK_WIDGET(w.genomeListingTextView),
          GTK_WIDGET(w.timeStepLabel),         GTK_WIDGET(w.traceSenderTextView),   GTK_WIDGET(w.traceReceiverTextView)};
}

// The five replies of a display of `id` (parents id+1 and id+2, rating id).
void displayReplies(FakeRenderServer& fake, int32_t id, uint64_t number) {
  fake.reply(GetAgentParentsDone{id + 1, id + 2}, number);
  fake.reply(GetAgentRatingDone{id}, number);
  fake.reply(GetAgentLifespanDone{Lifespan::AliveSince(id % 7)}, number);
  fake.reply(RichRunOnAllInputsDone{{Text("run " + std::to_string(id))}}, number);
  fake.reply(RichShowGenomeDone{{Text("genome " + std::to_string(id))}}, number);
}

void RequestState::showAgentThenListing(GtkButton* button, std::vector<Agent> rows) {
  enter(window->agentIdEntry, "100");  // request 2
  displayReplies(*fake, 100, 2);
  ASSERT_TRUE(tickUntilDelivered());
  gtk_button_clicked(button);  // request 3
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(ListAgentsMore{std::move(rows)}, 3);
  ASSERT_TRUE(tickUntilDelivered());
}

// While a display waits (behind a listing, say), the panel never shows the
// previous agent's data as live under the new id: its data widgets are
// insensitive and the status bar says which agent it waits for, above the
// listing's progress; the new agent's data make it live again.
TEST_F(RequestState, APanelWaitingBehindAListingSaysSo) {
  Watchdog dog;
  enter(window->agentIdEntry, "100");  // request 2
  displayReplies(*fake, 100, 2);
  ASSERT_TRUE(tickUntilDelivered());
  for (GtkWidget* w : panelData(*window)) EXPECT_TRUE(sensitive(w)) << gtk_buildable_get_name(GTK_BUILDABLE(w));
  const uint32_t rangeCtx = contextOf("Request by id range");
  gtk_button_clicked(window->idRangeGoButton);  // request 3
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(RenderPartialProgress{rangeCtx, "Fetch by id: searching 100"}, 3);
  ASSERT_TRUE(tickUntilDelivered());

  enter(window->agentIdEntry, "200");  // request 4, behind the listing
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("200"));
  EXPECT_EQ(window->currentAgentId(), 200);
  EXPECT_EQ(statusText(), "Waiting for agent 200");
  for (int k = 1; k <= 5; ++k) {
    fake->reply(BeginStoppableProcess{}, 3);
    fake->reply(RenderPartialProgress{rangeCtx, "Fetch by id: searching " + std::to_string(100 * k)}, 3);
    fake->reply(ListAgentsMore{agentsFrom(k * 10, 2)}, 3);
  }
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(statusText(), "Waiting for agent 200");
  // The living agents' "Done", the range's progress message, the notice.
  EXPECT_EQ(statusDepth(), 3u);
  for (GtkWidget* w : panelData(*window)) EXPECT_FALSE(sensitive(w)) << gtk_buildable_get_name(GTK_BUILDABLE(w));
  EXPECT_EQ(label(window->ratingLabel), "100");  // agent 100's data, shown as not live

  lastBatch(rangeCtx, 3, {});
  fake->reply(GetAgentParentsDone{201, 202}, 4);
  ASSERT_TRUE(tickUntil([&] { return buttonLabel(window->parentLeftButton) == "201"; }));
  EXPECT_EQ(statusText(), "Waiting for agent 200");
  EXPECT_FALSE(sensitive(window->parentLeftButton));
  // The panel has turned to agent 200: nothing of agent 100's listings stays.
  EXPECT_EQ(bufferText(window->genomeListingTextBuffer), "");
  EXPECT_EQ(bufferText(window->outputListingTextBuffer), "");
  fake->reply(GetAgentRatingDone{200}, 4);
  fake->reply(GetAgentLifespanDone{Lifespan::AliveSince(3)}, 4);
  fake->reply(RichRunOnAllInputsDone{{Text("run 200")}}, 4);
  fake->reply(RichShowGenomeDone{{Text("genome 200")}}, 4);
  ASSERT_TRUE(tickUntilDelivered());
  for (GtkWidget* w : panelData(*window)) EXPECT_TRUE(sensitive(w)) << gtk_buildable_get_name(GTK_BUILDABLE(w));
  EXPECT_FALSE(sensitive(window->traceFirstButton));  // no trace
  EXPECT_EQ(statusText(), "Done");
  EXPECT_EQ(statusDepth(), 2u);
  EXPECT_EQ(label(window->ratingLabel), "200");
  EXPECT_EQ(bufferText(window->genomeListingTextBuffer), "genome 200");
}

// A failed display followed by a queued one ends with the entry, the
// current agent and the panel all on the queued agent.
TEST_F(RequestState, AFailedDisplayFollowedByAQueuedOneEndsOnTheQueuedAgent) {
  Watchdog dog;
  DialogAnswerer dialogs;
  enter(window->agentIdEntry, "100");  // request 2
  displayReplies(*fake, 100, 2);
  ASSERT_TRUE(tickUntilDelivered());
  gtk_button_clicked(window->idRangeGoButton);  // request 3
  fake->reply(BeginStoppableProcess{}, 3);
  ASSERT_TRUE(tickUntilDelivered());
  enter(window->agentIdEntry, "200");     // 4
  enter(window->agentIdEntry, "999999");  // 5
  enter(window->agentIdEntry, "300");     // 6
  EXPECT_EQ(statusText(), "Waiting for agent 300");
  lastBatch(contextOf("Request by id range"), 3, {});
  displayReplies(*fake, 200, 4);
  ASSERT_TRUE(tickUntilDelivered());
  // Agent 200's data, not live: the panel waits for 300.
  EXPECT_EQ(label(window->ratingLabel), "200");
  EXPECT_FALSE(sensitive(window->ratingLabel));
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("300"));
  fake->error(RenderError::DBError(DBError(AgentNotFound{999999})), 5);
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("300"));
  EXPECT_EQ(window->currentAgentId(), 300);
  EXPECT_EQ(statusText(), "Waiting for agent 300");
  EXPECT_FALSE(sensitive(window->ratingLabel));
  displayReplies(*fake, 300, 6);
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("300"));
  EXPECT_EQ(window->currentAgentId(), 300);
  EXPECT_EQ(label(window->ratingLabel), "300");
  EXPECT_EQ(bufferText(window->genomeListingTextBuffer), "genome 300");
  for (GtkWidget* w : panelData(*window)) EXPECT_TRUE(sensitive(w)) << gtk_buildable_get_name(GTK_BUILDABLE(w));
  EXPECT_EQ(statusText(), "Done");
  EXPECT_EQ(dialogs.texts().size(), 1u);
}

// A missing agent while a trace is shown leaves the trace as it was: its
// step, views and buttons; the trace asked for with the display fails the
// same way and is not shown a second time.
TEST_F(RequestState, AMissingAgentLeavesTheTraceAsItWas) {
  Watchdog dog;
  DialogAnswerer dialogs;
  gtk_entry_set_text(window->traceInputsEntry, "[1,0]");
  enter(window->agentIdEntry, "7");  // 2, and its trace 3
  ASSERT_TRUE(requestsTaken(3));
  EXPECT_EQ(fake->requests()[2], "BuildTrace [1,0] 7");
  displayReplies(*fake, 7, 2);
  fake->reply(RichShowGenomeDone{{Text("genome 7")}}, 3);
  const TraceCookie trace = traceOf(3);
  fake->reply(BuildTraceDone{trace}, 3);
  ASSERT_TRUE(requestsTaken(4));  // step 0
  gtk_button_clicked(window->traceForwardButton);  // 5: step 1
  ASSERT_TRUE(requestsTaken(5));
  fake->reply(RenderSnapshotDone{{Text("Inputs: step 0")}, {Text("out 0")}}, 4);
  fake->reply(RenderSnapshotDone{{Text("Inputs: step 1")}, {Text("out 1")}}, 5);
  ASSERT_TRUE(tickUntilDelivered());
  ASSERT_EQ(label(window->timeStepLabel), "1");
  ASSERT_EQ(bufferText(window->traceSenderTextBuffer), "Inputs: step 1");

  enter(window->agentIdEntry, "999999");  // 6, and its trace 7
  ASSERT_TRUE(requestsTaken(7));
  EXPECT_EQ(fake->requests()[6], "BuildTrace [1,0] 999999");
  // Waiting: the trace is still there, not live.
  EXPECT_TRUE(window->colonyTraceCookie.has_value());
  EXPECT_EQ(label(window->timeStepLabel), "1");
  EXPECT_FALSE(sensitive(window->traceForwardButton));
  const DBError notFound(AgentNotFound{999999});
  fake->error(RenderError::DBError(notFound), 6);
  fake->error(RenderError::DBError(notFound), 7);
  ASSERT_TRUE(tickUntilDelivered());
  ASSERT_TRUE(tickUntilDialogsAnswered());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Error: DBError (AgentNotFound 999999)"});
  ASSERT_TRUE(window->colonyTraceCookie.has_value());
  EXPECT_EQ(window->currentTraceTimeStep, 1);
  EXPECT_EQ(label(window->timeStepLabel), "1");
  EXPECT_EQ(bufferText(window->traceSenderTextBuffer), "Inputs: step 1");
  EXPECT_EQ(bufferText(window->traceReceiverTextBuffer), "out 1");
  for (GtkButton* b : {window->traceFirstButton, window->traceBackButton, window->traceForwardButton,
                       window->traceLastButton})
    EXPECT_TRUE(sensitive(b));
  for (GtkWidget* w : panelData(*window)) EXPECT_TRUE(sensitive(w)) << gtk_buildable_get_name(GTK_BUILDABLE(w));
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("7"));
  EXPECT_EQ(window->currentAgentId(), 7);
  EXPECT_EQ(label(window->ratingLabel), "7");
  EXPECT_EQ(statusText(), "Done");

  // The trace still moves.
  gtk_button_clicked(window->traceForwardButton);
  ASSERT_TRUE(requestsTaken(8));
  EXPECT_EQ(fake->requests()[7], snapshotRequest(trace, 2));
}

// Snapshots of a trace asked for before another agent's data cleared it
// are dropped: the trace views never show the old agent's colony again.
TEST_F(RequestState, SnapshotsOfAClearedTraceAreDropped) {
  Watchdog dog;
  gtk_entry_set_text(window->traceInputsEntry, "[1]");
  enter(window->agentIdEntry, "7");  // 2, trace 3
  enter(window->agentIdEntry, "8");  // 4, trace 5
  displayReplies(*fake, 7, 2);
  fake->reply(BuildTraceDone{traceOf(2)}, 3);  // asks for step 0 of agent 7's trace: request 6
  ASSERT_TRUE(requestsTaken(6));
  fake->reply(GetAgentParentsDone{9, 10}, 4);  // agent 8's data: the trace goes
  ASSERT_TRUE(tickUntil([&] { return buttonLabel(window->parentLeftButton) == "9"; }));
  EXPECT_FALSE(window->colonyTraceCookie.has_value());
  fake->reply(RichShowGenomeDone{{Text("genome 8")}}, 4);
  fake->reply(BuildTraceDone{traceOf(1)}, 5);  // agent 8's trace: step 0 is request 7
  fake->reply(RenderSnapshotDone{{Text("Inputs: agent 7")}, {Text("7")}}, 6);
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(bufferText(window->traceSenderTextBuffer), "");
  ASSERT_TRUE(requestsTaken(7));
  fake->reply(RenderSnapshotDone{{Text("Inputs: agent 8")}, {Text("8")}}, 7);
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(bufferText(window->traceSenderTextBuffer), "Inputs: agent 8");
  EXPECT_TRUE(sensitive(window->traceForwardButton));
}

// Stop says so: the listing the render server was serving ends with
// "Stopped" and the rows the list holds (a gene history: the steps that
// arrived), not "Done". A Stop pressed while the listing still waited for
// the server reaches nothing (the server clears it when it takes the
// listing), and that listing says "Done".
TEST_F(RequestState, AStoppedListingSaysStoppedWithItsRows) {
  Watchdog dog;
  const uint32_t ctx = contextOf("Request by id range");
  gtk_button_clicked(window->idRangeGoButton);  // 2
  ASSERT_TRUE(requestsTaken(2));
  fake->reply(BeginStoppableProcess{}, 2);
  fake->reply(ListAgentsMore{agentsFrom(1, 1500)}, 2);
  ASSERT_TRUE(tickUntil([&] { return sensitive(window->stopButton); }));
  gtk_button_clicked(window->stopButton);
  EXPECT_FALSE(cnx.keepGoing().load());
  lastBatch(ctx, 2, agentsFrom(1501, 734));
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(statusText(), "Stopped: 2,234 agents");
  EXPECT_EQ(statusDepth(), 2u);
  EXPECT_EQ(window->agentsList->agents().size(), 2234u);

  fake->setTaking(false);
  gtk_button_clicked(window->idRangeGoButton);  // 3, not taken yet
  gtk_button_clicked(window->stopButton);
  fake->setTaking(true);
  ASSERT_TRUE(requestsTaken(3));
  lastBatch(ctx, 3, agentsFrom(1, 4));
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(statusText(), "Done");
  EXPECT_EQ(statusDepth(), 2u);  // the stopped listing's message went with its context

  // A listing stopped before its first rows ends empty, and says so.
  gtk_button_clicked(window->idRangeGoButton);  // 4
  ASSERT_TRUE(requestsTaken(4));
  fake->reply(BeginStoppableProcess{}, 4);
  ASSERT_TRUE(tickUntilDelivered());
  gtk_button_clicked(window->stopButton);
  lastBatch(ctx, 4, {});
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(statusText(), "Stopped: 0 agents");
  EXPECT_TRUE(window->agentsList->agents().empty());

  // A gene history counts the steps that arrived before its end.
  enter(window->geneNumberEntry, "3");  // 5
  ASSERT_TRUE(requestsTaken(5));
  fake->reply(BeginStoppableProcess{}, 5);
  fake->reply(RenderGeneHistoryMore{{Text("steps 1 to 10")}, 10}, 5);
  fake->reply(BeginStoppableProcess{}, 5);
  fake->reply(ListAgentsMore{agentsFrom(1, 10)}, 5);
  ASSERT_TRUE(tickUntilDelivered());
  gtk_button_clicked(window->stopButton);
  fake->reply(BeginStoppableProcess{}, 5);
  fake->reply(RenderGeneHistoryMore{{Text("steps 11 and 12")}, 2}, 5);
  fake->reply(BeginStoppableProcess{}, 5);
  fake->reply(ListAgentsMore{agentsFrom(11, 2)}, 5);
  lastBatch(contextOf("Request gene history"), 5, {});
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(statusText(), "Stopped: 12 steps");
  EXPECT_EQ(bufferText(window->geneHistoryTextBuffer), "steps 1 to 10steps 11 and 12");
}

// An error of a superseded listing ends that listing only: the current one
// is still followed, so a third listing drops the second's leftover rows.
TEST_F(RequestState, AnErrorOfASupersededListingLeavesTheCurrentOneFollowed) {
  Watchdog dog;
  DialogAnswerer dialogs;
  const uint32_t rangeCtx = contextOf("Request by id range");
  gtk_button_clicked(window->ratingGoButton);  // 2
  fake->reply(BeginStoppableProcess{}, 2);
  ASSERT_TRUE(tickUntilDelivered());
  gtk_button_clicked(window->idRangeGoButton);  // 3 supersedes 2
  fake->error(RenderError::DBError(DBError(AgentNotFound{5})), 2);
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(ListAgentsMore{agentsFrom(100, 3)}, 3);
  ASSERT_TRUE(tickUntil([&] { return window->agentsList->agents().size() == 3; }));
  EXPECT_TRUE(window->listing.isCurrent(3));
  gtk_button_clicked(window->allLandmarksButton);  // 4 supersedes 3
  lastBatch(rangeCtx, 3, agentsFrom(200, 3));  // the range's leftovers
  lastBatch(contextOf("Request landmarks"), 4, agentsFrom(1, 2));
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(idsOf(window->agentsList->agents()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(statusText(), "Done");
  EXPECT_FALSE(window->listing.arriving());
}

// An open popup menu (a grab of its own) does not hold the listing back;
// only a modal dialog such as the save chooser does.
TEST_F(RequestState, APopupMenuDoesNotHoldTheListingBack) {
  Watchdog dog;
  gtk_button_clicked(window->allLivingButton);  // request 2
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* item = gtk_menu_item_new_with_label("Copy");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show_all(menu);
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 3, GDK_CURRENT_TIME);
  ASSERT_TRUE(pumpUntil([&] { return gtk_grab_get_current() != nullptr; }));
  fake->reply(BeginStoppableProcess{}, 2);
  fake->reply(ListAgentsMore{agentsFrom(1, 4)}, 2);
  fake->reply(RenderComplete{contextOf("Request all living agents")}, 2);
  ASSERT_TRUE(tickUntil([&] { return statusText() == "Done"; }));
  EXPECT_EQ(window->agentsList->agents().size(), 4u);
  EXPECT_NE(gtk_grab_get_current(), nullptr);
  gtk_menu_popdown(GTK_MENU(menu));
  gtk_widget_destroy(menu);
}

// While it lives, `next` runs each time a row goes into the agents list: on
// the GUI thread, inside the tick that applies a batch, so that the next
// batch waits in the reply mailbox as soon as the tick has taken the one
// before, whatever turn a busy machine gives the other threads.
class OnEachRow {
 public:
  OnEachRow(GtkListStore* store, std::function<void()> next) : store_(store), next_(std::move(next)) {
    handler_ = g_signal_connect(store_, "row-inserted", G_CALLBACK(&OnEachRow::onRow), this);
  }
  ~OnEachRow() { g_signal_handler_disconnect(store_, handler_); }
  OnEachRow(const OnEachRow&) = delete;
  OnEachRow& operator=(const OnEachRow&) = delete;

 private:
  static void onRow(GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer self) { static_cast<OnEachRow*>(self)->next_(); }
  GtkListStore* store_;
  std::function<void()> next_;
  gulong handler_ = 0;
};

// A tick goes on applying batches of a listing that still arrives (within
// its time budget) instead of one batch per tick.
TEST_F(RequestState, ATickAppliesSeveralBatchesOfAListing) {
  Watchdog dog;
  gtk_button_clicked(window->idRangeGoButton);  // request 2
  ASSERT_TRUE(requestsTaken(2));
  constexpr int kBatches = 60;
  std::deque<RenderReply> replies;
  for (int k = 0; k < kBatches; ++k) replies.push_back(ListAgentsMore{agentsFrom(1 + 11 * k, 11)});
  replies.push_back(RenderComplete{contextOf("Request by id range")});
  const auto putNext = [&] {
    if (replies.empty()) return;
    RenderConnection::ReplyEntry entry(std::in_place_index<1>, replies.front());
    if (cnx.replies().tryPut(entry, 2)) replies.pop_front();
  };
  OnEachRow refill(window->agentsList->store(), putNext);
  putNext();
  int ticks = 0;
  ASSERT_TRUE(pumpUntil([&] {
    ++ticks;
    handleGUIReply(*window);
    pumpEvents();
    return statusText() == "Done";
  }));
  EXPECT_EQ(window->agentsList->agents().size(), static_cast<std::size_t>(11 * kBatches));
  EXPECT_LT(ticks, kBatches / 2);
  EXPECT_FALSE(window->listing.arriving());
}

// A listing that keeps arriving does not hold the GUI thread beyond one
// tick's budget: neither when its next batch always waits in the reply
// mailbox (each put, on the GUI thread itself, as soon as the tick appends
// the rows of the one before; a tick that ignored its budget would take all
// kBatches), nor when the next batch is late (put a second after the
// first; a tick that waited for it would take both).
TEST_F(RequestState, ATickEndsAtItsBudgetWhileAListingKeepsArriving) {
  Watchdog dog(std::chrono::seconds(120));
  constexpr int kBatches = 2000;
  constexpr int32_t kAgents = 11;
  struct Feed {
    const char* name;
    bool full;  // else: one batch, the next a second later
    std::size_t most;  // batches the tick may apply
  };
  for (const Feed feed : {Feed{"always full", true, kBatches / 2}, Feed{"the next batch late", false, 1}}) {
    SCOPED_TRACE(feed.name);
    const std::size_t taken = fake->requests().size() + 1;
    gtk_button_clicked(window->idRangeGoButton);
    ASSERT_TRUE(requestsTaken(taken));
    const uint64_t number = taken;
    int put = 0;
    const auto putNext = [&] {
      RenderConnection::ReplyEntry batch(std::in_place_index<1>, ListAgentsMore{agentsFrom(1 + kAgents * put, kAgents)});
      if (put < kBatches && cnx.replies().tryPut(batch, number)) ++put;
    };
    std::optional<OnEachRow> refill;
    if (feed.full) refill.emplace(window->agentsList->store(), putNext);
    putNext();
    std::thread late;
    if (!feed.full) late = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        RenderConnection::ReplyEntry batch(std::in_place_index<1>, ListAgentsMore{agentsFrom(100000, kAgents)});
        cnx.replies().tryPut(batch, number);
      });
    handleGUIReply(*window);
    // The listing's first batch took the place of the rows shown before.
    const std::size_t batches = window->agentsList->agents().size() / kAgents;
    refill.reset();
    if (late.joinable()) late.join();
    clearReplies(cnx);
    EXPECT_GE(batches, 1u);
    EXPECT_LE(batches, feed.most);
  }
}

// Once the database server has closed the population, the status bar says
// so, the request widgets go insensitive and nothing more is sent.
TEST_F(RequestState, AClosedPopulationIsShownAndNothingMoreIsSent) {
  Watchdog dog;
  std::atomic<bool> closed{false};
  window->populationClosed = &closed;
  gtk_button_clicked(window->ratingGoButton);  // request 2
  fake->reply(BeginStoppableProcess{}, 2);
  fake->reply(ListAgentsMore{agentsFrom(1, 2)}, 2);
  ASSERT_TRUE(tickUntilDelivered());
  closed = true;
  DialogAnswerer dialogs;
  fake->error(RenderError::DBError(DBError(DBFailure{"the population failed", true})), 2);
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
  EXPECT_EQ(statusText(), kPopulationClosedText);  // above the failed listing's "Failed: 2 agents"
  const std::vector<gpointer> requestWidgets = {
      window->stopButton,         window->allLivingButton,      window->allLandmarksButton,
      window->allAncestorsButton, window->idRangeGoButton,      window->ratingGoButton,
      window->agentIdEntry,       window->parentLeftButton,     window->parentRightButton,
      window->geneNumberEntry,    window->traceInputsEntry,     window->setGeneFilterButton,
      window->requiredPatternEntry, window->traceFirstButton,   window->traceBackButton,
      window->traceForwardButton, window->traceLastButton};
  for (gpointer w : requestWidgets) EXPECT_FALSE(sensitive(w)) << gtk_buildable_get_name(GTK_BUILDABLE(w));
  const std::size_t made = window->outbox.made();
  requestAgent(*window, 3);
  requestAllLivingAgents(*window);
  EXPECT_EQ(window->outbox.made(), made);
  EXPECT_EQ(statusText(), kPopulationClosedText);
  ASSERT_TRUE(tickUntilDialogsAnswered());
  EXPECT_EQ(dialogs.texts().size(), 1u);
  // A trace built before the failure arrives after it: its move buttons stay
  // insensitive, as the parent buttons do when a display ends.
  fake->reply(BuildTraceDone{traceOf(0)});
  ASSERT_TRUE(tickUntil([&] { return window->colonyTraceCookie.has_value(); }));
  for (gpointer w : requestWidgets) EXPECT_FALSE(sensitive(w)) << gtk_buildable_get_name(GTK_BUILDABLE(w));
  EXPECT_EQ(statusText(), kPopulationClosedText);
  // Beneath it, what the failed listing left.
  gtk_statusbar_pop(window->explorerStatusbar, contextOf("Population closed"));
  EXPECT_EQ(statusText(), "Failed: 2 agents");
}

// One failure, one dialog: the listing that met the damage shows its
// failure; the displays that waited behind it are answered as not tried and
// end without a dialog of their own, the panel back on the agent it shows.
TEST_F(RequestState, RequestsWaitingBehindAFailureThatClosedThePopulationEndWithoutDialogs) {
  Watchdog dog;
  std::atomic<bool> closed{false};
  window->populationClosed = &closed;
  showAgentThenListing(window->idRangeGoButton, agentsFrom(1, 4));
  for (const char* id : {"45000", "45001", "45002", "45003"}) enter(window->agentIdEntry, id);  // 4 to 7
  ASSERT_EQ(window->outbox.made(), 7u);
  EXPECT_EQ(statusText(), "Waiting for agent 45003");

  DialogAnswerer dialogs;
  const std::string failure =
      "DB->get agents: record 4000: page 80 is damaged (checksum error): restore the file from a copy";
  closed = true;
  fake->error(RenderError::DBError(DBError(DBFailure{failure, true})), 3);
  for (uint64_t n = 4; n <= 7; ++n) fake->error(RenderError::DBError(DBError(PopulationClosed{failure})), n);
  ASSERT_TRUE(tickUntil([&] { return fake->idle() && !isReplyAvailable(cnx) && !window->panel.waiting(); }));
  ASSERT_TRUE(tickUntilDialogsAnswered());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Error: DBError (DBFailure \"" + failure + "\")"});
  EXPECT_EQ(statusText(), kPopulationClosedText);
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("100"));
  EXPECT_EQ(window->currentAgentId(), 100);
  EXPECT_EQ(label(window->ratingLabel), "100");
  // Beneath the notice, what the failed listing left; no agent is awaited.
  gtk_statusbar_pop(window->explorerStatusbar, contextOf("Population closed"));
  EXPECT_EQ(statusText(), "Failed: 4 agents");
}

// A listing (request 3, after a display) superseded by another (request 4)
// while the population fails: `errors` answer them in turn, the population
// closed from the first error that names the failure on. Yields the texts
// of the dialogs shown, once every one is answered.
std::vector<std::string> RequestState::dialogsAfterAFailure(const std::vector<std::pair<DBError, uint64_t>>& errors) {
  std::atomic<bool> closed{false};
  window->populationClosed = &closed;
  showAgentThenListing(window->allAncestorsButton, agentsFrom(100, 2));
  gtk_button_clicked(window->allLivingButton);  // request 4 supersedes it
  EXPECT_EQ(window->outbox.made(), 4u);
  DialogAnswerer dialogs;
  for (const auto& [error, number] : errors) {
    const auto& failure = error.alternative();
    if (std::holds_alternative<DBFailure>(failure) || std::holds_alternative<PopulationClosed>(failure)) closed = true;
    fake->error(RenderError::DBError(error), number);
  }
  EXPECT_TRUE(tickUntil([&] { return fake->idle() && !isReplyAvailable(cnx); }));
  EXPECT_TRUE(tickUntilDialogsAnswered());
  EXPECT_EQ(statusText(), kPopulationClosedText);
  EXPECT_FALSE(window->listing.arriving());
  window->populationClosed = nullptr;
  return dialogs.texts();
}

const std::string kDamage = "agents: page 80 is damaged (checksum error): restore the file from a copy";

// A listing's failure shows in a dialog of its own also when it comes after
// the listing's own error (the render server passes on the damage met by
// the batch it was stopping) and after a new listing superseded it; the
// listing behind it, answered as not tried, shows none.
TEST_F(RequestState, AFailureAfterTheListingsOwnErrorShowsItsDialogOnce) {
  Watchdog dog;
  EXPECT_EQ(dialogsAfterAFailure({{DBError(AgentNotFound{5}), 3},
                                  {DBError(DBFailure{kDamage, true}), 3},
                                  {DBError(PopulationClosed{kDamage}), 4}}),
            (std::vector<std::string>{"Error: DBError (AgentNotFound 5)",
                                      "Error: DBError (DBFailure \"" + kDamage + "\")"}));
}

// Where the failure's own error never reaches the window, the first request
// answered as not tried shows it, and only that one.
TEST_F(RequestState, WithoutItsOwnErrorAFailureShowsOnceThroughTheFirstRequestNotTried) {
  Watchdog dog;
  EXPECT_EQ(dialogsAfterAFailure({{DBError(PopulationClosed{kDamage}), 3}, {DBError(PopulationClosed{kDamage}), 4}}),
            (std::vector<std::string>{"Error: DBError (PopulationClosed \"" + kDamage + "\")"}));
}

// A failure that leaves the population open (a record that does not decode)
// is shown by every request that meets it: only the failure that closed the
// population is shown once.
TEST_F(RequestState, AFailureThatLeavesThePopulationOpenShowsEachTimeItIsMet) {
  Watchdog dog;
  std::atomic<bool> closed{false};
  window->populationClosed = &closed;
  const std::string undecodable = "agents: record 5: no parse. Failed reading at byte position 103";
  DialogAnswerer dialogs;
  for (uint64_t number : {2, 3}) {
    enter(window->agentIdEntry, "5");
    ASSERT_EQ(window->outbox.made(), number);
    fake->error(RenderError::DBError(DBError(DBFailure{undecodable})), number);
    ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == number - 1; })) << "request " << number;
  }
  ASSERT_TRUE(tickUntilDialogsAnswered());
  const std::string dialog = "Error: DBError (DBFailure \"" + undecodable + "\")";
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{dialog, dialog}));
  EXPECT_NE(statusText(), kPopulationClosedText);
  window->populationClosed = nullptr;
}

// Which failure closed the population is the database server's word, not
// the order in which the window takes the errors: two displays meet a
// record that does not decode, then a listing meets damage that closes the
// population, all before the window takes the first of these errors (the
// population reads closed by then). Each display shows its failure, the
// damage shows once, and the listing waiting behind it shows none.
TEST_F(RequestState, FailuresMetBeforeTheOneThatClosedThePopulationShowEachTime) {
  Watchdog dog;
  std::atomic<bool> closed{false};
  window->populationClosed = &closed;
  const std::string undecodable = "agents: record 5: no parse. Failed reading at byte position 103";
  for (const char* id : {"5", "6"}) enter(window->agentIdEntry, id);  // requests 2 and 3
  gtk_button_clicked(window->idRangeGoButton);                          // 4
  gtk_button_clicked(window->allLandmarksButton);                       // 5, not tried
  ASSERT_EQ(window->outbox.made(), 5u);
  ASSERT_TRUE(requestsTaken(5));
  closed = true;
  DialogAnswerer dialogs;
  fake->error(RenderError::DBError(DBError(DBFailure{undecodable})), 2);
  fake->error(RenderError::DBError(DBError(DBFailure{undecodable})), 3);
  fake->reply(BeginStoppableProcess{}, 4);
  fake->error(RenderError::DBError(DBError(DBFailure{kDamage, true})), 4);
  fake->error(RenderError::DBError(DBError(PopulationClosed{kDamage})), 5);
  ASSERT_TRUE(tickUntil([&] { return fake->idle() && !isReplyAvailable(cnx); }));
  ASSERT_TRUE(tickUntilDialogsAnswered());
  const std::string met = "Error: DBError (DBFailure \"" + undecodable + "\")";
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{met, met, "Error: DBError (DBFailure \"" + kDamage + "\")"}));
  EXPECT_EQ(statusText(), kPopulationClosedText);
  window->populationClosed = nullptr;
}

// A listing that the failure closing the population ends before its first
// rows or history (the listing that met the damage, or one answered as not
// tried because of it) empties the views it would have filled: under the
// notice that the population is closed, which hides what its end says, no
// row or history of an earlier listing may pass for its result. (One that
// fails so after its first rows keeps them: AClosedPopulationIsShown...; a
// failure that leaves the population open keeps the earlier rows and says
// so: AFailedListingEndsItsStoppableProcess.)
struct ClosingCase {
  const char* name;
  bool geneHistory;  // else a range of ids
  DBError error;
  const char* end;  // what the status bar says beneath the notice
};

void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.name; }

class ListingEndedByTheClosing : public RequestState, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ListingEndedByTheClosing, EmptiesTheViewsItWouldHaveFilled) {
  Watchdog dog;
  std::atomic<bool> closed{false};
  window->populationClosed = &closed;
  gtk_text_buffer_set_text(window->geneHistoryTextBuffer, "an earlier history", -1);
  ASSERT_FALSE(window->agentsList->agents().empty());
  if (GetParam().geneHistory)
    enter(window->geneNumberEntry, "3");  // request 2
  else
    gtk_button_clicked(window->idRangeGoButton);
  ASSERT_EQ(window->outbox.made(), 2u);
  fake->reply(BeginStoppableProcess{}, 2);
  closed = true;
  DialogAnswerer dialogs;
  fake->error(RenderError::DBError(GetParam().error), 2);
  ASSERT_TRUE(tickUntil([&] { return fake->idle() && !isReplyAvailable(cnx); }));
  ASSERT_TRUE(tickUntilDialogsAnswered());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Error: " + show(RenderError::DBError(GetParam().error))});
  EXPECT_EQ(statusText(), kPopulationClosedText);
  EXPECT_EQ(idsOf(window->agentsList->agents()), std::vector<int32_t>{});
  EXPECT_EQ(bufferText(window->geneHistoryTextBuffer), GetParam().geneHistory ? "" : "an earlier history");
  EXPECT_FALSE(sensitive(window->stopButton));
  gtk_statusbar_pop(window->explorerStatusbar, contextOf("Population closed"));
  EXPECT_EQ(statusText(), GetParam().end);
  window->populationClosed = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    RequestState, ListingEndedByTheClosing,
    ::testing::Values(ClosingCase{"ARangeThatMetTheDamage", false, DBError(DBFailure{kDamage, true}), "Failed: 0 agents"},
                      ClosingCase{"AGeneHistoryNotTried", true, DBError(PopulationClosed{kDamage}), "Failed: 0 steps"}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.name); });

// A gene number that the agent shown lacks is refused in the window: no
// request, the listing that arrives goes on to its end, the status bar
// stays as it was. Where the window cannot know (another agent typed into
// "Agent id" without Enter), the request goes out and the server judges.
TEST_F(RequestState, AGeneNumberTheAgentShownLacksIsRefusedBeforeAnythingIsSent) {
  Watchdog dog;
  enter(window->agentIdEntry, "100");  // request 2
  fake->reply(GetAgentParentsDone{101, 102}, 2);
  fake->reply(GetAgentRatingDone{100}, 2);
  fake->reply(GetAgentLifespanDone{Lifespan::AliveSince(3)}, 2);
  fake->reply(RichRunOnAllInputsDone{{Text("run 100")}}, 2);
  fake->reply(RichShowGenomeDone{{Text("genome 100")}, 42}, 2);
  ASSERT_TRUE(tickUntilDelivered());
  const uint32_t rangeCtx = contextOf("Request by id range");
  gtk_button_clicked(window->idRangeGoButton);  // request 3
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(ListAgentsMore{agentsFrom(1, 4)}, 3);
  fake->reply(RenderPartialProgress{rangeCtx, "Fetch by id: searching 11"}, 3);
  ASSERT_TRUE(tickUntilDelivered());
  const std::string status = statusText();
  const std::size_t depth = statusDepth();

  DialogAnswerer dialogs;
  const char* const genes[] = {"42", "9999", "4294967295"};  // the last reads as -1
  for (std::size_t k = 0; k < std::size(genes); ++k) {
    enter(window->geneNumberEntry, genes[k]);
    ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == k + 1; })) << genes[k];
  }
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"Error: InputError \"Agent 100 has no gene 42: its genes are numbered 0 to 41\"",
                                      "Error: InputError \"Agent 100 has no gene 9999: its genes are numbered 0 to 41\"",
                                      "Error: InputError \"Agent 100 has no gene -1: its genes are numbered 0 to 41\""}));
  EXPECT_EQ(window->outbox.made(), 3u);
  EXPECT_TRUE(window->listing.isCurrent(3));
  EXPECT_TRUE(cnx.keepGoing().load());  // not asked to stop
  EXPECT_TRUE(sensitive(window->stopButton));
  EXPECT_EQ(statusText(), status);
  EXPECT_EQ(statusDepth(), depth);
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(ListAgentsMore{agentsFrom(5, 3)}, 3);
  lastBatch(rangeCtx, 3, {});
  ASSERT_TRUE(tickUntilDelivered());
  EXPECT_EQ(statusText(), "Done");
  EXPECT_EQ(window->agentsList->agents().size(), 7u);

  const uint32_t geneCtx = contextOf("Request gene history");
  enter(window->geneNumberEntry, "41");  // request 4: the agent's last gene
  gtk_entry_set_text(window->agentIdEntry, "200");
  enter(window->geneNumberEntry, "9999");  // request 5: agent 200's genes are not known
  ASSERT_TRUE(requestsTaken(5));
  EXPECT_EQ(fake->requests()[3], "RenderGeneHistory " + std::to_string(geneCtx) + " 100 41");
  EXPECT_EQ(fake->requests()[4], "RenderGeneHistory " + std::to_string(geneCtx) + " 200 9999");
  EXPECT_EQ(dialogs.texts().size(), 3u);
}

TEST(MissingGeneText, SaysWhichGeneNumbersTheAgentHas) {
  EXPECT_EQ(missingGeneText(100, 0, 42), std::nullopt);
  EXPECT_EQ(missingGeneText(100, 41, 42), std::nullopt);
  EXPECT_EQ(missingGeneText(100, 42, 42), "Agent 100 has no gene 42: its genes are numbered 0 to 41");
  EXPECT_EQ(missingGeneText(7, -3, 1), "Agent 7 has no gene -3: its genes are numbered 0 to 0");
  EXPECT_EQ(missingGeneText(7, 0, 0), "Agent 7 has no gene 0: its genome holds no gene");
}

// A listing superseded while it still waits to be taken stops when the
// render server takes it, and the stop names it: of three listings made
// before the server takes any, the first two read stopped, the third does
// not (a plain stop would be rearmed by each take).
TEST_F(RequestState, ListingsSupersededBeforeTheyAreTakenStopWhenTakenAndOnlyThey) {
  Watchdog dog;
  fake->setTaking(false);
  fake->setRearmOnTake(true);
  gtk_button_clicked(window->ratingGoButton);      // request 2
  gtk_button_clicked(window->allLandmarksButton);  // request 3: stops 2
  gtk_button_clicked(window->allLivingButton);     // request 4: stops 3
  ASSERT_EQ(window->outbox.made(), 4u);
  fake->setTaking(true);
  ASSERT_TRUE(requestsTaken(4));
  EXPECT_EQ(fake->stopsAtTake(), (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

using namespace windowtest;

// GTK's warnings and criticals while it lives.
class GtkWarnings {
 public:
  GtkWarnings() {
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject"})
      ids_.emplace_back(domain, g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                                  &GtkWarnings::record, this));
  }
  ~GtkWarnings() {
    for (const auto& [domain, id] : ids_) g_log_remove_handler(domain, id);
  }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static void record(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<GtkWarnings*>(self)->messages_.push_back(message);
  }
  std::vector<std::pair<const char*, guint>> ids_;
  std::vector<std::string> messages_;
};

// At the window's minimum size the agents list shows its four columns, each
// wide enough for its title and numbers, and GTK lays the window out
// without a warning.
TEST_F(WindowFixture, AtTheMinimumSizeTheAgentsListShowsItsFourColumns) {
  testsupport::Watchdog dog;
  fake->reply(ListAgentsMore{{listAgent(90500, 60124, Lifespan::Lived(1000, 2000))}});
  // The panel's labels at their widest make the rest of the window ask for
  // more room.
  fake->reply(GetAgentParentsDone{-2147483647, -2147483648});
  fake->reply(GetAgentRatingDone{-2147483648});
  fake->reply(GetAgentLifespanDone{Lifespan::Lived(2147483647, 2147483647)});
  ASSERT_TRUE(tickUntilDelivered());
  gtk_label_set_label(window->timeStepLabel, "2147483647");
  GtkWarnings warnings;
  // The handle beside the list dragged all the way to the left, the window
  // shrunk to its minimum.
  GtkWidget* scrolled = gtk_widget_get_parent(GTK_WIDGET(window->agentsTreeView));
  gtk_paned_set_position(GTK_PANED(gtk_widget_get_parent(scrolled)), 0);
  gtk_window_resize(window->explorerWindow, 1, 1);
  GtkRequisition minimum;
  gtk_widget_size_request(GTK_WIDGET(window->explorerWindow), &minimum);
  ASSERT_TRUE(pumpUntil([&] {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(window->explorerWindow), &a);
    return a.width == minimum.width && a.height == minimum.height;
  })) << minimum.width << "x" << minimum.height;
  pumpEvents();
  GtkAllocation view;
  gtk_widget_get_allocation(GTK_WIDGET(window->agentsTreeView), &view);
  int columnsWidth = 0;
  for (int k = 0; k < 4; ++k) {
    GtkTreeViewColumn* column = gtk_tree_view_get_column(window->agentsTreeView, k);
    ASSERT_NE(column, nullptr);
    // Wide enough for its title and a six-digit number.
    for (const char* t : {gtk_tree_view_column_get_title(column), "-88888"}) {
      GtkWidget* probeLabel = gtk_label_new(t);
      GtkRequisition text;
      gtk_widget_size_request(probeLabel, &text);
      gtk_widget_destroy(probeLabel);
      EXPECT_GE(gtk_tree_view_column_get_width(column), text.width + 8) << k << " " << t;
    }
    columnsWidth += gtk_tree_view_column_get_width(column);
  }
  GtkAllocation scroll;
  gtk_widget_get_allocation(scrolled, &scroll);
  EXPECT_GE(scroll.width, columnsWidth) << "the list's four columns fit without scrolling sideways";
  EXPECT_GT(view.height, 0);
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
  std::printf("minimum %dx%d, agents list %d wide, columns %d\n", minimum.width, minimum.height, scroll.width,
              columnsWidth);
}

}  // namespace
}  // namespace kestrova
