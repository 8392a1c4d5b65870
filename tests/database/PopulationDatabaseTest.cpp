#include "database/PopulationDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "database/DBError.h"
#include "database/DbDump.h"
#include "database/FileCheck.h"
#include "database/FileIdCheck.h"
#include "database/KilledWriter.h"
#include "database/LogFiles.h"
#include "database/PageCheck.h"
#include "database/opening/OwnedFolder.h"
#include "database/PopulationTestUtil.h"
#include "database/ScopedMount.h"
#include "support/Logging.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using testing_support::dumpRecords;
using testing_support::exists;
using testing_support::readFile;
using testing_support::markerState;
using testing_support::ScopedEnv;
using testing_support::ScopedMount;
using testing_support::TempDir;
using testing_support::writeFile;
using namespace std::chrono_literals;

// The five meta keys and their initial values, in key byte order, as
// `db5.3_dump -p` prints them (printable bytes as is, others as \hh).
const char* const initialMetaDump =
    " \\00\\00\\00\\00\\00\\00\\00\\08keepDead\n \\01\n"
    " \\00\\00\\00\\00\\00\\00\\00\\0abestRating\n \\00\\00\\00\\00\\00\\00\\00\\00\n"
    " \\00\\00\\00\\00\\00\\00\\00\\0bcurrentTime\n \\00\\00\\00\\00\\00\\00\\00\\00\n"
    " \\00\\00\\00\\00\\00\\00\\00\\0ecurrentlyAlive\n \\00\\00\\00\\00\\00\\00\\00\\00\n"
    " \\00\\00\\00\\00\\00\\00\\00\\0enextIdentifier\n \\00\\00\\00\\00\\00\\00\\00\\00\n";

TEST(PopulationDatabase, OpeningAMissingDirectoryPreparesIt) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  {
    auto db = openPopulationDatabase(mkStdDBSpec(dir));
    EXPECT_TRUE(isLoadedDVar(db->metaDB));
    EXPECT_FALSE(isLoadedDVar(db->agentDB));
    closePopulationDatabase(*db);
  }
  EXPECT_EQ(markerState(dir), "closed\n");
  EXPECT_FALSE(exists(dir + "/agents"));
  EXPECT_EQ(dumpRecords(dir + "/meta"), initialMetaDump);
}

// The environment's cache: the default, the setting, Berkeley DB's own for 0,
// and the default again after a warning for a value that is no size.
TEST(PopulationDatabase, CacheSizeFromDefaultOrSetting) {
  struct Case {
    const char* setting;  // null: unset
    int64_t atLeastMB, belowMB;
    bool warns;
  };
  // Berkeley DB adds a quarter to caches below 500 MB and its own default is
  // 256 KB, so each size is checked against a range.
  const Case cases[] = {
      {nullptr, kDefaultDbCacheMB, 2 * kDefaultDbCacheMB, false},
      {"3", 3, 6, false},
      {"0", 0, 1, false},
      {"many", kDefaultDbCacheMB, 2 * kDefaultDbCacheMB, true},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    if (c.setting) {
      ::setenv("KESTROVA_DB_CACHE_MB", c.setting, 1);
    } else {
      ::unsetenv("KESTROVA_DB_CACHE_MB");
    }
    LogCapture log;
    auto db = openPopulationDatabase(mkStdDBSpec(tmp / "pop"));
    u_int32_t gbytes = 0, bytes = 0;
    int caches = 0;
    ASSERT_EQ(db->environment->get_cachesize(db->environment, &gbytes, &bytes, &caches), 0);
    closePopulationDatabase(*db);
    const int64_t size = (int64_t{gbytes} << 30) + bytes;
    EXPECT_GE(size, c.atLeastMB << 20);
    EXPECT_LT(size, c.belowMB << 20);
    bool warned = false;
    for (const std::string& m : log.messages()) warned = warned || m.rfind("KESTROVA_DB_CACHE_MB: ignoring", 0) == 0;
    EXPECT_EQ(warned, c.warns);
  }
  ::unsetenv("KESTROVA_DB_CACHE_MB");
}

