// Which database file is which: the population records each file's
// Berkeley DB file id in its marker, and every opening refuses a file whose
// id is not the one recorded, before anything is written.

#include <gtest/gtest.h>

#include <db.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "database/BirthDeath.h"
#include "database/DbDump.h"
#include "database/FileIdCheck.h"
#include "database/KilledWriter.h"
#include "database/LogDamage.h"
#include "database/LogFiles.h"
#include "database/MarkerFile.h"
#include "database/PageDamage.h"
#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/PopulationUnit.h"
#include "database/TempDir.h"
#include "support/Error.h"
#include "database/Transaction.h"

namespace kestrova {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const OpeningMode kBrowse{PopulationAccess::Browse, false, "build-population pop Null --generations 0"};

// Three founders and a generation closed, the population closed cleanly,
// every file created: the same records in every directory it is made in.
void found(const std::string& dir) {
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
    openEveryDatabase(*cache.popDB);
    withUnit(cache, [](PopulationCache& unit) {
      PopulationBirthDeathDelta founders;
      for (std::int32_t i = 0; i < 3; ++i) founders.newEggsRatings.emplace_back(eggFor(i), 10 * i);
      applyBirthDeathDelta(founders, unit);
      nextTime(unit);
    });
  });
}

// The id lines of the marker, by file name, as text: read here from the
// marker's own lines, and from each file's first page (20 bytes at byte 52),
// in hexadecimal.
std::map<std::string, std::string> markerIds(const std::string& dir) {
  std::map<std::string, std::string> ids;
  std::istringstream lines(readFile(dir + "/DoNotIndex"));
  std::string line;
  std::getline(lines, line);  // how it was closed
  while (std::getline(lines, line)) {
    // How far the log had come, after the ids.
    if (line.starts_with("newest-log ")) continue;
    EXPECT_EQ(line.substr(0, 8), "file-id ") << line;
    ids[line.substr(49)] = line.substr(8, 40);
  }
  return ids;
}

std::map<std::string, std::string> firstPageIds(const std::string& dir) {
  std::map<std::string, std::string> ids;
  for (const char* f : kDatabaseFiles) {
    char hex[3];
    for (unsigned char b : fileIdIn(readFile(dir + "/" + f))) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      ids[f] += hex;
    }
  }
  return ids;
}

class FileIds : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    found(*tmp_ / "pop");
    // The same records, in files of their own.
    found(*tmp_ / "other");
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  static std::string pop() { return *tmp_ / "pop"; }
  static std::string other() { return *tmp_ / "other"; }
  static std::string copy(const TempDir& tmp) {
    fs::copy(pop(), tmp / "pop");
    return tmp / "pop";
  }
  static TempDir* tmp_;
};

TempDir* FileIds::tmp_ = nullptr;

TEST_F(FileIds, AWriterRecordsTheIdOfEachFileItCreates) {
  EXPECT_EQ(markerState(pop()), "closed\n");
  EXPECT_EQ(markerIds(pop()), firstPageIds(pop()));
  EXPECT_NE(firstPageIds(pop()), firstPageIds(other()));
  // A missing index is made anew, with an id of its own, recorded.
  TempDir tmp;
  const std::string dir = copy(tmp);
  fs::remove(dir + "/landmarks");
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {});
  EXPECT_EQ(markerIds(dir), firstPageIds(dir));
  EXPECT_NE(markerIds(dir).at("landmarks"), markerIds(pop()).at("landmarks"));
  // The log registers "landmarks" under both ids, the new one last: that is
  // the one it knows the file by, and the one a marker without ids learns.
  const LogInspection log = inspectLog(dir);
  std::set<FileId> registered;
  for (const LogInspection::Registration& r : log.registrations)
    if (r.file.name == "landmarks") registered.insert(r.file.id);
  EXPECT_EQ(registered.size(), 2u);
  EXPECT_EQ(lastRegistrations(log).at("landmarks").file.id, readFileId(dir, "landmarks"));
  forgetRecordedFileIds(dir);
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); }), "<no error>");
  EXPECT_EQ(markerIds(dir), firstPageIds(dir));
}

