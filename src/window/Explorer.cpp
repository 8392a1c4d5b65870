#include "window/Explorer.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "database/opening/Archives.h"
#include "database/DBError.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/BuilderCommand.h"
#include "evolution/PopulationBuilder.h"
#include "server/DBServer.h"
#include "window/BuildGUI.h"
#include "window/Probe.h"
#include "window/ReplyHandler.h"
#include "window/Startup.h"
#include "window/TerminationSignals.h"

namespace kestrova {

namespace {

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

// Ends both servers (ServerThreads.h) and writes the end's lines; yields
// the exit status. A server that did not end leaves its thread running:
// the process ends here and now, without what that thread would have
// removed as it closed the population: the copies of ".bz2" files
// decompressed into $TMPDIR go first (unlinked under the thread, which may
// still read them).
int endServers(ServerThreads& servers, bool reportFailure = true) {
  const EndOutcome outcome = servers.end(explorerEndDeadlines(), reportFailure);
  for (const std::string& line : outcome.lines) printError(line);
  if (outcome.mustExitNow) {
    removeFoldersAsideNow();
    std::fflush(stdout);
    std::_Exit(outcome.status);
  }
  return outcome.status;
}

// What the GUI thread's callbacks share: the window, once it exists, and
// whether the program has been asked to end.
struct Running {
  Components* window = nullptr;
  bool gtkStarted = false;
  bool endRequested = false;
};

// Answers every dialog shown (an error dialog, the save chooser and the
// dialogs it opens, an opening failure's) as closed: each gtk_dialog_run
// returns, and an error dialog goes.
void endDialogs() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
  g_list_free(windows);
}

// The program is to end: the dialogs that are up are closed and the main loop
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

EndDeadlines explorerEndDeadlines() {
  const char* text = std::getenv("KESTROVA_END_WAIT_MS");
  if (text == nullptr || *text == '\0') return EndDeadlines{};
  char* end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || ms <= 0 || ms > 3600000) return EndDeadlines{};
  return endDeadlinesFor(std::chrono::milliseconds(ms));
}

int runExplorer(int argc, char** argv, const RenderServerBody& renderServer,
                const DatabaseServerBody& databaseServer) {
  const char* probe = std::getenv("KESTROVA_PROBE");
  if (probe != nullptr && *probe != '\0') std::signal(SIGUSR1, SIG_IGN);
  // It writes files (decompressed ".bz2" copies, a saved GraphML, the
  // probe): past a limit on their size (ulimit -f) the write fails and is
  // reported, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);

  Running running;
  // Taken from the start (no thread is started for it: a start-up failure
  // ends the process with no thread of its own still starting).
  std::optional<TerminationSignals> signals;
  try {
    signals.emplace(onTerminate, &running);
  } catch (const std::exception& e) {
    printError(e.what());
    return 1;
  }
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
  // Its refusals name the builder of the same build tree ("build/bin/explorer"
  // beside "build/tools/build-population").
  ServerThreads servers(problem, dbCnx, rCnx, renderServer, databaseServer,
                        OpeningMode{PopulationAccess::Browse, false,
                                    repairCommand(setup.directory, setup.problemName,
                                                  builderCommandBeside("../tools/build-population"))});
  // Waiting for the open, the program still takes its signals.
  std::optional<std::exception_ptr> openOutcome;
  while (!(openOutcome = servers.openOutcome(std::chrono::milliseconds(20))) && !running.endRequested)
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  if (!openOutcome) return endServers(servers);
  if (*openOutcome) {
    const int code = exitCodeOf(*openOutcome, true);
    endServers(servers, false);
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
  if (running.endRequested) return endServers(servers);  // asked as the open ended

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
      for (const std::string& text : takeErrorsNotShown(*window)) printError(text);
      if (window->failure) failure = *window->failure;
      window.reset();
    }
  }
  gdk_threads_leave();
  if (!failure.empty()) printError(failure);
  status = endServers(servers);
  return failure.empty() ? status : 1;
}

}  // namespace kestrova
