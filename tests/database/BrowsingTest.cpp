// A population opened to browse: everything reads as when opened to write,
// and no file of the directory is created, removed or changed; what a
// browser could open only by writing first is refused, naming what is
// missing and the builder's command that mends it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "TestSupport.h"
#include "database/BirthDeath.h"
#include "database/DbDump.h"
#include "database/KilledWriter.h"
#include "database/LogDamage.h"
#include "database/PageDamage.h"
#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/PopulationUnit.h"
#include "database/ScopedMount.h"
#include "database/TempDir.h"
#include "database/Transaction.h"

namespace kestrova {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const OpeningMode kBrowse{PopulationAccess::Browse, false, "build-population pop Copy21W --generations 0"};

// Five founders and a generation closed, the population closed cleanly.
void found(const std::string& dir) {
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
    withUnit(cache, [](PopulationCache& unit) {
      PopulationBirthDeathDelta founders;
      for (std::int32_t i = 0; i < 5; ++i) founders.newEggsRatings.emplace_back(eggFor(i), 10 * i);
      applyBirthDeathDelta(founders, unit);
      nextTime(unit);
    });
  });
}

class Browsing : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    found(*tmp_ / "pop");
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  // A copy of the founded population, in `tmp` as "pop".
  static std::string copy(const TempDir& tmp) {
    fs::copy(*tmp_ / "pop", tmp / "pop");
    return tmp / "pop";
  }
  static TempDir* tmp_;
};

TempDir* Browsing::tmp_ = nullptr;

TEST_F(Browsing, ReadsWhatAWriterReadsAndChangesNoFile) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  const auto before = directoryBytes(dir);
  const auto [living, landmarks, agent] = withPopDBCache(
      mkStdDBSpec(dir),
      [](PopulationCache& cache) {
        return std::tuple(readLivingAgents(cache).size(), getLandmarks(cache).size(), getAgent(3, cache));
      },
      kBrowse);
  EXPECT_EQ(living, 5u);
  EXPECT_EQ(landmarks, 5u);  // ratings 0 to 40, each a new best (a fresh population starts from -1)
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->rating, 20);
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
}

// A population where no agent lives any more (every one killed, no egg
// laid) opens, with no living agent, the landmarks as they were, and no
// file changed.
TEST_F(Browsing, APopulationWhereNoAgentLivesOpens) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
    withUnit(cache, [](PopulationCache& unit) {
      applyBirthDeathDelta({{0, 1, 2, 3, 4, 5}, {}}, unit);
      nextTime(unit);
    });
  });
  const auto before = directoryBytes(dir);
  const auto [living, landmarks, time] = withPopDBCache(
      mkStdDBSpec(dir),
      [](PopulationCache& cache) {
        return std::tuple(readLivingAgents(cache).size(), getLandmarks(cache).size(), cache.cachedCurrentTime);
      },
      kBrowse);
  EXPECT_EQ(living, 0u);
  EXPECT_EQ(landmarks, 5u);
  EXPECT_EQ(time, 2);
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  // Without "genomes", which "meta" no longer needs: the builder would create
  // it empty, yet it may have held the genomes of the dead.
  fs::remove(dir + "/genomes");
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); }),
            dir + ": \"genomes\" is missing; if it held records, restore it from a copy of the population; "
                  "`build-population pop Copy21W --generations 0` creates it empty");
  // As the builder opens it.
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) { openEveryDatabase(*cache.popDB); });
  EXPECT_TRUE(fs::exists(dir + "/genomes"));
  EXPECT_EQ(withPopDBCache(
                mkStdDBSpec(dir), [](PopulationCache& cache) { return readLivingAgents(cache).size(); }, kBrowse),
            0u);
}

