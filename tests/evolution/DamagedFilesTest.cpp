// What a disk, a copy or an archive can do to a population's files: the
// population builder (a child process) refuses it, exits non-zero with a
// message naming the file, and writes nothing over the damage.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/LogDamage.h"
#include "database/PageDamage.h"
#include "database/PopulationDatabase.h"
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

// The bytes of every file of the population directory, the marker and the
// log files included: the population was closed cleanly, so its files are
// looked at before recovery writes anything.
std::map<std::string, std::string> populationFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename()] = readFile(entry.path());
  return files;
}

// Whether the file's pages carry checksums (its first page's flags).
bool hasChecksums(const std::string& path) { return hasChecksumsIn(readFile(path)); }

// The identifiers meta lists as living.
IdentifierList livingIdentifiers(const std::string& dir) {
  return metaValues(dir).currentlyAlive.value_or(IdentifierList{});
}

void zeroLeafOfLivingAgent(const std::string& dir, const char* file, std::int32_t id) {
  const std::string path = dir + "/" + file;
  const std::size_t page = leafHolding(path, id);
  ASSERT_GT(page, 1u) << "the leaf is the root";
  zeroPage(path, page);
}

void zeroLeafOfLivingAgent(const std::string& dir, const char* file) {
  zeroLeafOfLivingAgent(dir, file, livingIdentifiers(dir).at(10));
}

// A leaf of "agents" in the middle of those that hold dead agents only: no
// opening and no generation reads it.
std::size_t leafOfDeadAgents(const std::string& dir) {
  const std::string bytes = readFile(dir + "/agents");
  const std::size_t pageSize = pageSizeOf(bytes);
  std::vector<std::size_t> dead;
  for (std::size_t page = 2; (page + 1) * pageSize <= bytes.size(); ++page)
    if (pageTypeIn(bytes, pageSize, page) == page_layout::kLeafPage) dead.push_back(page);
  for (std::int32_t id : livingIdentifiers(dir)) std::erase(dead, leafHoldingIn(bytes, id));
  if (dead.size() < 3) {
    ADD_FAILURE() << "too few leaves of dead agents: " << dead.size();
    return 0;
  }
  return dead[dead.size() / 2];
}

void zeroLeafOfDeadAgents(const std::string& dir) { zeroPage(dir + "/agents", leafOfDeadAgents(dir)); }

// The middle page of a file (of "generations": an overflow page of a
// generation in the middle, which the opening does not read).
std::size_t middlePage(const std::string& path) {
  const std::string bytes = readFile(path);
  return bytes.size() / pageSizeOf(bytes) / 2;
}

