#include "database/MarkerFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "database/DirectoryEntries.h"
#include "support/Error.h"

namespace kestrova {

namespace {

constexpr std::string_view kOpen = "open\n";
constexpr std::string_view kClosed = "closed\n";
// More than either line: a longer content is neither.
constexpr std::size_t kMaxMarkerBytes = 64;

std::string markerPath(const std::string& directory) { return joinPath(directory, "DoNotIndex"); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Takes the exclusive lock on `fd` (closing it on failure), or fails naming
// the population as open elsewhere.
void lockExclusively(int fd, const std::string& directory, const std::string& what) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  const int e = errno;
  ::close(fd);
  if (e == EWOULDBLOCK) failWith(directory + ": the population is already open in another process");
  failWith("cannot lock \"" + what + "\": " + std::strerror(e));
}

void writeMarker(int fd, std::string_view line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::pwrite(fd, line.data() + done, line.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(std::string("DoNotIndex: cannot write the marker: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(line.size())) != 0 || ::fsync(fd) != 0)
    failWith(std::string("DoNotIndex: cannot write the marker: ") + std::strerror(errno));
}

}  // namespace

PopulationLock::PopulationLock(const std::string& directory, bool writer) : directory_(directory), writer_(writer) {
  const std::string dir = directory.empty() ? "." : directory;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    failWith("cannot open \"" + dir + "\": " + std::strerror(e));
  }
  lockExclusively(fd, directory, dir);
  directoryFd_ = fd;
  const std::string marker = markerPath(directory);
  const int m = ::open(marker.c_str(), (writer ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  try {
    if (m >= 0) {
      lockExclusively(m, directory, marker);
      markerFd_ = m;
    } else if (errno != ENOENT) {
      const int e = errno;
      failWith("cannot open \"" + marker + "\": " + std::strerror(e));
    }
  } catch (...) {
    closeFd(directoryFd_);
    throw;
  }
}

PopulationLock PopulationLock::toWrite(const std::string& directory) { return PopulationLock(directory, true); }

PopulationLock PopulationLock::toBrowse(const std::string& directory) { return PopulationLock(directory, false); }

PopulationLock::PopulationLock(PopulationLock&& other) noexcept
    : directory_(std::move(other.directory_)),
      writer_(other.writer_),
      directoryFd_(std::exchange(other.directoryFd_, -1)),
      markerFd_(std::exchange(other.markerFd_, -1)) {}

PopulationLock& PopulationLock::operator=(PopulationLock&& other) noexcept {
  if (this != &other) {
    release();
    directory_ = std::move(other.directory_);
    writer_ = other.writer_;
    directoryFd_ = std::exchange(other.directoryFd_, -1);
    markerFd_ = std::exchange(other.markerFd_, -1);
  }
  return *this;
}

PopulationLock::~PopulationLock() { release(); }

void PopulationLock::release() {
  closeFd(markerFd_);
  closeFd(directoryFd_);
}

LastClosing PopulationLock::lastClosing() const {
  if (markerFd_ < 0) return LastClosing::Unknown;
  char content[kMaxMarkerBytes + 1];
  std::size_t got = 0;
  while (got < sizeof content) {
    const ssize_t n = ::pread(markerFd_, content + got, sizeof content - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(std::string("DoNotIndex: cannot read the marker: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::string_view text(content, got);
  if (text.empty()) return LastClosing::Unknown;
  return text == kClosed ? LastClosing::Clean : LastClosing::Unclean;
}

void PopulationLock::ensureMarker() {
  if (markerFd_ >= 0) return;
  if (!writer_) failWith(directory_ + ": the marker \"DoNotIndex\" is missing");
  const std::string marker = markerPath(directory_);
  const int m = ::open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (m < 0) {
    const int e = errno;
    failWith("cannot create \"" + marker + "\": " + std::strerror(e));
  }
  lockExclusively(m, directory_, marker);
  markerFd_ = m;
}

void PopulationLock::markOpen() { writeMarker(markerFd_, kOpen); }

void PopulationLock::markClosed() { writeMarker(markerFd_, kClosed); }

}  // namespace kestrova