// With a marker from before the closing was recorded, a log that ends with
// the closing's checkpoint says the population was closed cleanly; so do
// database files without any log.
TEST_F(Browsing, AnOldMarkerIsReadThroughTheLog) {
  for (bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with its log" : "without a log");
    TempDir tmp;
    const std::string dir = copy(tmp);
    writeFile(dir + "/DoNotIndex", "");
    if (!withLog) fs::remove(dir + "/log.0000000001");
    const auto before = directoryBytes(dir);
    EXPECT_EQ(withPopDBCache(
                  mkStdDBSpec(dir), [](PopulationCache& cache) { return readLivingAgents(cache).size(); }, kBrowse),
              5u);
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  }
}

TEST_F(Browsing, WhatOnlyAWriterCouldOpenIsRefusedAndNothingChanges) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::string message;  // "DIR" stands for the directory
  };
  const std::string builder = "`build-population pop Copy21W --generations 0`";
  auto killed = [](const std::string& d) {
    killedWhileOpen(d, [](PopulationDatabase& db) {
      Transaction txn(db.environment);
      dbPutBytes(readDVar(db.randomSeedDB), txn.handle(), encodeToDB(99), Bytes{1, 2, 3});
      txn.commit();
    });
  };
  const std::vector<Case> cases = {
      {"no directory", [](const std::string& d) { fs::remove_all(d); }, "DIR holds no population"},
      {"a directory holding only problemName.txt",
       [](const std::string& d) {
         fs::remove_all(d);
         fs::create_directory(d);
         writeFile(d + "/problemName.txt", "Copy21W\n");
       },
       "DIR holds no population"},
      // An empty "meta", every other file empty or absent: nothing stored
      // (the files made anew, without the log of those before, in a marker
      // that records no ids).
      {"an empty meta alone",
       [](const std::string& d) {
         for (const char* f : kDatabaseFiles) fs::remove(d + "/" + f);
         removeLogs(d);
         emptyDatabase(d + "/meta");
         writeFile(d + "/DoNotIndex", "closed\n");
       },
       "DIR holds no population"},
      {"an empty meta, every other file empty",
       [](const std::string& d) {
         for (const char* f : kDatabaseFiles) {
           fs::remove(d + "/" + f);
           emptyDatabase(d + "/" + f);
         }
         removeLogs(d);
         writeFile(d + "/DoNotIndex", "closed\n");
       },
       "DIR holds no population"},
      {"no landmarks", [](const std::string& d) { fs::remove(d + "/landmarks"); },
       "DIR: \"landmarks\" is missing; " + builder +
           " rebuilds it from \"agents\" (the rebuilt landmarks hold no genome, as the records of \"agents\" hold "
           "none)"},
      {"no generations", [](const std::string& d) { fs::remove(d + "/generations"); },
       "DIR: \"generations\" is missing; " + builder + " rebuilds it"},
      // "meta" holds the best rating 40, raised only together with a
      // landmark: the builder rebuilds the landmarks, saying what was lost.
      // Its words, and its command.
      {"landmarks emptied", [](const std::string& d) { deleteEveryRecord(d, kLandmarks); },
       "DIR: \"landmarks\" is empty, yet \"meta\" says the best rating is 40: the landmarks are lost; " + builder +
           " rebuilds it from \"agents\" (the rebuilt landmarks hold no genome, as the records of \"agents\" hold "
           "none)"},
      {"landmarks emptied, stored compressed",
       [](const std::string& d) {
         deleteEveryRecord(d, kLandmarks);
         ASSERT_EQ(runCommand("bzip2 '" + d + "/landmarks'").status, 0);
       },
       "DIR: \"landmarks\" is empty, yet \"meta\" says the best rating is 40: the landmarks are lost; " + builder +
           " rebuilds it from \"agents\" (the rebuilt landmarks hold no genome, as the records of \"agents\" hold "
           "none)"},
      // The builder refuses it (it would not create "agents" empty under
      // agents "meta" counts): its words.
      {"no agents", [](const std::string& d) { fs::remove(d + "/agents"); },
       "DIR: the population is damaged: \"agents\" is missing while \"meta\" counts agents; it is left as it is"},
      // Looked at decompressed aside, as the builder looks at it, and named
      // as the directory holds it.
      {"genomes compressed, a copy of agents",
       [](const std::string& d) {
         fs::copy_file(d + "/agents", d + "/genomes", fs::copy_options::overwrite_existing);
         ASSERT_EQ(runCommand("bzip2 '" + d + "/genomes'").status, 0);
       },
       "agents and genomes.bz2 carry the same Berkeley DB file id: one of them was copied from the other, so one does "
       "not hold what its name says; restore it from a copy of the population, and both are left as they are"},
      {"a corrupt archive", [](const std::string& d) { fs::rename(d + "/genomes", d + "/genomes.bz2"); },
       "genomes.bz2: it is not a bzip2 archive (it does not begin as one does)"},
      {"no marker", [](const std::string& d) { fs::remove(d + "/DoNotIndex"); },
       "DIR: the marker \"DoNotIndex\" is missing; " + builder + " writes it"},
      // The builder would refuse the page, not write the marker.
      {"no marker, a page of zeros",
       [](const std::string& d) {
         fs::remove(d + "/DoNotIndex");
         zeroPage(d + "/generations", 1);
       },
       "generations: page 1 holds zeros where its header belongs: the file is damaged, and is left as it is"},
      {"a killed writer", killed,
       "DIR: the population was not closed cleanly (its last run was killed or failed), so its files may lack "
       "commits that its log holds; " + builder + " recovers it, or says what keeps it from recovering and changes nothing"},
      {"a killed writer, with a marker from before the closing was recorded",
       [&](const std::string& d) {
         killed(d);
         writeFile(d + "/DoNotIndex", "");
       },
       "DIR: the population was not closed cleanly (its last run was killed or failed), so its files may lack "
       "commits that its log holds; " + builder + " recovers it, or says what keeps it from recovering and changes nothing"},
      // The builder's opening would refuse it, not recover it: its words and
      // its remedy.
      {"a killed writer whose log files are gone",
       [&](const std::string& d) {
         killed(d);
         removeLogs(d);
       },
       "DIR: the log files (\"log.*\") are missing; the population was not closed cleanly, so its database files "
       "may lack commits that only the log holds. Restore the log files from a copy of the population, or accept "
       "the loss: `build-population pop Copy21W --generations 0 --accept-lost-log` sets the log files aside (as "
       "\"lost.log.*\") and takes the database files as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copy(tmp);
    c.change(dir);
    const auto before = directoryBytes(dir);
    const bool existed = fs::exists(dir);
    std::string message = c.message;
    if (message.starts_with("DIR")) message.replace(0, 3, dir);
    try {
      withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    EXPECT_EQ(fs::exists(dir), existed);
  }
}

// An empty "landmarks" is refused only where "meta" says landmarks were
// there (a best rating above 0; a founding whose agents all rated 0 or less
// leaves none, and the best rating 0 or -1): such a population opens as it
// is, without landmarks, and no file changes.
TEST_F(Browsing, AnEmptyLandmarksUnderNoBestRatingAboveZeroOpens) {
  const struct {
    const char* what;
    std::optional<std::int32_t> best;  // nothing: the key deleted
  } cases[] = {{"best rating 0", 0}, {"best rating -1", -1}, {"no best rating", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copy(tmp);
    deleteEveryRecord(dir, kLandmarks);
    onDatabase(dir, [&](PopulationDatabase& db) {
      if (c.best)
        rawPut(kMeta, std::string("bestRating"), *c.best, db);
      else
        dbDeleteKey(std::string("bestRating"), readDVar(db.metaDB), nullptr);
    });
    const auto before = directoryBytes(dir);
    const auto [living, landmarks] = withPopDBCache(
        mkStdDBSpec(dir),
        [](PopulationCache& cache) { return std::pair(readLivingAgents(cache).size(), getLandmarks(cache).size()); },
        kBrowse);
    EXPECT_EQ(living, 5u);
    EXPECT_EQ(landmarks, 0u);
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  }
}

// What a browse of the population in `dir` reads: the living agents, the
// landmarks, an agent with its genome.
auto browseReading(const std::string& dir) {
  return withPopDBCache(
      mkStdDBSpec(dir),
      [](PopulationCache& cache) {
        return std::tuple(readLivingAgents(cache), getLandmarks(cache), getAgent(3, cache));
      },
      kBrowse);
}

void compress(const std::string& dir, const std::string& file) {
  const CommandResult run = runCommand("bzip2 '" + dir + "/" + file + "'");
  ASSERT_EQ(run.status, 0) << run.output;
}

// The entries of `dir`.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The directory's own modification time: an entry made in it and removed
// again changes it, though its files are as they were.
std::timespec modified(const std::string& dir) {
  struct stat st;
  EXPECT_EQ(::stat(dir.c_str(), &st), 0);
  return st.st_mtim;
}

bool operator==(const std::timespec& a, const std::timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Files kept only as ".bz2" copies are browsed from copies decompressed into
// a folder of the opening's own in the temporary directory, outside the
// population: the browse reads what it reads of the plain population, the
// directory keeps its entries, its bytes and its modification time while it
// is browsed and after, and the copies go with the closing.
TEST_F(Browsing, APopulationStoredCompressedIsBrowsedFromACopyOutsideIt) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  const auto plain = browseReading(dir);
  for (const char* file : {"agents", "genomes", "landmarks"}) compress(dir, file);
  const auto before = directoryBytes(dir);
  const std::timespec mtime = modified(dir);
  TempDir temporary;
  const ScopedEnv env("TMPDIR", temporary.path().c_str());
  std::vector<std::string> during, copies;
  const auto browsed = withPopDBCache(
      mkStdDBSpec(dir),
      [&](PopulationCache& cache) {
        during = entries(dir);
        for (const std::string& folder : entries(temporary.path()))
          for (const std::string& file : entries(temporary / folder)) copies.push_back(folder + "/" + file);
        return std::tuple(readLivingAgents(cache), getLandmarks(cache), getAgent(3, cache));
      },
      kBrowse);
  EXPECT_TRUE(browsed == plain) << "the browse reads otherwise";
  EXPECT_EQ(during, entries(dir));
  ASSERT_EQ(copies.size(), 3u);
  for (const std::string& c : copies) EXPECT_EQ(c.rfind("kestrova-unpacking-", 0), 0u) << c;
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  EXPECT_TRUE(modified(dir) == mtime) << "an entry was made in the population directory";
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the decompressed copies were left behind";
}

// The same through a relative TMPDIR (to the working directory). The
// population lies deeper than the working directory, so that the relative
// TMPDIR, read from the population directory, would lead nowhere.
TEST_F(Browsing, ACompressedFileIsBrowsedThroughARelativeTemporaryDirectory) {
  TempDir tmp;
  std::string dir = tmp.path();
  const fs::path workingDirectory = fs::current_path();
  for (auto part = workingDirectory.begin(); part != workingDirectory.end(); ++part) dir += "/d";
  dir += "/d";
  fs::create_directories(dir);
  dir += "/pop";
  fs::copy(*tmp_ / "pop", dir);
  const auto plain = browseReading(dir);
  compress(dir, "genomes");
  const auto before = directoryBytes(dir);
  TempDir temporary;
  for (const std::string& tmpdir : {temporary.path(), fs::relative(temporary.path()).string()}) {
    SCOPED_TRACE(tmpdir);
    ScopedEnv env("TMPDIR", tmpdir.c_str());
    EXPECT_TRUE(browseReading(dir) == plain) << "the browse reads otherwise";
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the decompressed copy was left behind";
  }
}

// On a read-only file system (an archive's mount, say) a population stored
// compressed is browsed all the same: nothing is written beside it.
TEST_F(Browsing, APopulationStoredCompressedIsBrowsedOnAReadOnlyMount) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  const auto plain = browseReading(dir);
  compress(dir, "genomes");
  fs::create_directory(tmp / "ro");
  std::string why;
  const std::optional<ScopedMount> mounted = ScopedMount::readOnlyBind(tmp.path(), tmp / "ro", why);
  if (!mounted) GTEST_SKIP() << "no read-only mount can be made here: " << why;
  const std::string ro = tmp / "ro/pop";
  ASSERT_NE(::access((ro + "/meta").c_str(), W_OK), 0) << "the mount is writable";
  TempDir temporary;
  const ScopedEnv env("TMPDIR", temporary.path().c_str());
  EXPECT_TRUE(browseReading(ro) == plain) << "the browse reads otherwise";
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the decompressed copy was left behind";
}

// Where the temporary directory has no room for the decompressed copies,
// the browse is refused naming it and the room they need (the size of
// every copy, counted to the end), and leaves nothing there.
TEST_F(Browsing, NoRoomForTheCopiesIsRefusedWithTheRoomTheyNeed) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  // Two thousand genomes of 500 bytes, so that "genomes" outgrows a small
  // file system.
  withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) {
    withUnit(cache, [](PopulationCache& unit) {
      PopulationBirthDeathDelta more;
      for (std::int32_t i = 0; i < 2000; ++i) {
        std::vector<bool> bits(4000);
        for (std::size_t j = 0; j < bits.size(); ++j) bits[j] = (j * 7 + static_cast<std::size_t>(i)) % 5 == 0;
        more.newEggsRatings.emplace_back(Egg{Ancestry::Crossover(0, 0, 0), {}, bsFromBits(bits)}, 1);
      }
      applyBirthDeathDelta(more, unit);
      nextTime(unit);
    });
  });
  const std::uint64_t agents = fs::file_size(dir + "/agents"), genomes = fs::file_size(dir + "/genomes");
  compress(dir, "agents");
  compress(dir, "genomes");
  const auto before = directoryBytes(dir);
  fs::create_directory(tmp / "small");
  const std::size_t room = 256 * 1024;
  ASSERT_GT(genomes, 2 * room);
  std::string why;
  const std::optional<ScopedMount> mounted = ScopedMount::tmpfs(tmp / "small", room, why);
  if (!mounted) GTEST_SKIP() << "no small file system can be mounted here: " << why;
  const ScopedEnv env("TMPDIR", (tmp / "small").c_str());
  struct statvfs st;
  ASSERT_EQ(::statvfs((tmp / "small").c_str(), &st), 0);
  const std::uint64_t free = std::uint64_t{st.f_bavail} * st.f_frsize;
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); }),
            tmp / "small" + ": no room for the decompressed copies of \"agents.bz2\", \"genomes.bz2\": they take " +
                bytesShown(agents + genomes) + ", and the file system there had " + bytesShown(free) +
                " free when they were begun; make room there, or set TMPDIR to a directory that has it");
  EXPECT_TRUE(fs::is_empty(tmp / "small")) << "a copy was left behind";
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
}

