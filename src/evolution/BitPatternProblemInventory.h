#pragma once
// The inventory of the nine named problems and the problem-name file.
//
// A stored population records only the name of its problem: the first word
// of "problemName.txt" in its directory. The inventory maps each name (case
// sensitive, whole words only) to the function that builds the problem for a
// population directory.
//
// Start-up order: `readProblemName` on the directory, `checkProblemName` on
// the result, then `inventory().at(name)(directory)`. `checkProblemName` ends
// the program on an unknown name, so a program calls it at its top level,
// before it opens anything; library code that must not end the process uses
// `findProblem` instead.
//
// Threads: the inventory is built once, on first use, in a thread-safe way
// and never changes afterwards.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "evolution/BitPatternProblem.h"

namespace kestrova {

using ProblemMaker = std::function<BitPatternProblem(const std::string&)>;

// "Null", "NullNC", "NullLN", "Copy21WVW", "Copy21W", "Copy21WS", "Copy21WVS",
// "Copy21WLN", "Copy21WNC".
const std::map<std::string, ProblemMaker>& inventory();

// The path of "problemName.txt" in the directory: no separator is added when
// the directory already ends with one, and "" gives the bare file name.
std::string problemNamePath(const std::string& directory);

// The first word of the directory's "problemName.txt" (a word being a maximal
// run of characters that are not white space). A file that cannot be opened
// or read fails with an Error naming the path; a file without any word fails
// with an Error too.
std::string readProblemName(const std::string& directory);

// The process exit status for an unknown problem name (the parent sees its
// low eight bits, 232).
inline constexpr int kUnknownProblemExitStatus = 1000;

// Nothing when the name is in the inventory; otherwise logs "Unknown problem: "
// and the name at error level and ends the process with status 1000.
void checkProblemName(const std::string& name);

// The problem of that name for the directory, or nothing for an unknown name.
std::optional<BitPatternProblem> findProblem(const std::string& name, const std::string& directory);

}  // namespace kestrova