// A population from before the ids were recorded: a browser records none
// (it writes nothing). With its log, which registers every file it was
// opened with, the first writer's opening records the ids the log gives the
// files as it marks the population open, whatever its work does then.
// Copied without its log, nothing tells the ids: the first writer records
// each file's once its work has ended normally, not when the work failed.
TEST_F(FileIds, APopulationFromBeforeRecordsItsIdsAtItsFirstWriterOpening) {
  // The marker removed is as one from before: with the log, the ids are
  // recorded as the opening makes the marker anew.
  for (const auto& [withLog, markerRemoved] : {std::pair{true, false}, {false, false}, {true, true}}) {
    SCOPED_TRACE(std::string(withLog ? "with its log" : "without its log") + (markerRemoved ? ", marker removed" : ""));
    TempDir tmp;
    const std::string dir = copy(tmp);
    forgetRecordedFileIds(dir);
    if (markerRemoved) fs::remove(dir + "/DoNotIndex");
    if (!withLog) removeLogs(dir);
    const auto before = directoryBytes(dir);
    if (!markerRemoved) {
      withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) { EXPECT_EQ(readLivingAgents(cache).size(), 3u); },
                     kBrowse);
      EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    }
    EXPECT_THROW(withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase&) {
                   EXPECT_EQ(markerIds(dir).size(), withLog ? 6u : 0u);
                   failWith("the work failed");
                 }),
                 Error);
    EXPECT_EQ(markerState(dir), "closed\n");
    const std::map<std::string, std::string> none;
    EXPECT_EQ(markerIds(dir), withLog ? firstPageIds(pop()) : none);
    withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase&) { EXPECT_EQ(markerState(dir), "open\n"); });
    EXPECT_EQ(markerState(dir), "closed\n");
    EXPECT_EQ(markerIds(dir), firstPageIds(pop()));
  }
}

std::string notOurs(const std::string& file) {
  return file + ": the file does not carry the Berkeley DB file id \"DoNotIndex\" records for it: it belongs to "
                "another population, or was rebuilt; restore it from a copy of this population, and it is left as it "
                "is. To take it as this population's own, delete its \"file-id\" line (the one ending in \" " +
         file + "\") from \"DoNotIndex\": the next opening by build-population records the file's id";
}

// In a population whose marker records no ids: the refusal of a file whose
// id is not the one the log (its last file, `log`) registers for it, with
// what taking it on purpose takes after a clean close, or after a kill.
std::string notTheLogs(const std::string& file, const std::string& log, bool closedCleanly) {
  return file + ": the file does not carry the Berkeley DB file id the log registers for it (in \"" + log +
         "\"; \"DoNotIndex\" records no ids): it belongs to another population, or was rebuilt (or the log files are "
         "another population's); restore it from a copy of this population" +
         (file == "generations" ? ", or remove it (an index, which the builder rebuilds from the other files)" : "") +
         ", and it is left as it is. To take it as this population's own, " +
         (closedCleanly
              ? "move the log files (\"log.*\") out of the directory (the population was closed cleanly, so its "
                "database files hold every commit): the next opening by build-population takes the files as they "
                "are and records their ids"
              : "first put this population's own file back and open the population with build-population (which "
                "recovers it and records the files' ids in \"DoNotIndex\"), then put this file in and delete its "
                "\"file-id\" line from \"DoNotIndex\"");
}

// A refusal that names its file first, as it names the file's ".bz2" copy:
// "genomes.bz2: ...".
std::string ofArchive(const std::string& error) { return error.substr(0, error.find(':')) + ".bz2" + error.substr(error.find(':')); }

// The log file that holds a population's last records.
std::string lastLogFile(const std::string& dir) { return logFileName(logFilesIn(dir).back()); }

// A database file kept only as its ".bz2" copy.
void compressed(const std::string& dir, const std::string& file) {
  ASSERT_EQ(runCommand("bzip2 '" + dir + "/" + file + "'").status, 0);
}

