#include "window/Explorer.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/DBError.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/PopulationBuilder.h"
#include "server/DBServer.h"
#include "window/BuildGUI.h"
#include "window/Probe.h"
#include "window/ReplyHandler.h"
#include "window/Startup.h"

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;

// Of the time the servers have to end, the render server's share: the
// database server ends after it.
constexpr std::chrono::milliseconds kRenderServerEndWait{800};

void printError(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

// The message and exit code of a failure.
int exitCodeOf(const std::exception_ptr& failure, bool print) {
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError& e) {
    if (print) printError(e.what());
    return e.exitCode();
  } catch (const std::exception& e) {
    if (print) printError(e.what());
    return 1;
  } catch (...) {
    if (print) printError("unknown failure");
    return 1;
  }
}

// The two server threads and their end.
class Servers {
 public:
  Servers(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx,
          const RenderServerBody& renderServer, const DatabaseServerBody& databaseServer, OpeningMode opening)
      : dbCnx_(std::move(dbCnx)), rCnx_(std::move(rCnx)) {
    std::promise<std::exception_ptr> opened;
    opened_ = opened.get_future();
    // All three outlive the threads: they belong to runExplorer, which joins
    // them, or ends the process while a thread still runs.
    const BitPatternProblem* p = &problem;
    const RenderServerBody* body = &renderServer;
    const DatabaseServerBody* dbBody = &databaseServer;
    dbThread_ = std::thread([this, p, dbBody, opened = std::move(opened), opening = std::move(opening)]() mutable {
      try {
        dbFailure_ = (*dbBody)(*p, dbCnx_, std::move(opened), &populationClosed_, opening);
      } catch (...) {
        dbFailure_ = std::current_exception();
      }
      dbEnded_ = true;
    });
    renderThread_ = std::thread([this, p, body] {
      try {
        (*body)(*p, dbCnx_, rCnx_);
      } catch (...) {
        renderFailure_ = std::current_exception();
      }
      renderEnded_ = true;
    });
  }
  ~Servers() { shutDown(); }
  Servers(const Servers&) = delete;
  Servers& operator=(const Servers&) = delete;

  // Raised once the database server has closed a failed population.
  const std::atomic<bool>& populationClosed() const { return populationClosed_; }

  // The database server's report of its open, once it has come within
  // `wait`: null once open, else the failure.
  std::optional<std::exception_ptr> openOutcome(std::chrono::milliseconds wait) {
    if (opened_.wait_for(wait) != std::future_status::ready) return std::nullopt;
    try {
      return opened_.get();
    } catch (...) {  // the server ended without a report
      return std::current_exception();
    }
  }

  // Shuts the render server, then the database server down and joins both,
  // within kServersEndWait; yields the exit status that the database
  // server's end gives (0 after DBShutDownDone), its failure written to
  // standard error when `report`. Safe to call twice. A server that has not
  // ended in time is named on standard error and the process ends at once
  // with status 1: its thread cannot be joined, and nothing may be
  // destroyed under it.
  int shutDown(bool report = true) {
    if (joined_) return dbStatus_;
    const Clock::time_point start = Clock::now();
    // What the window queued is wanted no more: a listing still waiting in
    // the request mailbox would run whole before RShutDown could be put.
    // The stop holds for whatever the render server takes meanwhile.
    rCnx_.requests().clear();
    stopRequestsThrough(rCnx_, std::numeric_limits<uint64_t>::max());
    exchange<RShutDownDone>(rCnx_, RenderRequest(RShutDown{}), renderEnded_, start + kRenderServerEndWait);
    const bool done = exchange<DBShutDownDone>(dbCnx_, DBRequest(DBShutDown{}), dbEnded_, start + kServersEndWait);
    // A server answers its shutdown as its last act: a thread that has
    // answered ends at once.
    const Clock::time_point joinBy = Clock::now() + std::chrono::milliseconds(100);
    std::vector<std::string> stuck;
    if (!endsBy(renderEnded_, joinBy))
      stuck.push_back("the render server did not end in time: the explorer ends without it");
    if (!endsBy(dbEnded_, joinBy))
      stuck.push_back(
          "the database server did not end in time: the explorer ends without closing the population (opened "
          "only to read, it is left as it was)");
    if (!stuck.empty()) {
      for (const std::string& m : stuck) printError(m);
      std::fflush(stdout);
      std::_Exit(1);
    }
    renderThread_.join();
    dbThread_.join();
    joined_ = true;
    if (renderFailure_) exitCodeOf(renderFailure_, true);
    if (dbFailure_)
      dbStatus_ = exitCodeOf(dbFailure_, report);
    else
      dbStatus_ = done ? 0 : 1;
    return dbStatus_;
  }

