// The reply handler's pace on a long listing: the real window (buildGUI on
// GUI/Viewer.ui of the build tree) against a feeder thread that serves each
// listing as the render server relays an id range: BeginStoppableProcess and
// a batch of 11 agents, again and again, then RenderComplete and
// EndStoppableProcess, each put as soon as the window has taken the one
// before (the server runs one reply ahead).
//
//   BM_ListingTicks/B   one listing of B batches (B x 11 agents); the GUI thread runs ticks
//                       back to back until "Done". Counters: rows_per_tick
//                       (how many agents a tick that applies rows applies:
//                       ticks that find nothing waiting are not counted), and
//                       agents_per_s_at_25ms (rows_per_tick x 40, the pace a
//                       listing reaches the list at one tick every 25 ms when
//                       the tick is not the limit).
//
// Needs an X display; without one it runs itself again under xvfb-run -a.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "evolution/BitPatternProblemInventory.h"
#include "window/BuildGUI.h"
#include "window/ReplyHandler.h"
#include "window/RequestSenders.h"
#include "GtkBenchMain.h"

using namespace kestrova;

namespace {

std::atomic<int> gBatches{0};

// Serves every listing with gBatches batches of 11 agents; ends at RShutDown.
void feed(RenderConnection cnx) {
  for (;;) {
    RenderRequest request = waitForRequest(cnx);
    if (std::holds_alternative<RShutDown>(request)) return;
    const auto* listing = std::get_if<ListLivingAgents>(&request);
    if (listing == nullptr) continue;
    int32_t id = 1;
    for (int b = 0; b < gBatches; ++b) {
      sendReply(cnx, BeginStoppableProcess{});
      std::vector<Agent> agents(11);
      for (Agent& a : agents) {
        a.identifier = id;
        a.rating = (id * 7919) % 60000;
        a.lifespan = Lifespan::AliveSince(id / 500);
        ++id;
      }
      sendReply(cnx, ListAgentsMore{std::move(agents)});
    }
    sendReply(cnx, RenderComplete{listing->contextId});
    sendReply(cnx, EndStoppableProcess{});
  }
}

std::string viewerUi() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "GUI" / "Viewer.ui")
      .string();
}

void BM_ListingTicks(benchmark::State& state) {
  static const BitPatternProblem problem = inventory().at("Copy21W")("bench");
  gBatches = static_cast<int>(state.range(0));
  RenderConnection cnx;
  std::unique_ptr<Components> window = buildGUI(problem, viewerUi(), "bench", cnx);
  std::thread feeder(feed, cnx);
  const auto settle = [&] {
    while (window->listing.arriving()) {
      handleGUIReply(*window);
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
  };
  settle();  // the first listing, sent by buildGUI
  double ticks = 0;
  for (auto _ : state) {
    requestAllLivingAgents(*window);
    while (window->listing.arriving()) {
      const std::size_t before = window->agentsList->agents().size();
      handleGUIReply(*window);
      if (window->agentsList->agents().size() != before) ++ticks;
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
  }
  const double rows = 11.0 * gBatches * static_cast<double>(state.iterations());
  state.counters["rows_per_tick"] = rows / ticks;
  state.counters["agents_per_s_at_25ms"] = rows / ticks * 40;
  sendRenderRequest(*window, RShutDown{});
  while (feeder.joinable()) {
    handleGUIReply(*window);  // puts the request, takes what is left
    if (isReplyAvailable(cnx)) cnx.replies().take();
    if (cnx.requests().isEmpty()) {
      feeder.join();
      break;
    }
  }
  window.reset();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}
// 8228 batches: 90,508 agents, a 300-generation population's id range.
BENCHMARK(BM_ListingTicks)->Arg(200)->Arg(2000)->Arg(8228)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return kestrova::runGtkBenchmarks("window_reply_tick", argc, argv); }
