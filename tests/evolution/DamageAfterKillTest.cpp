// A population whose last run was killed, with one of its files wrong in a
// way a kill does not leave it: missing, an older copy of it, cut short, a
// page of zeros. Its log still holds commits the files lack, and what only
// recovery would show is found on a copy of the files and the log: the
// builder (a child process) refuses, naming the file, with every file of
// the directory (the log files and the marker included) as the kill left
// it, writing no "problemName.txt" and leaving nothing beside them. The
// named file put back as the kill left it, the population goes on exactly
// as a run straight through. An older copy that the log still covers is
// made whole by recovery and goes on likewise.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/LogFiles.h"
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

// The four files that every population holds records in (the two indexes
// are rebuilt from them when missing).
const char* const kDataFiles[] = {"meta", "agents", "genomes", "randomSeeds"};

void copyFiles(const std::string& from, const std::string& to) {
  fs::create_directory(to);
  for (const char* f : kDataFiles) fs::copy_file(from + "/" + f, to + "/" + f);
}

class DamageAfterKill : public testing::Test {
 protected:
  // "killed": a Null population killed twice. First a few generations in,
  // before its first checkpoint ("early" keeps its data files as that kill
  // left them); then, run on with a cache of 1 MB (so that pages reach the
  // files between checkpoints too), killed two generations after its first
  // checkpoint removed the first log file ("late" keeps its data files as
  // they were just after that checkpoint, taken while the run was stopped).
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    const std::string dir = *tmp_ / "killed";
    const std::string out = *tmp_ / "killed.out";
    pid_t child = startBuilder(dir, "Null", 100000, out, std::nullopt, {"--seed", std::to_string(kSeed)});
    killBuilderWhen(
        child, out, [](int reported) { return reported >= 5; }, 120s);
    ASSERT_TRUE(exists(dir + "/" + logFileName(1))) << "killed before the first checkpoint";
    copyFiles(dir, *tmp_ / "early");

    const ScopedEnv smallCache("KESTROVA_DB_CACHE_MB", "1");
    child = startBuilder(dir, "Null", 100000, out);
    const auto checkpointed = [&] { return !exists(dir + "/" + logFileName(1)); };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!checkpointed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ::kill(child, SIGSTOP);
    copyFiles(dir, *tmp_ / "late");
    ::kill(child, SIGCONT);
    ASSERT_TRUE(checkpointed()) << readText(out);
    const int then = lastReportedTime(readText(out));
    killBuilderWhen(
        child, out, [&](int reported) { return reported >= then + 2; }, 120s);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }

  static std::string path(const std::string& name) { return *tmp_ / name; }

  // The population built in one run to `time`, made once.
  static std::string straightRun(int time) { return straightNullRun(tmp_->path(), kSeed, time); }

  static TempDir* tmp_;
};

TempDir* DamageAfterKill::tmp_ = nullptr;

struct WrongFile {
  std::string what;
  std::function<void(const std::string& dir)> apply;
  // The file the refusal names (and the remedy puts back), or "" where
  // recovery makes the file whole and the population goes on.
  std::string refusedFile;
  // What the refusal says of it, in its line after "build-population: ".
  std::string says;
};

std::size_t pagesOf(const std::string& path) { return fs::file_size(path) / pageSizeOf(readFile(path)); }

// The file cut to half its pages.
void halve(const std::string& path) { fs::resize_file(path, pagesOf(path) / 2 * pageSizeOf(readFile(path))); }

