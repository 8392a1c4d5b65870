// A run killed part-way leaves commits in the log alone. The population
// builder (a child process) refuses a log that would lose them silently,
// naming the log file and changing no file; replays a log cut short at its
// end; adopts the database files of a cleanly closed population copied
// without its log; and takes the files as they are when told to accept the
// loss.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "TestSupport.h"
#include "database/KilledWriter.h"
#include "database/LogDamage.h"
#include "database/LogFiles.h"
#include "database/PageDamage.h"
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

std::string lastLog(const std::string& dir) { return dir + "/" + logFileName(logFilesIn(dir).back()); }

void flipInTheMiddle(const std::string& path) { flipBytes(path, endOfRecords(path) / 2, 16); }

class LostLog : public testing::Test {
 protected:
  // A population of 200 founders closed cleanly at time `start_`, and a
  // copy of it that the builder continued until it had reported four more
  // generations, then was killed: those generations are in its log alone.
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    BuildOptions o = smallNullPopulation(*tmp_ / "clean", 3, 1);
    o.founders = 200;
    start_ = buildPopulation(o).timeStep;
    fs::copy(*tmp_ / "clean", *tmp_ / "killed");
    const std::string out = *tmp_ / "killed.out";
    const pid_t child = startBuilder(*tmp_ / "killed", "Null", 1000, out);
    reported_ = killBuilderWhen(child, out, [](int reported) { return reported >= start_ + 4; }, 120s);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  static TempDir* tmp_;
  static int start_, reported_;
};

TempDir* LostLog::tmp_ = nullptr;
int LostLog::start_ = 0;
int LostLog::reported_ = 0;

TEST_F(LostLog, AKilledRunsLogIsReplayed) {
  ASSERT_GE(reported_, start_ + 4) << "the run was not killed after four generations";
  TempDir tmp;
  const std::string dir = tmp / "pop";
  fs::copy(*tmp_ / "killed", dir);
  EXPECT_EQ(markerState(dir), "open\n");
  const BuilderRun run = runBuilder(dir, tmp / "out", 0);
  ASSERT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << run.output;
  EXPECT_GE(finalTime(run.output), reported_) << run.output;
  EXPECT_EQ(markerState(dir), "closed\n");
}

TEST_F(LostLog, ALogThatWouldLoseCommitsIsRefusedNamingItAndNothingChanges) {
  testsupport::Watchdog watchdog(300s);
  struct Case {
    const char* what;
    const char* population;  // "killed" or "clean"
    std::function<void(const std::string&)> damage;
    std::function<std::string(const std::string&)> complaint;  // in the line after "build-population: "
    std::string remedy;
  };
  auto namingLast = [](std::string what) {
    return [what](const std::string& dir) { return lastLog(dir) + ": " + what; };
  };
  const std::string unclean = "the population was not closed cleanly, so its database files may lack commits";
  const std::string clean = "the population was closed cleanly, so its database files hold every commit";
  const std::vector<Case> cases = {
      {"the log files removed after a kill", "killed", removeLogs,
       [](const std::string& dir) { return dir + ": the log files (\"log.*\") are missing; "; }, unclean},
      {"the last log emptied after a kill", "killed", [](const std::string& d) { fs::resize_file(lastLog(d), 0); },
       namingLast("the log file is empty"), unclean},
      {"16 bytes flipped inside the records after a kill", "killed",
       [](const std::string& d) { flipInTheMiddle(lastLog(d)); }, namingLast("the log is damaged at byte "), unclean},
      {"16 bytes flipped inside the records after a clean close", "clean",
       [](const std::string& d) { flipInTheMiddle(lastLog(d)); }, namingLast("the log is damaged at byte "), clean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(*tmp_ / c.population, dir);
    // The name of the log file before the damage (an emptied one still has it).
    const std::string complaint = c.complaint(dir);
    c.damage(dir);
    const auto before = directoryBytes(dir);
    const BuilderRun run = runBuilder(dir, tmp / "out", 1);
    ASSERT_TRUE(run.status) << "still running: " << run.output;
    EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) != 0) << run.output;
    const std::size_t line = run.output.find("build-population: ");
    ASSERT_NE(line, std::string::npos) << run.output;
    const std::string message = run.output.substr(line, run.output.find('\n', line) - line);
    EXPECT_NE(message.find(complaint), std::string::npos) << "wanted \"" << complaint << "\" in: " << message;
    EXPECT_NE(message.find(c.remedy), std::string::npos) << message;
    EXPECT_NE(message.find("`build-population " + dir + " Null --generations 0 --accept-lost-log`"),
              std::string::npos)
        << message;
    EXPECT_EQ(lastReportedTime(run.output), -1) << run.output;
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  }
}

