// A killed population whose recovery cannot succeed: a database file whose
// first page is gone, or a log file of another population put in as its
// last log (found before recovery runs). The population builder (a child
// process) refuses it naming the file or the log file, never with Berkeley
// DB's advice to run recovery (the opening is that recovery), and changes
// no file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/LogFiles.h"
#include "database/PageDamage.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/StoredPopulationCheck.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FailedRecovery : public testing::Test {
 protected:
  // Two populations of the problem Null from different seeds, each killed
  // once its log has moved on to "log.0000000002" and two more generations
  // were reported (the file switch is over): both hold commits that only
  // their log holds, and their second log files carry the same name.
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    killedAtTheSecondLog(*tmp_ / "killed", 3);
    killedAtTheSecondLog(*tmp_ / "other", 5);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }

  // Some twenty generations fill a log file: a machine busy enough to let
  // the builder run that far past the switch before the kill lands leaves
  // a third log file, and the run is made again (at most three times).
  static void killedAtTheSecondLog(const std::string& dir, int seed) {
    const std::string out = dir + ".out";
    for (int attempt = 0; attempt < 3; ++attempt) {
      fs::remove_all(dir);
      const pid_t child = startBuilder(dir, "Null", 100000, out, std::nullopt, {"--seed", std::to_string(seed)});
      killBuilderGenerationsAfter(child, out, [&] { return fs::exists(dir + "/" + logFileName(2)); }, 2, 120s);
      if (logFilesIn(dir) == std::vector<std::uint32_t>{1, 2}) return;
    }
  }

  static std::string copyOf(const TempDir& tmp, const char* population) {
    const std::string dir = tmp / "pop";
    fs::copy(*tmp_ / population, dir);
    return dir;
  }

  static TempDir* tmp_;
};

TempDir* FailedRecovery::tmp_ = nullptr;