 private:
  static bool endsBy(const std::atomic<bool>& ended, Clock::time_point deadline) {
    while (!ended) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Puts the request without ever blocking on the reply side: replies and
  // errors that arrive meanwhile are taken and dropped until the answer
  // Done, until the server's thread has ended or until the deadline. True
  // when Done came.
  template <class Done, class Cnx>
  static bool exchange(const Cnx& cnx, typename Cnx::Request request, const std::atomic<bool>& ended,
                       Clock::time_point deadline) {
    bool put = false;
    for (;;) {
      if (!put) put = cnx.requests().tryPut(request);
      // Read before the mailbox: a server that has ended put its last reply
      // before, so an empty mailbox then means that nothing more comes.
      const bool endedBefore = ended;
      if (isReplyAvailable(cnx)) {
        try {
          auto reply = waitForReply(cnx);
          if (put && std::holds_alternative<Done>(reply)) return true;
        } catch (const typename Cnx::Error&) {
        }
        continue;
      }
      if (endedBefore) return false;
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      // A request not yet put is tried again every millisecond.
      replyArrivesBy(cnx, std::min(deadline, now + std::chrono::milliseconds(1)));
    }
  }

  DBConnection dbCnx_;
  RenderConnection rCnx_;
  std::future<std::exception_ptr> opened_;
  std::exception_ptr dbFailure_, renderFailure_;
  std::atomic<bool> dbEnded_{false}, renderEnded_{false};
  std::atomic<bool> populationClosed_{false};
  std::thread dbThread_, renderThread_;
  bool joined_ = false;
  int dbStatus_ = 0;
};

// What the GUI thread's callbacks share: the window, once it exists, and
// whether the program has been asked to end.
struct Running {
  Components* window = nullptr;
  bool gtkStarted = false;
  bool endRequested = false;
};

// Answers every dialog that runs (the error dialog, the save chooser and
// the dialogs it opens, an opening failure's) as closed: each
// gtk_dialog_run returns.
void endDialogs() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
  g_list_free(windows);
}

