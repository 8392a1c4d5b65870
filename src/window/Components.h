#pragma once
// The explorer window's record: the GUI connection, the window's three
// cells, the widgets of the window description and the agents list, with
// what the GUI thread keeps to talk to the render server without waiting.
//
// Made once by `buildGUI` and kept until the program ends; every window
// operation takes it. The three cells (`currentAgentId`,
// `colonyTraceCookie`, `currentTraceTimeStep`) belong to the GUI thread
// alone, one operation at a time, so they need no lock; the first is read
// off the display requests under way (`panel`). `rCnx` is shared with the render server thread; the window puts its
// requests through `outbox` and the errors it reports to itself through
// `pendingErrors`, never waiting on a mailbox.
//
// A failure inside a GTK callback never unwinds through GTK: the callback
// catches it, records the first message in `failure` and ends the main loop
// (`endInOrder`); `main` then shuts both servers down and exits with 1.
//
// GUI thread only (apart from `rCnx`, which is thread safe).

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "evolution/BitPatternProblem.h"
#include "render/RenderServer.h"
#include "render/TraceCookie.h"
#include "window/AgentsList.h"
#include "window/ErrorDialogs.h"
#include "window/ExplorerWidgets.h"
#include "window/Outbox.h"
#include "window/RequestTracking.h"
#include "window/StatusMessages.h"

namespace kestrova {

class Probe;

struct Components : ExplorerWidgets {
  Components(const BitPatternProblem& problem, RenderConnection rCnx, GtkBuilder* builder,
             const ExplorerWidgets& widgets);
  ~Components();
  Components(const Components&) = delete;
  Components& operator=(const Components&) = delete;

  const BitPatternProblem& problem;
  RenderConnection rCnx;

  // The agent the panel waits for (the one last requested for display)
  // while a display is under way, else the one whose data it shows; empty
  // until the first one (AgentPanel.h). The display requests tell it.
  std::optional<int32_t> currentAgentId() const { return panel.current(); }
  // The trace last built; empty while there is none.
  std::optional<TraceCookie> colonyTraceCookie;
  // The time step that the trace views show.
  int32_t currentTraceTimeStep = 0;

  std::unique_ptr<AgentsList> agentsList;

  RequestOutbox<RenderConnection> outbox;
  PendingErrors<RenderConnection> pendingErrors;
  // The error dialogs, one at a time (ErrorDialogs.h).
  ErrorDialogs errorDialogs{explorerWindow};

  // The status bar's messages, each with its request (StatusMessages.h);
  // which request each reply belongs to, and what it leaves behind
  // (RequestTracking.h).
  StatusMessages statusMessages{explorerStatusbar};
  ListingTrack listing;
  PanelTrack panel;

  // Raised by the database server's thread once the population has failed
  // and is closed (null: never); then `populationClosedShown` once the
  // window has said so and stopped sending.
  const std::atomic<bool>* populationClosed = nullptr;
  bool populationClosedShown = false;
  // The text of the failure that closed the population, once a dialog has
  // shown it (the DBFailure of the request that met it, or, where that
  // never reached the window, the first request answered as not tried).
  std::optional<std::string> closingFailureShown;

  // The first failure that ended the main loop; empty while all is well.
  std::optional<std::string> failure;

  std::unique_ptr<Probe> probe;

 private:
  GtkBuilder* builder_;  // owns the objects of the description
  bool windowDestroyed_ = false;
};

// Puts the request through the outbox: at once when the request mailbox is
// free, else after the requests still waiting; yields its number
// (RequestTracking.h). Once the population is closed nothing is sent
// (yields 0).
uint64_t sendRenderRequest(Components& c, RenderRequest request);

// True once the database server has closed the population.
bool populationIsClosed(const Components& c);

// True when every request the window has made has been served to its end
// (Connection.h's count of requests served) and every reply has been taken:
// nothing waits in the outbox, in either mailbox of `rCnx`, among the
// window's own errors, or for an error dialog.
bool requestsSettled(const Components& c);

// Records the failure (the first one counts) and ends the main loop.
void endInOrder(Components& c, std::string message);

// Runs a callback's body; a failure ends the program in order instead of
// unwinding through GTK.
template <class F>
void guarded(Components& c, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    endInOrder(c, e.what());
  } catch (...) {
    endInOrder(c, "unknown failure in a window callback");
  }
}

}  // namespace kestrova