TEST(PopulationDatabase, ReopeningKeepsMetaValuesEvenUndecodableOnes) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) {
    DB* meta = readDVar(db.metaDB);
    dbPutTxn(std::string("currentTime"), std::int32_t{5}, meta, nullptr);
    dbPutBytes(meta, nullptr, encodeToDB(std::string("keepDead")), Bytes{7});  // not a boolean
    // At time 5 the population has the seed of time 5 (or is refused).
    dbPutTxn(std::int32_t{5}, WordList{1, 2, 3, 4, 5, 6, 7, 8}, readDVar(db.randomSeedDB), nullptr);
  });
  writeFile(dir + "/DoNotIndex", "stale contents");  // not "closed": the log is looked at, and replayed
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) {
    DB* meta = readDVar(db.metaDB);
    EXPECT_EQ(dbGetTxn<std::int32_t>(meta, nullptr, std::string("currentTime"))->get(), 5);
    auto keepDead = dbGetTxn<bool>(meta, nullptr, std::string("keepDead"));
    ASSERT_TRUE(keepDead);
    EXPECT_THROW(keepDead->get(), DecodeError);
  });
  EXPECT_EQ(markerState(dir), "closed\n");
}

// Opening removes "__db." and three characters; the recovery that follows
// removes every other "__db." name that Berkeley DB takes for a file of an
// old environment, and keeps its registry "__db.register". The new
// environment keeps its regions in memory: it writes no region file.
TEST(PopulationDatabase, RemovesTheRegionFiles) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  ::mkdir(dir.c_str(), 0777);
  for (const char* name : {"__db.001", "__db.abc", "__db.register", "__db.01", "db.001"})
    writeFile(dir + "/" + name, "x");
  auto db = openPopulationDatabase(mkStdDBSpec(dir));
  EXPECT_FALSE(exists(dir + "/__db.001"));
  EXPECT_FALSE(exists(dir + "/__db.002"));
  EXPECT_FALSE(exists(dir + "/__db.abc"));
  EXPECT_FALSE(exists(dir + "/__db.01"));
  EXPECT_EQ(readFile(dir + "/__db.register"), "x");
  EXPECT_EQ(readFile(dir + "/db.001"), "x");
  closePopulationDatabase(*db);
}