void cutToHalf(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

// "agents" kept only as "agents.bz2", its contents damaged first.
void compress(const std::string& dir, const char* file) {
  ASSERT_EQ(runCommand("bzip2 '" + dir + "/" + file + "'").status, 0);
}

// 24 flipped bits in the middle of page 1, the root of the B-tree, which
// every search reads.
void flipBitsInRoot(const std::string& dir, const char* file) {
  const std::string path = dir + "/" + file;
  flipBytes(path, pageSizeOf(readFile(path)) * 3 / 2, 3);
}

// 24 flipped bits in the middle of the leaf that holds a living agent, its
// header intact: the look at the files passes it (it reads page headers,
// and the first and last record), the run's first read of the living agents
// fails its checksum, and the writer's environment panics.
void flipBitsInLeafOfLivingAgent(const std::string& dir) {
  const std::string path = dir + "/agents";
  const std::size_t page = leafHolding(path, livingIdentifiers(dir).at(10));
  ASSERT_GT(page, 1u) << "the leaf is the root";
  const std::size_t pageSize = pageSizeOf(readFile(path));
  flipBytes(path, page * pageSize + pageSize / 2, 3);
}

void spoilLivingAgent(const std::string& dir) {
  const std::int32_t id = livingIdentifiers(dir).at(3);
  onDatabase(dir, [&](PopulationDatabase& db) {
    dbPutBytes(readDVar(db.agentDB), nullptr, encodeToDB(id), Bytes{0x07, 0x01, 0x02});
  });
}

void corruptArchive(const std::string& dir) {
  fs::remove(dir + "/genomes");
  writeFile(dir + "/genomes.bz2", "BZh9 and then no bzip2 stream at all");
}

struct Damage {
  std::string what;
  std::function<void(const std::string&)> apply;
  // What the builder's error line holds (after "build-population: ").
  std::function<std::string(const std::string&)> complaint;
  std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

std::function<std::string(const std::string&)> fixed(std::string text) {
  return [text](const std::string&) { return text; };
}

class DamagedFiles : public testing::Test {
 protected:
  // One population of three generations, 500 living agents on many pages;
  // each case damages a copy of it.
  static void SetUpTestSuite() {
    pristine_ = new TempDir;
    BuildOptions o = smallNullPopulation(*pristine_ / "pop", 3, 3);
    o.founders = 200;
    buildPopulation(o);
  }
  static void TearDownTestSuite() {
    delete pristine_;
    pristine_ = nullptr;
  }
  static std::string pristine() { return *pristine_ / "pop"; }

  static TempDir* pristine_;
};

TempDir* DamagedFiles::pristine_ = nullptr;

TEST_F(DamagedFiles, NewFilesCarryChecksums) {
  for (const char* f : kDatabaseFiles) EXPECT_TRUE(hasChecksums(pristine() + "/" + f)) << f;
}

TEST_F(DamagedFiles, AreRefusedNamingTheFileAndLeftAsTheyAre) {
  testsupport::Watchdog watchdog(600s);
  auto zerosAt = [](const char* file, std::function<std::size_t(const std::string&)> page) {
    return [file, page](const std::string& d) {
      return std::string(file) + ": page " + std::to_string(page(d)) +
             " holds zeros where its header belongs: the file is damaged, and is left as it is";
    };
  };
  auto halfOf = [](const char* file) {
    return [file](const std::string& d) {
      return std::string(file) + ": the file is damaged (cut short at " +
             std::to_string(fs::file_size(d + "/" + file) / 2) + " bytes), and is left as it is";
    };
  };
  std::vector<Damage> cases = {
      {"zeros over a page of agents", [](const std::string& d) { zeroLeafOfLivingAgent(d, "agents"); },
       fixed("agents: page ")},
      // Pages that no opening reads: found by the look at every page.
      {"zeros over a page of dead agents", zeroLeafOfDeadAgents, zerosAt("agents", leafOfDeadAgents)},
      {"zeros over a middle page of generations", [](const std::string& d) { zeroPage(d + "/generations", middlePage(d + "/generations")); },
       zerosAt("generations", [](const std::string& d) { return middlePage(d + "/generations"); })},
      {"zeros over the leaf of the newest living agent",
       [](const std::string& d) { zeroLeafOfLivingAgent(d, "agents", livingIdentifiers(d).back()); },
       zerosAt("agents", [](const std::string& d) {
         return leafHolding(d + "/agents", livingIdentifiers(d).back());
       })},
      // "meta" has 64 KB pages.
      {"zeros over the root of meta", [](const std::string& d) { zeroPage(d + "/meta", 1); },
       fixed("meta: page 1 holds zeros where its header belongs")},
      {"zeros over the first page of agents", [](const std::string& d) { zeroPage(d + "/agents", 0); },
       fixed("agents: page 0 holds zeros where its header belongs")},
      {"meta cut to half", [](const std::string& d) { cutToHalf(d + "/meta"); }, halfOf("meta")},
      {"landmarks cut to half", [](const std::string& d) { cutToHalf(d + "/landmarks"); }, halfOf("landmarks")},
      // One file copied over another, with a file id of its own (as from
      // another population): each passes db5.3_verify. In a population from
      // before the files' ids were recorded that came without its log, the
      // records tell (with the ids recorded, or the log, the id does:
      // ForeignAndOlderFilesTest.cpp). (A copy within the
      // population keeps its original's id: AFileCopiedOverAnother... below.)
      {"landmarks over randomSeeds", copiedOverFromBefore("landmarks", "randomSeeds"), fixed("randomSeeds: record ")},
      {"randomSeeds over landmarks", copiedOverFromBefore("randomSeeds", "landmarks"), fixed("landmarks: record ")},
      {"meta over generations", copiedOverFromBefore("meta", "generations"),
       fixed("generations: record \"keepDead\": too few bytes. Failed reading at byte position 8: the file does not "
             "hold generations, and is left as it is")},
      // Before their log positions are cleared, which rewrites every page.
      {"zeros over a page of dead agents, without the log",
       [](const std::string& d) {
         zeroLeafOfDeadAgents(d);
         removeLogs(d);
       },
       zerosAt("agents", leafOfDeadAgents)},
      // Looked at decompressed aside: the archive stays as it was, and
      // nothing is decompressed into the directory. The damage is named by
      // the archive, as the directory holds it (never by the copy's path).
      {"zeros over a page of dead agents, in an archive",
       [](const std::string& d) {
         zeroLeafOfDeadAgents(d);
         compress(d, "agents");
       },
       zerosAt("agents.bz2", leafOfDeadAgents)},
      {"flipped bits in the root of agents, in an archive",
       [](const std::string& d) {
         flipBitsInRoot(d, "agents");
         compress(d, "agents");
       },
       fixed("agents.bz2: page 1 is damaged (checksum error): restore the file from a copy")},
      {"zeros over a page of genomes", [](const std::string& d) { zeroLeafOfLivingAgent(d, "genomes"); },
       fixed("genomes: page ")},
      // Met by the run, in a panic of the writer's environment: its close
      // says nothing more (no advice to run recovery, no handle still open).
      {"flipped bits inside a leaf of living agents", flipBitsInLeafOfLivingAgent,
       [](const std::string& d) {
         // "DB->get agents: record N: page P is damaged ..."
         return ": page " + std::to_string(leafHolding(d + "/agents", livingIdentifiers(d).at(10))) +
                " is damaged (checksum error): restore the file from a copy";
       }},
      {"an undecodable living agent", spoilLivingAgent,
       [](const std::string& d) { return "agents: record " + std::to_string(livingIdentifiers(d).at(3)) + ": "; }},
      {"a corrupt archive", corruptArchive, fixed("genomes.bz2: its compressed data are damaged")},
      // Less room than one log file: the opening's recovery cannot write
      // its log.
      {"a full disk at opening", [](const std::string&) {}, fixed("File too large"), rlim_t{kLogFileBytes / 2}},
  };
  for (const char* f : kDatabaseFiles) {
    cases.push_back({std::string("flipped bits in ") + f, [f](const std::string& d) { flipBitsInRoot(d, f); },
                     [f](const std::string&) {
                       return std::string(f) + ": page 1 is damaged (checksum error): restore the file from a copy";
                     }});
  }
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(pristine(), dir);
    const std::string complaint = c.complaint(dir);
    c.apply(dir);
    const auto before = populationFiles(dir);
    const BuilderRun run = runBuilder(dir, tmp / "builder.out", 1, {}, c.fileSizeLimit);
    const std::string& output = run.output;
    ASSERT_TRUE(run.status) << "still running: " << output;
    EXPECT_TRUE(run.failed()) << output;
    EXPECT_NE(run.errorLine().find(complaint), std::string::npos) << "wanted \"" << complaint << "\" in: " << output;
    EXPECT_EQ(output.find("kestrova-unpacking"), std::string::npos) << output;
    EXPECT_EQ(lastReportedTime(output), -1) << output;
    if (!c.fileSizeLimit) {
      // The cause, not Berkeley DB's advice to run recovery (which mends no
      // damaged file) nor its complaints about handles left open.
      EXPECT_EQ(output.find("run database recovery"), std::string::npos) << output;
      EXPECT_EQ(output.find("still open"), std::string::npos) << output;
    }
    EXPECT_TRUE(populationFiles(dir) == before) << "a file changed";
  }
}

// A refused opening changes nothing that a later opening concludes from:
// a population with a marker from before the closing was recorded (empty),
// whose log ends in its closing checkpoint, is refused by the builder for a
// damaged page, and then refused by a browser for the same page (not taken
// for a population left unrecovered by a log that no longer ends in a
// checkpoint).
TEST_F(DamagedFiles, ARefusalChangesNothingALaterOpeningConcludesFrom) {
  testsupport::Watchdog watchdog(120s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  fs::copy(pristine(), dir);
  writeFile(dir + "/DoNotIndex", "");
  zeroLeafOfDeadAgents(dir);
  const OpeningMode browse{PopulationAccess::Browse, false, "build-population " + dir + " Null --generations 0"};
  const auto browsed = [&] {
    return testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), browse); });
  };
  const std::string first = browsed();
  EXPECT_NE(first.find("agents: page "), std::string::npos) << first;
  const auto before = populationFiles(dir);
  const BuilderRun run = runBuilder(dir, tmp / "builder.out", 1);
  ASSERT_TRUE(run.exitedWith(1)) << run.output;
  EXPECT_TRUE(populationFiles(dir) == before) << "a file changed";
  EXPECT_EQ(browsed(), first);
}

