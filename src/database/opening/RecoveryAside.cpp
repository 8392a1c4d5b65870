#include "database/opening/RecoveryAside.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "database/DirectoryEntries.h"
#include "database/LogFiles.h"
#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderPrefix = ".kestrova-recovery-";
constexpr const char* kPlacing = "placing";

std::string errnoText(int e) { return std::strerror(e); }

[[noreturn]] void failOn(const std::string& path, const std::string& what, int e) {
  failWith(path + ": " + what + ": " + errnoText(e));
}

// Flushes a file, or a directory's entries, to the disk.
void syncPath(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) failOn(path, "cannot open it to flush it", errno);
  const int result = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (result != 0) failOn(path, "cannot flush it to the disk", e);
}

// Whether the two files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
  std::error_code error;
  const auto sizeA = fs::file_size(a, error);
  if (error) return false;
  const auto sizeB = fs::file_size(b, error);
  if (error || sizeA != sizeB) return false;
  std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
  if (!inA || !inB) return false;
  std::vector<char> bufA(1 << 20), bufB(1 << 20);
  while (true) {
    inA.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
    inB.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
    const std::streamsize n = inA.gcount();
    if (n != inB.gcount() || std::memcmp(bufA.data(), bufB.data(), static_cast<std::size_t>(n)) != 0) return false;
    if (n == 0 || !inA || !inB) return inA.eof() == inB.eof() && !inA.bad() && !inB.bad();
  }
}

// The entries of `directory` whose names begin with `prefix`.
std::vector<std::string> entriesStartingWith(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (d == nullptr) failOn(directory, "cannot list the directory", errno);
  errno = 0;
  while (dirent* entry = ::readdir(d))
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(entry->d_name);
  const int e = errno;
  ::closedir(d);
  if (e != 0) failOn(directory, "cannot list the directory", e);
  std::sort(names.begin(), names.end());
  return names;
}