TEST_F(LostLog, ALogCutAtItsEndRecoversAndFilesWithoutTheirLogAreAdoptedAfterACleanClose) {
  testsupport::Watchdog watchdog(300s);
  struct Case {
    const char* what;
    const char* population;
    std::function<void(const std::string&)> change;
    std::vector<std::string> options;
    int generations;
    std::function<bool(int)> timeAfter;
    // The loss accepted is of the log's end: no log file is set aside.
    bool endLost = false;
  };
  const int start = start_, reported = reported_;
  const std::vector<Case> cases = {
      // The last record written in part, as a power cut leaves it (its end
      // never reached the disk): every record before it is replayed (the
      // last generation's commit may be the record cut).
      {"the end of the last log's last record never written", "killed",
       [](const std::string& d) { zeroFrom(lastLog(d), endOfRecords(lastLog(d)) - 20); }, {}, 0,
       [reported](int t) { return t >= reported - 1; }},
      // Cut by a copy or a tool: refused, and its loss accepted, recovered
      // from what is there.
      {"the last log cut inside its last record, its loss accepted", "killed",
       [](const std::string& d) { fs::resize_file(lastLog(d), endOfRecords(lastLog(d)) - 20); },
       {"--accept-lost-log"}, 0, [reported](int t) { return t >= reported - 1; }, true},
      {"a cleanly closed population copied without its log", "clean", removeLogs, {}, 1,
       [start](int t) { return t == start + 1; }},
      // The database files as they were when the killed run started; the
      // run goes on from there.
      {"a damaged log after a kill, its loss accepted", "killed",
       [](const std::string& d) { flipInTheMiddle(lastLog(d)); }, {"--accept-lost-log"}, 1,
       [start](int t) { return t == start + 1; }},
      {"the log files removed after a kill, their loss accepted", "killed", removeLogs, {"--accept-lost-log"}, 2,
       [start](int t) { return t == start + 2; }},
      // After a clean close the database files hold every commit: a last
      // log file left empty is set aside and nothing is lost.
      {"the last log emptied after a clean close", "clean", [](const std::string& d) { fs::resize_file(lastLog(d), 0); },
       {}, 1, [start](int t) { return t == start + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(*tmp_ / c.population, dir);
    const std::string lastLogName = fs::path(lastLog(dir)).filename();
    c.change(dir);
    const auto logsBefore = logFilesIn(dir);
    std::map<std::string, std::string> setAside;
    for (std::uint32_t n : logsBefore) setAside["lost." + logFileName(n)] = readFile(dir + "/" + logFileName(n));
    const BuilderRun run = runBuilder(dir, tmp / "out", c.generations, c.options);
    ASSERT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << run.output;
    EXPECT_TRUE(c.timeAfter(finalTime(run.output))) << run.output;
    if (c.endLost) {
      EXPECT_NE(run.output.find("The loss of the log's end is accepted (" + dir + "/" + lastLogName +
                                ": the log file is cut short: "),
                std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find("): the population continues at time " + std::to_string(finalTime(run.output)) +
                                ", as the log files that are there hold it; whatever was committed after that is gone"),
                std::string::npos)
          << run.output;
      EXPECT_EQ(logFilesIn(dir), logsBefore);
    } else if (!c.options.empty()) {
      for (const auto& [name, bytes] : setAside) EXPECT_TRUE(readFile(dir + "/" + name) == bytes) << name;
      // Where the population goes on, and what that costs.
      EXPECT_NE(run.output.find("The loss of the log is accepted: the population continues at time " +
                                std::to_string(finalTime(run.output) - c.generations) +
                                ", as its database files hold it; whatever was committed after that, held only by the "
                                "log, is gone"),
                std::string::npos)
          << run.output;
    }
    // It goes on as any population does.
    const BuilderRun next = runBuilder(dir, tmp / "out", 1);
    ASSERT_TRUE(next.status && WIFEXITED(*next.status) && WEXITSTATUS(*next.status) == 0) << next.output;
    EXPECT_EQ(finalTime(next.output), finalTime(run.output) + 1) << next.output;
  }
}

// The builder's own run (the problem Null, its founders from `seed`) on the
// population in `dir`, killed with SIGKILL as soon as `killNow` holds of
// the generation just committed: in a child of the test (a death test's,
// which runs the test again up to here and works on the parent's `dir`).
void killedBuilderRun(const std::string& dir, std::int32_t seed,
                      const std::function<bool(const GenerationReport&, const std::string& dir)>& killNow) {
  const testsupport::DeathTestChild child(dir);
  EXPECT_EXIT(
      {
        BuildOptions o = nullPopulation(child.handed(), seed, 10000);
        o.progress = [&](const GenerationReport& r) {
          if (killNow(r, child.handed())) ::raise(SIGKILL);
        };
        buildPopulation(o);
        std::_Exit(3);
      },
      testing::KilledBySignal(SIGKILL), "");
}

// The newest log file the marker of the population in `dir` records (0 for
// none).
std::uint32_t markedNewestLog(const std::string& dir) {
  const std::string marker = readFile(dir + "/DoNotIndex");
  const std::size_t at = marker.find("newest-log log.");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(marker.substr(at + 15, 10)));
}

// A log that is not whole, or not this population's, where the log files
// themselves do not show it: the newest log file removed after a kill (the
// marker records that the log had come to it), the newest cut within its
// records (shorter than the log makes its files: no kill or power cut
// leaves it so), another population's log file under the same number as a
// killed population's only one (its records register the files under other
// ids than the marker records). Each is refused before anything is written,
// with the remedy; the loss accepted, the population goes on at a time it
// truly holds: recovered from the log that is there (as a straight run to
// that time), or, the log not its own, from its files as they are.
TEST(LostLogEnd, ALogNotWholeOrNotItsOwnIsRefusedAndItsLossAcceptedGoesOnAtATrueTime) {
  testsupport::Watchdog watchdog(600s);
  constexpr std::int32_t kSeed = 17;
  TempDir base;
  // Killed three generations after the log moved on to its second file
  // (before the next checkpoint: no page of the files reaches into it), and
  // killed while its log is in its first file.
  const std::string twoLogs = base / "two-logs";
  const std::string oneLog = base / "one-log";
  // Founded and closed cleanly first: the files hold the founding.
  for (const std::string& dir : {twoLogs, oneLog}) buildPopulation(nullPopulation(dir, kSeed, 0));
  killedBuilderRun(twoLogs, kSeed, [switchedAt = -1](const GenerationReport& r, const std::string& d) mutable {
    if (switchedAt < 0 && markedNewestLog(d) >= 2) switchedAt = r.timeStep;
    return switchedAt >= 0 && r.timeStep >= switchedAt + 3;
  });
  killedBuilderRun(oneLog, kSeed, [](const GenerationReport& r, const std::string&) { return r.timeStep >= 4; });
  ASSERT_EQ(logFilesIn(twoLogs), (std::vector<std::uint32_t>{1, 2}));
  ASSERT_EQ(markedNewestLog(twoLogs), 2u);
  ASSERT_EQ(logFilesIn(oneLog), (std::vector<std::uint32_t>{1}));
  // Another population, closed cleanly with its log in its first file.
  buildPopulation(nullPopulation(base / "other", kSeed + 1, 3));
  ASSERT_EQ(logFilesIn(base / "other"), (std::vector<std::uint32_t>{1}));
  const auto straight = [&](int time) { return straightNullRun(base.path(), kSeed, time); };

  const std::string unclean =
      "; the population was not closed cleanly, so its database files may lack commits that only the log holds. "
      "Restore the log files from a copy of the population, or accept the loss: `build-population DIR Null "
      "--generations 0 --accept-lost-log` ";
  const std::string recoversFromWhatIsThere =
      "recovers the population from the log files that are there, losing the commits that came after them";
  const std::string setsAside = "sets the log files aside (as \"lost.log.*\") and takes the database files as they are";
  const struct {
    const char* what;
    std::string population;
    std::function<void(const std::string&)> change;
    std::string says;     // the refusal, DIR standing for the directory
    bool recoversFromTheLog;  // accepted: recovered from the log there is, or the files taken as they are
  } cases[] = {
      {"the newest log file removed", twoLogs, [](const std::string& d) { fs::remove(d + "/log.0000000002"); },
       "DIR/log.0000000002: the log file is missing (\"DoNotIndex\" records that the log had come to "
       "\"log.0000000002\", and the log files end at \"log.0000000001\"): the commits it held are lost" +
           unclean + recoversFromWhatIsThere,
       true},
      {"the newest log file cut within its records", twoLogs,
       [](const std::string& d) { fs::resize_file(d + "/log.0000000002", endOfRecords(d + "/log.0000000002") - 20); },
       "DIR/log.0000000002: the log file is cut short: it holds ", true},
      {"another population's log file under the number of the only one", oneLog,
       [&](const std::string& d) {
         fs::copy_file(base / "other/log.0000000001", d + "/log.0000000001", fs::copy_options::overwrite_existing);
       },
       "DIR/log.0000000001: the log registers \"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(c.population, dir);
    c.change(dir);
    std::string says = c.says;
    for (std::size_t at = says.find("DIR"); at != std::string::npos; at = says.find("DIR", at + dir.size()))
      says.replace(at, 3, dir);
    const auto before = directoryBytes(dir);
    const BuilderRun refused = runBuilder(dir, tmp / "out", 1);
    ASSERT_TRUE(refused.exitedWith(1)) << refused.output;
    EXPECT_TRUE(refused.errorLine().starts_with("build-population: " + says)) << refused.errorLine();
    EXPECT_TRUE(refused.errorLine().ends_with(c.recoversFromTheLog ? recoversFromWhatIsThere : setsAside))
        << refused.errorLine();
    EXPECT_EQ(lastReportedTime(refused.output), -1) << refused.output;
    expectUnchanged(before, dir);

    const BuilderRun accepted = runBuilder(dir, tmp / "out", 0, {"--accept-lost-log"});
    ASSERT_TRUE(accepted.exitedWith(0)) << accepted.output;
    const int time = finalTime(accepted.output);
    EXPECT_NE(accepted.output.find(c.recoversFromTheLog
                                       ? "): the population continues at time " + std::to_string(time) +
                                             ", as the log files that are there hold it; whatever was committed "
                                             "after that is gone"
                                       : "The loss of the log is accepted: the population continues at time " +
                                             std::to_string(time) + ", as its database files hold it"),
              std::string::npos)
        << accepted.output;
    EXPECT_EQ(checkConsistentPopulation(dir), time);
    expectSameRecords(dir, straight(time));
    ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "out", straight));
  }
}

