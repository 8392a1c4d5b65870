#include "database/opening/Archives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "database/Bzip2File.h"
#include "database/DBError.h"
#include "database/DirectoryEntries.h"
#include "database/opening/Room.h"
#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;

std::string errnoText(int e) { return std::strerror(e); }

// The browsers' folders alive in the process (StagedArchives::NotedFolder).
struct FoldersAside {
  std::mutex mutex;
  std::vector<std::string> paths;
};
FoldersAside& foldersAside() {
  static FoldersAside* folders = new FoldersAside;  // used up to the process's end, never destroyed
  return *folders;
}

// Where a browser's copies go: TMPDIR, or "/tmp" when it is unset or empty.
// One that is no writable directory is refused once copies are to be made,
// saying what is wrong and the remedy: never silently put aside for "/tmp"
// (a user may have set TMPDIR for its room), never left to fail with the
// name of a folder that could not be made.
struct TemporaryDirectory {
  std::string path;
  // When it cannot take the copies: what is wrong ("TMPDIR=/x: it does not
  // exist"), and what to do.
  std::string problem, remedy;
};

TemporaryDirectory temporaryDirectory() {
  const char* set = std::getenv("TMPDIR");
  const bool fromTmpdir = set != nullptr && *set != '\0';
  TemporaryDirectory t{fromTmpdir ? set : "/tmp", "", ""};
  std::string what;
  struct stat st;
  if (::stat(t.path.c_str(), &st) != 0) {
    const int e = errno;
    what = e == ENOENT || e == ENOTDIR ? "it does not exist" : "it cannot be reached (" + errnoText(e) + ")";
  } else if (!S_ISDIR(st.st_mode)) {
    what = "it is not a directory";
  } else if (::access(t.path.c_str(), W_OK | X_OK) != 0) {
    what = "it cannot be written (" + errnoText(errno) + ")";
  }
  if (what.empty()) return t;
  t.problem = (fromTmpdir ? "TMPDIR=" : "") + t.path + ": " + what;
  t.remedy = fromTmpdir ? "set TMPDIR to a writable directory, or unset it for /tmp"
                        : "set TMPDIR to a writable directory";
  return t;
}

}  // namespace

StagedArchives::StagedArchives(const DatabaseSpec& spec, Where where, const std::atomic<bool>* stop) : spec_(spec) {
  stage(where, stop);
}

void StagedArchives::stage(Where where, const std::atomic<bool>* stop) {
  const std::string& dir = spec_.environmentDirectory;
  std::string parent;
  TemporaryDirectory aside;
  if (where == Where::Beside) {
    // The writer's opening has swept what earlier ones left beside the
    // population (Opening.h).
    parent = dir;
  } else {
    aside = temporaryDirectory();
    parent = aside.path;
    if (aside.problem.empty()) removeStaleFolders(parent, kAsideUnpackingPrefix);
  }
  std::vector<std::string> archived;
  for (const std::string& name : databaseFileNames(spec_)) {
    const std::string plain = joinPath(dir, name);
    if (!isNonDirectoryEntry(plain) && isNonDirectoryEntry(plain + ".bz2")) archived.push_back(name);
  }
  if (archived.empty()) return;
  if (!aside.problem.empty()) {
    std::string names;
    for (const std::string& name : archived) names += (names.empty() ? "\"" : ", \"") + name + ".bz2\"";
    throw FatalError(
        aside.problem + ", so the decompressed copies of " + names + " cannot be made there; " + aside.remedy, 1);
  }
  staging_.emplace(OwnedFolder::create(parent, where == Where::Beside ? kUnpackingPrefix : kAsideUnpackingPrefix));
  if (where == Where::Aside) noted_ = NotedFolder(staging_->path());
  const std::optional<std::uint64_t> room = freeRoom(staging_->path());
  // Once the room has run out, the archives left are decompressed only to
  // count how much room the copies need.
  bool roomLeft = true;
  std::uint64_t needed = 0;
  std::string shownNames;
  for (const std::string& name : archived) {
    const std::string archive = joinPath(dir, name) + ".bz2";
    const std::string shown = name + ".bz2";
    shownNames += (shownNames.empty() ? "\"" : ", \"") + shown + "\"";
    msgInfo("Decompressing " + archive);
    Decompressed done;
    try {
      done = decompressBzip2(archive, shown, roomLeft ? joinPath(staging_->path(), name) : "", stop);
    } catch (const DecompressionFailed& e) {
      msgInfo("Done");
      msgError("Decompression failed with error code " + std::to_string(e.status()));
      throw FatalError(e.what(), 1);
    }
    msgInfo("Done");
    if (done.trailingIgnored)
      msgWarning(archive + ": the bytes after its last compressed stream begin no other, and are ignored (as " +
                 "bzip2 ignores them)");
    needed += done.bytes;
    if (roomLeft && done.written) files_.push_back(DatabaseFile{name, staging_->path(), true});
    roomLeft = roomLeft && done.written;
  }
  if (roomLeft) return;
  msgError("Decompression failed with error code 1");
  const std::string had = room ? ", and the file system there had " + roomText(*room) + " free when they were begun"
                               : "";
  throw FatalError(parent + ": no room for the decompressed copies of " + shownNames + ": they take " +
                       roomText(needed) + had + "; " +
                       (where == Where::Beside
                            ? "make room there (the archives are left as they are)"
                            : "make room there, or set TMPDIR to a directory that has it"),
                   1);
}

StagedArchives::NotedFolder::NotedFolder(std::string path) : path_(std::move(path)) {
  FoldersAside& folders = foldersAside();
  const std::lock_guard<std::mutex> lock(folders.mutex);
  folders.paths.push_back(path_);
}

StagedArchives::NotedFolder::~NotedFolder() {
  if (path_.empty()) return;
  FoldersAside& folders = foldersAside();
  const std::lock_guard<std::mutex> lock(folders.mutex);
  if (const auto at = std::find(folders.paths.begin(), folders.paths.end(), path_); at != folders.paths.end())
    folders.paths.erase(at);
}

void removeFoldersAsideNow() noexcept {
  FoldersAside& folders = foldersAside();
  // A thread that holds the lock may be stuck for good: then nothing is removed.
  std::unique_lock<std::mutex> lock(folders.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  for (const std::string& path : folders.paths) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

StagedArchives StagedArchives::besideThePopulation(const DatabaseSpec& spec, const std::atomic<bool>* stop) {
  return StagedArchives(spec, Where::Beside, stop);
}

StagedArchives StagedArchives::aside(const DatabaseSpec& spec, const std::atomic<bool>* stop) {
  return StagedArchives(spec, Where::Aside, stop);
}

std::vector<DatabaseFile> StagedArchives::databaseFiles() const { return plainDatabaseFiles(spec_, files_); }


}  // namespace kestrova
