// A database file that does not belong where it lies: a copy of another
// file of the population, as itself or kept as a ".bz2" copy. Each way of
// being wrong is one row, tried on a population closed cleanly and on one
// killed after its first checkpoint (whose recovery is still to run), by the
// population builder (a child process) and by the browser: the opening is
// refused before anything is written (every file, the log files and the
// marker included, as it was), the message names the files, and the remedy
// it names works: the file restored from a copy taken at the same moment,
// the population goes on exactly as a run straight through.

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/LogFiles.h"
#include "database/PageCheck.h"
#include "database/PageDamage.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/StoredPopulationCheck.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kSeed = 3;

void compress(const std::string& dir, const std::string& file) {
  ASSERT_EQ(runCommand("bzip2 '" + dir + "/" + file + "'").status, 0);
}

// A "meta" of 4 KB pages, as populations had before new ones got 64 KB:
// the list of living agents lies on overflow pages, so that rewriting it
// changes the file's first page (the free pages) too.
void metaOf4KBPages(const std::string& dir) {
  fs::create_directory(dir);
  emptyDatabase(dir + "/meta", 4096, true);
}

// The log position on a file's first page, which Berkeley DB holds against
// the log's end when it opens the file.
LogPosition firstPagePosition(const std::string& path) {
  const std::string bytes = readFile(path);
  LogPosition at;
  if (bytes.size() >= 8) {
    std::memcpy(&at.file, bytes.data(), 4);
    std::memcpy(&at.offset, bytes.data() + 4, 4);
  }
  return at;
}

class MisplacedFiles : public testing::Test {
 protected:
  // "clean": closed cleanly at time 10, its "meta" of 4 KB pages; "killed":
  // killed once its first checkpoint has removed the first log file, and two
  // more generations were reported (their commits are in the log alone).
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    metaOf4KBPages(*tmp_ / "clean");
    buildPopulation(nullPopulation(*tmp_ / "clean", kSeed, 9));
    const std::string killed = *tmp_ / "killed";
    const std::string out = *tmp_ / "killed.out";
    const pid_t child = startBuilder(killed, "Null", 100000, out, std::nullopt, {"--seed", std::to_string(kSeed)});
    const auto checkpointed = [&] {
      return fs::exists(killed + "/" + logFileName(2)) && !fs::exists(killed + "/" + logFileName(1));
    };
    killBuilderGenerationsAfter(child, out, checkpointed, 2, 120s);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }

  static std::string population(const char* name) { return *tmp_ / name; }

  // The population built in one run to `time`, made once.
  static std::string straightRun(int time) { return straightNullRun(tmp_->path(), kSeed, time); }

  static TempDir* tmp_;
};

TempDir* MisplacedFiles::tmp_ = nullptr;

struct Misplacement {
  const char* what;
  // Puts the wrong file into `dir`, a copy of the population.
  std::function<void(const std::string& dir)> apply;
  // What the refusal says, naming the files, after a clean close (false) or
  // a kill (true).
  std::function<std::string(bool killed)> says;
  // The file the remedy restores from a copy of the population taken at the
  // same moment (its ".bz2" copy removed).
  std::string restore;
};

