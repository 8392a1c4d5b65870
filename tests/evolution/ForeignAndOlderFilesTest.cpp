// A file of another population, or an older copy of one of the population's
// own files, put into a cleanly closed population: the builder (a child
// process) and a browser refuse it before anything is written, naming the
// file, and every file of the directory (the marker and the log included)
// stays byte for byte as it was; with the population's own file put back,
// the population continues exactly as a straight run does.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/LogDamage.h"
#include "database/LogFiles.h"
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

// Copy21W populations: "own" (seed 7) with copies of itself at times 1 and
// 4 ("own1", "own4": the same files, earlier), at time 9; "other" (seed 8)
// at time 9; "straight", "own" run on by two generations.
class ForeignAndOlderFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    auto run = [](const std::string& dir, int seed, int generations) {
      BuildOptions o;
      o.directory = *tmp_ / dir;
      o.problemName = "Copy21W";
      o.generations = generations;
      o.seed = seed;
      buildPopulation(o);
    };
    run("own", 7, 0);
    fs::copy(*tmp_ / "own", *tmp_ / "own1");
    run("own", 7, 3);
    fs::copy(*tmp_ / "own", *tmp_ / "own4");
    run("own", 7, 5);
    run("other", 8, 8);
    fs::copy(*tmp_ / "own", *tmp_ / "straight");
    run("straight", 7, 2);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  static std::string at(const std::string& name) { return *tmp_ / name; }
  static TempDir* tmp_;
};

TempDir* ForeignAndOlderFiles::tmp_ = nullptr;

enum class Population {
  IdsRecorded,  // as the builder leaves it
  FromBefore,   // made before the files' ids were recorded
};

std::string notOurs(const std::string& file) {
  return file + ": the file does not carry the Berkeley DB file id \"DoNotIndex\" records for it: it belongs to "
                "another population, or was rebuilt; restore it from a copy of this population, and it is left as "
                "it is. To take it as this population's own, delete its \"file-id\" line (the one ending in \" " +
         file + "\") from \"DoNotIndex\": the next opening by build-population records the file's id";
}

// In a cleanly closed population whose marker records no ids: a file whose
// id is not the one the log (its last file, `log`) registers for it.
std::string notTheLogs(const std::string& file, const std::string& log) {
  return file + ": the file does not carry the Berkeley DB file id the log registers for it (in \"" + log +
         "\"; \"DoNotIndex\" records no ids): it belongs to another population, or was rebuilt (or the log files are "
         "another population's); restore it from a copy of this population, and it is left as it is. To take it as "
         "this population's own, move the log files (\"log.*\") out of the directory (the population was closed "
         "cleanly, so its database files hold every commit): the next opening by build-population takes the files "
         "as they are and records their ids";
}

// A refusal that names its file first, as it names the file's ".bz2" copy:
// "genomes.bz2: ...".
std::string ofArchive(const std::string& error) { return error.substr(0, error.find(':')) + ".bz2" + error.substr(error.find(':')); }

const std::string kNoFit = ": the two files do not fit each other, and are left as they are";
const std::string kOlderSeedsOrLaterMeta =
    " (an older \"randomSeeds\" or a later \"meta\"? restore both from a copy of the population)";
const std::string kOlderIndex = " (a file older than the population? restore it from a copy of the population, or "
                                "remove it (an index, which the builder rebuilds from the other files))" + kNoFit;

// The builder runs the population in `dir` on by two generations, to the
// records of a straight run.
void expectContinuesAsStraightRun(const std::string& dir, const std::string& out, const std::string& straight) {
  const BuilderRun run = runBuilder(dir, out, 2, {}, std::nullopt, "Copy21W");
  ASSERT_TRUE(run.exitedWith(0)) << run.output;
  EXPECT_EQ(lastReportedTime(run.output), 11) << run.output;
  for (const char* f : kDatabaseFiles) EXPECT_EQ(dumpRecords(dir + "/" + f), dumpRecords(straight + "/" + f)) << f;
}