// The program is to end: the dialogs that run are closed and the main loop
// ends (the window goes once it has ended). The GDK lock is held.
void requestEnd(Running& running) {
  running.endRequested = true;
  if (!running.gtkStarted) return;
  endDialogs();
  if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean onTerminate(gpointer data) {
  gdk_threads_enter();
  requestEnd(*static_cast<Running*>(data));
  gdk_threads_leave();
  return G_SOURCE_CONTINUE;
}

// Every event of the display passes here first. GTK drops the window
// manager's request to close the window while a dialog holds the input;
// here it ends the program as any other close does. (GDK holds its lock.)
void onEvent(GdkEvent* event, gpointer data) {
  auto* running = static_cast<Running*>(data);
  if (event->type == GDK_DELETE && running->window != nullptr &&
      event->any.window == gtk_widget_get_window(GTK_WIDGET(running->window->explorerWindow))) {
    GtkWidget* grab = gtk_grab_get_current();
    if (grab != nullptr && gtk_widget_get_toplevel(grab) != GTK_WIDGET(running->window->explorerWindow)) {
      requestEnd(*running);
      return;
    }
  }
  gtk_main_do_event(event);
}

// GTK's own event handler, as gtk_init installs it.
void passOnEvent(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

// The timers' data is the program's Running state: the window, and whether
// the end has been asked for (then nothing more is applied, and no dialog
// opens).
template <void (*Operation)(Components&)>
gboolean onTimer(gpointer data) {
  const auto* running = static_cast<const Running*>(data);
  gdk_threads_enter();
  if (!running->endRequested) guarded(*running->window, [running] { Operation(*running->window); });
  gdk_threads_leave();
  return G_SOURCE_CONTINUE;
}

// Shows a failure that ends the program before its window, when a display
// can be opened: a modal error dialog with the message, until it is
// answered, closed, or the program is asked to end. The probe (Probe.h)
// reports the dialog.
void showOpeningFailure(int& argc, char**& argv, const std::string& directory, const std::string& message,
                        Running& running) {
  if (running.endRequested || !gtk_init_check(&argc, &argv)) return;
  running.gtkStarted = true;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ("Population explorer: " + directory).c_str());
  Probe probe(ProbeSource{});
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

int runExplorer(int argc, char** argv, const RenderServerBody& renderServer,
                const DatabaseServerBody& databaseServer) {
  const char* probe = std::getenv("KESTROVA_PROBE");
  if (probe != nullptr && *probe != '\0') std::signal(SIGUSR1, SIG_IGN);

  Running running;
  const guint termSource = g_unix_signal_add(SIGTERM, onTerminate, &running);
  const guint intSource = g_unix_signal_add(SIGINT, onTerminate, &running);
  struct SignalSources {
    guint term, interrupt;
    ~SignalSources() {
      g_source_remove(term);
      g_source_remove(interrupt);
    }
  } signalSources{termSource, intSource};
  const std::string directory = argc >= 2 ? argv[1] : "";

  ExplorerSetup setup;
  try {
    setup = prepareExplorer(argc, argv, [&](const std::string& message) {
      showOpeningFailure(argc, argv, directory, message, running);
    });
  } catch (const std::exception& e) {
    printError(e.what());
    if (argc >= 2) showOpeningFailure(argc, argv, directory, e.what(), running);
    return 1;
  }
  const BitPatternProblem problem = inventory().at(setup.problemName)(setup.directory);
  DBConnection dbCnx;
  RenderConnection rCnx;

  // The explorer only browses: the population directory stays as it is.
  Servers servers(problem, dbCnx, rCnx, renderServer, databaseServer,
                  OpeningMode{PopulationAccess::Browse, false, repairCommand(setup.directory, setup.problemName)});
  // Waiting for the open, the program still takes its signals.
  std::optional<std::exception_ptr> openOutcome;
  while (!(openOutcome = servers.openOutcome(std::chrono::milliseconds(20))) && !running.endRequested)
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  if (!openOutcome) return servers.shutDown();
  if (*openOutcome) {
    const int code = exitCodeOf(*openOutcome, true);
    servers.shutDown(false);
    std::string message;
    try {
      std::rethrow_exception(*openOutcome);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown failure";
    }
    showOpeningFailure(argc, argv, directory, message, running);
    return code;
  }
  if (running.endRequested) return servers.shutDown();  // asked as the open ended

  gdk_threads_init();
  gdk_threads_enter();
  int status = 0;
  std::string failure;
  if (!gtk_init_check(&argc, &argv)) {
    failure = "explorer: cannot open the display" +
              std::string(std::getenv("DISPLAY") != nullptr ? std::string(" ") + std::getenv("DISPLAY") : "");
  } else {
    running.gtkStarted = true;
    gdk_event_handler_set(onEvent, &running, nullptr);
    std::unique_ptr<Components> window;
    try {
      window = buildGUI(problem, setup.uiDescriptionPath, setup.titleText, rCnx);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (window) {
      running.window = window.get();
      window->populationClosed = &servers.populationClosed();
      const guint poll = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 25, onTimer<handleGUIReply>, &running, nullptr);
      const guint indicator =
          g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 50, onTimer<monitorWorkingFlag>, &running, nullptr);
      if (!running.endRequested) gtk_main();
      g_source_remove(poll);
      g_source_remove(indicator);
      running.window = nullptr;
      gdk_event_handler_set(passOnEvent, nullptr, nullptr);
      window->outbox.clear();
      if (window->failure) failure = *window->failure;
      window.reset();
    }
  }
  gdk_threads_leave();
  if (!failure.empty()) printError(failure);
  status = servers.shutDown();
  return failure.empty() ? status : 1;
}

}  // namespace kestrova