TEST(PopulationDatabase, KeyedStepsReadWriteAndDelete) {
  TempDir tmp;
  withPopulationDatabase(mkStdDBSpec(tmp.path()), [](PopulationDatabase& db) {
    DB* agents = readDVar(db.agentDB);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dbGetTxn<std::int32_t>(agents, nullptr, std::int32_t{3}));
    dbPutTxn(std::int32_t{3}, std::int32_t{30}, agents, nullptr);
    EXPECT_EQ(dbGetTxn<std::int32_t>(agents, nullptr, std::int32_t{3})->get(), 30);
    dbPutTxn(std::int32_t{3}, std::int32_t{31}, agents, nullptr);
    EXPECT_EQ(dbGetTxn<std::int32_t>(agents, nullptr, std::int32_t{3})->get(), 31);
    dbDeleteKey(std::int32_t{3}, agents, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(dbGetTxn<std::int32_t>(agents, nullptr, std::int32_t{3}));
    testing::internal::CaptureStderr();
    try {
      dbDeleteKey(std::int32_t{3}, agents, nullptr);
      ADD_FAILURE() << "second delete succeeded";
    } catch (const DbError& e) {
      EXPECT_EQ(e.code(), DB_NOTFOUND);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("At dbDeleteTxn caught DB->del agents: ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  });
}

TEST(PopulationDatabase, OnlyOpenedCellsAreClosedAndNoFileIsCreatedByClosing) {
  TempDir tmp;
  withPopulationDatabase(mkStdDBSpec(tmp.path()), [](PopulationDatabase& db) { readDVar(db.landmarkDB); });
  EXPECT_TRUE(exists(tmp / "landmarks"));
  for (const char* f : {"agents", "genomes", "randomSeeds", "generations"}) EXPECT_FALSE(exists(tmp / f)) << f;
}

TEST(PopulationDatabase, AFailingWorkStillClosesEverything) {
  TempDir tmp;
  EXPECT_THROW(withPopulationDatabase(mkStdDBSpec(tmp.path()),
                                      [](PopulationDatabase& db) {
                                        dbPutTxn(std::int32_t{0}, IdentifierList{2}, readDVar(db.generationDB), nullptr);
                                        throw std::runtime_error("work failed");
                                      }),
               std::runtime_error);
  // Closed (and flushed) properly: the record is in the file, and the lock is free.
  EXPECT_EQ(dumpRecords(tmp / "generations"),
            " \\00\\00\\00\\00\\00\\00\\00\\00\n"
            " \\00\\00\\00\\00\\00\\00\\00\\01\\00\\00\\00\\00\\00\\00\\00\\02\n");
  withPopulationDatabase(mkStdDBSpec(tmp.path()), [](PopulationDatabase&) {});
}

TEST(PopulationDatabase, ASecondProcessCannotOpenAnOpenPopulation) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  auto db = openPopulationDatabase(mkStdDBSpec(dir));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string message = "opened";
    try {
      auto other = openPopulationDatabase(mkStdDBSpec(dir));
    } catch (const std::exception& e) {
      message = e.what();
    }
    (void)!::write(fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(message, dir + ": the population is already open in another process");
  // The holder is undisturbed.
  EXPECT_TRUE(dbGetTxn<std::int32_t>(readDVar(db->metaDB), nullptr, std::string("currentTime")));
  closePopulationDatabase(*db);
}

// Keeps `file` of the population in `dir` only as "FILE.bz2", compressed by
// the bzip2 program.
void compress(const std::string& dir, const std::string& file) {
  const auto run = testing_support::runCommand("bzip2 '" + dir + "/" + file + "'");
  ASSERT_EQ(run.status, 0) << run.output;
}

// The entries of `dir` whose names begin with `prefix`.
std::vector<std::string> entriesNamed(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename());
  return names;
}

// A writer's opening decompresses every database file kept only as a
// ".bz2" copy, so that it is looked at with the others before anything is
// written into it, and then moves it into place; a plain file beside its
// copy wins. No program runs for it: a search path that finds none changes
// nothing.
TEST(PopulationDatabase, DecompressesEveryArchiveAtOpening) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) {
    dbPutTxn(std::int32_t{0}, IdentifierList{44}, readDVar(db.generationDB), nullptr);
    readDVar(db.agentDB);
  });
  compress(dir, "generations");
  writeFile(dir + "/agents.bz2", "ignored");
  TempDir noPrograms;
  const ScopedEnv path("PATH", noPrograms.path().c_str());
  withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase& db) {
    EXPECT_TRUE(exists(dir + "/generations"));
    readDVar(db.agentDB);
    DB* generations = readDVar(db.generationDB);
    EXPECT_EQ(dbGetTxn<IdentifierList>(generations, nullptr, std::int32_t{0})->get(), IdentifierList{44});
  });
  EXPECT_TRUE(exists(dir + "/agents.bz2"));
  EXPECT_FALSE(exists(dir + "/generations.bz2"));
  EXPECT_EQ(entriesNamed(dir, ".kestrova-unpacking"), std::vector<std::string>{});
}

