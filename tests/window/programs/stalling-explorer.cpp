// The explorer with a server that stops answering, for the tests of how the
// explorer ends (ExplorerEndingTest.cpp). KESTROVA_TEST_STALL says which:
//   render    the render server takes no request at all, as one busy for
//             good would;
//   database  the database server reports the population open (opening
//             nothing) and then takes no request, as one stuck inside a
//             library call would;
//   opening   the database server never reports its open;
//   browsing  the database server opens the population as the explorer's
//             does (".bz2" copies decompressed into $TMPDIR), reports it
//             open, and then takes no request, holding the population.
// Otherwise the explorer's own servers run. A stalled server never ends.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "database/PopulationDatabase.h"
#include "render/RenderServer.h"
#include "window/Explorer.h"

using namespace kestrova;

namespace {

[[noreturn]] void forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
  const char* stall = std::getenv("KESTROVA_TEST_STALL");
  const std::string which = stall != nullptr ? stall : "";
  RenderServerBody render = renderServer;
  DatabaseServerBody database = dbServer;
  if (which == "render") render = [](const BitPatternProblem&, DBConnection, RenderConnection) { forever(); };
  if (which == "database")
    database = [](const BitPatternProblem&, DBConnection, std::promise<std::exception_ptr> opened,
                  std::atomic<bool>*, const OpeningMode&) -> std::exception_ptr {
      opened.set_value(nullptr);
      forever();
    };
  if (which == "browsing")
    database = [](const BitPatternProblem& problem, DBConnection, std::promise<std::exception_ptr> opened,
                  std::atomic<bool>*, const OpeningMode& mode) -> std::exception_ptr {
      // Never closed: the thread never ends.
      static std::unique_ptr<PopulationDatabase> held;
      held = openPopulationDatabase(problem.bpDBSpec, mode);
      opened.set_value(nullptr);
      forever();
    };
  if (which == "opening")
    database = [](const BitPatternProblem&, DBConnection, std::promise<std::exception_ptr>,
                  std::atomic<bool>*, const OpeningMode&) -> std::exception_ptr { forever(); };
  return runExplorer(argc, argv, render, database);
}