TEST_F(FailedRecovery, IsRefusedNamingTheFileOrTheLogAndChangesNothing) {
  testsupport::Watchdog watchdog(300s);
  for (const char* population : {"killed", "other"}) {
    ASSERT_EQ(markerState(*tmp_ / population), "open\n") << population;
    ASSERT_EQ(logFilesIn(*tmp_ / population), (std::vector<std::uint32_t>{1, 2})) << population;
  }
  struct Case {
    std::string what;
    std::function<void(const std::string&)> damage;
    std::function<std::string(const std::string&)> complaint;  // in the line after "build-population: "
  };
  std::vector<Case> cases;
  for (const char* f : kDatabaseFiles) {
    const std::string file = f;
    cases.push_back({"zeros over page 0 of " + file, [file](const std::string& d) { zeroPage(d + "/" + file, 0); },
                     [file](const std::string&) {
                       return file + ": page 0 holds zeros where its header belongs: the file is damaged, and is left "
                                     "as it is (recovery of the log failed at it)";
                     }});
    // An index of no bytes is an empty one, rebuilt (below).
    if (file == "landmarks" || file == "generations") continue;
    cases.push_back({file + " emptied", [file](const std::string& d) { fs::resize_file(d + "/" + file, 0); },
                     [file](const std::string&) {
                       return file + ": the file is damaged (empty), and is left as it is (recovery of the log failed "
                                     "at it)";
                     }});
  }
  cases.push_back({"another population's log as the last log",
                   [](const std::string& d) {
                     fs::copy_file(*tmp_ / "other/" + logFileName(2), d + "/" + logFileName(2),
                                   fs::copy_options::overwrite_existing);
                   },
                   [](const std::string& d) {
                     return d + "/log.0000000002: the log file does not continue \"log.0000000001\" (its header says "
                                "the last record of that file starts at byte ";
                   }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copyOf(tmp, "killed");
    c.damage(dir);
    const auto before = directoryBytes(dir);
    const BuilderRun run = runBuilder(dir, tmp / "builder.out", 0);
    const std::string& output = run.output;
    ASSERT_TRUE(run.status) << "still running: " << output;
    EXPECT_TRUE(run.failed()) << output;
    const std::string message = run.errorLine();
    const std::string complaint = c.complaint(dir);
    EXPECT_NE(message.find(complaint), std::string::npos) << "wanted \"" << complaint << "\" in: " << message;
    EXPECT_EQ(output.find("run database recovery"), std::string::npos) << output;
    EXPECT_EQ(output.find("DB_RUNRECOVERY"), std::string::npos) << output;
    EXPECT_EQ(output.find(" caught "), std::string::npos) << output;
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  }
  // An index cut to no bytes is rebuilt, as a missing one is, after a kill
  // too.
  for (const char* index : {"landmarks", "generations"}) {
    SCOPED_TRACE(std::string(index) + " emptied");
    TempDir tmp;
    const std::string dir = copyOf(tmp, "killed");
    fs::resize_file(dir + "/" + index, 0);
    const BuilderRun run = runBuilder(dir, tmp / "builder.out", 0);
    ASSERT_TRUE(run.status) << "still running: " << run.output;
    EXPECT_FALSE(run.failed()) << run.output;
    EXPECT_GT(fs::file_size(dir + "/" + index), 0u);
  }
}

// An older copy of "generations" (the same file id) in a killed population:
// recovery fails at the first change the log records of it, and the refusal
// names it and changes nothing; removed, the index is rebuilt, and the
// population goes on exactly as its own file would have let it.
TEST_F(FailedRecovery, AnOlderCopyOfTheIndexIsNamedAndRemovingItMendsIt) {
  testsupport::Watchdog watchdog(300s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  ASSERT_TRUE(runBuilder(dir, out, 20, {"--seed", "3"}).exitedWith(0)) << readText(out);
  fs::copy_file(dir + "/generations", tmp / "older-generations");
  // The copy is older than the last checkpoint: the log after it changes
  // pages the copy holds as they were before.
  ASSERT_TRUE(runBuilder(dir, out, 20).exitedWith(0)) << readText(out);
  const int closedAt = lastReportedTime(readText(out));
  // Killed once the run has committed a few generations of its own.
  const pid_t child = startBuilder(dir, "Null", 1000, out);
  const int killedAt = killBuilderWhen(child, out, [&](int reported) { return reported >= closedAt + 3; }, 120s);
  ASSERT_GE(killedAt, closedAt + 3) << readText(out);
  ASSERT_EQ(markerState(dir), "open\n");
  const std::string own = tmp / "own";
  fs::copy(dir, own);
  fs::copy_file(tmp / "older-generations", dir + "/generations", fs::copy_options::overwrite_existing);
  const auto before = directoryBytes(dir);
  const BuilderRun refused = runBuilder(dir, out, 2);
  EXPECT_TRUE(refused.failed()) << refused.output;
  EXPECT_TRUE(refused.errorLine().starts_with("build-population: generations: recovery failed at a change of it in "
                                              "the log ("))
      << refused.output;
  EXPECT_NE(refused.errorLine().find("the file does not fit the log (an older or later copy of it, or another "
                                     "population's: restore it from a copy taken with the log, or remove it (an index, "
                                     "which the builder rebuilds from the other files))"),
            std::string::npos)
      << refused.output;
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  fs::remove(dir + "/generations");
  const BuilderRun mended = runBuilder(dir, out, 2);
  ASSERT_TRUE(mended.exitedWith(0)) << mended.output;
  const BuilderRun straight = runBuilder(own, tmp / "own.out", 2);
  ASSERT_TRUE(straight.exitedWith(0)) << straight.output;
  EXPECT_EQ(lastReportedTime(mended.output), lastReportedTime(straight.output));
  for (const char* f : kDatabaseFiles) EXPECT_EQ(dumpRecords(dir + "/" + f), dumpRecords(own + "/" + f)) << f;
}


// Every database file put back from a copy taken at an earlier clean close,
// into a population since killed: the log no longer fits them, and recovery
// (on a copy beside them) fails. The refusal names a file and ends with the
// remedy for a log refused; nothing changes. Accepting the loss of the log
// then says the failure and takes the files as they are (the copy's
// moment): the log files are set aside (an empty last one beside them too),
// the population continues from that moment, and is closed cleanly. Files
// that the look after the failed recovery refuses are refused with the loss
// accepted too, and nothing is set aside.
TEST(FailedRecoveryAccepted, TakesTheFilesAsTheyAreAndSetsTheLogAsideOnlyOnceTheyPassTheLook) {
  testsupport::Watchdog watchdog(300s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  ASSERT_TRUE(runBuilder(dir, out, 20, {"--seed", "3"}).exitedWith(0)) << readText(out);
  const int copiedAt = finalTime(readText(out));
  const std::string older = tmp / "older";
  fs::create_directory(older);
  for (const char* f : kDatabaseFiles) fs::copy_file(dir + "/" + f, older + "/" + f);
  ASSERT_TRUE(runBuilder(dir, out, 40).exitedWith(0)) << readText(out);
  const int closedAt = lastReportedTime(readText(out));
  const pid_t child = startBuilder(dir, "Null", 1000, out);
  ASSERT_GE(killBuilderWhen(child, out, [&](int reported) { return reported >= closedAt + 3; }, 120s), closedAt + 3);
  ASSERT_EQ(markerState(dir), "open\n");

  struct Row {
    std::string what;
    std::function<void(const std::string&)> apply;
    bool passesTheLook;
  };
  const std::vector<Row> rows = {
      {"the files of the earlier close", [](const std::string&) {}, true},
      {"with an empty last log file beside",
       [](const std::string& d) { writeFile(d + "/" + logFileName(logFilesIn(d).back() + 1), ""); }, true},
      {"with a page of zeros in agents", [](const std::string& d) { zeroPage(d + "/agents", 3); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir each;
    const std::string pop = each / "pop";
    fs::copy(dir, pop);
    for (const char* f : kDatabaseFiles)
      fs::copy_file(older + "/" + f, pop + "/" + f, fs::copy_options::overwrite_existing);
    row.apply(pop);
    const auto before = directoryBytes(pop);
    const BuilderRun refused = runBuilder(pop, each / "out", 1);
    EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
    EXPECT_NE(refused.errorLine().find(": recovery failed at a change of it in the log ("), std::string::npos)
        << refused.output;
    EXPECT_TRUE(refused.errorLine().ends_with("--accept-lost-log` sets the log files aside (as \"lost.log.*\") and "
                                              "takes the database files as they are"))
        << refused.errorLine();
    expectUnchanged(before, pop);

    const BuilderRun accepted = [&] {
      // The accepted run goes on after Berkeley DB's failed recovery, whose
      // one leak is not ours (see the file).
      const ScopedEnv fullStacks("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
      const std::string libdbLeak = "suppressions=" + testsupport::sourceDir() + "/tests/lsan-libdb.supp";
      const ScopedEnv suppression("LSAN_OPTIONS", libdbLeak.c_str());
      return runBuilder(pop, each / "out", 2, {"--accept-lost-log"});
    }();
    if (!row.passesTheLook) {
      EXPECT_TRUE(accepted.exitedWith(1)) << accepted.output;
      EXPECT_TRUE(accepted.errorLine().starts_with("build-population: agents: page 3 holds zeros"))
          << accepted.output;
      expectUnchanged(before, pop);
      continue;
    }
    ASSERT_TRUE(accepted.exitedWith(0)) << accepted.output;
    // The failure is said first, as the refusal said it, without the remedy.
    const std::string prefix = "build-population: ";
    const std::string remedy = "; the population was not closed cleanly, so its database files may lack commits";
    const std::string failure = refused.errorLine().substr(0, refused.errorLine().find(remedy));
    ASSERT_TRUE(failure.starts_with(prefix)) << refused.errorLine();
    const std::size_t said = accepted.output.find(failure.substr(prefix.size()) + "\n");
    EXPECT_NE(said, std::string::npos) << accepted.output;
    EXPECT_LT(said, accepted.output.find("The loss of the log is accepted")) << accepted.output;
    EXPECT_NE(accepted.output.find("The loss of the log is accepted: the population continues at time " +
                                   std::to_string(copiedAt) + ", as its database files hold it"),
              std::string::npos)
        << accepted.output;
    EXPECT_EQ(finalTime(accepted.output), copiedAt + 2);
    for (const auto& [name, bytes] : before) {
      if (name.starts_with("log.")) {
        EXPECT_TRUE(exists(pop + "/lost." + name)) << name << " set aside";
      }
    }
    EXPECT_EQ(markerState(pop), "closed\n");
    EXPECT_EQ(checkConsistentPopulation(pop), copiedAt + 2);
  }
}
}  // namespace
}  // namespace kestrova