TEST(PopulationDatabase, DecompressionIsLoggedAroundTheRun) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { readDVar(db.genomeDB); });
  compress(dir, "genomes");
  testing_support::VerboseCapture log;
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { readDVar(db.genomeDB); });
  std::vector<std::string> lines;
  for (const std::string& m : log.messages())
    if (m.rfind("Decompress", 0) == 0 || m == "Done") lines.push_back(m);
  EXPECT_EQ(lines, (std::vector<std::string>{"Decompressing " + dir + "/genomes.bz2", "Done"}));
}

// In `dir` as the working directory (which only a process of its own may
// change): a population "-x", a relative directory, whose "agents" is
// decompressed.
[[noreturn]] void decompressUnderAnOptionsName(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) std::_Exit(9);
  withPopulationDatabase(mkStdDBSpec("-x"), [](PopulationDatabase& db) { readDVar(db.agentDB); });
  if (std::system("bzip2 -- -x/agents") != 0) std::_Exit(7);
  withPopulationDatabase(mkStdDBSpec("-x"), [](PopulationDatabase& db) { readDVar(db.agentDB); });
  std::_Exit(exists("-x/agents") && !exists("-x/agents.bz2") ? 0 : 8);
}

TEST(PopulationDatabase, ADirectoryNamedLikeAnOptionIsPassedSafely) {
  testsupport::Watchdog watchdog(60s);
  // The death test's child runs the statement straight away, on the
  // parent's directory.
  if (const auto dir = testsupport::deathTestHanded()) decompressUnderAnOptionsName(*dir);
  TempDir tmp;
  {
    const testsupport::DeathTestChild child(tmp.path());
    EXPECT_EXIT(decompressUnderAnOptionsName(tmp.path()), testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(entriesNamed(tmp / "-x", ".kestrova-unpacking"), std::vector<std::string>{});
}

// Each opening decompresses into a folder of its own beside the population,
// which goes with it: what an opening killed during its look left there (a
// folder no live process holds, and the one fixed folder of earlier
// versions) is removed by the next writer, which holds the population's
// lock; a folder a live process holds stays.
TEST(PopulationDatabase, AWriterRemovesTheFoldersOfOpeningsThatEnded) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { readDVar(db.genomeDB); });
  compress(dir, "genomes");
  for (const char* left : {".kestrova-unpacking", ".kestrova-unpacking-Ab12Cd"}) {
    std::filesystem::create_directory(dir + "/" + left);
    writeFile(dir + "/" + left + "/genomes", "half a copy");
  }
  OwnedFolder held = OwnedFolder::create(dir, ".kestrova-unpacking-");
  const std::string heldName = std::filesystem::path(held.path()).filename();
  std::vector<std::string> during;
  withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase& db) {
    readDVar(db.genomeDB);
    during = entriesNamed(dir, ".kestrova-unpacking");
  });
  EXPECT_EQ(during, std::vector<std::string>{heldName});
  EXPECT_EQ(entriesNamed(dir, ".kestrova-unpacking"), std::vector<std::string>{heldName});
  EXPECT_TRUE(exists(dir + "/genomes"));
}

// Stopped while it decompresses (the owner of the stop flag is ending): the
// opening ends with OpeningStopped before anything is written, its folder
// removed, the archive as it was.
TEST(PopulationDatabase, AnOpeningStoppedWhileItDecompressesLeavesNothing) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { readDVar(db.genomeDB); });
  compress(dir, "genomes");
  const auto before = testing_support::directoryBytes(dir);
  const std::atomic<bool> stop{true};
  for (const PopulationAccess access : {PopulationAccess::Write, PopulationAccess::Browse}) {
    TempDir temporary;
    const ScopedEnv env("TMPDIR", temporary.path().c_str());
    OpeningMode mode;
    mode.access = access;
    mode.stop = &stop;
    EXPECT_THROW(openPopulationDatabase(mkStdDBSpec(dir), mode), OpeningStopped);
    EXPECT_TRUE(testing_support::directoryBytes(dir) == before) << "a file changed";
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
  }
}