// A browser holds the marker only to read (its lock needs no more): the
// descriptor's access mode, which a test run as root could not see through
// the file's permissions. A writer's, for contrast, reads and writes.
TEST_F(Browsing, TheMarkerIsHeldOnlyToRead) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  const std::string marker = fs::canonical(dir + "/DoNotIndex");
  // The access mode of the process's descriptor on the marker.
  const auto markerAccess = [&] {
    std::optional<int> mode;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (fs::read_symlink(fd.path(), error) != marker) continue;
      std::istringstream info(readFile("/proc/self/fdinfo/" + fd.path().filename().string()));
      for (std::string line; std::getline(info, line);)
        if (line.rfind("flags:", 0) == 0) mode = static_cast<int>(std::stoul(line.substr(6), nullptr, 8)) & O_ACCMODE;
    }
    return mode;
  };
  EXPECT_EQ(withPopDBCache(mkStdDBSpec(dir), [&](PopulationCache&) { return markerAccess(); }, kBrowse),
            std::optional<int>(O_RDONLY));
  EXPECT_EQ(withPopDBCache(mkStdDBSpec(dir), [&](PopulationCache&) { return markerAccess(); }),
            std::optional<int>(O_RDWR));
}

// A page past the last one the first page of its file counts (allocated,
// then written) carries a log position like any other: after a clean close,
// one logged past the log's end is refused before anything is written, by
// the browser and the writer alike.
TEST_F(Browsing, APageBeyondTheLastCountedOneCountsForHowFarTheFilesReach) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  const std::string bytes = readFile(dir + "/generations");
  const std::uint32_t pageSize = pageSizeOf(bytes);
  ASSERT_GT(pageSize, 0u);
  std::string beyond(pageSize, '\0');
  const std::uint32_t number = static_cast<std::uint32_t>(bytes.size() / pageSize), file = 99, offset = 28;
  std::memcpy(&beyond[page_layout::kPageNumberAt], &number, 4);
  std::memcpy(&beyond[page_layout::kLogPositionAt], &file, 4);
  std::memcpy(&beyond[page_layout::kLogPositionAt + 4], &offset, 4);
  writeFile(dir + "/generations", bytes + beyond);
  const auto before = directoryBytes(dir);
  auto refusal = [&](const std::string& repair) {
    return dir + "/log.0000000099: the log file is missing, yet \"generations\" carries a change logged in it (at "
                 "byte 28): the commits it held are lost, or \"generations\" is a later copy than the log (then "
                 "restore it from a copy taken with the log); the population was closed cleanly, so its database "
                 "files hold every commit: `" + repair + " --accept-lost-log` sets the log files aside (as "
                 "\"lost.log.*\") and takes the database files as they are, losing nothing";
  };
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); }),
            refusal("build-population pop Copy21W --generations 0"));
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); }),
            refusal("build-population " + dir + " PROBLEM --generations 0"));
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
}

