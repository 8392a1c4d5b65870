// The real explorer on a population whose "agents" and "genomes" are kept
// only as ".bz2" copies: it browses them from copies decompressed into a
// folder of its own in $TMPDIR (a private one per test here), leaves the
// population directory as it is, and leaves nothing in $TMPDIR however it
// ends (a signal while it decompresses, a signal once its window is up, a
// closed window), short of SIGKILL, whose leftovers the next explorer
// removes. No process of its own outlives it.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "ExplorerSession.h"
#include "database/DbDump.h"
#include "database/opening/OwnedFolder.h"
#include "database/ProcessTable.h"
#include "database/ScopedMount.h"

namespace kestrova::explorertest {
namespace {

namespace fs = std::filesystem;
using testing_support::CommandResult;
using testing_support::directoryBytes;
using testing_support::runCommand;
using testing_support::ScopedMount;

constexpr const char* kFolderPrefix = "kestrova-unpacking-";

// The population of a hundred generations, "agents" and "genomes" kept
// only as ".bz2" copies (some tens of megabytes to decompress), made once;
// and the size of "genomes" decompressed.
struct Compressed {
  std::string dir;
  std::uintmax_t genomes = 0;
};
const Compressed& compressedPopulation() {
  static TempDir tmp;
  static const Compressed made = [] {
    Compressed c{tmp / "pop", 0};
    fs::copy(hundredGenerations(), c.dir);
    c.genomes = fs::file_size(c.dir + "/genomes");
    std::printf("decompressed: agents %ju bytes, genomes %ju bytes\n",
                static_cast<std::uintmax_t>(fs::file_size(c.dir + "/agents")), c.genomes);
    for (const char* file : {"agents", "genomes"}) {
      const CommandResult run = runCommand("bzip2 '" + c.dir + "/" + file + "'");
      EXPECT_EQ(run.status, 0) << run.output;
    }
    return c;
  }();
  return made;
}

// The population of twelve generations, "agents" and "genomes" kept only as
// ".bz2" copies (decompressed in a moment), made once.
const std::string& smallCompressed() {
  static TempDir tmp;
  static const std::string made = [] {
    const std::string dir = tmp / "pop";
    fs::copy(twelveGenerations(), dir);
    for (const char* file : {"agents", "genomes"}) {
      const CommandResult run = runCommand("bzip2 '" + dir + "/" + file + "'");
      EXPECT_EQ(run.status, 0) << run.output;
    }
    return dir;
  }();
  return made;
}

// The folders of the explorer's kind in `dir`.
std::vector<std::string> folders(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(kFolderPrefix, 0) == 0) names.push_back(entry.path().filename());
  return names;
}

// The size of `file` decompressed so far into the one folder in `dir`.
std::optional<std::uintmax_t> stagedSize(const std::string& dir, const std::string& file) {
  const std::vector<std::string> found = folders(dir);
  if (found.size() != 1) return std::nullopt;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(dir + "/" + found.front() + "/" + file, error);
  if (error) return std::nullopt;
  return size;
}

// Whether any process is left in the process group the explorer led.
bool groupLives(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

std::timespec modified(const std::string& dir) {
  struct stat st;
  EXPECT_EQ(::stat(dir.c_str(), &st), 0);
  return st.st_mtim;
}

long long msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class ExplorerArchives : public ExplorerSession {
 protected:
  void SetUp() override {
    ExplorerSession::SetUp();
    moreEnv_["TMPDIR"] = temporary_.path();
  }
  TempDir temporary_;
};

enum class Moment { Early, Late, Window };

const char* nameOf(Moment m) {
  switch (m) {
    case Moment::Early:
      return "early in the decompression";
    case Moment::Late:
      return "late in the decompression";
    case Moment::Window:
      return "with the window up";
  }
  return "";
}

// SIGTERM and SIGINT at three moments of the opening: each ends the
// explorer in order (status 0) within the end's limit, with $TMPDIR empty
// afterwards, no child process before the signal and no process of its
// group after, and the population as it was.
TEST_F(ExplorerArchives, ASignalAtAnyMomentLeavesNothingBehind) {
  Watchdog dog(std::chrono::seconds(900), killPrograms());
  const Compressed& pop = compressedPopulation();
  const auto before = directoryBytes(pop.dir);
  for (const Moment moment : {Moment::Early, Moment::Late, Moment::Window}) {
    for (const int signal : {SIGTERM, SIGINT}) {
      const std::string what = std::string(nameOf(moment)) + ", " + (signal == SIGTERM ? "SIGTERM" : "SIGINT");
      SCOPED_TRACE(what);
      // A run too quick to be caught at its moment is made again.
      auto started = std::chrono::steady_clock::now();
      bool reached = false;
      for (int attempt = 0; attempt < 5 && !reached; ++attempt) {
        if (attempt > 0) {
          ::kill(-explorer_->pid(), SIGKILL);
          ASSERT_TRUE(explorer_->wait(20s));
          for (const std::string& folder : folders(temporary_.path())) fs::remove_all(temporary_ / folder);
        }
        started = std::chrono::steady_clock::now();
        start(pop.dir);
        if (moment == Moment::Window) {
          reached = listingDone().has_value();
          break;
        }
        reached = pollUntil(
            [&] {
              if (!explorer_->running()) return true;
              if (moment == Moment::Early) return !folders(temporary_.path()).empty();
              const std::optional<std::uintmax_t> size = stagedSize(temporary_.path(), "genomes");
              return size && *size >= pop.genomes / 2;
            },
            60s);
        // Still decompressing: "genomes" not yet whole.
        const std::optional<std::uintmax_t> size = stagedSize(temporary_.path(), "genomes");
        reached = reached && explorer_->running() && (!size || *size < pop.genomes);
      }
      ASSERT_TRUE(reached) << "the moment was not met\n" << explorer_->output() << lastProbe();
      const pid_t pid = explorer_->pid();
      EXPECT_EQ(testing_support::childProcessesOf(pid), std::vector<std::string>{});
      const std::vector<std::string> staged = folders(temporary_.path());
      const long long at = msSince(started);
      ::kill(pid, signal);
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_EQ(explorer_->wait(endLimit()), 0) << explorer_->output();
      ASSERT_TRUE(explorer_->wait(60s)) << explorer_->output();
      std::printf("%s: signalled %lld ms after the start (%zu folder(s) in TMPDIR), ended %lld ms later\n",
                  what.c_str(), at, staged.size(), msSince(asked));
      EXPECT_EQ(explorer_->output().find("did not end in time"), std::string::npos) << explorer_->output();
      EXPECT_FALSE(groupLives(pid)) << "a process of the explorer's runs on";
      EXPECT_TRUE(fs::is_empty(temporary_.path())) << "left in TMPDIR: " << ::testing::PrintToString(folders(temporary_.path()));
      EXPECT_TRUE(directoryBytes(pop.dir) == before) << "a file of the population changed";
    }
  }
}

// SIGTERM while the explorer looks at the population, in each stage of the
// look (once its copies are decompressed, for a population kept as ".bz2"
// copies): the explorer ends in order at once (status 0, no server late),
// $TMPDIR empty, no process of its group left, the population as it was.
// The look is slowed in the stage (KESTROVA_SLOW_LOOK, each of its stop
// points waiting 250 ms) so that the signal meets it there: the stage says
// so when it begins, and the signal follows.
TEST_F(ExplorerArchives, ASignalDuringTheLookEndsTheExplorerAtOnce) {
  Watchdog dog(std::chrono::seconds(600), killPrograms());
  const struct {
    bool compressed;
    const char* stage;
    const char* words;  // as the stage says it begins
  } cases[] = {
      {true, "ids", "the files' ids"},   {true, "living", "the living agents"}, {false, "ids", "the files' ids"},
      {false, "log", "the log"},         {false, "pages", "the pages"},         {false, "records", "the records"},
      {false, "living", "the living agents"},
  };
  for (const auto& c : cases) {
    const std::string pop = c.compressed ? smallCompressed() : twelveGenerations();
    SCOPED_TRACE(std::string(c.stage) + (c.compressed ? ", compressed" : ", plain"));
    const auto before = directoryBytes(pop);
    moreEnv_["KESTROVA_SLOW_LOOK"] = std::string(c.stage) + ":250";
    const auto started = std::chrono::steady_clock::now();
    start(pop);
    const std::string said = std::string("KESTROVA_SLOW_LOOK: the look at ") + c.words + " is slowed";
    ASSERT_TRUE(pollUntil([&] { return explorer_->output().find(said) != std::string::npos || !explorer_->running(); },
                          60s))
        << explorer_->output();
    ASSERT_TRUE(explorer_->running()) << explorer_->output();
    if (c.compressed) {
      EXPECT_EQ(folders(temporary_.path()).size(), 1u) << "the decompressed copies";
    }
    const pid_t pid = explorer_->pid();
    const long long at = msSince(started);
    ::kill(pid, SIGTERM);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(explorer_->wait(endLimit()), 0) << explorer_->output();
    ASSERT_TRUE(explorer_->wait(60s)) << explorer_->output();
    std::printf("%s%s: signalled %lld ms after the start, ended %lld ms later\n", c.stage,
                c.compressed ? " (compressed)" : "", at, msSince(asked));
    EXPECT_EQ(explorer_->output().find("did not end in time"), std::string::npos) << explorer_->output();
    EXPECT_FALSE(groupLives(pid)) << "a process of the explorer's runs on";
    EXPECT_TRUE(fs::is_empty(temporary_.path()))
        << "left in TMPDIR: " << ::testing::PrintToString(folders(temporary_.path()));
    EXPECT_TRUE(directoryBytes(pop) == before) << "a file of the population changed";
  }
}

// A database server stuck with the population open, its copies
// decompressed into $TMPDIR (stalling-explorer's "browsing"): asked to end,
// the explorer ends all the same, with status 1 and the line naming the
// server, and removes the copies first (the server still holds them open).
TEST_F(ExplorerArchives, AStuckDatabaseServerLeavesNoCopy) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  moreEnv_["KESTROVA_TEST_STALL"] = "browsing";
  start(smallCompressed(), KESTROVA_STALLING_EXPLORER);
  ASSERT_FALSE(mainWindowId(explorer_->pid()).empty()) << explorer_->output();
  EXPECT_EQ(folders(temporary_.path()).size(), 1u) << "the decompressed copies";
  const pid_t pid = explorer_->pid();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(explorer_->wait(endLimit()), 1) << explorer_->output();
  ASSERT_TRUE(explorer_->wait(60s)) << explorer_->output();
  EXPECT_NE(explorer_->output().find("the database server did not end in time"), std::string::npos)
      << explorer_->output();
  EXPECT_FALSE(groupLives(pid)) << "a process of the explorer's runs on";
  EXPECT_TRUE(fs::is_empty(temporary_.path()))
      << "left in TMPDIR: " << ::testing::PrintToString(folders(temporary_.path()));
}

// An explorer killed with SIGKILL while it decompresses leaves its folder;
// the next explorer removes it (whatever population it opens), and leaves a
// folder of the same kind that a live process owns.
TEST_F(ExplorerArchives, TheNextExplorerRemovesWhatAKilledOneLeft) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const Compressed& pop = compressedPopulation();
  start(pop.dir);
  ASSERT_TRUE(pollUntil([&] { return stagedSize(temporary_.path(), "genomes").value_or(0) > 0; }, 60s))
      << explorer_->output();
  ::kill(-explorer_->pid(), SIGKILL);
  ASSERT_TRUE(explorer_->wait(20s));
  const std::vector<std::string> left = folders(temporary_.path());
  ASSERT_EQ(left.size(), 1u) << "SIGKILL leaves the folder";

