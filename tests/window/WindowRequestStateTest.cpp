// The window never shows a stale or wrong state: every reply lands where
// its own request wants it (requests are numbered as the server takes them,
// and every reply carries its request's number), in-process against the
// fake render server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "AgentsForTests.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "database/DBError.h"
#include "window/RequestSenders.h"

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
    fake->reply(BeginStoppableProcess{}, 1);
    fake->reply(ListAgentsMore{agentsFrom(1, 3)}, 1);
    fake->reply(RenderComplete{contextOf("Request all living agents")}, 1);
    fake->reply(EndStoppableProcess{}, 1);
    ASSERT_TRUE(tickUntilDelivered());
    ASSERT_EQ(statusText(), "Done");
    ASSERT_EQ(statusDepth(), 1u);
  }
  void enter(GtkEntry* entry, const char* text) {
    gtk_entry_set_text(entry, text);
    g_signal_emit_by_name(entry, "activate");
  }
};

// A request that ends in an error ends its stoppable process: Stop goes
// insensitive, its status messages go, nothing says "Searching".
TEST_F(RequestState, AFailedListingEndsItsStoppableProcess) {
  Watchdog dog;
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<RenderReply> before;  // what the listing put before its error
    RenderError error;
    const char* dialog;
  };
  const uint32_t geneCtx = contextOf("Request gene history");
  const uint32_t ancestorsCtx = contextOf("Request all ancestors");
  const Case cases[] = {
      {"gene number 9999", [&] { enter(window->geneNumberEntry, "9999"); }, {BeginStoppableProcess{}},
       RenderError::DBError(DBError(BadGeneNumber{9999})), "Error: DBError (BadGeneNumber 9999)"},
      {"missing ancestor", [&] { gtk_button_clicked(window->allAncestorsButton); },
       {BeginStoppableProcess{}, RenderPartialProgress{ancestorsCtx, "Fetch ancestors: searching 3"},
        BeginStoppableProcess{}, ListAgentsMore{agentsFrom(7, 2)}, BeginStoppableProcess{}},
       RenderError::DBError(DBError(AgentNotFound{5})), "Error: DBError (AgentNotFound 5)"},
      {"renderer failure", [&] { enter(window->geneNumberEntry, "3"); },
       {BeginStoppableProcess{}, RenderPartialProgress{geneCtx, "Fetch gene history: searching 2"}},
       RenderError::InputError("Render server failure: broken"),
       "Error: InputError \"Render server failure: broken\""},
  };
  std::size_t sent = window->outbox.made();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogAnswerer dialogs;
    const std::size_t depth = statusDepth();
    c.send();
    const uint64_t number = ++sent;
    ASSERT_EQ(window->outbox.made(), number);
    EXPECT_EQ(statusText(), "Searching");
    for (const RenderReply& r : c.before) fake->reply(r, number);
    fake->error(c.error, number);
    ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
    EXPECT_EQ(dialogs.texts()[0], c.dialog);
    EXPECT_FALSE(sensitive(window->stopButton));
    EXPECT_EQ(statusText(), "Done");  // the first listing's, from before
    EXPECT_EQ(statusDepth(), depth);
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
  EXPECT_EQ(window->currentAgentId, 999999);
  fake->error(RenderError::DBError(DBError(AgentNotFound{999999})), 3);
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
  EXPECT_EQ(dialogs.texts()[0], "Error: DBError (AgentNotFound 999999)");
  EXPECT_EQ(gtk_entry_get_text(window->agentIdEntry), std::string("7"));
  EXPECT_EQ(window->currentAgentId, 7);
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
  EXPECT_FALSE(window->currentAgentId.has_value());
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
  EXPECT_TRUE(window->agentsList->agents().empty());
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
  fake->reply(BeginStoppableProcess{}, 3);
  fake->reply(ListAgentsMore{agentsFrom(9, 5)}, 3);
  fake->reply(RenderComplete{ancestorsCtx}, 3);
  fake->reply(EndStoppableProcess{}, 3);
  ASSERT_TRUE(tickUntilDelivered());
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 13; ++id) expected.push_back(id);
  EXPECT_EQ(idsOf(window->agentsList->agents()), expected);
  EXPECT_EQ(statusText(), "Done");
  // The living agents' "Done" and the ancestors' "Done": nothing of the
  // rating listing is left.
  EXPECT_EQ(statusDepth(), 2u);
  EXPECT_FALSE(sensitive(window->stopButton));
  EXPECT_FALSE(window->listing.arriving());
}

// Progress messages and "Searching" go one by one when the listing
// completes (GTK 2.24's remove-all skips every other message).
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
    EXPECT_EQ(statusDepth(), 1u + 1u + 5u + static_cast<std::size_t>(round));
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

// A tick goes on applying batches of a listing that still arrives (within
// its time budget) instead of one batch per tick.
TEST_F(RequestState, ATickAppliesSeveralBatchesOfAListing) {
  Watchdog dog;
  gtk_button_clicked(window->idRangeGoButton);  // request 2
  constexpr int kBatches = 60;
  for (int k = 0; k < kBatches; ++k) {
    fake->reply(BeginStoppableProcess{}, 2);
    fake->reply(ListAgentsMore{agentsFrom(1 + 11 * k, 11)}, 2);
  }
  fake->reply(RenderComplete{contextOf("Request by id range")}, 2);
  fake->reply(EndStoppableProcess{}, 2);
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
    struct Refill {
      std::function<void()> next;
      static void onRow(GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer self) { static_cast<Refill*>(self)->next(); }
    } refill{putNext};
    const gulong handler = feed.full ? g_signal_connect(window->agentsListStore, "row-inserted",
                                                        G_CALLBACK(&Refill::onRow), &refill)
                                     : 0;
    putNext();
    std::thread late;
    if (!feed.full) late = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        RenderConnection::ReplyEntry batch(std::in_place_index<1>, ListAgentsMore{agentsFrom(100000, kAgents)});
        cnx.replies().tryPut(batch, number);
      });
    const std::size_t before = window->agentsList->agents().size();
    handleGUIReply(*window);
    const std::size_t batches = (window->agentsList->agents().size() - before) / kAgents;
    if (handler != 0) g_signal_handler_disconnect(window->agentsListStore, handler);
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
  ASSERT_TRUE(tickUntilDelivered());
  closed = true;
  DialogAnswerer dialogs;
  fake->error(RenderError::DBError(DBError(DBFailure{"the population failed"})), 2);
  ASSERT_TRUE(tickUntil([&] { return dialogs.texts().size() == 1; }));
  EXPECT_EQ(statusText(), kPopulationClosedText);
  for (gpointer w : {gpointer(window->stopButton), gpointer(window->allLivingButton),
                     gpointer(window->allLandmarksButton), gpointer(window->allAncestorsButton),
                     gpointer(window->idRangeGoButton), gpointer(window->ratingGoButton),
                     gpointer(window->agentIdEntry), gpointer(window->geneNumberEntry),
                     gpointer(window->traceInputsEntry), gpointer(window->setGeneFilterButton)})
    EXPECT_FALSE(sensitive(w));
  const std::size_t made = window->outbox.made();
  requestAgent(*window, 3);
  requestAllLivingAgents(*window);
  EXPECT_EQ(window->outbox.made(), made);
  EXPECT_EQ(statusText(), kPopulationClosedText);
  for (int k = 0; k < 3; ++k) handleGUIReply(*window);
  EXPECT_EQ(dialogs.texts().size(), 1u);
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