// The files are looked at as a writer's opening looks at them: damage that
// no opening reads (the root of "generations") is refused naming the file,
// and nothing changes.
TEST_F(Browsing, DamagedFilesAreRefusedNamingThemAndNothingChanges) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"zeros over the root of generations", [](const std::string& d) { zeroPage(d + "/generations", 1); },
       "generations: page 1 holds zeros where its header belongs: the file is damaged, and is left as it is"},
      {"landmarks cut short",
       [](const std::string& d) { fs::resize_file(d + "/landmarks", fs::file_size(d + "/landmarks") / 2); },
       "landmarks: the file is damaged (cut short at 4096 bytes), and is left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copy(tmp);
    ASSERT_EQ(fs::file_size(dir + "/landmarks"), 8192u);
    c.damage(dir);
    const auto before = directoryBytes(dir);
    try {
      withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  }
}

// After a clean close the log is looked at too: a damaged one is refused
// as the builder refuses it (whose opening would not go ahead), not taken
// for a log that does not matter.
TEST_F(Browsing, AfterACleanCloseTheLogIsLookedAtToo) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  ASSERT_EQ(readFile(dir + "/DoNotIndex").rfind("closed\n", 0), 0u);
  const std::string log = dir + "/log.0000000001";
  flipBytes(log, endOfRecords(log) / 2, 16);
  const auto before = directoryBytes(dir);
  const std::string error =
      testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); });
  EXPECT_TRUE(error.starts_with(log + ": the log is damaged at byte ")) << error;
  EXPECT_TRUE(error.ends_with("the population was closed cleanly, so its database files hold every commit: "
                              "`build-population pop Copy21W --generations 0 --accept-lost-log` sets the log files "
                              "aside (as \"lost.log.*\") and takes the database files as they are, losing nothing"))
      << error;
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
}