  const OwnedFolder held = OwnedFolder::create(temporary_.path(), kFolderPrefix);
  const std::vector<std::string> heldOnly{fs::path(held.path()).filename()};
  start(builderPopulation());
  ASSERT_TRUE(listingDone()) << explorer_->output() << lastProbe();
  EXPECT_EQ(folders(temporary_.path()), heldOnly);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
  EXPECT_EQ(folders(temporary_.path()), heldOnly);
}

// A population stored compressed is browsed as the plain one: the same
// rows, from copies decompressed outside it (on a read-only mount where one
// can be made), its directory's files and modification time as they were,
// and nothing left in $TMPDIR after the window is closed.
TEST_F(ExplorerArchives, APopulationStoredCompressedIsBrowsedAsThePlainOne) {
  Watchdog dog(std::chrono::seconds(600), killPrograms());
  const Compressed& pop = compressedPopulation();
  // The rows of the first listing (the living agents) and of the
  // landmarks' listing.
  const auto rowsOfListings = [&](const std::string& dir, const std::string& screenshot) {
    std::vector<std::vector<std::string>> listings;
    start(dir);
    auto p = listingDone();
    EXPECT_TRUE(p) << explorer_->output() << lastProbe();
    if (!p) return listings;
    listings.push_back(rowsOf(*p));
    p = clickRequest(*p, "allLandmarksButton");
    EXPECT_TRUE(p) << explorer_->output() << lastProbe();
    if (!p) return listings;
    p = listingDone();
    EXPECT_TRUE(p) << explorer_->output() << lastProbe();
    if (!p) return listings;
    listings.push_back(rowsOf(*p));
    if (!screenshot.empty()) {
      ChildProcess shot({KESTROVA_X_SCREENSHOT, screenshot}, Env{{"DISPLAY", display_}});
      EXPECT_EQ(shot.wait(20s), 0);
    }
    closeWindow();
    EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
    return listings;
  };
  const auto plain = rowsOfListings(hundredGenerations(), "");
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_FALSE(plain[0].empty());

  const auto before = directoryBytes(pop.dir);
  const std::timespec mtime = modified(pop.dir);
  const std::string at = dir_ / "read-only";
  fs::create_directory(at);
  std::string why;
  std::optional<ScopedMount> mounted = ScopedMount::readOnlyBind(pop.dir, at, why);
  if (mounted) {
    EXPECT_NE(::access((at + "/meta").c_str(), W_OK), 0) << "the mount is writable";
  } else {
    std::printf("no read-only mount can be made here (%s): the population is browsed where it is\n", why.c_str());
  }
  const auto browsed =
      rowsOfListings(mounted ? at : pop.dir, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-compressed-population.png");
  mounted.reset();
  EXPECT_TRUE(browsed == plain) << "the rows differ";
  EXPECT_TRUE(directoryBytes(pop.dir) == before) << "a file of the population changed";
  const std::timespec after = modified(pop.dir);
  EXPECT_TRUE(after.tv_sec == mtime.tv_sec && after.tv_nsec == mtime.tv_nsec) << "an entry was made in it";
  EXPECT_TRUE(fs::is_empty(temporary_.path()));
}

// A TMPDIR that cannot take the decompressed copies (missing, a file, on a
// read-only file system where such a mount can be made) is refused before
// anything is decompressed, in the dialog and on standard error: it is
// named, with what is wrong and the remedy, never replaced by "/tmp"
// unsaid. A population with no ".bz2" copy opens whatever TMPDIR says.
TEST_F(ExplorerArchives, ATmpdirThatCannotTakeTheCopiesIsNamedWithItsRemedy) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string pop = dir_ / "compressed";
  fs::copy(builderPopulation(), pop);
  const CommandResult zipped = runCommand("bzip2 '" + pop + "/agents'");
  ASSERT_EQ(zipped.status, 0) << zipped.output;
  const auto before = directoryBytes(pop);
  writeFile(dir_ / "a-file", "");
  fs::create_directory(dir_ / "read-only");
  std::string why;
  std::optional<ScopedMount> readOnly = ScopedMount::readOnlyBind(temporary_.path(), dir_ / "read-only", why);
  if (!readOnly) std::printf("no read-only mount can be made here (%s): that case is left out\n", why.c_str());
  struct Case {
    std::string tmpdir, what;
  };
  std::vector<Case> cases{{dir_ / "missing", "it does not exist"}, {dir_ / "a-file", "it is not a directory"}};
  if (readOnly) cases.push_back({dir_ / "read-only", "it cannot be written (Read-only file system)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    moreEnv_["TMPDIR"] = c.tmpdir;
    const std::string message = "TMPDIR=" + c.tmpdir + ": " + c.what +
                                ", so the decompressed copies of \"agents.bz2\" cannot be made there; set TMPDIR to "
                                "a writable directory, or unset it for /tmp";
    start(pop);
    auto p = probeUntil([](Probe& p) { return p.count("window.0") > 0; });
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    const std::string& dialog = (*p)["window.0"];
    EXPECT_TRUE(starts(dialog, "Population explorer: " + pop + "|" + message + "|")) << dialog;
    EXPECT_FALSE(p->count("title")) << "no explorer window";
    if (c.what == "it does not exist") {
      ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-tmpdir-refused.png"},
                        Env{{"DISPLAY", display_}});
      EXPECT_EQ(shot.wait(20s), 0);
    }
    closeWindow();
    EXPECT_EQ(explorer_->wait(60s), 1) << explorer_->output();
    EXPECT_EQ(explorer_->output(), message + "\n");
  }
  readOnly.reset();
  EXPECT_TRUE(fs::is_empty(temporary_.path()));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(directoryBytes(pop) == before) << "a file of the population changed";

  moreEnv_["TMPDIR"] = dir_ / "missing";
  start(builderPopulation());
  ASSERT_TRUE(listingDone()) << explorer_->output() << lastProbe();
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

}  // namespace
}  // namespace kestrova::explorertest
