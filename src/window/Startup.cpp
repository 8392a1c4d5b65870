/*
 * Works out what the explorer must know before it builds its window, from the program's own
 * location and the first argument, and stops through `failWith` when either is missing.
 */
#include "window/Startup.h"

#include <filesystem>
#include <system_error>

#include "evolution/BitPatternProblemInventory.h"
#include "support/Error.h"

namespace kestrova {

// Resolving the link gives the real executable, so a start through a symbolic link still finds the
// files beside it.
std::string canonicalProgramPath() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) failWith("/proc/self/exe: " + ec.message());
  return p.string();
}

std::string uiDescriptionPathFor(const std::string& programPath) {
  const std::size_t slash = programPath.rfind('/');
  // The slash is kept: "/a/bin/x" gives "/a/bin/../GUI/Viewer.ui"; without one the path is
  // relative to the working directory.
  const std::string directory = slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
  return directory + "../GUI/Viewer.ui";
}

ExplorerSetup prepareExplorer(int argc, char** argv,
                              const std::function<void(const std::string&)>& beforeUnknownProblem) {
  ExplorerSetup setup;
  setup.uiDescriptionPath = uiDescriptionPathFor(canonicalProgramPath());
  if (argc < 2) failWith("usage: explorer POPULATION-DIRECTORY");
  setup.directory = argv[1];
  setup.problemName = readProblemName(setup.directory);
  // The callback may be empty, and it must run before the check below.
  if (beforeUnknownProblem && !inventory().contains(setup.problemName))
    beforeUnknownProblem("Unknown problem: " + setup.problemName);
  checkProblemName(setup.problemName);
  setup.titleText = setup.problemName + ":" + setup.directory;
  return setup;
}

}  // namespace kestrova