// A file copied over another keeps its original's Berkeley DB file id: each
// of the 30 copies of one file over another is refused naming both files
// (in the order of the population's files), and nothing changes.
TEST_F(Browsing, AFileCopiedOverAnotherIsRefusedNamingBoth) {
  testsupport::Watchdog watchdog(std::chrono::seconds(120));
  for (const char* from : kDatabaseFiles) {
    for (const char* to : kDatabaseFiles) {
      if (std::string(from) == to) continue;
      SCOPED_TRACE(std::string(from) + " over " + to);
      TempDir tmp;
      const std::string dir = copy(tmp);
      copyOver(dir, from, to);
      const auto before = directoryBytes(dir);
      const bool fromFirst = std::ranges::find(kDatabaseFiles, std::string(from)) <
                             std::ranges::find(kDatabaseFiles, std::string(to));
      EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); }),
                std::string(fromFirst ? from : to) + " and " + (fromFirst ? to : from) +
                    " carry the same Berkeley DB file id: one of them was copied from the other, so one does not "
                    "hold what its name says; restore it from a copy of the population, and both are left as they "
                    "are");
      EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    }
  }
}

// "meta" emptied while the other files hold records: damage, not a
// directory without a population.
TEST_F(Browsing, AnEmptyMetaBesideRecordsIsRefusedAsDamage) {
  TempDir tmp;
  const std::string dir = copy(tmp);
  onDatabase(dir, [](PopulationDatabase& db) {
    withCursor(db, kMeta, nullptr, [](Cursor& c) {
      while (hopCursorToFirst_(c)) deleteAtCursor(c);
    });
  });
  const auto before = directoryBytes(dir);
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); }),
            dir + ": the population is damaged: \"meta\" is empty while \"agents\" holds agents; it is left as it is");
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
}

