#include "database/MarkerFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "database/DirectoryEntries.h"
#include "support/Error.h"

namespace kestrova {

namespace {

constexpr std::string_view kOpen = "open\n";
constexpr std::string_view kClosed = "closed\n";
constexpr std::string_view kFileIdLine = "file-id ";
// More than a marker with the ids of six files holds: what lies beyond is
// not read.
constexpr std::size_t kMaxMarkerBytes = 4096;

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

void writeMarker(int fd, std::string_view state, const RecordedFileIds& ids) {
  std::string text(state);
  for (const auto& [file, id] : ids) {
    // A name that would break its line is not recorded (no standard name is such).
    if (file.empty() || file.find('\n') != std::string::npos) continue;
    text += kFileIdLine;
    for (std::uint8_t b : id) {
      static const char digits[] = "0123456789abcdef";
      (text += digits[b >> 4]) += digits[b & 15];
    }
    text += ' ' + file + '\n';
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(std::string("DoNotIndex: cannot write the marker: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::fsync(fd) != 0)
    failWith(std::string("DoNotIndex: cannot write the marker: ") + std::strerror(errno));
}

// The marker's text, as far as it is read.
std::string readMarker(int fd) {
  std::string content(kMaxMarkerBytes, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::pread(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(std::string("DoNotIndex: cannot read the marker: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return content;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A line "file-id HEX NAME" (without its newline), or nothing.
std::optional<std::pair<std::string, FileId>> fileIdRecord(std::string_view line) {
  if (line.substr(0, kFileIdLine.size()) != kFileIdLine) return std::nullopt;
  line.remove_prefix(kFileIdLine.size());
  FileId id;
  if (line.size() < 2 * id.size() + 2 || line[2 * id.size()] != ' ') return std::nullopt;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const int high = hexDigit(line[2 * i]), low = hexDigit(line[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return std::pair{std::string(line.substr(2 * id.size() + 1)), id};
}

}  // namespace

int lockMarkerToWrite(const std::string& directory) { return lockMarker(directory, O_RDWR | O_CREAT); }

int lockMarkerToBrowse(const std::string& directory) { return lockMarker(directory, O_RDONLY); }

void unlockMarker(int fd) {
  if (fd >= 0) ::close(fd);
}

LastClosing lastClosing(int fd) {
  const std::string text = readMarker(fd);
  if (text.empty()) return LastClosing::Unknown;
  // The first line, with its newline.
  return std::string_view(text).substr(0, text.find('\n') + 1) == kClosed ? LastClosing::Clean : LastClosing::Unclean;
}

RecordedFileIds recordedFileIds(int fd) {
  const std::string text = readMarker(fd);
  RecordedFileIds ids;
  // Past the first line, whole lines only.
  std::size_t at = text.find('\n');
  while (at != std::string::npos) {
    const std::size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) break;
    if (auto record = fileIdRecord(std::string_view(text).substr(at + 1, end - at - 1))) ids.insert(*record);
    at = end;
  }
  return ids;
}

void markOpen(int fd, const RecordedFileIds& ids) { writeMarker(fd, kOpen, ids); }

void markClosed(int fd, const RecordedFileIds& ids) { writeMarker(fd, kClosed, ids); }

}  // namespace kestrova