TEST_F(DamageAfterKill, IsRefusedWithEveryFileAsTheKillLeftItAndPuttingTheFileBackContinues) {
  testsupport::Watchdog watchdog(900s);
  const std::string killed = path("killed");
  ASSERT_EQ(markerState(killed), "open\n");
  std::vector<WrongFile> rows;
  for (const char* f : kDataFiles) {
    const std::string file = f;
    rows.push_back({file + " missing", [file](const std::string& d) { fs::remove(d + "/" + file); }, file,
                    "/" + file + ": the file is missing (nor is it there as \"" + file +
                        ".bz2\"), yet it is one of the population's files (by the id \"DoNotIndex\" records, or "
                        "the log registers, for it), and the population was not closed cleanly"});
    rows.push_back({file + " from before the last checkpoint",
                    [file](const std::string& d) {
                      fs::copy_file(path("early") + "/" + file, d + "/" + file, fs::copy_options::overwrite_existing);
                    },
                    file, file});
  }
  rows.push_back({"genomes from after the last checkpoint",
                  [](const std::string& d) {
                    fs::copy_file(path("late") + "/genomes", d + "/genomes", fs::copy_options::overwrite_existing);
                  },
                  "", ""});
  // Recovery writes the pages the log holds past the cut, zeros between:
  // named as the cut it is, at the size the file had.
  for (const std::string file : {"agents", "genomes"}) {
    const std::string path = killed + "/" + file;
    rows.push_back({file + " cut to half", [file](const std::string& d) { halve(d + "/" + file); }, file,
                    file + ": the file is damaged (cut short at " +
                        std::to_string(pagesOf(path) / 2 * pageSizeOf(readFile(path))) +
                        " bytes), and is left as it is (found once the log was replayed into a copy of the files"});
  }
  // A page that fails its checksum as recovery reads it (the last, where
  // the agents born since the checkpoint go) is damage, not a recovery that
  // failed on the log: named so, without the remedy for a log.
  rows.push_back({"a page of agents that fails its checksum",
                  [](const std::string& d) {
                    std::fstream file(d + "/agents", std::ios::in | std::ios::out | std::ios::binary);
                    file.seekp(static_cast<std::streamoff>(fs::file_size(d + "/agents") - 100));
                    file.put('\x5a');
                  },
                  "agents", "agents: page "});
  rows.back().says += std::to_string(pagesOf(killed + "/agents") - 1) +
                      " is damaged (checksum error): restore the file from a copy";
  rows.push_back({"a page of zeros in genomes",
                  [](const std::string& d) { zeroPage(d + "/genomes", pagesOf(d + "/genomes") / 2); },
                  "genomes", "genomes: page "});

  for (const WrongFile& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(killed, dir);
    row.apply(dir);
    if (row.refusedFile.empty()) {
      ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "builder.out", straightRun));
      continue;
    }
    // A refused opening writes no "problemName.txt" either.
    fs::remove(dir + "/problemName.txt");
    const auto before = directoryBytes(dir);
    const BuilderRun refused = runBuilder(dir, tmp / "builder.out", 1);
    ASSERT_TRUE(refused.status) << "still running: " << refused.output;
    EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
    EXPECT_NE(refused.errorLine().find(row.says), std::string::npos)
        << "wanted \"" << row.says << "\" in: " << refused.errorLine();
    EXPECT_EQ(lastReportedTime(refused.output), -1) << refused.output;
    EXPECT_EQ(refused.output.find("--accept-lost-log"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("recovery failed"), std::string::npos) << refused.output;
    // Said once: no trace of the steps it passed through comes before it.
    EXPECT_EQ(refused.output.find(" caught "), std::string::npos) << refused.output;
    expectUnchanged(before, dir);

    SCOPED_TRACE("the file put back");
    if (exists(dir + "/" + row.refusedFile)) fs::remove(dir + "/" + row.refusedFile);
    fs::copy_file(killed + "/" + row.refusedFile, dir + "/" + row.refusedFile);
    fs::copy_file(killed + "/problemName.txt", dir + "/problemName.txt");
    ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "builder.out", straightRun));
  }
}

// How many renames the builder's opening of (a copy of) the population in
// `dir` makes: the list of moves, then each move of a file.
int renamesOfAnOpening(const std::string& dir) {
  TempDir tmp;
  fs::copy(dir, tmp / "pop");
  const pid_t child = startBuilder(tmp / "pop", "Null", 0, tmp / "out", std::nullopt, {},
                                   {"strace", "-f", "-o", tmp / "trace", "-e", "trace=rename,renameat,renameat2"});
  if (!waitForChild(child, 120s)) return -1;
  const std::string traced = readText(tmp / "trace");
  int renames = 0;
  for (std::size_t at = traced.find("rename"); at != std::string::npos; at = traced.find("rename", at + 1))
    if (traced.compare(at, 7, "rename(") == 0 || traced.compare(at, 9, "renameat(") == 0 ||
        traced.compare(at, 10, "renameat2(") == 0)
      ++renames;
  return renames;
}