// Stopped as it looks at the population (a plain one: nothing to
// decompress), the opening ends with OpeningStopped before anything is
// written, naming where it stopped; each part of the look reads the flag
// (those that come after the pages: the explorer's program tests).
TEST(PopulationDatabase, AnOpeningStoppedInItsLookLeavesNothing) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { openEveryDatabase(db); });
  const auto before = testing_support::directoryBytes(dir);
  const std::atomic<bool> stop{true};
  const std::string stopped = "the opening was stopped as it looked at ";
  for (const PopulationAccess access : {PopulationAccess::Write, PopulationAccess::Browse}) {
    OpeningMode mode;
    mode.access = access;
    mode.stop = &stop;
    EXPECT_EQ(testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), mode); }),
              stopped + "the files' ids");
    EXPECT_TRUE(testing_support::directoryBytes(dir) == before) << "a file changed";
  }
  const DatabaseSpec spec = mkStdDBSpec(dir);
  const struct {
    const char* what;
    std::function<void()> look;
  } parts[] = {
      {"the files' ids", [&] { checkFileIds(spec, plainDatabaseFiles(spec), {}, &stop); }},
      {"the log", [&] { inspectLog(dir, nullptr, &stop); }},
      {"the pages", [&] { checkPages(dir, "genomes", &stop); }},
      {"the pages", [&] { checkPopulationFiles(spec, plainDatabaseFiles(spec), &stop); }},
      {"the pages", [&] { latestReach(plainDatabaseFiles(spec), &stop); }},
  };
  for (const auto& part : parts) {
    try {
      part.look();
      ADD_FAILURE() << part.what << ": not stopped";
    } catch (const OpeningStopped& e) {
      EXPECT_EQ(e.what(), stopped + part.what);
    }
  }
  // An opening without a flag (the builder's) reads none.
  EXPECT_NO_THROW(withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase&) {}));
}

// A generation rewrites "currentlyAlive" (8 bytes a living agent); on 4 KB
// pages the list of 500 agents lies on an overflow page, and freeing the
// last page of the file flushed the log to the disk at every generation. A
// new population's "meta" has 64 KB pages (the list stays on its leaf page);
// a "meta" made earlier keeps its 4 KB pages and its records. The page size
// is read from the file's header as Berkeley DB's own dump prints it.
TEST(PopulationDatabase, ANewMetaHas64KBPagesAnEarlierOneKeepsItsOwn) {
  TempDir tmp;
  const IdentifierList living = [] {
    IdentifierList ids;
    for (std::int32_t id = 0; id < 600; ++id) ids.push_back(id);
    return ids;
  }();
  auto storeLiving = [&](PopulationDatabase& db) {
    dbPutTxn(std::string("currentlyAlive"), living, readDVar(db.metaDB), nullptr);
    readDVar(db.agentDB);
  };
  const std::string fresh = tmp / "fresh";
  withPopulationDatabase(mkStdDBSpec(fresh), storeLiving);
  EXPECT_NE(testing_support::dumpDatabase(fresh + "/meta").find("\ndb_pagesize=65536\n"), std::string::npos);
  EXPECT_EQ(testing_support::dumpDatabase(fresh + "/agents").find("db_pagesize=65536"), std::string::npos);

  const std::string earlier = tmp / "earlier";
  std::filesystem::create_directory(earlier);
  writeFile(tmp / "meta.dump", std::string("VERSION=3\nformat=print\ntype=btree\ndb_pagesize=4096\nHEADER=END\n") +
                                   initialMetaDump + "DATA=END\n");
  const testing_support::CommandResult load =
      testing_support::runCommand("db5.3_load -f '" + tmp / "meta.dump" + "' '" + earlier + "/meta'");
  ASSERT_EQ(load.status, 0) << load.output;
  withPopulationDatabase(mkStdDBSpec(earlier), storeLiving);
  EXPECT_NE(testing_support::dumpDatabase(earlier + "/meta").find("\ndb_pagesize=4096\n"), std::string::npos);
  // Both hold the same records, the list of 600 among them.
  const std::string records = dumpRecords(earlier + "/meta");
  EXPECT_EQ(records, dumpRecords(fresh + "/meta"));
  EXPECT_NE(records.find("currentlyAlive\n \\00\\00\\00\\00\\00\\00\\02X"), std::string::npos) << records;
}