// Every opening, the writer's and the browser's, refuses a file whose id is
// not the one recorded, naming it, and every file stays as it was. Where
// the marker records no ids, the log's registrations hold the files the
// same way, ".bz2" copies too.
TEST_F(FileIds, AFileWhoseIdIsNotTheOneRecordedIsRefusedByEveryOpening) {
  auto otherGenomes = [](const std::string& d) {
    fs::copy_file(other() + "/genomes", d + "/genomes", fs::copy_options::overwrite_existing);
  };
  const std::string log = lastLogFile(pop());
  // The file closed last: the closing checkpoint says recovery starts at
  // its closing.
  std::string closedLast;
  {
    const auto registered = lastRegistrations(inspectLog(pop()));
    ASSERT_EQ(registered.size(), 6u);
    closedLast = std::max_element(registered.begin(), registered.end(), [](const auto& a, const auto& b) {
                   return a.second.at < b.second.at;
                 })->first;
  }
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::string error;
  } cases[] = {
      // The same records: only the id tells the file apart.
      {"another population's genomes", otherGenomes, notOurs("genomes")},
      {"agents made anew", [](const std::string& d) { giveItsOwnId(d, "agents"); }, notOurs("agents")},
      // A copy within the population is named with its original.
      {"landmarks over agents", [](const std::string& d) { copyOver(d, "landmarks", "agents"); },
       "agents and landmarks carry the same Berkeley DB file id: one of them was copied from the other, so one does "
       "not hold what its name says; restore it from a copy of the population, and both are left as they are"},
      {"another population's genomes, in a population from before the ids",
       [&](const std::string& d) {
         forgetRecordedFileIds(d);
         otherGenomes(d);
       },
       notTheLogs("genomes", log, true)},
      {"another population's genomes as an archive, in a population from before the ids",
       [&](const std::string& d) {
         forgetRecordedFileIds(d);
         otherGenomes(d);
         compressed(d, "genomes");
       },
       ofArchive(notTheLogs("genomes", log, true))},
      // A marker from before the closing was recorded: the log's closing
      // checkpoint says it was closed cleanly.
      {"agents made anew, in a population with an empty marker",
       [&](const std::string& d) {
         writeFile(d + "/DoNotIndex", "");
         giveItsOwnId(d, "agents");
       },
       notTheLogs("agents", log, true)},
      // The log's look at the ids counts the registrations after the place
      // recovery starts from, which after a clean close is the last closing
      // itself: that closing is not counted, and the closing checkpoint
      // still says the population was closed cleanly.
      {"the file closed last made anew, in a population with an empty marker",
       [&](const std::string& d) {
         writeFile(d + "/DoNotIndex", "");
         giveItsOwnId(d, closedLast);
       },
       notTheLogs(closedLast, log, true)},
      // The two renamed, each in the other's place.
      {"agents and meta swapped, in a population from before the ids",
       [&](const std::string& d) {
         forgetRecordedFileIds(d);
         fs::rename(d + "/agents", d + "/swap");
         fs::rename(d + "/meta", d + "/agents");
         fs::rename(d + "/swap", d + "/meta");
       },
       "meta: the file carries the Berkeley DB file id the log registers for \"agents\" (in \"" + log +
           "\"; \"DoNotIndex\" records no ids): it was put in that file's place, so it does not hold what its name "
           "says; restore it from a copy of this population, and it is left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copy(tmp);
    c.damage(dir);
    const auto before = directoryBytes(dir);
    for (const OpeningMode& mode : {OpeningMode{}, kBrowse}) {
      EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, mode); }),
                c.error);
      EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    }
  }
}

// The refusal's way to take a file on purpose works, and so does putting
// the population's own file back after a file was taken so: each refusal's
// advice followed as it reads, the population opens and records the id of
// the file it holds.
TEST_F(FileIds, ARefusedFileIsTakenOnPurposeAsTheRefusalSays) {
  auto put = [](const std::string& from, const std::string& dir) {
    fs::copy_file(from + "/genomes", dir + "/genomes", fs::copy_options::overwrite_existing);
  };
  auto opens = [](const std::string& dir) {
    return testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); });
  };
  auto deleteLineOf = [](const std::string& dir, const std::string& file) {
    std::string kept;
    std::istringstream lines(readFile(dir + "/DoNotIndex"));
    for (std::string line; std::getline(lines, line);)
      if (!line.ends_with(" " + file)) kept += line + "\n";
    writeFile(dir + "/DoNotIndex", kept);
  };
  {
    SCOPED_TRACE("the ids recorded");
    TempDir tmp;
    const std::string dir = copy(tmp);
    put(other(), dir);
    EXPECT_EQ(opens(dir), notOurs("genomes"));
    deleteLineOf(dir, "genomes");
    EXPECT_EQ(opens(dir), "<no error>");
    EXPECT_EQ(markerIds(dir).at("genomes"), firstPageIds(other()).at("genomes"));
    // The population's own file back: refused as the other was, and taken back so.
    put(pop(), dir);
    EXPECT_EQ(opens(dir), notOurs("genomes"));
    deleteLineOf(dir, "genomes");
    EXPECT_EQ(opens(dir), "<no error>");
    EXPECT_EQ(markerIds(dir), firstPageIds(pop()));
  }
  {
    SCOPED_TRACE("from before the ids, closed cleanly");
    TempDir tmp;
    const std::string dir = copy(tmp);
    forgetRecordedFileIds(dir);
    put(other(), dir);
    EXPECT_EQ(opens(dir), notTheLogs("genomes", lastLogFile(dir), true));
    fs::create_directory(tmp / "logs");
    for (std::uint32_t n : logFilesIn(dir)) fs::rename(dir + "/" + logFileName(n), tmp / ("logs/" + logFileName(n)));
    EXPECT_EQ(opens(dir), "<no error>");
    EXPECT_EQ(markerIds(dir).at("genomes"), firstPageIds(other()).at("genomes"));
    EXPECT_EQ(markerIds(dir).at("agents"), firstPageIds(pop()).at("agents"));
  }
}