// One file copied over another within the population carries its
// original's Berkeley DB file id (and Berkeley DB's cache would take the two
// for one file): each of the 30 ordered pairs is refused naming both files,
// and every file of the directory (the marker and the log files included)
// stays as it was. As an archive, the copy arrives as "TARGET.bz2" in place
// of the target, and is looked at decompressed aside: the refusal leaves the
// archive as it was, and nothing decompressed.
void expectEveryCopyOverRefused(const std::string& pristine, bool asArchive) {
  testsupport::Watchdog watchdog(600s);
  for (const char* from : kDatabaseFiles) {
    for (const char* to : kDatabaseFiles) {
      if (std::string(from) == to) continue;
      SCOPED_TRACE(std::string(from) + " over " + to + (asArchive ? ", as an archive" : ""));
      TempDir tmp;
      const std::string dir = tmp / "pop";
      fs::copy(pristine, dir);
      copyOver(dir, from, to);
      if (asArchive) compress(dir, to);
      const auto before = directoryBytes(dir);
      const BuilderRun run = runBuilder(dir, tmp / "builder.out", 1);
      const std::string& output = run.output;
      ASSERT_TRUE(run.status) << "still running: " << output;
      EXPECT_TRUE(run.failed()) << output;
      const std::string error = run.errorLine();
      const bool fromFirst = std::ranges::find(kDatabaseFiles, std::string(from)) <
                             std::ranges::find(kDatabaseFiles, std::string(to));
      // The copy kept as an archive is named as the directory holds it.
      const std::string target = std::string(to) + (asArchive ? ".bz2" : "");
      const std::string both = fromFirst ? from + (" and " + target) : target + " and " + from;
      EXPECT_NE(error.find(both + " carry the same Berkeley DB file id"), std::string::npos) << error;
      EXPECT_EQ(lastReportedTime(output), -1) << output;
      expectUnchanged(before, dir);
    }
  }
}

