#pragma once
// The population builder (tools/build-population) run as a child process:
// started with its output in a file, optionally under a file-size limit,
// killed, waited for with a deadline.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "evolution/PopulationBuilder.h"

namespace kestrova::testing_support {

// A small population of the problem Null (ratings cost nothing, so the
// time goes into storing): 20 founders from `seed`, then `generations`.
inline BuildOptions smallNullPopulation(const std::string& dir, int32_t seed, int32_t generations) {
  BuildOptions o;
  o.directory = dir;
  o.problemName = "Null";
  o.generations = generations;
  o.founders = 20;
  o.seed = seed;
  return o;
}

// The problem Null with its own founder count (500) from `seed`, then
// `generations`.
inline BuildOptions nullPopulation(const std::string& dir, int32_t seed, int32_t generations) {
  BuildOptions o = smallNullPopulation(dir, seed, generations);
  o.founders.reset();
  return o;
}

// The population of Null (its own founder count, from `seed`) built in one
// run to `time`, in "FOLDER/straight-TIME": made by the first call, the one
// a run that was stopped on the way must end equal to.
inline std::string straightNullRun(const std::string& folder, int32_t seed, int time) {
  const std::string dir = folder + "/straight-" + std::to_string(time);
  if (!std::filesystem::exists(dir)) buildPopulation(nullPopulation(dir, seed, time - 1));
  return dir;
}

// build-population with the arguments `builderArgs` (`startBuilder`: DIR
// PROBLEM --generations G, then more), standard output and error into
// `outPath`. It is started as "build-population", the directory it lies in
// first on its search path: its refusals name it so, as they name a builder
// the search path finds. Under a file-size limit (as `ulimit -f` sets it;
// the builder's own handling of SIGXFSZ makes a write past it fail with an
// error instead of ending the process) the child runs with a 1 MB cache
// (KESTROVA_DB_CACHE_MB): pages leave
// the cache, and are written to the database files, while a generation runs,
// so that the limit is met inside a generation's unit of work. With a cache
// that holds every page they are written only by the checkpoint after a
// commit, and a run that fails there has stored the generation it reports
// as failed.
// With a `wrapper` (a program and its arguments, found on the search path),
// that program runs the builder: the wrapper's words, then the builder's
// path and arguments.
inline pid_t startBuilderWith(const std::vector<std::string>& builderArgs, const std::string& outPath,
                              std::optional<rlim_t> fileSizeLimit = std::nullopt,
                              const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> args = wrapper;
  args.push_back(wrapper.empty() ? "build-population" : KESTROVA_BUILD_POPULATION);
  args.insert(args.end(), builderArgs.begin(), builderArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string smallCache = "KESTROVA_DB_CACHE_MB=1";
  const char* searchPath = std::getenv("PATH");
  std::string path = "PATH=" + std::filesystem::path(KESTROVA_BUILD_POPULATION).parent_path().string() +
                     (searchPath != nullptr ? std::string(":") + searchPath : std::string());
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    if (var.rfind("PATH=", 0) == 0) continue;
    if (!fileSizeLimit || var.rfind("KESTROVA_DB_CACHE_MB=", 0) != 0) envp.push_back(*e);
  }
  envp.push_back(path.data());
  if (fileSizeLimit) envp.push_back(smallCache.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
  if (fileSizeLimit) {
    struct rlimit limit = {*fileSizeLimit, *fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (wrapper.empty()) ::execve(KESTROVA_BUILD_POPULATION, argv.data(), envp.data());
  else ::execvpe(argv.front(), argv.data(), envp.data());
  ::_exit(127);
}

inline pid_t startBuilder(const std::string& dir, const std::string& problem, int generations,
                          const std::string& outPath, std::optional<rlim_t> fileSizeLimit = std::nullopt,
                          const std::vector<std::string>& moreArgs = {},
                          const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> args = {dir, problem, "--generations", std::to_string(generations)};
  args.insert(args.end(), moreArgs.begin(), moreArgs.end());
  return startBuilderWith(args, outPath, fileSizeLimit, wrapper);
}

// The child's wait status, or nothing when it is still running after
// `limit` (it is then killed and reaped).
inline std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A run of the builder to its end (or killed at a deadline): its wait
// status (nothing when it was still running), and what it printed.
struct BuilderRun {
  std::optional<int> status;
  std::string output;

  bool exitedWith(int code) const { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code; }
  bool failed() const { return status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0; }
  // The line of its error ("build-population: ..."), or "" without one.
  std::string errorLine() const {
    const std::size_t line = output.find("build-population: ");
    if (line == std::string::npos) return "";
    return output.substr(line, output.find('\n', line) - line);
  }
};

// build-population DIR PROBLEM --generations G [MORE...] (Null unless
// another problem is named), its output in `outPath`, waited for up to two
// minutes.
inline BuilderRun runBuilder(const std::string& dir, const std::string& outPath, int generations,
                             const std::vector<std::string>& moreArgs = {},
                             std::optional<rlim_t> fileSizeLimit = std::nullopt, const std::string& problem = "Null") {
  const pid_t child = startBuilder(dir, problem, generations, outPath, fileSizeLimit, moreArgs);
  BuilderRun run{waitForChild(child, std::chrono::seconds(120)), ""};
  run.output = readText(outPath);
  return run;
}

// build-population with exactly these arguments, its output in `outPath`,
// waited for up to two minutes.
inline BuilderRun runBuilderWith(const std::vector<std::string>& args, const std::string& outPath) {
  BuilderRun run{waitForChild(startBuilderWith(args, outPath), std::chrono::seconds(120)), ""};
  run.output = readText(outPath);
  return run;
}

// The last time step the builder reported ("time N: ..." after each
// committed generation), or -1.
inline int lastReportedTime(const std::string& output) {
  int last = -1;
  std::istringstream lines(output);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("time ", 0) != 0) continue;
    const std::size_t colon = l.find(':');
    if (colon == std::string::npos || colon == 5) continue;
    const std::string digits = l.substr(5, colon - 5);
    if (digits.find_first_not_of("0123456789") == std::string::npos) last = std::stoi(digits);
  }
  return last;
}

// Waits, up to `limit`, until `ready` holds of the last time the builder
// `child` (its output in `outPath`) has reported, then kills it with
// SIGKILL and reaps it: the last time it reported.
inline int killBuilderWhen(pid_t child, const std::string& outPath, const std::function<bool(int reported)>& ready,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready(lastReportedTime(readText(outPath))) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(child, SIGKILL);
  waitForChild(child, std::chrono::seconds(20));
  return lastReportedTime(readText(outPath));
}

// The same, once `happened` holds (of its directory, say) and the builder
// has reported `more` generations beyond the time it had reported then.
inline int killBuilderGenerationsAfter(pid_t child, const std::string& outPath, const std::function<bool()>& happened,
                                       int more, std::chrono::milliseconds limit) {
  std::optional<int> then;
  return killBuilderWhen(
      child, outPath,
      [&](int reported) {
        if (!then) {
          if (!happened()) return false;
          then = lastReportedTime(readText(outPath));
        }
        return reported >= *then + more;
      },
      limit);
}

// The time the builder's last line reports ("DIR: problem Null, time 7,
// ..."), or -1.
inline int finalTime(const std::string& output) {
  const std::size_t at = output.rfind(", time ");
  if (at == std::string::npos) return -1;
  return std::stoi(output.substr(at + 7));
}

}  // namespace kestrova::testing_support
