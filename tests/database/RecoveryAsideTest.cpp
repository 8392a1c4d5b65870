// The copy a killed population's recovery runs on: taken beside the files,
// removed when the opening is refused, put in place by a list of moves that
// a later opening completes, and what openings killed on the way left.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/DatabaseSpec.h"
#include "database/LogFiles.h"
#include "database/opening/Opening.h"
#include "database/opening/Placement.h"
#include "database/opening/RecoveryAside.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A directory holding "meta", "agents" and two log files, each holding its
// own name (the moves only rename and remove: no file needs to be a
// database).
std::string populationIn(const TempDir& tmp) {
  const std::string dir = tmp / "pop";
  fs::create_directory(dir);
  for (const char* name : {"meta", "agents", "log.0000000001", "log.0000000002", "DoNotIndex"})
    writeFile(dir + "/" + name, std::string(name) + " as the run left it");
  return dir;
}

TEST(RecoveryAside, IsACopyBesideTheFilesThatARefusalRemoves) {
  TempDir tmp;
  const std::string dir = populationIn(tmp);
  const DatabaseSpec spec = mkStdDBSpec(dir);
  // A file decompressed from a ".bz2" copy, where the opening staged it.
  fs::create_directory(tmp / "staged");
  writeFile(tmp / "staged/genomes", "genomes decompressed");
  const auto before = directoryBytes(dir);
  {
    RecoveryAside aside(spec,
                        {DatabaseFile{"meta", dir, false}, DatabaseFile{"agents", dir, false},
                         DatabaseFile{"genomes", tmp / "staged", true}},
                        {1, 2});
    EXPECT_EQ(fs::path(aside.folder()).parent_path(), fs::path(dir));
    EXPECT_TRUE(fs::path(aside.folder()).filename().string().starts_with(".kestrova-recovery-"));
    for (const char* name : {"meta", "agents", "log.0000000001", "log.0000000002"})
      EXPECT_EQ(readFile(aside.folder() + "/" + name), readFile(dir + "/" + name)) << name;
    EXPECT_EQ(readFile(aside.folder() + "/genomes"), "genomes decompressed");
    EXPECT_EQ(aside.files().size(), 3u);
  }
  expectUnchanged(before, dir);
  EXPECT_EQ(readFile(tmp / "staged/genomes"), "genomes decompressed");
}

