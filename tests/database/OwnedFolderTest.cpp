#include "database/opening/OwnedFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "TestSupport.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

// Whether a process can take the lock on the folder now.
bool lockIsFree(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(OwnedFolder, IsLockedWhileItLivesAndGoesWithWhatItHolds) {
  TempDir tmp;
  fs::create_directory(tmp / "parent");
  std::string path;
  {
    // A relative parent gives an absolute path all the same.
    const std::string relative = fs::relative(tmp / "parent").string();
    OwnedFolder folder = OwnedFolder::create(relative, "p-");
    path = folder.path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::canonical(tmp / "parent"));
    EXPECT_EQ(fs::path(path).filename().string().size(), 8u);
    EXPECT_EQ(fs::path(path).filename().string().rfind("p-", 0), 0u);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(lockIsFree(path));
    writeFile(path + "/copy", "bytes");
    fs::create_directory(path + "/deeper");
    // Moved, it is still one folder, removed once.
    OwnedFolder moved(std::move(folder));
    EXPECT_EQ(moved.path(), path);
    EXPECT_FALSE(lockIsFree(path));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(tmp / "parent"));
}

// A child process that holds the lock on `folder` until `release` is
// written to (or closed): a live owner.
struct Holder {
  pid_t pid = -1;
  int release = -1;

  explicit Holder(const std::string& folder) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // Only its own ends of the pipes: the end the parent closes must be
      // the last writer.
      ::close(ready[0]);
      ::close(hold[1]);
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(hold[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(ready[0]);
    release = hold[1];
  }
  ~Holder() { end(); }
  void end() {
    if (pid <= 0) return;
    ::close(release);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

TEST(OwnedFolder, TheSweepRemovesOnlyStaleFoldersOfItsOwnKind) {
  testsupport::Watchdog watchdog;
  TempDir tmp;
  const std::string parent = tmp / "parent";
  fs::create_directory(parent);
  fs::create_directory(tmp / "elsewhere");
  writeFile(tmp / "elsewhere/kept", "kept");
  // Left by an owner killed with it: unlocked, with what it held.
  fs::create_directory(parent + "/p-Ab3dE9");
  writeFile(parent + "/p-Ab3dE9/genomes", "a partial copy");
  fs::create_directory(parent + "/p-Ab3dE9/deeper");
  const std::set<std::string> kept = {
      "p-short",   // five characters
      "p-toolong",  // seven
      "p-ab.def",  // not a letter or digit
      "q-abcdef",  // another prefix
      "p-fileAB",  // a file, not a folder
      "p-linkAB",  // a link to a folder elsewhere
      "p-heldAB",  // held by a live process
  };
  for (const char* name : {"p-short", "p-toolong", "p-ab.def", "q-abcdef", "p-heldAB"})
    fs::create_directory(parent + "/" + name);
  writeFile(parent + "/p-fileAB", "a file");
  fs::create_directory_symlink(tmp / "elsewhere", parent + "/p-linkAB");
  Holder holder(parent + "/p-heldAB");
  OwnedFolder live = OwnedFolder::create(parent, "p-");
  std::set<std::string> expected = kept;
  expected.insert(fs::path(live.path()).filename());

  removeStaleFolders(parent, "p-");
  EXPECT_EQ(entries(parent), expected);
  EXPECT_TRUE(fs::exists(tmp / "elsewhere/kept"));
  EXPECT_FALSE(lockIsFree(live.path()));

  // Its holder gone, a folder is stale.
  holder.end();
  removeStaleFolders(parent, "p-");
  expected.erase("p-heldAB");
  EXPECT_EQ(entries(parent), expected);
}

// Runs the sweep of `parent` in another process, as another opening would.
void sweepInAnotherProcess(const std::string& parent, const std::string& prefix) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    removeStaleFolders(parent, prefix);
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Moved (as an optional one is filled, the object it came from gone at
// once), a folder keeps its lock: another process's sweep leaves it.
TEST(OwnedFolder, AMovedFolderKeepsItsLockAgainstAnotherProcesssSweep) {
  testsupport::Watchdog watchdog;
  TempDir tmp;
  std::optional<OwnedFolder> held;
  held.emplace(OwnedFolder::create(tmp.path(), "p-"));
  writeFile(held->path() + "/copy", "bytes");
  sweepInAnotherProcess(tmp.path(), "p-");
  EXPECT_EQ(testing_support::readFile(held->path() + "/copy"), "bytes");
  EXPECT_FALSE(lockIsFree(held->path()));
  held.reset();
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Another user's folder, however stale, is that user's to sweep.
TEST(OwnedFolder, AFolderOfAnotherUserIsNeverSwept) {
  TempDir tmp;
  const std::string folder = tmp / "p-OtherU";
  fs::create_directory(folder);
  writeFile(folder + "/copy", "bytes");
  const uid_t other = ::geteuid() + 1;
  if (::chown(folder.c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "a folder cannot be given to another user here: " << std::strerror(errno);
  ASSERT_TRUE(lockIsFree(folder));
  removeStaleFolders(tmp.path(), "p-");
  EXPECT_EQ(testing_support::readFile(folder + "/copy"), "bytes");
}

}  // namespace
}  // namespace kestrova