// The opening of a killed population killed in turn (strace ends the builder
// at a rename), or failing at a move (strace makes it fail): before the list
// of the recovered files' moves was in place, the next opening removes the
// copy and recovers anew; once it was, the next opening completes the moves
// (the browser refuses a population so left, naming the builder's command).
// Either way the population goes on exactly as a run straight through.
TEST_F(DamageAfterKill, AnOpeningKilledOrFailingAsItPutsTheRecoveredFilesInPlaceIsCompleted) {
  testsupport::Watchdog watchdog(600s);
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
  struct Kill {
    std::string what;
    // strace's words that end the builder, for the population `dir`.
    std::function<std::vector<std::string>(const std::string& dir)> at;
    bool listWritten;
    // A move that fails instead (not a kill): what the builder's error
    // says, its list named after it.
    std::string fails = "";
  };
  const std::string renames = "trace=rename,renameat,renameat2";
  const std::string killAt = "inject=rename,renameat,renameat2:signal=KILL:when=";
  const std::vector<Kill> kills = {
      {"at the list's own rename",
       [&](const std::string&) {
         return std::vector<std::string>{"-e", renames, "-e", killAt + "1"};
       },
       false},
      {"at the first move",
       [&](const std::string&) {
         return std::vector<std::string>{"-e", renames, "-e", killAt + "2"};
       },
       true},
      {"at the last move",
       [&](const std::string& dir) {
         return std::vector<std::string>{"-e", renames, "-e", killAt + std::to_string(renamesOfAnOpening(dir))};
       },
       true},
      // Not a kill: the first move fails, as a file that cannot be replaced
      // does. The builder ends with status 1, saying the placement is left
      // for the next opening.
      {"failing at the first move",
       [&](const std::string&) {
         return std::vector<std::string>{"-e", renames, "-e", "inject=rename,renameat,renameat2:error=EPERM:when=2"};
       },
       true, ": Operation not permitted; the placement is left unfinished: its list of moves (\""},
  };
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(path("killed"), dir);
    std::vector<std::string> wrapper = {"strace", "-f", "-o", tmp / "trace"};
    for (const std::string& word : kill.at(dir)) wrapper.push_back(word);
    const pid_t child = startBuilder(dir, "Null", 1, tmp / "killed.out", std::nullopt, {}, wrapper);
    const std::optional<int> status = waitForChild(child, 120s);
    ASSERT_TRUE(status) << readText(tmp / "killed.out");
    ASSERT_EQ(lastReportedTime(readText(tmp / "killed.out")), -1) << readText(tmp / "killed.out");
    const std::vector<std::string> folders = foldersIn(dir);
    ASSERT_EQ(folders.size(), 1u) << "the copy recovery ran on";
    ASSERT_EQ(exists(dir + "/" + folders.front() + "/placing"), kill.listWritten);
    if (!kill.fails.empty()) {
      const BuilderRun failed{status, readText(tmp / "killed.out")};
      EXPECT_TRUE(failed.exitedWith(1)) << failed.output;
      EXPECT_NE(failed.errorLine().find(kill.fails + dir + "/" + folders.front() +
                                        "/placing\") is completed by the next opening by build-population, once the "
                                        "cause is mended"),
                std::string::npos)
          << failed.output;
    }
    if (kill.listWritten) {
      const auto before = directoryBytes(dir);
      const OpeningMode browse{PopulationAccess::Browse, false, repairCommand(dir, "Null")};
      EXPECT_EQ(testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), browse); }),
                dir + ": an opening ended (killed, or a move failed) as it put files in place; `build-population " +
                    dir + " Null --generations 0` completes the placement");
      expectUnchanged(before, dir);
    }
    const BuilderRun run = runBuilder(dir, tmp / "builder.out", 2);
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    EXPECT_EQ(run.output.find("the placement is completed") != std::string::npos, kill.listWritten) << run.output;
    EXPECT_TRUE(foldersIn(dir).empty());
    const int time = finalTime(run.output);
    ASSERT_EQ(checkConsistentPopulation(dir), time);
    expectSameRecords(dir, straightRun(time));
  }
}

