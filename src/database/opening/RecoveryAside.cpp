/*
 * Copies a population's database and log files into a folder beside them for recovery, then brings
 * the changed results back. The constructor checks the room, records the original sizes and makes
 * the copies. Recovery runs in that folder between construction and `place`, and
 * `refuseFilesCutShort` belongs after it but before `place`, since it compares the recovered files
 * with the recorded sizes. `place` works out which files differ, are new or have gone, and passes
 * those changes to a `Placement`, so the population's own files stay untouched until then.
 */
#include "database/opening/RecoveryAside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "database/DBError.h"
#include "database/DirectoryEntries.h"
#include "database/LogFiles.h"
#include "database/PageCheck.h"
#include "database/PopulationDatabase.h"
#include "database/opening/Placement.h"
#include "database/opening/Room.h"
#include "support/Error.h"

namespace kestrova {

namespace {

std::string errnoText(int e) { return std::strerror(e); }

[[noreturn]] void failOn(const std::string& path, const std::string& what, int e) {
  failWith(path + ": " + what + ": " + errnoText(e));
}

// A copy that found no room: its cause (an errno that isRoomError says
// so).
struct CopyFoundNoRoom {
  // Thrown as a type of its own so that the constructor can catch it apart from other failures and
  // word the refusal with the total room needed.
  int error;
};

// Closes the file on every way out, exceptions included. Copying is deleted because two holders
// would close the same number twice. A negative value is allowed, so callers can test `get()`
// after construction.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Copies the file `from` into the new file `to`, in pieces of a fixed size,
// every read and write checked; a write that finds no room raises
// CopyFoundNoRoom.
void copyFile(const std::string& from, const std::string& to) {
  const Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) failOn(from, "cannot read the file to copy it aside", errno);
  // With O_EXCL an existing file of that name is an error and is not overwritten. The copy is not
  // flushed here, because `Placement` flushes each file before bringing it in.
  const Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640));
  if (out.get() < 0 && isRoomError(errno)) throw CopyFoundNoRoom{errno};
  if (out.get() < 0) failOn(to, "cannot create the copy aside", errno);
  std::vector<char> buffer(1 << 20);
  while (true) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failOn(from, "cannot read the file to copy it aside", errno);
    if (got == 0) break;
    // A write may take fewer bytes than offered, so the loop continues from `done` until the whole
    // piece is out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && isRoomError(errno)) throw CopyFoundNoRoom{errno};
      if (n < 0) failOn(to, "cannot write the copy aside", errno);
      done += n;
    }
  }
}

std::uint64_t sizeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) failOn(path, "cannot read its size", errno);
  return static_cast<std::uint64_t>(st.st_size);
}

// Whether the two files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Any failure answers false, as if the files differed; `place` then brings the copy in instead
  // of dropping it.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  const Descriptor inA(::open(a.c_str(), O_RDONLY | O_CLOEXEC)), inB(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (inA.get() < 0 || inB.get() < 0) return false;
  std::vector<std::uint8_t> bufA(1 << 20), bufB(1 << 20);
  for (off_t at = 0; at < sa.st_size;) {
    // The last piece is cut to what remains: 2,500,000 bytes are compared as 1,048,576, again
    // 1,048,576, and then 402,848.
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(sa.st_size - at, static_cast<off_t>(bufA.size())));
    if (!readFully(inA.get(), bufA.data(), n, at) || !readFully(inB.get(), bufB.data(), n, at)) return false;
    if (std::memcmp(bufA.data(), bufB.data(), n) != 0) return false;
    at += static_cast<off_t>(n);
  }
  return true;
}

// "DIR: there is no room to recover the population beside it: ..., but
// `lacking`; `remedy`, then open it again (nothing was changed)".
[[noreturn]] void refuseForRoom(const std::string& dir, std::uint64_t needed, const std::string& lacking,
                                const std::string& remedy) {
  failWith(dir + ": there is no room to recover the population beside it: its last run was not closed cleanly, "
                 "and its log is replayed into a copy of its files taken beside them (" + roomText(needed) +
           "), so that a refusal leaves the files as they are, but " + lacking + "; " + remedy +
           ", then open it again (nothing was changed)");
}

}  // namespace