TEST(RecoveryAside, PutsInPlaceWhatRecoveryChangedAndNothingElse) {
  TempDir tmp;
  const std::string dir = populationIn(tmp);
  writeFile(dir + "/genomes.bz2", "an archive");
  fs::create_directory(tmp / "staged");
  writeFile(tmp / "staged/genomes", "genomes decompressed");
  const DatabaseSpec spec = mkStdDBSpec(dir);
  RecoveryAside aside(spec,
                      {DatabaseFile{"meta", dir, false}, DatabaseFile{"agents", dir, false},
                       DatabaseFile{"genomes", tmp / "staged", true}},
                      {1, 2});
  // As recovery leaves it: "meta" and the last log file written, the first
  // log file removed at its checkpoint, a new log file begun.
  writeFile(aside.folder() + "/meta", "meta recovered");
  writeFile(aside.folder() + "/log.0000000002", "log 2 with recovery's checkpoint");
  writeFile(aside.folder() + "/log.0000000003", "log 3 begun by recovery");
  fs::remove(aside.folder() + "/log.0000000001");
  const auto agentsBefore = fs::last_write_time(dir + "/agents");
  aside.place(std::nullopt);
  EXPECT_EQ(readFile(dir + "/meta"), "meta recovered");
  EXPECT_EQ(readFile(dir + "/agents"), "agents as the run left it");
  EXPECT_EQ(fs::last_write_time(dir + "/agents"), agentsBefore);
  EXPECT_EQ(readFile(dir + "/genomes"), "genomes decompressed");
  EXPECT_FALSE(exists(dir + "/genomes.bz2"));
  EXPECT_EQ(logFilesIn(dir), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(readFile(dir + "/log.0000000003"), "log 3 begun by recovery");
  EXPECT_TRUE(foldersIn(dir).empty());
}

TEST(RecoveryAside, APlacementAKillInterruptedIsCompletedAndOtherLeftoversRemoved) {
  TempDir tmp;
  const std::string dir = populationIn(tmp);
  const DatabaseSpec spec = mkStdDBSpec(dir);
  // Killed after its first two moves: the last log set aside, "meta" in
  // place; "agents" and the removal of the first log file to come.
  const std::string folder = dir + "/.kestrova-recovery-AbC123";
  fs::create_directory(folder);
  writeFile(folder + "/placing",
            "set-aside log.0000000002 lost.log.0000000002\nplace meta\nplace agents\nplace log.0000000003\n"
            "remove log.0000000001\nend\n");
  fs::rename(dir + "/log.0000000002", dir + "/lost.log.0000000002");
  writeFile(dir + "/meta", "meta recovered");
  writeFile(folder + "/agents", "agents recovered");
  writeFile(folder + "/log.0000000003", "log 3 of recovery");
  // An opening killed before its list was in place, and one whose list was
  // being written.
  fs::create_directory(dir + "/.kestrova-recovery-XyZ789");
  writeFile(dir + "/.kestrova-recovery-XyZ789/meta", "a copy");
  fs::create_directory(dir + "/.kestrova-recovery-Qrs456");
  writeFile(dir + "/.kestrova-recovery-Qrs456/placing.new", "place meta\n");
  ASSERT_TRUE(pendingPlacement(spec));

  sweepLeftovers(spec);
  EXPECT_FALSE(pendingPlacement(spec));
  EXPECT_TRUE(foldersIn(dir).empty());
  EXPECT_EQ(readFile(dir + "/meta"), "meta recovered");
  EXPECT_EQ(readFile(dir + "/agents"), "agents recovered");
  EXPECT_EQ(readFile(dir + "/lost.log.0000000002"), "log.0000000002 as the run left it");
  EXPECT_EQ(logFilesIn(dir), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(readFile(dir + "/log.0000000003"), "log 3 of recovery");
  // Settled again: nothing left to do.
  const auto settled = directoryBytes(dir);
  sweepLeftovers(spec);
  expectUnchanged(settled, dir);
}

// A list of moves is read from a file: one that names anything but the
// population's own files (or does not read whole) moves nothing.
TEST(RecoveryAside, AListOfMovesThatNamesOtherFilesIsRefusedAndNothingMoves) {
  const std::vector<std::string> lists = {
      "place ../DoNotIndex\nend\n",
      "place /etc/passwd\nend\n",
      "remove DoNotIndex\nend\n",
      "remove meta\nend\n",
      "remove problemName.txt\nend\n",
      "set-aside log.0000000001 ../lost.log.0000000001\nend\n",
      "set-aside meta lost.log.0000000001\nend\n",
      "set-aside log.0000000001 lost.log.0000000002\nend\n",
      "place meta agents\nend\n",
      "place meta\n",
      "place meta\nend\nplace agents\n",
      "move meta\nend\n",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    TempDir tmp;
    const std::string dir = populationIn(tmp);
    const std::string folder = dir + "/.kestrova-recovery-AbC123";
    fs::create_directory(folder);
    writeFile(folder + "/placing", list);
    writeFile(folder + "/meta", "meta recovered");
    const auto before = directoryBytes(dir);
    EXPECT_EQ(testsupport::errorOf([&] { sweepLeftovers(mkStdDBSpec(dir)); }),
              folder +
                  "/placing: the list of moves of a placement that an earlier opening left unfinished does not read; "
                  "the population's files may be part placed: restore the population from a copy");
    expectUnchanged(before, dir);
  }
}

}  // namespace
}  // namespace kestrova