TEST_F(MisplacedFiles, AreRefusedBeforeAnythingIsWrittenAndTheRemedyWorks) {
  testsupport::Watchdog watchdog(600s);
  ASSERT_EQ(readFile(population("killed") + "/DoNotIndex").rfind("open\n", 0), 0u);
  ASSERT_FALSE(exists(population("killed") + "/" + logFileName(1))) << "killed before its first checkpoint";
  // The copy is named as the directory holds it.
  const auto sameId = [](const std::string& agents) {
    return [agents](bool) -> std::string {
      return "meta and " + agents + " carry the same Berkeley DB file id: one of them was copied from the other, so "
             "one does not hold what its name says; restore it from a copy of the population, and both are left as "
             "they are";
    };
  };
  const std::vector<Misplacement> rows = {
      {"a copy of meta over agents", [](const std::string& d) { copyOver(d, "meta", "agents"); }, sameId("agents"),
       "agents"},
      {"a copy of meta kept as agents.bz2",
       [](const std::string& d) {
         copyOver(d, "meta", "agents");
         compress(d, "agents");
       },
       sameId("agents.bz2"), "agents"},
  };
  for (const char* state : {"clean", "killed"}) {
    for (const Misplacement& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", " + state);
      const std::string pristine = population(state);
      const std::string says = row.says(std::string(state) == "killed");
      TempDir tmp;
      const std::string dir = tmp / "pop";
      fs::copy(pristine, dir);
      row.apply(dir);
      const auto before = directoryBytes(dir);
      {
        SCOPED_TRACE("browser");
        // A ".bz2" copy is decompressed aside, in a private temporary
        // directory, and that goes too.
        const std::string aside = tmp / "aside";
        fs::create_directory(aside);
        const ScopedEnv tmpdir("TMPDIR", aside.c_str());
        const OpeningMode browse{PopulationAccess::Browse, false, repairCommand(dir, "Null")};
        EXPECT_EQ(testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), browse); }), says);
        expectUnchanged(before, dir);
        EXPECT_TRUE(fs::is_empty(aside));
      }
      {
        SCOPED_TRACE("builder");
        const BuilderRun run = runBuilder(dir, tmp / "builder.out", 1);
        ASSERT_TRUE(run.status) << "still running: " << run.output;
        EXPECT_TRUE(run.exitedWith(1)) << run.output;
        EXPECT_EQ(run.errorLine(), "build-population: " + says);
        EXPECT_EQ(lastReportedTime(run.output), -1) << run.output;
        expectUnchanged(before, dir);
      }
      SCOPED_TRACE("the remedy");
      fs::remove(dir + "/" + row.restore + ".bz2");
      fs::copy_file(pristine + "/" + row.restore, dir + "/" + row.restore, fs::copy_options::overwrite_existing);
      ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "builder.out", straightRun));
    }
  }
}

// A ".bz2" copy of "meta" from a later moment of the same population: an
// opening since has rewritten its records, as they were, at later log
// positions (on its first page too, in the 4 KB "meta" of the population
// closed cleanly). After a clean close it came without its log like any archive:
// its log positions are cleared and the population goes on. After a kill
// the log is still to be replayed into the files, and a file that carries
// positions the log does not hold is refused before recovery, naming it;
// the file restored, the population goes on.
TEST_F(MisplacedFiles, ALaterCopyKeptAsAnArchive) {
  testsupport::Watchdog watchdog(300s);
  for (const char* state : {"clean", "killed"}) {
    SCOPED_TRACE(state);
    const std::string pristine = population(state);
    TempDir tmp;
    const std::string later = tmp / "later";
    fs::copy(pristine, later);
    ASSERT_TRUE(runBuilder(later, tmp / "later.out", 0).exitedWith(0));
    const std::string dir = tmp / "pop";
    fs::copy(pristine, dir);
    fs::copy_file(later + "/meta", dir + "/meta", fs::copy_options::overwrite_existing);
    compress(dir, "meta");
    ASSERT_GE(latestLogPosition(later, "meta").value_or(LogPosition{}), inspectLog(dir).end);
    // (Berkeley DB itself would refuse to open it.)
    if (std::string(state) == "clean") {
      ASSERT_GE(firstPagePosition(later + "/meta"), inspectLog(dir).end);
    }
    if (std::string(state) == "killed") {
      const auto before = directoryBytes(dir);
      const BuilderRun run = runBuilder(dir, tmp / "builder.out", 1);
      EXPECT_TRUE(run.exitedWith(1)) << run.output;
      const std::string error = run.errorLine();
      EXPECT_NE(error.find("yet \"meta.bz2\" carries a change logged in it (at byte "), std::string::npos) << error;
      EXPECT_NE(error.find("or \"meta.bz2\" is a later copy than the log (then restore it from a copy taken with the "
                           "log); the population was not closed cleanly"),
                std::string::npos)
          << error;
      expectUnchanged(before, dir);
      const OpeningMode browse{PopulationAccess::Browse, false, repairCommand(dir, "Null")};
      EXPECT_EQ("build-population: " + testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), browse); }),
                error);
      expectUnchanged(before, dir);
      fs::remove(dir + "/meta.bz2");
      fs::copy_file(pristine + "/meta", dir + "/meta");
    }
    ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "builder.out", straightRun));
  }
}

}  // namespace
}  // namespace kestrova
