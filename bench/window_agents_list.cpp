// The explorer's agents list under load: 10,000 agents appended in 20
// batches of 500 under the sorted view, beside a std::stable_sort of the same
// agents by the same column order (the rating column's sections).
//
//   BM_AppendBatchesOneTurn   the 20 batches applied back to back, then the
//                             main loop runs until idle (the sorted view is
//                             attached once, the list drawn once);
//   BM_AppendBatchesPerTurn   the main loop runs after every batch, as when
//                             each batch arrives in its own reply tick;
//   BM_SmallBatchesPerTurn    the same agents in batches of 11 (as an id-range
//                             listing sends them), the main loop after each;
//   BM_StableSort             std::stable_sort of a copy of the agents.
//
// Needs an X display; without one it runs itself again under xvfb-run -a.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "bits/BitString.h"
#include "bits/WordBlock.h"
#include "window/AgentsList.h"
#include "window/AgentsListOrder.h"
#include "GtkBenchMain.h"

using namespace kestrova;

namespace {

constexpr int kAgents = 10000;
constexpr int kBatches = 20;
constexpr int kGenomeWords = 66;  // 2112 bits

const std::vector<Agent>& sampleAgents() {
  static const std::vector<Agent> agents = [] {
    std::mt19937 rng(7);
    std::vector<Agent> out;
    for (int32_t id = 0; id < kAgents; ++id) {
      std::vector<uint32_t> words(kGenomeWords);
      for (auto& w : words) w = rng();
      GeneralBitString genome(BitBlock{0, 32 * kGenomeWords, makeWordBlock(words)});
      out.push_back(Agent{id, static_cast<int32_t>(rng() % 1000), Lifespan::AliveSince(id / 100),
                          Egg{Ancestry::Crossover(id - 1, id - 2, 66), {Mutation::ToggleBit(5)}, genome}});
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
  }();
  return agents;
}

void pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

struct ShownList {
  ShownList() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    GtkTreeView* view = GTK_TREE_VIEW(gtk_tree_view_new());
    gtk_container_add(GTK_CONTAINER(scroll), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), scroll);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 800);
    list = std::make_unique<AgentsList>(view);
    gtk_widget_show_all(window);
    pump();
  }
  ~ShownList() {
    list.reset();
    gtk_widget_destroy(window);
  }
  GtkWidget* window;
  std::unique_ptr<AgentsList> list;
};

std::vector<std::vector<Agent>> batches(int count) {
  const std::vector<Agent>& all = sampleAgents();
  std::vector<std::vector<Agent>> out(static_cast<std::size_t>(count));
  for (int k = 0; k < kAgents; ++k)
    out[static_cast<std::size_t>(static_cast<int64_t>(k) * count / kAgents)].push_back(all[k]);
  return out;
}

void appendBatches(benchmark::State& state, int count, bool pumpEachBatch) {
  ShownList shown;
  for (auto _ : state) {
    state.PauseTiming();
    shown.list->clear();
    pump();
    std::vector<std::vector<Agent>> parts = batches(count);
    state.ResumeTiming();
    for (auto& part : parts) {
      shown.list->append(std::move(part));
      if (pumpEachBatch) pump();
    }
    pump();
    benchmark::DoNotOptimize(shown.list->agents().data());
  }
  state.SetItemsProcessed(state.iterations() * kAgents);
}

void BM_AppendBatchesOneTurn(benchmark::State& state) { appendBatches(state, kBatches, false); }
void BM_AppendBatchesPerTurn(benchmark::State& state) { appendBatches(state, kBatches, true); }
void BM_SmallBatchesPerTurn(benchmark::State& state) { appendBatches(state, kAgents / 11, true); }

void BM_StableSort(benchmark::State& state) {
  const std::vector<Section>& rating = agentColumns()[1].sections;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Agent> agents = sampleAgents();
    state.ResumeTiming();
    std::stable_sort(agents.begin(), agents.end(),
                     [&](const Agent& a, const Agent& b) { return compareBySections(rating, a, b) < 0; });
    benchmark::DoNotOptimize(agents.data());
  }
  state.SetItemsProcessed(state.iterations() * kAgents);
}

BENCHMARK(BM_StableSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendBatchesOneTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendBatchesPerTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBatchesPerTurn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestrova::runGtkBenchmarks("window_agents_list", argc, argv); }