// Another population's log file renamed as the last one after a kill (here
// the only one, so no header of a file after it names what it holds): its
// records name, as places before them, places of the log it was written in,
// at or after themselves. The builder and the browser refuse it in the same
// words, before anything is written, with the remedy for a log at fault;
// the builder's `--accept-lost-log` then opens the population at the time
// its files hold, and it goes on.
TEST_F(LostLog, AnotherPopulationsLogRenamedAsTheLastIsRefusedByBuilderAndBrowserAlike) {
  testsupport::Watchdog watchdog(300s);
  TempDir tmp;
  BuildOptions o;
  o.directory = tmp / "other";
  o.problemName = "Copy21W";
  o.generations = 40;
  o.seed = 8;
  buildPopulation(o);
  ASSERT_GT(logFilesIn(o.directory).back(), 1u) << "the other population's log is still in its first file";
  const std::string dir = tmp / "pop";
  fs::copy(*tmp_ / "killed", dir);
  ASSERT_EQ(logFilesIn(dir), std::vector<std::uint32_t>{1});
  fs::copy_file(lastLog(o.directory), lastLog(dir), fs::copy_options::overwrite_existing);
  const auto before = directoryBytes(dir);
  const BuilderRun refused = runBuilder(dir, tmp / "out", 1);
  ASSERT_TRUE(refused.status) << "still running: " << refused.output;
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  const std::string error = refused.errorLine();
  EXPECT_TRUE(error.starts_with("build-population: " + lastLog(dir) + ": the log file is not where its records were "
                                "written (its "))
      << error;
  EXPECT_NE(error.find("): it is not this population's log (another population's?), or was renamed; the population "
                       "was not closed cleanly"),
            std::string::npos)
      << error;
  EXPECT_TRUE(error.ends_with("`build-population " + dir + " Null --generations 0 --accept-lost-log` sets the log "
                              "files aside (as \"lost.log.*\") and takes the database files as they are"))
      << error;
  EXPECT_EQ(lastReportedTime(refused.output), -1) << refused.output;
  EXPECT_TRUE(directoryBytes(dir) == before) << "the builder changed a file";
  const OpeningMode browse{PopulationAccess::Browse, false, repairCommand(dir, "Null")};
  EXPECT_EQ("build-population: " + testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), browse); }),
            error);
  EXPECT_TRUE(directoryBytes(dir) == before) << "the browser changed a file";

  const BuilderRun accepted = runBuilder(dir, tmp / "out", 1, {"--accept-lost-log"});
  ASSERT_TRUE(accepted.exitedWith(0)) << accepted.output;
  EXPECT_NE(accepted.output.find("The loss of the log is accepted: the population continues at time "),
            std::string::npos)
      << accepted.output;
  const int time = finalTime(accepted.output);
  EXPECT_EQ(checkConsistentPopulation(dir), time);
  const BuilderRun next = runBuilder(dir, tmp / "out", 1);
  ASSERT_TRUE(next.exitedWith(0)) << next.output;
  EXPECT_EQ(finalTime(next.output), time + 1);
}