bool isLogFileName(const std::string& name) {
  if (name.size() != 14 || name.compare(0, 4, "log.") != 0) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isDatabaseFileName(const DatabaseSpec& spec, const std::string& name) {
  const std::vector<std::string> names = databaseFileNames(spec);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "lost.log.0000000005", or with ".1", ".2", ...
bool isLostLogName(const std::string& name) {
  if (name.compare(0, 5, "lost.") != 0 || name.size() < 19 || !isLogFileName(name.substr(5, 14))) return false;
  if (name.size() == 19) return true;
  return name[19] == '.' && name.size() > 20 &&
         std::all_of(name.begin() + 20, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One move of a placement, as its list holds it.
struct Move {
  enum class Kind { SetAside, Place, Remove } kind;
  std::string name;
  std::string to;  // SetAside only
};

std::string lineOf(const Move& m) {
  switch (m.kind) {
    case Move::Kind::SetAside:
      return "set-aside " + m.name + " " + m.to;
    case Move::Kind::Place:
      return "place " + m.name;
    case Move::Kind::Remove:
      return "remove " + m.name;
  }
  return {};
}

// The moves of a list written by `place`, every name held to those a
// placement makes; nothing when the list does not read so.
std::optional<std::vector<Move>> readMoves(const DatabaseSpec& spec, const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<Move> moves;
  std::string line;
  bool ended = false;
  while (std::getline(in, line)) {
    if (ended) return std::nullopt;
    if (line == "end") {
      ended = true;
      continue;
    }
    std::istringstream words(line);
    std::string verb, name, to, more;
    words >> verb >> name >> to >> more;
    if (!more.empty()) return std::nullopt;
    const bool archive = name.size() > 4 && name.compare(name.size() - 4, 4, ".bz2") == 0 &&
                         isDatabaseFileName(spec, name.substr(0, name.size() - 4));
    if (verb == "set-aside" && isLogFileName(name) && isLostLogName(to) && to.compare(5, 14, name) == 0)
      moves.push_back({Move::Kind::SetAside, name, to});
    else if (verb == "place" && to.empty() && (isLogFileName(name) || isDatabaseFileName(spec, name)))
      moves.push_back({Move::Kind::Place, name, {}});
    else if (verb == "remove" && to.empty() && (isLogFileName(name) || archive))
      moves.push_back({Move::Kind::Remove, name, {}});
    else
      return std::nullopt;
  }
  // A list cut short was never complete: it is not acted on.
  if (!ended) return std::nullopt;
  return moves;
}

// Makes each move that is still to be made: a kill part-way leaves a state
// from which the same moves lead to the same end.
void makeMoves(const std::string& directory, const std::string& folder, const std::vector<Move>& moves) {
  for (const Move& m : moves) {
    const std::string target = joinPath(directory, m.name);
    switch (m.kind) {
      case Move::Kind::SetAside: {
        const std::string to = joinPath(directory, m.to);
        if (isNonDirectoryEntry(target) && !isNonDirectoryEntry(to) && ::rename(target.c_str(), to.c_str()) != 0)
          failOn(target, "cannot set the log file aside", errno);
        break;
      }
      case Move::Kind::Place: {
        const std::string from = joinPath(folder, m.name);
        if (isNonDirectoryEntry(from) && ::rename(from.c_str(), target.c_str()) != 0)
          failOn(target, "cannot put the recovered file in place", errno);
        break;
      }
      case Move::Kind::Remove:
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) failOn(target, "cannot remove the file", errno);
        break;
    }
  }
  syncPath(directory.empty() ? "." : directory, true);
}

void removeFolder(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Whole megabytes, rounded up.
std::string megabytes(std::uintmax_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) failWith(path + ": cannot read its size: " + error.message());
  return size;
}

void copyInto(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) failWith(from + ": cannot copy the file aside to recover it: " + error.message());
}

}  // namespace

std::string lostLogName(const std::string& directory, std::uint32_t number) {
  const std::string base = "lost." + logFileName(number);
  std::string name = base;
  for (int k = 1; ::access(joinPath(directory, name).c_str(), F_OK) == 0; ++k) name = base + "." + std::to_string(k);
  return name;
}

RecoveryAside::RecoveryAside(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                             const std::vector<std::uint32_t>& logs)
    : spec_(&spec), logs_(logs) {
  const std::string& dir = spec.environmentDirectory;
  // The room the copy takes, and a log file recovery may begin.
  std::uintmax_t needed = kLogFileBytes;
  for (const DatabaseFile& f : files) needed += sizeOf(f.path());
  for (std::uint32_t n : logs) needed += sizeOf(joinPath(dir, logFileName(n)));
  struct statvfs room;
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &room) != 0)
    failOn(dir, "cannot read the room on its file system", errno);
  const std::uintmax_t free = static_cast<std::uintmax_t>(room.f_bavail) * room.f_frsize;
  if (free < needed)
    failWith(dir + ": there is no room to recover the population beside it: its last run was not closed cleanly, "
                   "and its log is replayed into a copy of its files taken beside them (" + megabytes(needed) +
             "), so that a refusal leaves the files as they are, but the file system holds " + megabytes(free) +
             " free; make room, then open it again (nothing was changed)");

  std::string pattern = joinPath(dir, std::string(kFolderPrefix) + "XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr)
    failOn(pattern, "cannot create the folder to recover the population in", errno);
  folder_ = pattern;
  try {
    for (const DatabaseFile& f : files) {
      copyInto(f.path(), joinPath(folder_, f.name));
      databaseFiles_.emplace_back(f.name, f.fromArchive);
    }
    for (std::uint32_t n : logs) copyInto(joinPath(dir, logFileName(n)), joinPath(folder_, logFileName(n)));
  } catch (...) {
    removeFolder(folder_);
    throw;
  }
}

RecoveryAside::~RecoveryAside() {
  if (!folder_.empty()) removeFolder(folder_);
}