// After a kill the files are held to their ids before recovery: the
// refusal leaves every file as the kill left it, the log and the marker
// ("open") included. In a population from before the ids, those the log
// registers hold the files, a ".bz2" copy too.
TEST_F(FileIds, AKilledPopulationIsHeldToItsIdsBeforeRecovery) {
  TempDir killed;
  fs::copy(pop(), killed / "pop");
  killedWhileOpen(killed / "pop", [](PopulationDatabase& db) {
    Transaction txn(db.environment);
    dbPutBytes(readDVar(db.randomSeedDB), txn.handle(), encodeToDB(99), Bytes{1, 2, 3});
    txn.commit();
  });
  ASSERT_EQ(markerState(killed / "pop"), "open\n");
  const std::string log = lastLogFile(killed.path() + "/pop");
  const struct {
    const char* what;
    bool fromBefore;
    bool asArchive;
    std::string error;
  } cases[] = {
      {"the ids recorded", false, false, notOurs("genomes")},
      {"from before the ids", true, false, notTheLogs("genomes", log, false)},
      {"from before the ids, as an archive", true, true, ofArchive(notTheLogs("genomes", log, false))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(killed / "pop", dir);
    if (c.fromBefore) forgetRecordedFileIds(dir);
    fs::copy_file(other() + "/genomes", dir + "/genomes", fs::copy_options::overwrite_existing);
    if (c.asArchive) compressed(dir, "genomes");
    const auto before = directoryBytes(dir);
    for (const OpeningMode& mode : {OpeningMode{}, kBrowse}) {
      EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, mode); }),
                c.error);
      EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    }
  }
}

// The check reads the first page alone, where the opening says (the
// decompressed copy of an archive, say); a file that is missing, one whose
// first page gives no id, and one without a recorded id get no verdict.
TEST_F(FileIds, TheCheckReadsTheFirstPageWhereItIsTold) {
  const RecordedFileIds recorded = PopulationLock::toBrowse(pop()).recordedFileIds();
  ASSERT_EQ(recorded.size(), 6u);
  const std::vector<DatabaseFile> files = plainDatabaseFiles(mkStdDBSpec(pop()));
  auto with = [&](const std::vector<DatabaseFile>& others) {
    std::vector<DatabaseFile> all = files;
    for (const DatabaseFile& o : others)
      for (DatabaseFile& f : all)
        if (f.name == o.name) f = o;
    return all;
  };
  EXPECT_EQ(checkFileIds(mkStdDBSpec(pop()), files, recorded), recorded);
  EXPECT_THROW(checkFileIds(mkStdDBSpec(pop()), with({{"genomes", other(), true}}), recorded), DamagedFile);
  EXPECT_NO_THROW(checkFileIds(mkStdDBSpec(pop()), with({{"genomes", pop(), true}}), recorded));
  RecordedFileIds without = recorded;
  without.erase("genomes");
  EXPECT_NO_THROW(checkFileIds(mkStdDBSpec(pop()), with({{"genomes", other(), true}}), without));
  TempDir tmp;
  writeFile(tmp / "genomes", std::string(8192, '\0'));
  EXPECT_NO_THROW(checkFileIds(mkStdDBSpec(pop()), with({{"genomes", tmp.path(), true}, {"agents", tmp.path(), true}}), recorded));
}

}  // namespace
}  // namespace kestrova
