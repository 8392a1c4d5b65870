#pragma once
// The explorer's start-up checks, made before any thread starts: where the
// program lies and so where its window description lies, which population
// directory to open and which problem it holds.
//
// The program path is the canonical path of the running executable
// ("/proc/self/exe"), never a value that the starting shell put into the
// environment: a desktop menu or xvfb-run would name themselves there. A
// program started through a symbolic link therefore finds "GUI" beside the
// directory of the link's target.
//
// Failures throw Error with the message the program prints before it exits
// with status 1; an unknown problem name ends the process with status 1000
// (checkProblemName). Nothing here logs or opens the population; GTK is
// touched only by the caller's failure callback (its dialog).

#include <functional>
#include <string>

namespace kestrova {

// The canonical path of the running program.
std::string canonicalProgramPath();

// The UI description file of a program: its directory, "..", "GUI",
// "Viewer.ui" ("/opt/x/bin/prog" gives "/opt/x/bin/../GUI/Viewer.ui"); the
// ".." is left for the operating system to resolve.
std::string uiDescriptionPathFor(const std::string& programPath);

struct ExplorerSetup {
  std::string uiDescriptionPath;
  // The first argument exactly as typed.
  std::string directory;
  std::string problemName;
  // problem name, ":", directory; the window title puts
  // "Population explorer: " in front of it.
  std::string titleText;
};

// Start-up steps in order: the program path, the first argument, the problem
// name of its "problemName.txt", and the check of that name against the
// problem inventory (which ends the process on an unknown name, after
// `beforeUnknownProblem`, when given, has been called with the message
// "Unknown problem: " and the name).
ExplorerSetup prepareExplorer(int argc, char** argv,
                              const std::function<void(const std::string&)>& beforeUnknownProblem = {});

}  // namespace kestrova
