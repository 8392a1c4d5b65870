/*
 * Turns the name stored in a population directory into the problem built for that directory. The
 * name is read from a small text file, then looked up in one table of maker functions that both
 * checkProblemName and findProblem consult. Reading does not validate the name: an unknown one is
 * noticed only at the lookup.
 */
#include "evolution/BitPatternProblemInventory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "evolution/ProblemDefinitions.h"
#include "support/Error.h"
#include "support/Lexer.h"
#include "support/Logging.h"
#include "support/Utf8.h"

namespace kestrova {

const std::map<std::string, ProblemMaker>& inventory() {
  static const std::map<std::string, ProblemMaker> problems = [] {
    std::map<std::string, ProblemMaker> m;
    m.emplace("Null", mkNullProblem);
    m.emplace("NullNC", mkNullNCProblem);
    m.emplace("NullLN", mkNullLNProblem);
    m.emplace("Copy21WVW", mkCopy21WVWProblem);
    m.emplace("Copy21W", mkCopy21WProblem);
    m.emplace("Copy21WS", mkCopy21WSProblem);
    m.emplace("Copy21WVS", mkCopy21WVSProblem);
    m.emplace("Copy21WLN", mkCopy21WLNProblem);
    m.emplace("Copy21WNC", mkCopy21WNCProblem);
    return m;
  }();
  return problems;
}

std::string problemNamePath(const std::string& directory) {
  static const char* const kFile = "problemName.txt";
  if (directory.empty()) return kFile;
  if (directory.back() == '/') return directory + kFile;
  return directory + "/" + kFile;
}

std::string readProblemName(const std::string& directory) {
  const std::string path = problemNamePath(directory);
  std::ifstream in(path);
  if (!in) failWith(path + ": " + std::strerror(errno));
  std::ostringstream contents;
  contents << in.rdbuf();
  // An empty file sets the fail bit of contents, not the bad bit of in, so it passes here and
  // fails below for want of a name.
  if (in.bad()) failWith(path + ": cannot read the file");
  const std::string text = contents.str();
  // The first word: white space (the same set the text readers skip, Unicode
  // spaces included) before it is skipped, and it ends at the next white
  // space or at the end of the text.
  const std::size_t begin = skipWhiteSpace(text, 0);
  std::size_t end = begin;
  while (end < text.size()) {
    const Utf8Char c = decodeUtf8(text, end);
    if (c.valid && isWhiteSpace(c.code)) break;
    // Bytes that do not decode stay part of the word, and a length of 0 still advances by one so
    // that the loop ends.
    end += c.length == 0 ? 1 : c.length;
  }
  if (begin == end) failWith(path + ": no problem name in the file");
  return text.substr(begin, end - begin);
}

void checkProblemName(const std::string& name) {
  if (inventory().contains(name)) return;
  msgError("Unknown problem: " + name);
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(kUnknownProblemExitStatus);
}

std::optional<BitPatternProblem> findProblem(const std::string& name, const std::string& directory) {
  const auto& inv = inventory();
  auto it = inv.find(name);
  if (it == inv.end()) return std::nullopt;
  // The maker runs only for a known name, and an error it throws passes through instead of
  // becoming nullopt.
  return it->second(directory);
}

}  // namespace kestrova