RecoveryAside::RecoveryAside(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                             const std::vector<std::uint32_t>& logs)
    : spec_(&spec), logs_(logs) {
  const std::string& dir = spec.environmentDirectory;
  // The room the copy takes, and a log file recovery may begin.
  std::uint64_t needed = kLogFileBytes;
  for (const DatabaseFile& f : files) {
    const std::uint64_t size = sizeOf(f.path());
    // Taken before recovery can lengthen the copy; `refuseFilesCutShort` needs this size to know
    // where the file used to end.
    sizesBefore_.emplace(f.name, size);
    needed += size;
  }
  for (std::uint32_t n : logs) needed += sizeOf(joinPath(dir, logFileName(n)));
  const std::optional<std::uint64_t> free = freeRoom(dir);
  if (!free) failOn(dir, "cannot read the room on its file system", errno);
  if (*free < needed)
    refuseForRoom(dir, needed, "the file system holds " + roomText(*free) + " free", "make room");

  // Made only after the room check, so a refusal for lack of room leaves no folder behind.
  folder_.emplace(OwnedFolder::create(dir, kRecoveryPrefix));
  try {
    for (const DatabaseFile& f : files) {
      copyFile(f.path(), joinPath(folder_->path(), f.name));
      databaseFiles_.emplace_back(f.name, f.fromArchive);
    }
    for (std::uint32_t n : logs)
      copyFile(joinPath(dir, logFileName(n)), joinPath(folder_->path(), logFileName(n)));
  } catch (const CopyFoundNoRoom& noRoom) {
    folder_->remove();
    // EFBIG means a limit on file size was met, which freeing disk space would not cure, so the
    // advice differs for it.
    refuseForRoom(dir, needed,
                  roomErrorText(noRoom.error) + " as the copy was made (" + roomText(*free) +
                      " were free when it began)",
                  noRoom.error == EFBIG ? "raise the limit" : "make room");
  }
}

std::vector<DatabaseFile> RecoveryAside::files() const {
  std::vector<DatabaseFile> files;
  // Walking the spec's names gives the result their order, whatever order the files were copied
  // in.
  for (const std::string& name : databaseFileNames(*spec_))
    for (const auto& [copied, fromArchive] : databaseFiles_)
      if (copied == name) files.push_back(DatabaseFile{name, folder_->path(), false});
  return files;
}

void RecoveryAside::refuseFilesCutShort() const {
  for (const DatabaseFile& f : files()) {
    const auto before = sizesBefore_.find(f.name);
    if (before == sizesBefore_.end()) continue;
    const std::optional<FirstPage> first = checkFirstPage(f.directory, f.name);
    // Only a file that grew can hold a gap between its old end and a page recovery added.
    if (!first || first->pageSize == 0 || first->fileBytes <= before->second) continue;
    const Descriptor in(::open(f.path().c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) failOn(f.path(), "cannot read the file", errno);
    std::vector<std::uint8_t> page(first->pageSize);
    // The pages from the one the old end fell in to the new end.
    for (std::uint64_t p = before->second / first->pageSize; (p + 1) * first->pageSize <= first->fileBytes; ++p) {
      // With pages of 4096 bytes, an old size of 10000 and a new one of 20480, the loop starts at
      // page 10000 / 4096 = 2, where the old end fell, and reads pages 2, 3 and 4. An incomplete
      // page at the new end is not read.
      if (!readFully(in.get(), page.data(), page.size(), static_cast<off_t>(p * first->pageSize)))
        failOn(f.path(), "cannot read the file", errno);
      if (zeroPageHeader(page.data()))
        throw DamagedFile(f.name + ": the file is damaged (cut short at " + std::to_string(before->second) +
                          " bytes), and is left as it is");
    }
  }
}

std::optional<std::string> RecoveryAside::place(std::optional<std::uint32_t> unfinished) {
  const std::string& dir = spec_->environmentDirectory;
  Placement placement(*spec_, folder_->path());
  std::optional<std::string> setAsideAs;
  if (unfinished) setAsideAs = placement.setAside(*unfinished);
  // What recovery changed comes in; a copy it left as it was is dropped.
  const auto bringInIfChanged = [&](const std::string& name, bool changed) {
    const std::string copy = joinPath(folder_->path(), name);
    // `changed` is true where no comparison is wanted: for a file that came from an archive and
    // for a log file recovery began.
    if (!changed && sameBytes(copy, joinPath(dir, name))) {
      if (::unlink(copy.c_str()) != 0) failOn(copy, "cannot remove the file", errno);
      return;
    }
    placement.bringIn(name);
  };
  for (const auto& [name, fromArchive] : databaseFiles_) {
    bringInIfChanged(name, fromArchive);
    // As "bzip2 -d" in place leaves it: the plain file, and no archive.
    if (fromArchive) placement.remove(name + ".bz2");
  }
  // Read once, before unchanged log copies are unlinked below. Read afterwards, a dropped copy
  // would look like a log recovery had removed, and its original would be deleted.
  const std::vector<std::uint32_t> recovered = logFilesIn(folder_->path());
  // If logs 4 and 5 were copied and the folder now holds 5 and 6, then 5 is compared with its
  // original, 6 is brought in as new and 4 is removed from the directory.
  for (std::uint32_t n : recovered)
    bringInIfChanged(logFileName(n), std::find(logs_.begin(), logs_.end(), n) == logs_.end());
  // Log files recovery no longer needed after its checkpoint.
  for (std::uint32_t n : logs_)
    if (std::find(recovered.begin(), recovered.end(), n) == recovered.end()) placement.remove(logFileName(n));
  // Until this call only unchanged copies in the folder have been deleted. If it throws, the
  // removal of the folder below is not reached, so a list of moves left there is not removed by
  // it.
  placement.carryOut(*folder_);
  folder_->remove();
  return setAsideAs;
}

}  // namespace kestrova