// "genomes" moved to another disk and linked back: recovery would put its
// recovered copy in the link's place (the file it points to kept as the
// kill left it). The opening refuses that before anything is written,
// naming the link; the file put back in place of the link, the population
// goes on as a run straight through.
TEST_F(DamageAfterKill, ALinkAmongTheFilesIsRefusedBeforeAnythingIsWritten) {
  testsupport::Watchdog watchdog(300s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  fs::copy(path("killed"), dir);
  fs::create_directory(tmp / "elsewhere");
  fs::rename(dir + "/genomes", tmp / "elsewhere/genomes");
  fs::create_symlink(tmp / "elsewhere/genomes", dir + "/genomes");
  const auto before = directoryBytes(dir);
  const std::string target = readFile(tmp / "elsewhere/genomes");
  const BuilderRun refused = runBuilder(dir, tmp / "builder.out", 1);
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  EXPECT_EQ(refused.errorLine(),
            "build-population: " + dir +
                "/genomes: the file is a symbolic link, and the opening would put a file of its own in its place (the "
                "file it points to kept as it was); put the file it points to in the directory in place of the link, "
                "then open the population again (nothing was changed)");
  expectUnchanged(before, dir);
  EXPECT_TRUE(fs::is_symlink(dir + "/genomes"));
  EXPECT_TRUE(readFile(tmp / "elsewhere/genomes") == target);
  fs::remove(dir + "/genomes");
  fs::rename(tmp / "elsewhere/genomes", dir + "/genomes");
  ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "builder.out", straightRun));
}

// What an opening sweeps beside the population is its own kind of folder
// alone: the exact name it makes, the user's own, a folder and not a link.
// A user's folder of a name like it, holding a file named as a list of
// moves, a link of the exact name to a folder elsewhere, and another user's
// folder stay as they are, while a leftover of an opening's own goes; a
// list of moves in another user's folder, which this user may not
// complete, is refused, changing nothing.
TEST_F(DamageAfterKill, OnlyTheOpeningsOwnFoldersAreSwept) {
  testsupport::Watchdog watchdog(300s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  fs::copy(path("killed"), dir);
  const std::string moves = "place meta\nremove log.0000000001\nend\n";
  fs::create_directory(dir + "/.kestrova-recovery-notes-of-the-crash");
  writeFile(dir + "/.kestrova-recovery-notes-of-the-crash/placing", moves);
  writeFile(dir + "/.kestrova-recovery-notes-of-the-crash/notes", "what I saw");
  fs::create_directory(tmp / "elsewhere");
  writeFile(tmp / "elsewhere/placing", moves);
  fs::create_directory_symlink(tmp / "elsewhere", dir + "/.kestrova-recovery-Lnk123");
  fs::create_directory(dir + "/.kestrova-recovery-Oth123");
  writeFile(dir + "/.kestrova-recovery-Oth123/meta", "another user's copy");
  ASSERT_EQ(::chown((dir + "/.kestrova-recovery-Oth123").c_str(), 54321, 54321), 0) << std::strerror(errno);
  fs::create_directory(dir + "/.kestrova-recovery-Old123");
  writeFile(dir + "/.kestrova-recovery-Old123/meta", "a copy a killed opening left");
  const auto usersOwn = [&] {
    std::map<std::string, std::string> kept;
    for (const std::string name : {".kestrova-recovery-notes-of-the-crash", ".kestrova-recovery-Oth123"})
      for (const auto& [file, bytes] : directoryBytes(dir + "/" + name)) kept[name + "/" + file] = bytes;
    kept["elsewhere"] = readFile(tmp / "elsewhere/placing");
    kept["link"] = fs::read_symlink(dir + "/.kestrova-recovery-Lnk123");
    return kept;
  };
  const auto kept = usersOwn();
  const BuilderRun run = runBuilder(dir, tmp / "builder.out", 2);
  ASSERT_TRUE(run.exitedWith(0)) << run.output;
  EXPECT_TRUE(usersOwn() == kept);
  EXPECT_FALSE(exists(dir + "/.kestrova-recovery-Old123"));
  const int time = finalTime(run.output);
  ASSERT_EQ(checkConsistentPopulation(dir), time);
  expectSameRecords(dir, straightRun(time));

  writeFile(dir + "/.kestrova-recovery-Oth123/placing", moves);
  const auto before = directoryBytes(dir);
  const BuilderRun refused = runBuilder(dir, tmp / "builder.out", 1);
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  EXPECT_EQ(refused.errorLine(), "build-population: " + dir +
                                     ": an opening of another user ended as it put files in place, and its list of "
                                     "moves (\"" + dir + "/.kestrova-recovery-Oth123/placing\") waits for that "
                                     "user's next opening by build-population to complete it (nothing was changed)");
  expectUnchanged(before, dir);
}

// A limit on the size of a file met as the copy aside is made is a refusal
// in the words of the room the copy needs: status 1, every file as the kill
// left it, no folder left beside them; the limit raised, the population goes
// on as a run straight through.
TEST_F(DamageAfterKill, AFileSizeLimitMetByTheCopyAsideIsRefusedAsNoRoom) {
  testsupport::Watchdog watchdog(300s);
  TempDir tmp;
  const std::string dir = tmp / "pop";
  fs::copy(path("killed"), dir);
  std::uintmax_t largest = 0;
  for (const auto& entry : fs::directory_iterator(dir)) largest = std::max(largest, fs::file_size(entry.path()));
  const auto before = directoryBytes(dir);
  const BuilderRun refused = runBuilder(dir, tmp / "builder.out", 1, {}, largest / 2);
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  EXPECT_TRUE(refused.errorLine().starts_with("build-population: " + dir +
                                              ": there is no room to recover the population beside it: "))
      << refused.output;
  EXPECT_NE(refused.errorLine().find("but a file reached the process's limit on the size of a file (File too large; "
                                     "see ulimit -f) as the copy was made ("),
            std::string::npos)
      << refused.output;
  EXPECT_TRUE(refused.errorLine().ends_with("; raise the limit, then open it again (nothing was changed)"))
      << refused.output;
  expectUnchanged(before, dir);
  EXPECT_TRUE(foldersIn(dir).empty());
  ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "builder.out", straightRun));
}