// A kill between the steps of a switch to a new log file leaves the new
// file empty (created), or all zeros (made as long as a log file by writing
// its last byte; its header, and the record that began the switch after it,
// not yet written). The opening
// sets it aside, naming it, and recovers from the files before it: the
// population then goes on exactly as a run straight through.
TEST_F(LostLog, AKillAtALogFileSwitchReopensAsARunStraightThrough) {
  testsupport::Watchdog watchdog(300s);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"the new log file empty", ""},
      {"the new log file all zeros", std::string(kLogFileBytes - 1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(*tmp_ / "killed", dir);
    const std::string next = logFileName(logFilesIn(dir).back() + 1);
    writeFile(dir + "/" + next, c.bytes);
    const BuilderRun run = runBuilder(dir, tmp / "out", 2);
    ASSERT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << run.output;
    EXPECT_NE(run.output.find(dir + "/" + next + ": " + (c.bytes.empty() ? "the log file is empty" : "the log file holds only zeros") +
                              " (a run ended as the log moved on to this file): set aside as \"" + dir + "/lost." + next + "\""),
              std::string::npos)
        << run.output;
    EXPECT_EQ(readFile(dir + "/lost." + next), c.bytes);
    const int time = finalTime(run.output);
    EXPECT_GE(time, reported_ + 2) << run.output;
    ASSERT_EQ(checkConsistentPopulation(dir), time);
    const std::string reference = tmp / "reference";
    BuildOptions o = smallNullPopulation(reference, 3, time - 1);
    o.founders = 200;
    ASSERT_EQ(buildPopulation(o).timeStep, time);
    expectSameRecords(dir, reference);
  }
}