// "meta" missing beside files that hold records is damage, and the browser
// refuses it in the words of the builder's opening, not as a directory that
// holds no population; nothing changes. A directory whose files hold no
// record is one that holds no population (the builder founds one there).
TEST_F(Browsing, AMissingMetaIsRefusedInTheBuildersWords) {
  const struct {
    const char* what;
    std::vector<const char*> removed;
    std::string error;  // "DIR" stands for the directory
  } cases[] = {
      {"meta missing", {"meta"},
       "DIR: the population is damaged: \"meta\" is missing while \"agents\" holds agents; it is left as it is"},
      {"meta, agents and genomes missing", {"meta", "agents", "genomes"},
       "DIR: the population is damaged: \"meta\" is missing while \"randomSeeds\", \"landmarks\" and "
       "\"generations\" hold records; it is left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copy(tmp);
    for (const char* f : c.removed) fs::remove(dir + "/" + f);
    const auto before = directoryBytes(dir);
    const std::string browser =
        testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); });
    EXPECT_EQ(browser, dir + c.error.substr(3));
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); }), browser);
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  }
  // Every file there but "meta", none holding a record.
  TempDir tmp;
  const std::string dir = copy(tmp);
  fs::remove(dir + "/meta");
  for (const char* f : kDatabaseFiles)
    if (std::string(f) != "meta") {
      fs::remove(dir + "/" + f);
      emptyDatabase(dir + "/" + f);
    }
  writeFile(dir + "/DoNotIndex", "closed\n");
  removeLogs(dir);
  const auto before = directoryBytes(dir);
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}, kBrowse); }),
            dir + " holds no population");
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
}

// A population open in a writer is refused as such, also when it lacks
// what that writer may be about to mend (whose repair command would only
// fail with "already open").
TEST_F(Browsing, APopulationOpenToAWriterIsRefused) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"as it is", [](const std::string&) {}},
      {"no landmarks", [](const std::string& d) { fs::remove(d + "/landmarks"); }},
      {"genomes compressed", [](const std::string& d) { fs::rename(d + "/genomes", d + "/genomes.bz2"); }},
      {"no meta", [](const std::string& d) { fs::remove(d + "/meta"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copy(tmp);
    withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase&) {
      c.change(dir);
      try {
        openPopulationDatabase(mkStdDBSpec(dir), kBrowse);
        ADD_FAILURE() << "opened";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), dir + ": the population is already open in another process");
      }
    });
  }
}

}  // namespace
}  // namespace kestrova