TEST_F(ForeignAndOlderFiles, AreRefusedBeforeAnythingIsWrittenAndTheirRestoreContinuesEqual) {
  testsupport::Watchdog watchdog(600s);
  const MetaValues own = metaValues(at("own"));
  const MetaValues own4 = metaValues(at("own4"));
  ASSERT_EQ(own.currentTime, 9);
  ASSERT_EQ(own4.currentTime, 4);
  ASSERT_EQ(metaValues(at("own1")).bestRating, 40320);
  ASSERT_EQ(own.bestRating, 60000);
  // The first agent living at time 9 that was born after time 4.
  std::int32_t bornAfter4 = 0;
  for (std::int32_t id : own.currentlyAlive.value())
    if (id > *own4.nextIdentifier) {
      bornAfter4 = id;
      break;
    }
  ASSERT_GT(bornAfter4, 0);
  const std::string lastLog = logFileName(logFilesIn(at("own")).back());
  const std::string olderGenerations =
      "generations: record 3: the last generation, yet \"meta\" says the population is at time 9" + kOlderIndex;
  std::int32_t lastLandmarkAt1 = 0;
  withPopulationDatabase(mkStdDBSpec(at("own1")),
                         [&](PopulationDatabase& db) { lastLandmarkAt1 = keysOf(db, kLandmarks).back(); });
  const struct {
    Population population;
    const char* file;
    const char* from;  // the population the file is copied from
    std::string error;
    bool asArchive = false;  // put in as "FILE.bz2", in place of the file
    bool removed = false;    // mended by removing the file (an index), not by restoring it
  } cases[] = {
      {Population::IdsRecorded, "genomes", "other", notOurs("genomes")},
      // Held to its id, decompressed aside: the refusal leaves the archive as it was.
      {Population::IdsRecorded, "genomes", "other", ofArchive(notOurs("genomes")), true},
      {Population::IdsRecorded, "randomSeeds", "other", notOurs("randomSeeds")},
      {Population::IdsRecorded, "agents", "other", notOurs("agents")},
      // Held to the ids the log registers: the plain file and the ".bz2"
      // copy alike, before either is decompressed into place or recorded.
      {Population::FromBefore, "agents", "other", notTheLogs("agents", lastLog)},
      {Population::FromBefore, "meta", "other", ofArchive(notTheLogs("meta", lastLog)), true},
      {Population::FromBefore, "agents", "other", ofArchive(notTheLogs("agents", lastLog)), true},
      {Population::FromBefore, "genomes", "other", ofArchive(notTheLogs("genomes", lastLog)), true},
      {Population::IdsRecorded, "generations", "own4", olderGenerations},
      {Population::FromBefore, "generations", "own4", olderGenerations, false, true},
      // The best rating rose to 60000 at time 2.
      {Population::IdsRecorded, "landmarks", "own1",
       "landmarks: record " + std::to_string(lastLandmarkAt1) + ": the last landmark, rated "
           "40320, yet \"meta\" says the best rating is 60000 (a file older than the population? restore it from a "
           "copy of the population)" + kNoFit},
      {Population::IdsRecorded, "agents", "own4",
       "agents: record " + std::to_string(*own4.nextIdentifier) + ": the last agent, yet \"genomes\" holds a genome "
           "after it (record " + std::to_string(*own.nextIdentifier) + "; a file older than the population?)" + kNoFit},
      {Population::IdsRecorded, "genomes", "own4",
       "genomes: record " + std::to_string(bornAfter4) + ": missing, yet \"meta\" lists the agent as living"},
      {Population::IdsRecorded, "randomSeeds", "own4",
       "randomSeeds: record 9: missing, yet \"meta\" says the population is at time 9" + kOlderSeedsOrLaterMeta +
           kNoFit},
      // A "meta" from later: the seeds end before its time. Either file may
      // be the one from another moment, and the message says so.
      {Population::IdsRecorded, "meta", "straight",
       "randomSeeds: record 11: missing, yet \"meta\" says the population is at time 11" + kOlderSeedsOrLaterMeta +
           kNoFit},
  };
  const OpeningMode browse{PopulationAccess::Browse, false, ""};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + c.from + (c.asArchive ? ", as an archive" : "") +
                 (c.population == Population::FromBefore ? ", in a population from before the ids" : ""));
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(at("own"), dir);
    if (c.population == Population::FromBefore) forgetRecordedFileIds(dir);
    fs::copy_file(at(c.from) + "/" + c.file, dir + "/" + c.file, fs::copy_options::overwrite_existing);
    if (c.asArchive) {
      ASSERT_EQ(runCommand("bzip2 '" + dir + "/" + c.file + "'").status, 0);
    }
    const auto before = directoryBytes(dir);
    const BuilderRun refused = runBuilder(dir, tmp / "builder.out", 2, {}, std::nullopt, "Copy21W");
    ASSERT_TRUE(refused.status) << "still running: " << refused.output;
    EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
    EXPECT_EQ(refused.errorLine(), "build-population: " + c.error);
    EXPECT_EQ(lastReportedTime(refused.output), -1) << refused.output;
    EXPECT_TRUE(directoryBytes(dir) == before) << "the builder changed a file";
    EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, browse); }),
              c.error);
    EXPECT_TRUE(directoryBytes(dir) == before) << "the browser changed a file";
    // The population's own file put back, or an index removed (rebuilt).
    fs::remove(dir + "/" + c.file + ".bz2");
    if (c.removed)
      fs::remove(dir + "/" + c.file);
    else
      fs::copy_file(at("own") + "/" + c.file, dir + "/" + c.file, fs::copy_options::overwrite_existing);
    expectContinuesAsStraightRun(dir, tmp / "restored.out", at("straight"));
  }
}

