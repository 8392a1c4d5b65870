// The command a refusal names runs as given: the builder names itself as it
// was started, and every word a shell would split or expand is quoted.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/LogDamage.h"
#include "database/LogFiles.h"
#include "database/TempDir.h"
#include "evolution/BuilderCommand.h"
#include "evolution/BuilderProcess.h"
#include "evolution/PopulationBuilder.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What `sh -c 'printf %s WORD'` prints.
std::string shellReadsBack(const std::string& word) {
  const std::string command = "printf %s " + word;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(popen failed)";
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

TEST(BuilderAdvice, AWordIsQuotedWhereAShellWouldSplitOrExpandIt) {
  const struct {
    std::string word, shown;
  } cases[] = {
      {"pop", "pop"},
      {"/tmp/a-b_c.d/x:y@z%+,1", "/tmp/a-b_c.d/x:y@z%+,1"},
      {"", "''"},
      {"my pop", "'my pop'"},
      {"$HOME", "'$HOME'"},
      {"it's", "'it'\\''s'"},
      {"a*b?[c]", "'a*b?[c]'"},
      {"~/pop", "'~/pop'"},
      {"a;b|c&d", "'a;b|c&d'"},
      {"x=y", "'x=y'"},
      {"two\nlines\tand \"quotes\" \\ `ticks`", "'two\nlines\tand \"quotes\" \\ `ticks`'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(shellWord(c.word), c.shown);
    EXPECT_EQ(shellReadsBack(shellWord(c.word)), c.word);
  }
}

// A builder started from the source tree's root (the build tree's parent)
// in each way a user may start it refuses a population whose log is damaged
// (in a directory whose name a shell would split and expand), naming the
// command that accepts the loss. Typed as shown (`sh -c`) where the builder
// was started, the command does what the message says: it sets the log files
// aside and takes the database files.
TEST(BuilderAdvice, TheCommandARefusalNamesRunsAsGiven) {
  testsupport::Watchdog watchdog(180s);
  TempDir tmp;
  const fs::path builder = fs::canonical(KESTROVA_BUILD_POPULATION);
  const fs::path root = builder.parent_path().parent_path().parent_path();
  const std::string fromRoot = builder.lexically_relative(root).string();
  const std::string tools = builder.parent_path().string();
  const std::string made = tmp / "made";
  buildPopulation(smallNullPopulation(made, 3, 1));
  const struct {
    const char* what;
    std::string where;    // the directory it is started from
    std::string started;  // how: the shell's words before the builder's arguments
    std::string named;    // the builder as the advice names it
    std::string setting;  // what the shell running the advice needs first
  } cases[] = {
      {"by its path from the root", root, "exec " + shellWord(fromRoot), fromRoot, ""},
      {"found on the search path", root, "PATH=" + shellWord(tools) + ":$PATH exec build-population",
       "build-population", "PATH=" + shellWord(tools) + ":$PATH; "},
      {"under a name of another program's choosing, from elsewhere", tmp.path(),
       "exec -a kestrova-builder " + shellWord(builder.string()), builder.string(), ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tmp / ("my $pop " + std::to_string(++n));
    fs::copy(made, dir);
    const std::string log = dir + "/" + logFileName(logFilesIn(dir).back());
    flipBytes(log, endOfRecords(log) / 2, 16);
    const std::string start = "cd " + shellWord(c.where) + " && " + c.started + " \"$@\"";
    const pid_t child =
        startBuilderWith({dir, "Null", "--generations", "1"}, tmp / "out", std::nullopt, {"bash", "-c", start});
    BuilderRun refused{waitForChild(child, 60s), ""};
    refused.output = readText(tmp / "out");
    EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
    const std::string command = testsupport::commandIn(refused.errorLine(), "--accept-lost-log");
    EXPECT_EQ(command, c.named + " " + shellWord(dir) + " Null --generations 0 --accept-lost-log") << refused.output;

    const std::string ran = tmp / "ran";
    const int status = std::system(("cd " + shellWord(c.where) + " && " + c.setting + command + " > " +
                                    shellWord(ran) + " 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << readText(ran);
    EXPECT_NE(readText(ran).find("The loss of the log is accepted"), std::string::npos) << readText(ran);
    EXPECT_TRUE(fs::exists(dir + "/lost." + logFileName(1))) << command;
  }
}

}  // namespace
}  // namespace kestrova
