#include "database/MarkerFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "database/DirectoryEntries.h"
#include "support/Error.h"

namespace kestrova {

namespace {

constexpr std::string_view kOpen = "open\n";
constexpr std::string_view kClosed = "closed\n";
// More than either line: a longer content is neither.
constexpr std::size_t kMaxMarkerBytes = 64;

std::string markerPath(const std::string& directory) { return joinPath(directory, "DoNotIndex"); }

[[noreturn]] void failOnMarker(int fd, const std::string& what, int e) {
  if (fd >= 0) ::close(fd);
  failWith(what + ": " + std::strerror(e));
}

int lockMarker(const std::string& directory, int flags) {
  const std::string path = markerPath(directory);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT && (flags & O_CREAT) == 0)
      failWith(directory + ": the marker \"DoNotIndex\" is missing");
    failOnMarker(-1, "cannot " + std::string((flags & O_CREAT) != 0 ? "create" : "open") + " \"" + path + "\"", e);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) {
      ::close(fd);
      failWith(directory + ": the population is already open in another process");
    }
    failOnMarker(fd, "cannot lock \"" + path + "\"", e);
  }
  return fd;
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

int lockMarkerToWrite(const std::string& directory) { return lockMarker(directory, O_RDWR | O_CREAT); }

int lockMarkerToBrowse(const std::string& directory) { return lockMarker(directory, O_RDONLY); }

void unlockMarker(int fd) {
  if (fd >= 0) ::close(fd);
}

LastClosing lastClosing(int fd) {
  char content[kMaxMarkerBytes + 1];
  std::size_t got = 0;
  while (got < sizeof content) {
    const ssize_t n = ::pread(fd, content + got, sizeof content - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(std::string("DoNotIndex: cannot read the marker: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::string_view text(content, got);
  if (text.empty()) return LastClosing::Unknown;
  return text == kClosed ? LastClosing::Clean : LastClosing::Unclean;
}

void markOpen(int fd) { writeMarker(fd, kOpen); }

void markClosed(int fd) { writeMarker(fd, kClosed); }

}  // namespace kestrova