TEST_F(DamagedFiles, AFileCopiedOverAnotherIsRefusedNamingBoth) { expectEveryCopyOverRefused(pristine(), false); }

TEST_F(DamagedFiles, AFileCopiedOverAnotherAsAnArchiveIsRefusedNamingBoth) {
  expectEveryCopyOverRefused(pristine(), true);
}

// Files made without checksums, as before they were introduced (each record
// copied into a file created without them, the log left behind): the
// population opens and continues as the checksummed one does, and its files
// stay without checksums.
TEST_F(DamagedFiles, FilesWithoutChecksumsOpenAndContinueAsBefore) {
  TempDir tmp;
  const std::string dir = tmp / "old";
  const std::string reference = tmp / "new";
  fs::copy(pristine(), dir);
  fs::copy(pristine(), reference);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.rfind("log.", 0) == 0) fs::remove(entry.path());
  }
  for (const char* f : kDatabaseFiles) {
    const std::string path = dir + "/" + f;
    DB* from = nullptr;
    DB* to = nullptr;
    ASSERT_EQ(db_create(&from, nullptr, 0), 0);
    ASSERT_EQ(from->open(from, nullptr, path.c_str(), nullptr, DB_BTREE, DB_RDONLY, 0), 0) << f;
    ASSERT_EQ(db_create(&to, nullptr, 0), 0);
    ASSERT_EQ(to->open(to, nullptr, (path + ".plain").c_str(), nullptr, DB_BTREE, DB_CREATE, 0600), 0) << f;
    DBC* c = nullptr;
    ASSERT_EQ(from->cursor(from, nullptr, &c, 0), 0);
    DBT k, v;
    std::memset(&k, 0, sizeof k);
    std::memset(&v, 0, sizeof v);
    while (c->get(c, &k, &v, DB_NEXT) == 0) ASSERT_EQ(to->put(to, nullptr, &k, &v, 0), 0);
    c->close(c);
    from->close(from, 0);
    to->close(to, 0);
    fs::rename(path + ".plain", path);
    EXPECT_FALSE(hasChecksums(path)) << f;
  }
  // Files made anew carry ids of their own; such files come from before
  // the ids were recorded.
  forgetRecordedFileIds(dir);
  buildPopulation(smallNullPopulation(dir, 3, 2));
  buildPopulation(smallNullPopulation(reference, 3, 2));
  for (const char* f : kDatabaseFiles) EXPECT_FALSE(hasChecksums(dir + "/" + f)) << f;
  EXPECT_EQ(checkConsistentPopulation(dir), 6);
  expectSameRecords(dir, reference);
}

}  // namespace
}  // namespace kestrova