// Database files that arrive without the log they were written with (a
// population copied without its log files, a database decompressed from a
// ".bz2" copy) are written to like any other.
TEST(PopulationDatabase, FilesWithoutTheirLogAreAdopted) {
  using namespace testing_support;
  TempDir tmp;
  const std::string original = tmp / "original";
  withPopulationDatabase(mkStdDBSpec(original), [](PopulationDatabase& db) {
    for (std::int32_t k = 0; k < 200; ++k) {
      rawPut(kAgents, k, livingAgent(k, k), db);
      rawPut(kGenomes, k, genomeFor(k), db);
    }
    handOutUpTo(199, db);
  });
  const std::string copy = tmp / "copy";
  std::filesystem::create_directory(copy);
  for (const char* f : {"meta", "agents"}) std::filesystem::copy_file(original + "/" + f, copy + "/" + f);
  std::filesystem::copy_file(original + "/genomes", copy + "/genomes");
  compress(copy, "genomes");
  withPopulationDatabase(mkStdDBSpec(copy), [](PopulationDatabase& db) {
    EXPECT_EQ(rawGet<Agent>(kAgents, 7, db), livingAgent(7, 7));
    EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, 7, db), genomeFor(7));
    rawPut(kAgents, 7, livingAgent(7, 70), db);
    rawPut(kGenomes, 7, genomeFor(70), db);
  });
  EXPECT_FALSE(exists(copy + "/genomes.bz2"));
  testing_support::onDatabase(copy, [](PopulationDatabase& db) {
    EXPECT_EQ(rawGet<Agent>(kAgents, 7, db), livingAgent(7, 70));
    EXPECT_EQ(rawGet<GeneralBitString>(kGenomes, 7, db), genomeFor(70));
  });
}

// Reads the agents of the population in `dir`, ending the program as its
// top level does.
[[noreturn]] void exitAfterReadingAgents(const std::string& dir) {
  std::exit(runToExitCode([&] {
    withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { readDVar(db.agentDB); });
  }));
}

// An archive that does not decompress ends the program with code 1, after
// the log line with the status the bzip2 program gives the same archive;
// the FatalError's message names the archive and what is wrong with it. Each death
// test's child reads the agents straight away, in the parent's directory.
TEST(PopulationDatabaseDeathTest, FailedDecompressionEndsWithCode1AfterClosing) {
  testsupport::Watchdog watchdog(60s);
  if (const auto dir = testsupport::deathTestHanded()) exitAfterReadingAgents(*dir);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { readDVar(db.agentDB); });
  compress(dir, "agents");
  const std::string archive = readFile(dir + "/agents.bz2");
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"not an archive", "compressed", "agents.bz2: it is not a bzip2 archive"},
      {"cut short", archive.substr(0, archive.size() - 10), "agents.bz2: it is cut short"},
      {"empty", "", "agents.bz2: it is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir + "/agents.bz2", c.bytes);
    {
      const testsupport::DeathTestChild child(dir);
      EXPECT_EXIT(exitAfterReadingAgents(dir), testing::ExitedWithCode(1), "Decompression failed with error code 2");
    }
    // The FatalError's message, for the program's top level to show.
    EXPECT_EQ(testsupport::errorOf([&] {
                withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { readDVar(db.agentDB); });
              }).rfind(c.message, 0),
              0u);
    // Nothing was written: the meta database is intact and reads without
    // recovery, and no copy is left.
    EXPECT_EQ(dumpRecords(dir + "/meta"), initialMetaDump);
    EXPECT_EQ(readFile(dir + "/agents.bz2"), c.bytes);
    EXPECT_EQ(entriesNamed(dir, ".kestrova-unpacking"), std::vector<std::string>{});
  }
}