// A kill at the moment a checkpoint removes an old log file (strace ends the
// builder at its first unlink of the first log file): the checkpoint has written its pages, which
// carry positions in the last log file. That file then emptied (as a disk
// that lost it leaves it) is no file a kill left unfinished at a switch:
// the builder and the browser refuse it as a lost log, naming it and
// changing nothing, and `--accept-lost-log` takes the database files as they
// are, says the time the population continues at, and it goes on from
// there.
TEST(LostLastLog, IsRefusedNamingItAndAnAcceptedLossContinues) {
  testsupport::Watchdog watchdog(300s);
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string trace = tmp / "trace";
  const pid_t child =
      startBuilder(dir, "Null", 1000, tmp / "killed.out", std::nullopt, {"--seed", "7"},
                   {"strace", "-f", "-o", trace, "-P", dir + "/" + logFileName(1), "-e", "trace=unlink,unlinkat",
                    "-e", "inject=unlink,unlinkat:signal=KILL:when=1"});
  ASSERT_TRUE(waitForChild(child, 240s)) << readText(tmp / "killed.out");
  const std::string traced = readText(trace);
  // Ended at the checkpoint's removal of the first log file (strace's line
  // may be split when other threads run).
  ASSERT_NE(traced.find("unlink(\"" + dir + "/" + logFileName(1) + "\""), std::string::npos) << traced;
  ASSERT_EQ(readFile(dir + "/DoNotIndex").rfind("open\n", 0), 0u);
  const std::string last = dir + "/" + logFileName(logFilesIn(dir).back());
  fs::resize_file(last, 0);
  const auto before = directoryBytes(dir);
  const std::string refusal = last + ": the log file is empty, yet \"";
  const BuilderRun refused = runBuilder(dir, tmp / "out", 1);
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  EXPECT_TRUE(refused.errorLine().starts_with("build-population: " + refusal)) << refused.output;
  EXPECT_NE(refused.errorLine().find("\" carries a change logged in it (at byte "), std::string::npos) << refused.output;
  EXPECT_NE(refused.errorLine().find("`build-population " + dir + " Null --generations 0 --accept-lost-log`"),
            std::string::npos)
      << refused.output;
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  const OpeningMode browse{PopulationAccess::Browse, false, repairCommand(dir, "Null")};
  EXPECT_EQ("build-population: " + testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), browse); }),
            refused.errorLine());
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";

  const BuilderRun accepted = runBuilder(dir, tmp / "out", 2, {"--accept-lost-log"});
  ASSERT_TRUE(accepted.exitedWith(0)) << accepted.output;
  const std::string says = "The loss of the log is accepted: the population continues at time ";
  const std::size_t at = accepted.output.find(says);
  ASSERT_NE(at, std::string::npos) << accepted.output;
  const int time = std::stoi(accepted.output.substr(at + says.size()));
  EXPECT_EQ(finalTime(accepted.output), time + 2) << accepted.output;
  EXPECT_EQ(checkConsistentPopulation(dir), time + 2);
  const BuilderRun next = runBuilder(dir, tmp / "out", 1);
  ASSERT_TRUE(next.exitedWith(0)) << next.output;
  EXPECT_EQ(finalTime(next.output), time + 3);
}

