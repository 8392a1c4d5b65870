// A run that cannot write (a file-size limit stands in for a full disk)
// fails clearly, naming the cause, and so does an opening while there is
// still no room, also one that accepts the loss of the log (the log is not
// at fault); the population stays at its last committed generation and,
// once there is room, continues from there as if nothing had happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "TestSupport.h"
#include "database/PopulationDatabase.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/StoredPopulationCheck.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;


TEST(DiskFull, TheRunFailsClearlyAndThePopulationContinuesFromItsLastCommit) {
  pid_t child = -1;
  testsupport::Watchdog watchdog(180s, [&] {
    if (child > 0) ::kill(child, SIGKILL);
  });
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  buildPopulation(smallNullPopulation(dir, 9, 1));

  // Room for the log files, and a little more than the database files hold
  // now: the genomes outgrow it after some 110 generations (at the checkpoint
  // that writes them), long before the run would end.
  rlim_t limit = kLogFileBytes + 64 * 1024;
  for (const char* f : kDatabaseFiles) limit = std::max<rlim_t>(limit, fs::file_size(dir + "/" + f) + 64 * 1024);
  child = startBuilder(dir, "Null", 400, out, limit);
  const std::optional<int> status = waitForChild(child, 120s);
  child = -1;
  const std::string output = readText(out);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << output;
  EXPECT_NE(output.find("build-population: DB"), std::string::npos) << output;
  EXPECT_NE(output.find("File too large"), std::string::npos) << output;
  const int reported = lastReportedTime(output);
  EXPECT_GT(reported, 2) << output;
  // The cause, not Berkeley DB's advice to run recovery (which the next
  // opening does anyway).
  EXPECT_EQ(output.find("run database recovery"), std::string::npos) << output;
  // The closing could not write what was committed into the database files
  // (its checkpoint failed): the population was not closed cleanly.
  EXPECT_EQ(markerState(dir), "open\n");

  // Reopened while there is still no room: its recovery cannot write
  // either, and the refusal names the directory, the cause and what to do.
  child = startBuilder(dir, "Null", 1, out, limit);
  const std::optional<int> again = waitForChild(child, 120s);
  child = -1;
  const std::string refusal = readText(out);
  ASSERT_TRUE(again);
  EXPECT_TRUE(WIFEXITED(*again) && WEXITSTATUS(*again) != 0) << refusal;
  const std::size_t line = refusal.find("build-population: ");
  ASSERT_NE(line, std::string::npos) << refusal;
  const std::string message = refusal.substr(line, refusal.find('\n', line) - line);
  EXPECT_NE(message.find(dir + ": File too large"), std::string::npos) << message;
  EXPECT_NE(message.find("the population is as its last commit left it, and an opening once there is room recovers it"),
            std::string::npos)
      << message;
  EXPECT_EQ(refusal.find("run database recovery"), std::string::npos) << refusal;
  // The log is not at fault: its loss is no remedy.
  EXPECT_EQ(refusal.find("--accept-lost-log"), std::string::npos) << refusal;
  EXPECT_EQ(lastReportedTime(refusal), -1) << refusal;
  // Nor is a full disk taken as a lost log when its loss is accepted: the
  // opening is refused alike, and nothing is set aside or changed.
  const auto before = directoryBytes(dir);
  child = startBuilder(dir, "Null", 1, out, limit, {"--accept-lost-log"});
  const std::optional<int> accepting = waitForChild(child, 120s);
  child = -1;
  const std::string accepted = readText(out);
  ASSERT_TRUE(accepting);
  EXPECT_TRUE(WIFEXITED(*accepting) && WEXITSTATUS(*accepting) == 1) << accepted;
  const std::size_t acceptedLine = accepted.find("build-population: ");
  ASSERT_NE(acceptedLine, std::string::npos) << accepted;
  // Berkeley DB's diagnostics in it name buffers by their addresses.
  const std::string acceptedMessage = accepted.substr(acceptedLine, accepted.find('\n', acceptedLine) - acceptedLine);
  EXPECT_EQ(acceptedMessage.substr(0, acceptedMessage.find(" (Berkeley DB: ")),
            message.substr(0, message.find(" (Berkeley DB: ")));
  EXPECT_TRUE(acceptedMessage.ends_with(
      "; the population is as its last commit left it, and an opening once there is room recovers it"))
      << acceptedMessage;
  EXPECT_EQ(accepted.find("The loss of the log is accepted"), std::string::npos) << accepted;
  EXPECT_EQ(lastReportedTime(accepted), -1) << accepted;
  expectUnchanged(before, dir);

  const int32_t time = checkConsistentPopulation(dir);
  EXPECT_EQ(time, reported);
  const int32_t end = time + 2;
  buildPopulation(smallNullPopulation(dir, 9, end - time));
  const std::string reference = tmp / "reference";
  buildPopulation(smallNullPopulation(reference, 9, end - 1));
  expectSameRecords(dir, reference);
}

// A file-size limit set as a shell sets it, on a run that founds the
// population: the write that meets it (the log's, at a commit) fails, and
// the builder ends with status 1 naming the call, the directory and the
// cause, never killed by SIGXFSZ. Every file is then a valid state, which
// goes on as a straight run once the limit is lifted.
TEST(DiskFull, AFileSizeLimitFailsAWriteAndNeverEndsTheBuilder) {
  testsupport::Watchdog watchdog(180s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  // 2,000 KB: the log outgrows it after a few generations of 500 agents.
  const pid_t child = startBuilderWith({dir, "Null", "--generations", "400", "--founders", "20", "--seed", "9"}, out,
                                       std::nullopt, {"bash", "-c", "ulimit -f 2000; exec \"$0\" \"$@\""});
  const std::optional<int> status = waitForChild(child, 120s);
  const std::string output = readText(out);
  ASSERT_TRUE(status) << output;
  EXPECT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status) << ": " << output;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << output;
  const BuilderRun run{status, output};
  EXPECT_TRUE(run.errorLine().starts_with("build-population: DB")) << output;
  EXPECT_NE(run.errorLine().find(" " + dir + ": File too large"), std::string::npos) << output;
  const int reported = lastReportedTime(output);
  EXPECT_GT(reported, 1) << output;

  const int32_t time = checkConsistentPopulation(dir);
  EXPECT_EQ(time, reported);
  buildPopulation(smallNullPopulation(dir, 9, 2));
  const std::string reference = tmp / "reference";
  buildPopulation(smallNullPopulation(reference, 9, time + 1));
  expectSameRecords(dir, reference);
}

}  // namespace
}  // namespace kestrova
