/*
 * Takes the exclusive locks of one population and translates its marker between text and fields.
 * The constructor locks the directory, then an existing marker, and parses the text once into the
 * closing, the file ids and the two log numbers. Those fields are the shared state: callers change
 * them in memory, and markOpen or markClosed writes them all back through writeMarker. A writer
 * calls ensureMarker before either of these, since both write through the marker's descriptor. The
 * parsing helpers pass over lines they do not recognise, while failed system calls are reported
 * through failWith.
 */
#include "database/MarkerFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "database/DirectoryEntries.h"
#include "support/Error.h"

namespace kestrova {

namespace {

constexpr std::string_view kOpen = "open\n";
constexpr std::string_view kClosed = "closed\n";
constexpr std::string_view kFileIdLine = "file-id ";
constexpr std::string_view kNewestLogLine = "newest-log log.";
constexpr std::string_view kShortLogLine = "short-log log.";
// More than a marker with the ids of six files holds: what lies beyond is
// not read.
constexpr std::size_t kMaxMarkerBytes = 4096;

std::string markerPath(const std::string& directory) { return joinPath(directory, "DoNotIndex"); }

// Resetting the descriptor to -1 makes a second call do nothing, so release can run both
// explicitly and again from the destructor.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Takes the exclusive lock on `fd` (closing it on failure), or fails naming
// the population as open elsewhere.
void lockExclusively(int fd, const std::string& directory, const std::string& what) {
  // LOCK_NB makes a held lock fail at once instead of waiting. flock ties the lock to the open
  // file, not to the process, so a second PopulationLock on the same directory is refused within
  // one process too.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  // Saved first, because close may overwrite errno.
  const int e = errno;
  ::close(fd);
  if (e == EWOULDBLOCK) failWith(directory + ": the population is already open in another process");
  failWith("cannot lock \"" + what + "\": " + std::strerror(e));
}

// Writes the marker; the ids it records.
RecordedFileIds writeMarker(int fd, std::string_view state, const RecordedFileIds& ids,
                            std::optional<std::uint32_t> newestLog, std::optional<std::uint32_t> shortLog) {
  std::string text(state);
  RecordedFileIds recorded;
  for (const auto& [file, id] : ids) {
    // A name that would break its line is not recorded (no standard name is such).
    if (file.empty() || file.find('\n') != std::string::npos) continue;
    recorded.emplace(file, id);
    text += kFileIdLine;
    for (std::uint8_t b : id) {
      static const char digits[] = "0123456789abcdef";
      (text += digits[b >> 4]) += digits[b & 15];
    }
    text += ' ' + file + '\n';
  }
  for (const auto& [line, number] : {std::pair{kNewestLogLine, newestLog}, std::pair{kShortLogLine, shortLog}}) {
    if (!number) continue;
    char digits[16];
    // Zero-padded to the ten digits that logNamedIn insists on: 5 becomes "0000000005". The
    // largest 32-bit number also has ten digits, so the buffer suffices.
    std::snprintf(digits, sizeof digits, "%010u", *number);
    text += std::string(line) + digits + '\n';
  }
  std::size_t done = 0;
  // pwrite may take only part of the text: if 8 of 20 bytes go out, the next turn writes the
  // remaining 12 at offset 8.
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(std::string("DoNotIndex: cannot write the marker: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  // Cuts off what a longer earlier text leaves behind: "open\n" written over "closed\n" would
  // otherwise be followed by "d\n". The flush comes last so that it covers the new length too.
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::fsync(fd) != 0)
    failWith(std::string("DoNotIndex: cannot write the marker: ") + std::strerror(errno));
  return recorded;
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

// Only lower-case digits count, as writeMarker produces them; -1 for another character makes
// fileIdRecord reject the whole line.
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
  // The digits, the space and at least one character of the name: with 40 digits, 42 characters or
  // more. Checking the length first keeps the indexing below within the line.
  if (line.size() < 2 * id.size() + 2 || line[2 * id.size()] != ' ') return std::nullopt;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const int high = hexDigit(line[2 * i]), low = hexDigit(line[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return std::pair{std::string(line.substr(2 * id.size() + 1)), id};
}

// The closing the marker's text records.
LastClosing closingIn(std::string_view text) {
  // A text without a newline counts as Unclean, even "closed": npos + 1 wraps to 0, so an empty
  // string is compared below.
  if (text.empty()) return LastClosing::Unknown;
  // The first line, with its newline.
  return text.substr(0, text.find('\n') + 1) == kClosed ? LastClosing::Clean : LastClosing::Unclean;
}

// The whole lines after the first, without their newlines.
std::vector<std::string_view> linesAfterTheFirst(std::string_view text) {
  // The views point into the text passed in, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t at = text.find('\n');
  while (at != std::string::npos) {
    const std::size_t end = text.find('\n', at + 1);
    // A last line without its newline may have been cut at the read limit, so it is dropped:
    // "open\na\nb" yields only "a".
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at + 1, end - at - 1));
    at = end;
  }
  return lines;
}

// The log file a line of the marker's text that begins with `prefix`
// names ("newest-log log.", "short-log log.").
std::optional<std::uint32_t> logNamedIn(std::string_view text, std::string_view prefix) {
  std::optional<std::uint32_t> newest;
  for (std::string_view line : linesAfterTheFirst(text)) {
    if (line.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = line.substr(prefix.size());
    // Exactly ten digits, so stoull can neither throw nor overflow 64 bits; 4294967296 gets this
    // far and is passed over by the range check below.
    if (digits.size() != 10 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::uint64_t n = std::stoull(std::string(digits));
    if (n == 0 || n > UINT32_MAX) continue;
    // A later valid line replaces an earlier one.
    newest = static_cast<std::uint32_t>(n);
  }
  return newest;
}

// The file ids the marker's text records.
RecordedFileIds fileIdsIn(std::string_view text) {
  // Unlike the log numbers, the first record of a file name wins, as insert leaves an existing
  // entry alone.
  RecordedFileIds ids;
  for (std::string_view line : linesAfterTheFirst(text))
    if (auto record = fileIdRecord(line)) ids.insert(*record);
  return ids;
}

}  // namespace

PopulationLock::PopulationLock(const std::string& directory, bool writer) : directory_(directory) {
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
      // Stored only once locked: lockExclusively has closed the descriptor when it fails, and the
      // handler below would close it again.
      markerFd_ = m;
      // Locked, the marker changes only through this lock.
      const std::string text = readMarker(markerFd_);
      lastClosing_ = closingIn(text);
      recorded_ = fileIdsIn(text);
      newestLog_ = logNamedIn(text, kNewestLogLine);
      shortLog_ = logNamedIn(text, kShortLogLine);
    } else if (errno != ENOENT) {
      const int e = errno;
      failWith("cannot open \"" + marker + "\": " + std::strerror(e));
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the descriptors are
    // closed here.
    closeFd(markerFd_);
    closeFd(directoryFd_);
    throw;
  }
}

PopulationLock PopulationLock::toWrite(const std::string& directory) { return PopulationLock(directory, true); }

PopulationLock PopulationLock::toBrowse(const std::string& directory) { return PopulationLock(directory, false); }

PopulationLock::PopulationLock(PopulationLock&& other) noexcept
    : directory_(std::move(other.directory_)),
      directoryFd_(std::exchange(other.directoryFd_, -1)),
      markerFd_(std::exchange(other.markerFd_, -1)),
      lastClosing_(other.lastClosing_),
      recorded_(std::move(other.recorded_)),
      newestLog_(other.newestLog_),
      shortLog_(other.shortLog_) {}

PopulationLock& PopulationLock::operator=(PopulationLock&& other) noexcept {
  if (this != &other) {
    // Its own locks go before the other's are taken over; without the self-check above, a
    // self-move would close the descriptors it is meant to keep.
    release();
    directory_ = std::move(other.directory_);
    directoryFd_ = std::exchange(other.directoryFd_, -1);
    markerFd_ = std::exchange(other.markerFd_, -1);
    lastClosing_ = other.lastClosing_;
    recorded_ = std::move(other.recorded_);
    newestLog_ = other.newestLog_;
    shortLog_ = other.shortLog_;
  }
  return *this;
}

PopulationLock::~PopulationLock() { release(); }

void PopulationLock::release() {
  // The marker goes first because an opener locks the directory first: in the reverse order it
  // could get the directory and still be refused at the marker.
  closeFd(markerFd_);
  closeFd(directoryFd_);
}

void PopulationLock::ensureMarker() {
  if (markerFd_ >= 0) return;
  const std::string marker = markerPath(directory_);
  const int m = ::open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (m < 0) {
    const int e = errno;
    failWith("cannot create \"" + marker + "\": " + std::strerror(e));
  }
  lockExclusively(m, directory_, marker);
  markerFd_ = m;
  // As an empty marker records it; the ids learnt from the log are
  // recorded by the first write.
  lastClosing_ = LastClosing::Unknown;
}

void PopulationLock::markOpen() {
  // If the write fails, the exception leaves recorded_ and lastClosing_ as they were. On success
  // recorded_ loses the names that writeMarker skipped.
  recorded_ = writeMarker(markerFd_, kOpen, recorded_, newestLog_, shortLog_);
  lastClosing_ = LastClosing::Unclean;
}

void PopulationLock::markClosed() {
  recorded_ = writeMarker(markerFd_, kClosed, recorded_, newestLog_, shortLog_);
  lastClosing_ = LastClosing::Clean;
}

}  // namespace kestrova