std::vector<DatabaseFile> RecoveryAside::files() const {
  std::vector<DatabaseFile> files;
  for (const std::string& name : databaseFileNames(*spec_))
    for (const auto& [copied, fromArchive] : databaseFiles_)
      if (copied == name) files.push_back(DatabaseFile{name, folder_, false});
  return files;
}

void RecoveryAside::place(const std::vector<SetAside>& setAside) {
  const std::string& dir = spec_->environmentDirectory;
  std::vector<Move> moves;
  for (const auto& [from, to] : setAside) moves.push_back({Move::Kind::SetAside, from, to});
  std::vector<std::string> placed;
  std::vector<Move> removals;
  // What recovery changed goes in; a copy it left as it was is dropped.
  const auto placeIfChanged = [&](const std::string& name, bool changed) {
    const std::string copy = joinPath(folder_, name);
    if (!changed && sameBytes(copy, joinPath(dir, name))) {
      if (::unlink(copy.c_str()) != 0) failOn(copy, "cannot remove the file", errno);
      return;
    }
    syncPath(copy, false);
    placed.push_back(name);
  };
  for (const auto& [name, fromArchive] : databaseFiles_) {
    placeIfChanged(name, fromArchive);
    // As "bzip2 -d" in place leaves it: the plain file, and no archive.
    if (fromArchive) removals.push_back({Move::Kind::Remove, name + ".bz2", {}});
  }
  const std::vector<std::uint32_t> recovered = logFilesIn(folder_);
  for (std::uint32_t n : recovered)
    placeIfChanged(logFileName(n), std::find(logs_.begin(), logs_.end(), n) == logs_.end());
  // Log files recovery no longer needed after its checkpoint.
  for (std::uint32_t n : logs_)
    if (std::find(recovered.begin(), recovered.end(), n) == recovered.end())
      removals.push_back({Move::Kind::Remove, logFileName(n), {}});
  for (const std::string& name : placed) moves.push_back({Move::Kind::Place, name, {}});
  moves.insert(moves.end(), removals.begin(), removals.end());

  // The list, flushed, before the first move: a kill from here on leaves a
  // placement that the next opening completes.
  const std::string list = joinPath(folder_, kPlacing);
  const std::string written = list + ".new";
  {
    std::ofstream out(written, std::ios::trunc);
    for (const Move& m : moves) out << lineOf(m) << "\n";
    out << "end\n";
    out.flush();
    if (!out) failWith(written + ": cannot write the list of the recovered files' moves");
  }
  syncPath(written, false);
  if (::rename(written.c_str(), list.c_str()) != 0) failOn(list, "cannot write the list of moves", errno);
  syncPath(folder_, true);
  makeMoves(dir, folder_, moves);
  removeFolder(folder_);
  folder_.clear();
}

bool RecoveryAside::placementPending(const DatabaseSpec& spec) {
  const std::string& directory = spec.environmentDirectory;
  for (const std::string& name : entriesStartingWith(directory, kFolderPrefix))
    if (isNonDirectoryEntry(joinPath(joinPath(directory, name), kPlacing))) return true;
  return false;
}

void RecoveryAside::settleLeftovers(const DatabaseSpec& spec) {
  const std::string& directory = spec.environmentDirectory;
  for (const std::string& name : entriesStartingWith(directory, kFolderPrefix)) {
    const std::string folder = joinPath(directory, name);
    if (!isDirectory(folder)) continue;
    const std::string list = joinPath(folder, kPlacing);
    if (isNonDirectoryEntry(list)) {
      const std::optional<std::vector<Move>> moves = readMoves(spec, list);
      if (!moves)
        failWith(list + ": the list of moves of a recovery that an earlier opening was putting in place does not "
                        "read; the population's files may be part recovered: restore the population from a copy");
      msgWarning(directory + ": an earlier opening was killed as it put the files it recovered in place; the "
                             "placement is completed");
      makeMoves(directory, folder, *moves);
    }
    removeFolder(folder);
  }
}

}  // namespace kestrova
