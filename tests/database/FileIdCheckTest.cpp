// Which database file is which: the population records each file's
// Berkeley DB file id in its marker, and every opening refuses a file whose
// id is not the one recorded, before anything is written.

#include <gtest/gtest.h>

#include <db.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "TestSupport.h"
#include "database/BirthDeath.h"
#include "database/DbDump.h"
#include "database/FileIdCheck.h"
#include "database/KilledWriter.h"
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
}

// A population from before the ids were recorded: a browser records none
// (it writes nothing); the first writer's opening records every file's once
// its work has ended normally, not when the work failed.
TEST_F(FileIds, APopulationFromBeforeRecordsItsIdsAtItsFirstWriterOpening) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  forgetRecordedFileIds(dir);
  const auto before = directoryBytes(dir);
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) { EXPECT_EQ(readLivingAgents(cache).size(), 3u); },
                 kBrowse);
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  EXPECT_THROW(withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase&) { failWith("the work failed"); }),
               Error);
  EXPECT_EQ(readFile(dir + "/DoNotIndex"), "closed\n");
  withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase&) {
    EXPECT_EQ(readFile(dir + "/DoNotIndex"), "open\n");
  });
  EXPECT_EQ(markerState(dir), "closed\n");
  EXPECT_EQ(markerIds(dir), firstPageIds(pop()));
}

// Every opening, the writer's and the browser's, refuses a file whose id is
// not the one recorded, naming it, and every file stays as it was.
TEST_F(FileIds, AFileWhoseIdIsNotTheOneRecordedIsRefusedByEveryOpening) {
  auto notOurs = [](const std::string& file) {
    return file + ": the file does not carry the Berkeley DB file id \"DoNotIndex\" records for it: it belongs to "
                  "another population, or was rebuilt; restore it from a copy of this population, and it is left "
                  "as it is";
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::string error;
  } cases[] = {
      // The same records: only the id tells the file apart.
      {"another population's genomes",
       [](const std::string& d) { fs::copy_file(other() + "/genomes", d + "/genomes", fs::copy_options::overwrite_existing); },
       notOurs("genomes")},
      {"agents made anew", [](const std::string& d) { giveItsOwnId(d, "agents"); }, notOurs("agents")},
      // A copy within the population is named with its original.
      {"landmarks over agents", [](const std::string& d) { copyOver(d, "landmarks", "agents"); },
       "agents and landmarks carry the same Berkeley DB file id: one of them was copied from the other, so one does "
       "not hold what its name says; restore it from a copy of the population, and both are left as they are"},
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

// After a kill the files are held to their ids before recovery: the
// refusal leaves every file as the kill left it, the log and the marker
// ("open") included.
TEST_F(FileIds, AKilledPopulationIsHeldToItsIdsBeforeRecovery) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  killedWhileOpen(dir, [](PopulationDatabase& db) {
    Transaction txn(db.environment);
    dbPutBytes(readDVar(db.randomSeedDB), txn.handle(), encodeToDB(99), Bytes{1, 2, 3});
    txn.commit();
  });
  ASSERT_EQ(markerState(dir), "open\n");
  fs::copy_file(other() + "/genomes", dir + "/genomes", fs::copy_options::overwrite_existing);
  const auto before = directoryBytes(dir);
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); }),
            "genomes: the file does not carry the Berkeley DB file id \"DoNotIndex\" records for it: it belongs to "
            "another population, or was rebuilt; restore it from a copy of this population, and it is left as it is");
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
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
