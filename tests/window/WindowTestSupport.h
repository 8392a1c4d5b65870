#pragma once
// The window under test: the real window description built by buildGUI on a
// GUI connection whose other end is a fake render server thread, which
// records the requests it takes (while it takes any) and puts the replies and
// errors a test hands it, in order. GUI thread: the test's own.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "GtkTestSupport.h"
#include "bits/BitString.h"
#include "evolution/BitPatternProblemInventory.h"
#include "support/Show.h"
#include "window/BuildGUI.h"
#include "window/ReplyHandler.h"

namespace kestrova::windowtest {

class FakeRenderServer {
 public:
  using Entry = RenderConnection::ReplyEntry;

  explicit FakeRenderServer(RenderConnection cnx) : cnx_(std::move(cnx)), thread_([this] { run(); }) {}
  ~FakeRenderServer() {
    stop_ = true;
    thread_.join();
  }

  void setTaking(bool taking) { taking_ = taking; }
  // Takes as the render server does: every take rearms the connection's
  // keep-going flag, and what `checkKeepGoing` says then (false: the
  // request is stopped) is recorded for `stopsAtTake`.
  void setRearmOnTake(bool rearm) { rearm_ = rearm; }
  // Queued replies and errors carry, as the render server's do, the number
  // of the request taken last when they are put; or the number given.
  void reply(RenderReply r, std::optional<uint64_t> number = std::nullopt) {
    queue(Entry(std::in_place_index<1>, std::move(r)), number);
  }
  void error(RenderError e, std::optional<uint64_t> number = std::nullopt) {
    queue(Entry(std::in_place_index<0>, std::move(e)), number);
  }

  // The requests taken so far, as texts.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  // For each request taken while rearming: whether it read stopped.
  std::vector<bool> stopsAtTake() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }
  bool idle() const {
    std::lock_guard lock(mutex_);
    return outgoing_.empty();
  }

 private:
  void queue(Entry e, std::optional<uint64_t> number) {
    std::lock_guard lock(mutex_);
    outgoing_.push_back({std::move(e), number});
  }
  void run() {
    while (!stop_) {
      bool busy = false;
      if (taking_ && isRequestAvailable(cnx_)) {
        RenderRequest r = waitForRequest(cnx_);  // the only taker: never waits here
        std::lock_guard lock(mutex_);
        taken_.push_back(show(r));
        if (rearm_) {
          resetKeepGoing(cnx_);
          stops_.push_back(!checkKeepGoing(cnx_));
        }
        busy = true;
      }
      {
        std::lock_guard lock(mutex_);
        if (!outgoing_.empty() &&
            cnx_.replies().tryPut(outgoing_.front().first,
                                  outgoing_.front().second.value_or(cnx_.requestsTaken().load()))) {
          outgoing_.pop_front();
          busy = true;
        }
      }
      if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  RenderConnection cnx_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> taking_{true};
  std::atomic<bool> rearm_{false};
  std::vector<bool> stops_;
  mutable std::mutex mutex_;
  std::vector<std::string> taken_;
  std::deque<std::pair<Entry, std::optional<uint64_t>>> outgoing_;
  std::thread thread_;
};

// The texts of the message dialogs shown now.
inline std::vector<std::string> shownMessageDialogs() {
  std::vector<std::string> texts;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      gchar* text = nullptr;
      g_object_get(w->data, "text", &text, nullptr);
      texts.push_back(text != nullptr ? text : "");
      g_free(text);
    }
  g_list_free(windows);
  return texts;
}

// Answers every message dialog shown now with OK.
inline void answerMessageDialogs() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
  g_list_free(windows);
}

// While it lives, every modal message dialog that shows is answered OK after
// its text has been recorded.
class DialogAnswerer {
 public:
  DialogAnswerer() { source_ = g_timeout_add(10, &DialogAnswerer::tick, this); }
  ~DialogAnswerer() { g_source_remove(source_); }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  static gboolean tick(gpointer self) {
    auto* a = static_cast<DialogAnswerer*>(self);
    for (std::string& text : shownMessageDialogs()) a->texts_.push_back(std::move(text));
    answerMessageDialogs();
    return G_SOURCE_CONTINUE;
  }
  guint source_ = 0;
  std::vector<std::string> texts_;
};

inline const BitPatternProblem& copy21w() {
  static const BitPatternProblem p = inventory().at("Copy21W")("rel/dir");
  return p;
}

// A trace of `lastStep` + 1 snapshots (each its own colony of empty
// machines).
inline TraceCookie traceOf(int32_t lastStep) {
  std::vector<FrozenColony> snapshots;
  for (int32_t t = 0; t <= lastStep; ++t) snapshots.push_back(genomeColony(copy21w(), bsEmpty()));
  return TraceCookie(std::move(snapshots), lastStep);
}

// The request that asks for a step of the trace, as the fake records it.
inline std::string snapshotRequest(const TraceCookie& trace, int32_t step) {
  return show(RenderRequest(RenderSnapshot{trace.snapshot(step)}));
}

// The window with its fake server; the first request (the living agents)
// has been taken.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureGtk();
    window = buildGUI(copy21w(), viewerUiPath(), "Copy21W:rel/dir", cnx);
    fake = std::make_unique<FakeRenderServer>(cnx);
    ASSERT_TRUE(requestsTaken(1));
    pumpEvents();
  }
  void TearDown() override {
    fake.reset();
    window.reset();
    pumpEvents();
  }

  // Ticks (as the 25 ms poll does, failures ending the program in order)
  // until `done` holds; false at the deadline.
  bool tickUntil(const std::function<bool()>& done) {
    return pumpUntil([&] {
      guarded(*window, [&] { handleGUIReply(*window); });
      pumpEvents();
      return done();
    });
  }
  // Ticks until the fake has taken `count` requests (the ticks put what the
  // outbox still holds).
  bool requestsTaken(std::size_t count) {
    return tickUntil([&] { return fake->requests().size() >= count; });
  }
  // Ticks until the fake has delivered everything and the mailbox is empty.
  bool tickUntilDelivered() {
    return tickUntil([&] { return fake->idle() && !isReplyAvailable(cnx); });
  }
  // Ticks until no error waits for its dialog and none is shown (answered by
  // a DialogAnswerer): every error taken so far has had its dialog.
  bool tickUntilDialogsAnswered() {
    return tickUntil([&] { return !window->errorDialogs.waiting() && shownMessageDialogs().empty(); });
  }
  std::string label(GtkLabel* l) { return gtk_label_get_label(l); }
  std::string buttonLabel(GtkButton* b) { return gtk_button_get_label(b); }
  bool sensitive(gpointer w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != 0; }
  // How many messages the status bar holds, all contexts.
  std::size_t statusDepth() { return g_slist_length(window->explorerStatusbar->messages); }
  std::string statusText() {
    GtkWidget* area = gtk_statusbar_get_message_area(window->explorerStatusbar);
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    std::string text = children != nullptr ? gtk_label_get_text(GTK_LABEL(children->data)) : "";
    g_list_free(children);
    return text;
  }
  guint contextOf(const char* description) {
    return gtk_statusbar_get_context_id(window->explorerStatusbar, description);
  }
  std::string bufferText(GtkTextBuffer* b) {
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    std::string text = t;
    g_free(t);
    return text;
  }

  RenderConnection cnx;
  std::unique_ptr<Components> window;
  std::unique_ptr<FakeRenderServer> fake;
};

}  // namespace kestrova::windowtest