// A file system without room for the copy recovery runs on: the opening is
// refused before anything is written, saying what it needs and what is free;
// with room made, the population goes on as a run straight through. (The
// population is put on a file system of a size of the test's own, where
// this machine lets a test mount one.)
TEST_F(DamageAfterKill, WithoutRoomForTheCopyRecoveryRunsOnTheOpeningIsRefusedFirst) {
  testsupport::Watchdog watchdog(300s);
  TempDir mountPoint;
  std::uintmax_t size = 0;
  for (const auto& entry : fs::directory_iterator(path("killed"))) size += fs::file_size(entry.path());
  const auto mountOfSize = [&](std::uintmax_t bytes, unsigned long flags) {
    const std::string options = "size=" + std::to_string(bytes / 4096 * 4096 + 4096);
    return ::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", flags, options.c_str()) == 0;
  };
  if (!mountOfSize(size + (2u << 20), 0)) GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint.path()};
  const std::string dir = mountPoint / "pop";
  fs::copy(path("killed"), dir);
  const auto before = directoryBytes(dir);
  TempDir tmp;
  const BuilderRun refused = runBuilder(dir, tmp / "builder.out", 1);
  EXPECT_TRUE(refused.exitedWith(1)) << refused.output;
  EXPECT_TRUE(refused.errorLine().starts_with("build-population: " + dir +
                                              ": there is no room to recover the population beside it: its last run "
                                              "was not closed cleanly, and its log is replayed into a copy of its "
                                              "files taken beside them ("))
      << refused.output;
  EXPECT_TRUE(refused.errorLine().ends_with(" free; make room, then open it again (nothing was changed)"))
      << refused.output;
  expectUnchanged(before, dir);

  ASSERT_TRUE(mountOfSize(3 * size + (32u << 20), MS_REMOUNT)) << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(expectGoesOnAsAStraightRun(dir, tmp / "builder.out", straightRun));
}

}  // namespace
}  // namespace kestrova
