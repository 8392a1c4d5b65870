#pragma once
// The main of a benchmark program that needs GTK: without a display it runs
// itself again on a private X server (xvfb-run), then initialises GTK and
// runs the registered benchmarks.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kestrova {

inline int runGtkBenchmarks(const char* name, int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("KESTROVA_BENCH_UNDER_XVFB") == nullptr) {
    ::setenv("KESTROVA_BENCH_UNDER_XVFB", "1", 1);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s: no X display (xvfb-run is missing?)\n", name);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kestrova