// The room on the file system of `dir`, free and taken, in bytes and in
// files (folders among them).
struct Room {
  std::uint64_t free = 0, used = 0, usedFiles = 0;
};
Room roomOf(const std::string& dir) {
  struct statvfs st;
  EXPECT_EQ(::statvfs(dir.c_str(), &st), 0);
  return Room{std::uint64_t{st.f_bavail} * st.f_frsize, std::uint64_t{st.f_blocks - st.f_bfree} * st.f_frsize,
              std::uint64_t{st.f_files - st.f_ffree}};
}

// The seed record the killed writer below committed.
const WordList kKilledSeed{1, 2, 3, 4, 5, 6, 7, 8};

// A population whose writer was killed after a commit, put on a file system
// of the test's own (a tmpfs, which the test then makes as small as it
// wants), where recovery replays the log into a copy of the files taken
// beside them.
class KilledOnItsOwnFileSystem : public testing::Test {
 protected:
  void SetUp() override {
    // Made once (its writer is killed in a death test), copied for each test.
    static TempDir killed;
    static const bool made = [] {
      testing_support::killedWhileOpen(killed / "pop", [](PopulationDatabase& db) {
        testing_support::rawPut(testing_support::kSeeds, std::int32_t{0}, kKilledSeed, db);
      });
      return true;
    }();
    (void)made;
    ASSERT_EQ(markerState(killed / "pop"), "open\n");
    std::filesystem::create_directory(tmp_ / "fs");
    std::string why;
    std::optional<ScopedMount> mounted = ScopedMount::tmpfs(tmp_ / "fs", 256u << 20, why);
    if (!mounted) GTEST_SKIP() << "no file system of a test's own can be mounted here: " << why;
    mounted_.emplace(std::move(*mounted));
    std::filesystem::copy(killed / "pop", dir());
  }

  std::string dir() const { return tmp_ / "fs/pop"; }

  // The population opened to write goes on with what its killed writer
  // committed; a file recovery made is not left beside it.
  void expectOpensWithItsCommit() {
    withPopulationDatabase(mkStdDBSpec(dir()), [](PopulationDatabase& db) {
      EXPECT_EQ(testing_support::rawGet<WordList>(testing_support::kSeeds, std::int32_t{0}, db), kKilledSeed);
    });
    EXPECT_EQ(entriesNamed(dir(), ".kestrova-recovery-"), std::vector<std::string>{});
  }

  TempDir tmp_;
  std::optional<ScopedMount> mounted_;
};

// The copy recovery runs on needs room for the files and the log copied,
// and for a log file recovery may begin (8 MB): with room for the copies
// but not for that log file the opening is refused before anything is
// copied, saying what it needs and what is free (in bytes and megabytes);
// with room for both it goes on.
TEST_F(KilledOnItsOwnFileSystem, RecoveryNeedsRoomForTheCopyAndALogFileItMayBegin) {
  testsupport::Watchdog watchdog(120s);
  std::uint64_t copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir()))
    if (entry.path().filename() != "DoNotIndex") copies += entry.file_size();
  const std::uint64_t needed = copies + kLogFileBytes;
  const Room held = roomOf(dir());
  // "16,916,479 bytes (16.9 MB)".
  const auto megabytes = [](std::uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(bytes) / 1e6);
    return digits + " bytes (" + mb + " MB)";
  };
  std::string why;
  // Half of the log file's room short.
  ASSERT_TRUE(mounted_->resize(held.used + needed - kLogFileBytes / 2, why)) << why;
  const std::uint64_t free = roomOf(dir()).free;
  ASSERT_GT(free, copies);
  ASSERT_LT(free, needed);
  const auto before = testing_support::directoryBytes(dir());
  EXPECT_EQ(testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir())); }),
            dir() + ": there is no room to recover the population beside it: its last run was not closed cleanly, "
                    "and its log is replayed into a copy of its files taken beside them (" +
                megabytes(needed) + "), so that a refusal leaves the files as they are, but the file system holds " +
                megabytes(free) + " free; make room, then open it again (nothing was changed)");
  testing_support::expectUnchanged(before, dir());
  // Room for exactly what it needs (up to the file system's page).
  ASSERT_TRUE(mounted_->resize(held.used + needed, why)) << why;
  ASSERT_GE(roomOf(dir()).free, needed);
  ASSERT_LT(roomOf(dir()).free, needed + 4096);
  expectOpensWithItsCommit();
}

