#include "window/Explorer.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "database/DBError.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/PopulationBuilder.h"
#include "server/DBServer.h"
#include "window/BuildGUI.h"
#include "window/ReplyHandler.h"
#include "window/Startup.h"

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

// The two server threads and their orderly end.
class Servers {
 public:
  Servers(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx,
          const RenderServerBody& renderServer, OpeningMode opening)
      : dbCnx_(std::move(dbCnx)), rCnx_(std::move(rCnx)) {
    std::promise<std::exception_ptr> opened;
    opened_ = opened.get_future();
    // Both outlive the threads: they belong to runExplorer, which joins them.
    const BitPatternProblem* p = &problem;
    const RenderServerBody* body = &renderServer;
    dbThread_ = std::thread([this, p, opened = std::move(opened), opening = std::move(opening)]() mutable {
      try {
        dbFailure_ = dbServer(*p, dbCnx_, std::move(opened), &populationClosed_, opening);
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

  // The database server's report of its open: null once open.
  std::exception_ptr openOutcome() {
    try {
      return opened_.get();
    } catch (...) {  // the server ended without a report
      return std::current_exception();
    }
  }

  // Shuts the render server, then the database server down and joins both;
  // yields the exit status that the database server's end gives (0 after
  // DBShutDownDone), its failure written to standard error when `report`.
  // Safe to call twice.
  int shutDown(bool report = true) {
    if (joined_) return dbStatus_;
    sendStopRequest(rCnx_);
    exchange<RShutDownDone>(rCnx_, RenderRequest(RShutDown{}), renderEnded_);
    const bool done = exchange<DBShutDownDone>(dbCnx_, DBRequest(DBShutDown{}), dbEnded_);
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
  // Puts the request without ever blocking on the reply side: replies and
  // errors that arrive meanwhile are taken and dropped until the answer
  // Done, or until the server's thread has ended. True when Done came.
  template <class Done, class Cnx>
  static bool exchange(const Cnx& cnx, typename Cnx::Request request, const std::atomic<bool>& ended) {
    bool put = false;
    for (;;) {
      if (!put) put = cnx.requests().tryPut(request);
      if (isReplyAvailable(cnx)) {
        try {
          auto reply = waitForReply(cnx);
          if (put && std::holds_alternative<Done>(reply)) return true;
        } catch (const typename Cnx::Error&) {
          if (put && !isReplyAvailable(cnx) && ended) return false;
        }
        continue;
      }
      if (ended) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// State the process signals reach: the window, once it exists.
struct Running {
  Components* window = nullptr;
  bool quitRequested = false;
};

gboolean onTerminate(gpointer data) {
  auto* running = static_cast<Running*>(data);
  gdk_threads_enter();
  running->quitRequested = true;
  if (running->window != nullptr) gtk_widget_destroy(GTK_WIDGET(running->window->explorerWindow));
  gdk_threads_leave();
  return G_SOURCE_CONTINUE;
}

template <void (*Operation)(Components&)>
gboolean onTimer(gpointer data) {
  auto* c = static_cast<Components*>(data);
  gdk_threads_enter();
  guarded(*c, [c] { Operation(*c); });
  gdk_threads_leave();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int runExplorer(int argc, char** argv, const RenderServerBody& renderServer) {
  const char* probe = std::getenv("KESTROVA_PROBE");
  if (probe != nullptr && *probe != '\0') std::signal(SIGUSR1, SIG_IGN);

  ExplorerSetup setup;
  try {
    setup = prepareExplorer(argc, argv);
  } catch (const std::exception& e) {
    printError(e.what());
    return 1;
  }
  const BitPatternProblem problem = inventory().at(setup.problemName)(setup.directory);
  DBConnection dbCnx;
  RenderConnection rCnx;
  Running running;
  const guint termSource = g_unix_signal_add(SIGTERM, onTerminate, &running);
  const guint intSource = g_unix_signal_add(SIGINT, onTerminate, &running);
  const auto removeSignals = [&] {
    g_source_remove(termSource);
    g_source_remove(intSource);
  };

  // The explorer only browses: the population directory stays as it is.
  Servers servers(problem, dbCnx, rCnx, renderServer,
                  OpeningMode{PopulationAccess::Browse, false, repairCommand(setup.directory, setup.problemName)});
  if (const std::exception_ptr openFailure = servers.openOutcome()) {
    const int code = exitCodeOf(openFailure, true);
    servers.shutDown(false);
    removeSignals();
    return code;
  }

  gdk_threads_init();
  gdk_threads_enter();
  int status = 0;
  std::string failure;
  if (!gtk_init_check(&argc, &argv)) {
    failure = "explorer: cannot open the display" +
              std::string(std::getenv("DISPLAY") != nullptr ? std::string(" ") + std::getenv("DISPLAY") : "");
  } else {
    std::unique_ptr<Components> window;
    try {
      window = buildGUI(problem, setup.uiDescriptionPath, setup.titleText, rCnx);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (window) {
      running.window = window.get();
      window->populationClosed = &servers.populationClosed();
      const guint poll = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 25, onTimer<handleGUIReply>, window.get(), nullptr);
      const guint indicator =
          g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 50, onTimer<monitorWorkingFlag>, window.get(), nullptr);
      if (!running.quitRequested) gtk_main();
      g_source_remove(poll);
      g_source_remove(indicator);
      running.window = nullptr;
      window->outbox.clear();
      if (window->failure) failure = *window->failure;
      window.reset();
    }
  }
  gdk_threads_leave();
  removeSignals();
  if (!failure.empty()) printError(failure);
  status = servers.shutDown();
  return failure.empty() ? status : 1;
}

}  // namespace kestrova
