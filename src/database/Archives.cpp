#include "database/Archives.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "database/DBError.h"
#include "database/DirectoryEntries.h"
#include "support/Error.h"
#include "support/Logging.h"

extern char** environ;

namespace kestrova {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingName = ".kestrova-unpacking";

std::string errnoText(int e) { return std::strerror(e); }

// Logs "Decompression failed" and the detail, and ends the program (code 1)
// with an error naming the archive, as the population directory lists it:
// "meta.bz2: bzip2 -d exited with status 2".
[[noreturn]] void failDecompression(const std::string& archive, const std::string& detail,
                                    const std::string& outcome) {
  msgError("Decompression failed" + detail);
  throw FatalError(archive + ": bzip2 -d " + outcome, 1);
}

// Runs "bzip2 -d <compressed>" (found on the search path, no shell) and
// waits for it; `plain` must be there afterwards. The path is absolute, so
// never taken for an option.
void runBzip2(const std::string& compressed, const std::string& plain, const std::string& archive) {
  std::string arg = compressed;
  std::string prog = "bzip2", dashD = "-d";
  char* argv[] = {prog.data(), dashD.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int spawnErr = ::posix_spawnp(&pid, "bzip2", nullptr, nullptr, argv, environ);
  int status = 0;
  int waitErr = 0;
  if (spawnErr == 0) {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        waitErr = errno;
        break;
      }
    }
  }
  msgInfo("Done");
  if (spawnErr != 0) {
    msgError("Could not start bzip2: " + errnoText(spawnErr));
    failDecompression(archive, " with error code 127", "could not start: " + errnoText(spawnErr));
  }
  if (waitErr != 0) {
    const std::string why = "cannot wait for bzip2: " + errnoText(waitErr);
    failDecompression(archive, ": " + why, "failed: " + why);
  }
  if (WIFSIGNALED(status)) {
    const std::string why = "ended by signal " + std::to_string(WTERMSIG(status));
    failDecompression(archive, ": bzip2 was " + why, "was " + why);
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
  if (code != 0)
    failDecompression(archive, " with error code " + std::to_string(code), "exited with status " + std::to_string(code));
  if (!isNonDirectoryEntry(plain)) {
    const std::string why = "ended with status 0 but the decompressed file is missing";
    failDecompression(archive, ": bzip2 " + why, why);
  }
}

// `dir`/`name` as an absolute path, for Berkeley DB to open from any home.
std::string absoluteIn(const std::string& dir, const char* name) {
  std::error_code error;
  const fs::path absolute = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), error);
  if (error) failWith(dir + ": cannot name the directory: " + error.message());
  return (absolute / name).lexically_normal().string();
}

// A new private directory in the system's temporary directory, as an
// absolute path: a relative TMPDIR would be read against the working
// directory by some readers and against the environment's home (the
// population directory) by Berkeley DB.
std::string privateTemporaryDirectory() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = absoluteIn(base.string(), "kestrova-unpacking-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int e = errno;
    failWith(pattern + ": cannot create a temporary directory: " + errnoText(e));
  }
  return pattern;
}

}  // namespace

StagedArchives::StagedArchives(const DatabaseSpec& spec, Where where) : spec_(&spec) {
  try {
    stage(where);
  } catch (...) {
    // No object, no destructor: what was staged goes here.
    if (!staging_.empty()) {
      std::error_code ignored;
      fs::remove_all(staging_, ignored);
    }
    throw;
  }
}

void StagedArchives::stage(Where where) {
  const std::string& dir = spec_->environmentDirectory;
  for (const std::string& name : databaseFileNames(*spec_)) {
    const std::string plain = joinPath(dir, name);
    const std::string archive = plain + ".bz2";
    if (isNonDirectoryEntry(plain) || !isNonDirectoryEntry(archive)) continue;
    if (staging_.empty()) {
      if (where == Where::Aside) {
        staging_ = privateTemporaryDirectory();
      } else {
        staging_ = absoluteIn(dir, kStagingName);
        std::error_code error;
        fs::remove_all(staging_, error);
        if (!fs::create_directory(staging_, error) && error)
          failWith(staging_ + ": cannot create the directory: " + error.message());
      }
    }
    msgInfo("Decompressing " + archive);
    const std::string copy = joinPath(staging_, name + ".bz2");
    std::error_code error;
    fs::copy_file(archive, copy, fs::copy_options::overwrite_existing, error);
    if (error) failWith(archive + ": cannot copy the archive to decompress it: " + error.message());
    runBzip2(copy, joinPath(staging_, name), name + ".bz2");
    files_.push_back(DatabaseFile{name, staging_, true});
  }
}

StagedArchives StagedArchives::besideThePopulation(const DatabaseSpec& spec) {
  return StagedArchives(spec, Where::Beside);
}

StagedArchives StagedArchives::aside(const DatabaseSpec& spec) { return StagedArchives(spec, Where::Aside); }

StagedArchives::~StagedArchives() {
  if (staging_.empty()) return;
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
}

std::vector<DatabaseFile> StagedArchives::databaseFiles() const { return plainDatabaseFiles(*spec_, files_); }

void StagedArchives::place() {
  const std::string& dir = spec_->environmentDirectory;
  for (const DatabaseFile& f : files_) {
    const std::string plain = joinPath(dir, f.name);
    if (::rename(f.path().c_str(), plain.c_str()) != 0) {
      const int e = errno;
      failWith(plain + ": cannot move the decompressed file into place: " + errnoText(e));
    }
    // As "bzip2 -d" in place leaves it: the plain file, and no archive.
    if (::unlink((plain + ".bz2").c_str()) != 0 && errno != ENOENT) {
      const int e = errno;
      failWith(plain + ".bz2: cannot remove the archive: " + errnoText(e));
    }
  }
  files_.clear();
  // Also what an opening killed during its look left beside the population.
  std::error_code ignored;
  fs::remove_all(staging_.empty() ? absoluteIn(dir, kStagingName) : staging_, ignored);
  staging_.clear();
}

}  // namespace kestrova
