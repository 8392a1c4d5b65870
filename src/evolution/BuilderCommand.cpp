/*
 * Works out the text a user can type to start the builder. The running program's resolved path is
 * the reference: a name it was started by is kept only if it leads to that same file, otherwise
 * the path is written out from the working directory. Each lookup that fails falls back to a
 * plainer name instead of raising an error, and paths pass through shellWord last, once they are
 * complete.
 */
#include "evolution/BuilderCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace kestrova {

namespace {

namespace fs = std::filesystem;

bool plainShellCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("%+,-./:@_").find(c) != std::string_view::npos;
}

std::optional<fs::path> runningProgram() {
  std::error_code ec;
  fs::path p = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool executableFile(const fs::path& p) {
  std::error_code ec;
  // Directories often carry the execute bit as well, so access alone would accept them.
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The program the shell runs for the bare `name`: the first executable file
// of that name along the search path (an empty entry is the working
// directory).
std::optional<fs::path> foundOnSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string_view dirs(path);
  // The bound is inclusive so that a trailing colon still yields its empty entry: for "/bin:" the
  // second round starts at 5, the size.
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir(dirs.substr(start, end - start));
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (executableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// `program` (an absolute path) as a command that runs it from the working
// directory.
std::string commandFor(const fs::path& program) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (!ec) {
    const fs::path relative = program.lexically_relative(here);
    // A first element of ".." means the program lies outside the working directory: /a/bin/x seen
    // from /a/src is ../bin/x, so the absolute path is used.
    if (!relative.empty() && *relative.begin() != "..") {
      const std::string text = relative.string();
      // Without a slash the shell would look the name up on the search path, not in this
      // directory.
      return shellWord(text.find('/') == std::string::npos ? "./" + text : text);
    }
  }
  return shellWord(program.string());
}

}  // namespace

std::string shellWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word) plain = plain && plainShellCharacter(c);
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string builderCommandInvokedAs(const std::string& invokedAs) {
  const std::optional<fs::path> self = runningProgram();
  if (!self) return shellWord(invokedAs.empty() ? kBuilderName : invokedAs);
  if (invokedAs.find('/') != std::string::npos) {
    if (sameFile(invokedAs, *self)) return shellWord(invokedAs);
  } else if (!invokedAs.empty()) {
    // Another program of the same name may come first on the search path; the bare name would then
    // start that one, so the own path is given.
    if (const auto found = foundOnSearchPath(invokedAs); found && sameFile(*found, *self)) return shellWord(invokedAs);
  }
  return commandFor(*self);
}

std::string builderCommandBeside(const std::string& relative) {
  const std::optional<fs::path> self = runningProgram();
  if (!self) return kBuilderName;
  std::error_code ec;
  // canonical also fails when nothing exists at that place, which leads to the bare name.
  const fs::path builder = fs::canonical(self->parent_path() / relative, ec);
  if (ec || !executableFile(builder)) return kBuilderName;
  return commandFor(builder);
}

}  // namespace kestrova