// A population made before the files' ids were recorded opens, records the
// id of each of its files at its first writer's opening, and continues as a
// straight run does.
TEST_F(ForeignAndOlderFiles, APopulationFromBeforeRecordsItsIdsAndContinuesEqual) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  fs::copy(at("own"), dir);
  forgetRecordedFileIds(dir);
  ASSERT_EQ(readFile(dir + "/DoNotIndex"), "closed\n");
  expectContinuesAsStraightRun(dir, tmp / "builder.out", at("straight"));
  EXPECT_EQ(readFile(dir + "/DoNotIndex"), readFile(at("straight") + "/DoNotIndex"));
}

// In a population from before the ids were recorded that came without its
// log, nothing tells the files' ids: another population's "agents" of the
// same moment fits at opening; its first generation stops at an agent that
// "meta" lists as living and that file has dead, with a short message naming
// the agent. No generation is stored and the file's id is not recorded, but
// the run's own log registers the file it opened: the population's own
// "agents" put back is refused so, and with the log files moved out, as the
// refusal says, it continues as a straight run does.
TEST_F(ForeignAndOlderFiles, AnotherPopulationsAgentsInAPopulationFromBeforeStopItsRunAndAreNotTaken) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  fs::copy(at("own"), dir);
  forgetRecordedFileIds(dir);
  removeLogs(dir);
  fs::copy_file(at("other") + "/agents", dir + "/agents", fs::copy_options::overwrite_existing);
  const BuilderRun stopped = runBuilder(dir, tmp / "builder.out", 2, {}, std::nullopt, "Copy21W");
  ASSERT_TRUE(stopped.status) << "still running: " << stopped.output;
  EXPECT_TRUE(stopped.failed()) << stopped.output;
  const std::string error = stopped.errorLine();
  EXPECT_EQ(error.rfind("build-population: endLifespan: unexpected agent ", 0), 0u) << error;
  EXPECT_NE(error.find(": it is listed as living, but its life already ended (born at time "), std::string::npos)
      << error;
  EXPECT_LT(error.size(), 160u) << error;
  EXPECT_EQ(lastReportedTime(stopped.output), -1) << stopped.output;
  // The run went no further than its opening: the marker records no id,
  // and the log file it began.
  EXPECT_EQ(readFile(dir + "/DoNotIndex"), "closed\nnewest-log log.0000000001\n");
  for (const char* f : kDatabaseFiles) {
    if (std::string(f) == "agents") continue;
    EXPECT_EQ(dumpRecords(dir + "/" + f), dumpRecords(at("own") + "/" + f)) << f;
  }
  fs::copy_file(at("own") + "/agents", dir + "/agents", fs::copy_options::overwrite_existing);
  const auto before = directoryBytes(dir);
  const BuilderRun refused = runBuilder(dir, tmp / "refused.out", 2, {}, std::nullopt, "Copy21W");
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  EXPECT_EQ(refused.errorLine(), "build-population: " + notTheLogs("agents", logFileName(logFilesIn(dir).back())));
  EXPECT_TRUE(directoryBytes(dir) == before) << "the builder changed a file";
  const std::string aside = tmp / "logs";
  fs::create_directory(aside);
  for (std::uint32_t n : logFilesIn(dir)) fs::rename(dir + "/" + logFileName(n), aside + "/" + logFileName(n));
  expectContinuesAsStraightRun(dir, tmp / "restored.out", at("straight"));
}

}  // namespace
}  // namespace kestrova