// A population killed before its first checkpoint has its records in the
// log alone, which names each file with its file id: with "agents" and
// "meta" swapped, the log's records no longer fit the files, and recovery
// would replay them into neither (both would come out empty while the other
// files hold the generations, and a new population would be founded over
// them). The opening refuses it, naming the two files (their ids, recorded
// in the marker as they were created, tell them apart), before anything is
// written, every time.
TEST(KilledBeforeItsFirstCheckpoint, AgentsAndMetaSwappedAreRefusedNotFoundedAnew) {
  testsupport::Watchdog watchdog(120s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  const pid_t child = startBuilder(dir, "Null", 1000, out, std::nullopt, {"--founders", "200", "--seed", "3"});
  ASSERT_GE(killBuilderWhen(child, out, [](int reported) { return reported >= 3; }, 60s), 3) << readText(out);
  fs::rename(dir + "/agents", dir + "/swap");
  fs::rename(dir + "/meta", dir + "/agents");
  fs::rename(dir + "/swap", dir + "/meta");
  const auto before = directoryBytes(dir);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE("opening " + std::to_string(attempt + 1));
    const BuilderRun run = runBuilder(dir, tmp / "out", 0);
    ASSERT_TRUE(run.status) << "still running: " << run.output;
    EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 1) << run.output;
    EXPECT_EQ(run.errorLine(), "build-population: meta: the file carries the Berkeley DB file id \"DoNotIndex\" "
                               "records for \"agents\": it was put in that file's place, so it does not hold what its "
                               "name says; restore it from a copy of this population, and it is left as it is");
    EXPECT_EQ(lastReportedTime(run.output), -1) << run.output;
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  }
}

// A damaged database file after a kill is refused before anything of the
// opening's is written: the marker still says "open" (the refusal came
// before the opening marked it), and a loss of the log accepted at the
// same time sets no log file aside (the files it would adopt are damaged).
TEST_F(LostLog, DamagedFilesAreRefusedBeforeTheMarkerOrTheLogFilesChange) {
  testsupport::Watchdog watchdog(300s);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damageLog;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"the log intact", [](const std::string&) {}, {}},
      {"the log damaged, its loss accepted", [](const std::string& d) { flipInTheMiddle(lastLog(d)); },
       {"--accept-lost-log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(*tmp_ / "killed", dir);
    c.damageLog(dir);
    const std::string agents = readFile(dir + "/agents");
    const std::size_t page = agents.size() / pageSizeOf(agents) / 2;
    zeroPage(dir + "/agents", page);
    const auto logsBefore = logFilesIn(dir);
    const BuilderRun run = runBuilder(dir, tmp / "out", 1, c.options);
    ASSERT_TRUE(run.status) << "still running: " << run.output;
    EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) != 0) << run.output;
    EXPECT_NE(run.output.find("agents: page " + std::to_string(page) + " holds zeros"), std::string::npos)
        << run.output;
    // Taken without their log after a kill, the files may lack what only
    // the log held: the refusal says so.
    EXPECT_EQ(run.output.find("they may lack what only the log held, which only a copy of the population restores") !=
                  std::string::npos,
              !c.options.empty())
        << run.output;
    EXPECT_EQ(markerState(dir), "open\n");
    EXPECT_EQ(logFilesIn(dir), logsBefore) << run.output;
    EXPECT_FALSE(fs::exists(dir + "/lost." + logFileName(logsBefore.back()))) << run.output;
  }
}

}  // namespace
}  // namespace kestrova