// A copy that fails part-way (here the file system runs out of files for
// it after the first one) is refused in the words of the room the copy
// needs, and leaves no folder beside the population and every file as it
// was; with room made, the population goes on.
TEST_F(KilledOnItsOwnFileSystem, ACopyThatFailsPartWayLeavesEveryFileAsItWas) {
  testsupport::Watchdog watchdog(120s);
  const Room held = roomOf(dir());
  std::string why;
  // Room enough, but files for the folder and one copy only.
  ASSERT_TRUE(mounted_->resize(64u << 20, why, held.usedFiles + 2)) << why;
  const auto before = testing_support::directoryBytes(dir());
  const std::string error = testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir())); });
  EXPECT_TRUE(error.starts_with(dir() + ": there is no room to recover the population beside it: ")) << error;
  EXPECT_NE(error.find(", but the file system ran out of room (No space left on device) as the copy was made ("),
            std::string::npos)
      << error;
  EXPECT_TRUE(error.ends_with("; make room, then open it again (nothing was changed)")) << error;
  testing_support::expectUnchanged(before, dir());
  EXPECT_EQ(roomOf(dir()).usedFiles, held.usedFiles);
  ASSERT_TRUE(mounted_->resize(64u << 20, why, held.usedFiles + 64)) << why;
  expectOpensWithItsCommit();
}

// A writer decompresses a ".bz2" copy beside the population: where its file
// system has no room for the copy, the opening is refused before anything
// is written, the folder and the partial copy removed (their room given
// back), the archive as it was.
TEST(PopulationDatabase, NoRoomBesideThePopulationForADecompressedCopyLeavesNothing) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "fs");
  std::string why;
  std::optional<ScopedMount> mounted = ScopedMount::tmpfs(tmp / "fs", 64u << 20, why);
  if (!mounted) GTEST_SKIP() << "no file system of a test's own can be mounted here: " << why;
  const std::string dir = tmp / "fs/pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) {
    std::vector<bool> bits(40000);
    for (std::size_t j = 0; j < bits.size(); ++j) bits[j] = j % 3 == 0;
    for (std::int32_t k = 0; k < 100; ++k) testing_support::rawPut(testing_support::kGenomes, k, bsFromBits(bits), db);
  });
  const std::uint64_t genomes = std::filesystem::file_size(dir + "/genomes");
  compress(dir, "genomes");
  const Room held = roomOf(dir);
  ASSERT_TRUE(mounted->resize(held.used + genomes / 2, why)) << why;
  const std::uint64_t free = roomOf(dir).free;
  ASSERT_LT(free, genomes);
  const auto before = testing_support::directoryBytes(dir);
  EXPECT_EQ(testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir)); }),
            dir + ": no room for the decompressed copies of \"genomes.bz2\": they take " +
                testing_support::bytesShown(genomes) + ", and the file system there had " +
                testing_support::bytesShown(free) +
                " free when they were begun; make room there (the archives are left as they are)");
  testing_support::expectUnchanged(before, dir);
  EXPECT_EQ(roomOf(dir).used, held.used);
}

}  // namespace
}  // namespace kestrova
