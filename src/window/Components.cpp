/*
 * Ties the window's life to its record and judges when its traffic with the render server is over.
 * Requests go through the outbox until the population is closed. The first failure is kept while
 * the main loop is told to end.
 */
#include "window/Components.h"

#include "window/Probe.h"

namespace kestrova {

Components::Components(const BitPatternProblem& problem_, RenderConnection rCnx_, GtkBuilder* builder,
                       const ExplorerWidgets& widgets)
    : ExplorerWidgets(widgets), problem(problem_), rCnx(std::move(rCnx_)), builder_(builder) {
  // Keeps the pointer valid after GTK destroys the window, until the destructor's unref.
  g_object_ref(explorerWindow);
  g_signal_connect_swapped(explorerWindow, "destroy",
                           G_CALLBACK(+[](Components* c) { c->windowDestroyed_ = true; }), this);
  agentsList = std::make_unique<AgentsList>(agentsTreeView);
}

Components::~Components() {
  // The probe's callbacks read the agents list, so the probe goes first.
  probe.reset();
  agentsList.reset();
  // A window that is still there (a test's, or one whose construction
  // failed half-way) goes with its record.
  if (!windowDestroyed_) gtk_widget_destroy(GTK_WIDGET(explorerWindow));
  g_object_unref(explorerWindow);
  g_object_unref(builder_);
}

uint64_t sendRenderRequest(Components& c, RenderRequest request) {
  if (populationIsClosed(c)) return 0;
  return c.outbox.send(c.rCnx, std::move(request));
}

bool populationIsClosed(const Components& c) {
  return c.populationClosed != nullptr && c.populationClosed->load();
}

bool requestsSettled(const Components& c) {
  // Empty mailboxes are not enough: a request taken but still being worked on shows only in the
  // served count.
  return c.outbox.waiting() == 0 && c.pendingErrors.empty() && !c.errorDialogs.waiting() &&
         !isRequestAvailable(c.rCnx) && !isReplyAvailable(c.rCnx) && c.rCnx.requestsServed().load() >= c.outbox.made();
}

void endInOrder(Components& c, std::string message) {
  if (!c.failure) c.failure = std::move(message);
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace kestrova
