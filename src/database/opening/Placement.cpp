/*
 * Gathers renames and removals in the population directory and carries them out so that an
 * interrupted batch can be finished later. Moves stay in memory until `carryOut` sorts them,
 * flushes the incoming files, writes the list of moves into the folder and hands the moves to
 * `makeMoves`. A later opening finds that list by its name; `completePlacement` parses it with
 * `readMoves` and gives the result to the same `makeMoves`, which passes over what is already
 * done. `lineOf` and `readMoves` must therefore agree on one text form. The renames, removals,
 * flushes and list writing go through the replaceable `calls()`.
 */
#include "database/opening/Placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "database/DirectoryEntries.h"
#include "database/LogFiles.h"
#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

// `completePlacement` and `pendingPlacement` look for this very name, so a list left under another
// name would not be found and its moves would stay unfinished.
constexpr const char* kList = "placing";

std::string errnoText(int e) { return std::strerror(e); }

PlacementCalls& systemCalls() {
  static PlacementCalls calls;
  return calls;
}

// Null stands for the system's calls. This is a plain global without a lock, so it must not be
// replaced while another thread carries out a placement.
PlacementCalls* replacedCalls = nullptr;

PlacementCalls& calls() { return replacedCalls != nullptr ? *replacedCalls : systemCalls(); }

std::string directoryOf(const DatabaseSpec& spec) {
  return spec.environmentDirectory.empty() ? "." : spec.environmentDirectory;
}

[[noreturn]] void failOn(const std::string& path, const std::string& what, int e) {
  failWith(path + ": " + what + ": " + errnoText(e));
}

void flushOrFail(const std::string& path, bool directory) {
  if (calls().flush(path, directory) != 0) failOn(path, "cannot flush it to the disk", errno);
}

// Exactly "log." and ten digits, 4 + 10 = 14 characters; "log.5" is refused.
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
  // "lost." takes 5 characters and the log file's name 14, which makes 19 for a name without a
  // suffix. The size is tested before the middle part is cut out and checked.
  if (name.compare(0, 5, "lost.") != 0 || name.size() < 19 || !isLogFileName(name.substr(5, 14))) return false;
  if (name.size() == 19) return true;
  // The dot must stand at index 19 with at least one digit after it: a ".1" ending (21 characters)
  // passes, a bare dot at the end (20) does not.
  return name[19] == '.' && name.size() > 20 &&
         std::all_of(name.begin() + 20, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The size must exceed 4, so ".bz2" alone is refused; for "genomes.bz2" it is "genomes" that is
// looked up among the database files.
bool isArchiveName(const DatabaseSpec& spec, const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".bz2") == 0 &&
         isDatabaseFileName(spec, name.substr(0, name.size() - 4));
}

using Move = Placement::Move;

// The words of a move in a list ("place" for a file brought in: the word
// the lists of earlier versions hold).
std::string lineOf(const Move& m) {
  // Each text here has to be one that `readMoves` accepts, such as "set-aside log.0000000005
  // lost.log.0000000005"; a change on one side alone would make an interrupted placement
  // impossible to complete.
  switch (m.kind) {
    case Move::Kind::SetAside:
      return "set-aside " + m.name + " " + m.to;
    case Move::Kind::BringIn:
      return "place " + m.name;
    case Move::Kind::Remove:
      return "remove " + m.name;
  }
  return {};
}

// The moves of a list, every name held to those a placement makes; nothing
// when the list does not read so.
std::optional<std::vector<Move>> readMoves(const DatabaseSpec& spec, const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<Move> moves;
  std::string line;
  bool ended = false;
  while (std::getline(in, line)) {
    // Nothing may follow "end", not even an empty line.
    if (ended) return std::nullopt;
    if (line == "end") {
      ended = true;
      continue;
    }
    std::istringstream words(line);
    std::string verb, name, to, more;
    // Words that are absent leave their strings empty, which is how a missing or surplus name
    // shows; a fourth word refuses the whole list.
    words >> verb >> name >> to >> more;
    if (!more.empty()) return std::nullopt;
    // The new name must carry the same log number as the old one. `isLostLogName` comes first
    // because it guarantees the 19 characters that `compare` at offset 5 relies on.
    if (verb == "set-aside" && isLogFileName(name) && isLostLogName(to) && to.compare(5, 14, name) == 0)
      moves.push_back({Move::Kind::SetAside, name, to});
    else if (verb == "place" && to.empty() && (isLogFileName(name) || isDatabaseFileName(spec, name)))
      moves.push_back({Move::Kind::BringIn, name, {}});
    else if (verb == "remove" && to.empty() && (isLogFileName(name) || isArchiveName(spec, name)))
      moves.push_back({Move::Kind::Remove, name, {}});
    else
      return std::nullopt;
  }
  // A list cut short was never complete: it is not acted on.
  if (!ended) return std::nullopt;
  return moves;
}

// `lstat` looks at the entry itself, where `stat` would follow the link and report its target. A
// missing entry counts as no link.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Makes each move that is still to be made, in the order of the contract
// (Placement.h): a state any earlier run of the same moves left leads to the
// same end.
void makeMoves(const std::string& directory, const std::string& folder, const std::vector<Move>& moves) {
  for (const Move& m : moves) {
    const std::string target = joinPath(directory, m.name);
    if (m.kind == Move::Kind::SetAside) {
      const std::string to = joinPath(directory, m.to);
      // Both names are checked because a recovered log may since have been brought in under the
      // old number. If log.0000000005 became lost.log.0000000005 and a new log.0000000005 took its
      // place, a second run finds both and leaves them alone.
      if (isNonDirectoryEntry(target) && !isNonDirectoryEntry(to) && calls().rename(target, to) != 0)
        failOn(target, "cannot set the log file aside", errno);
    } else if (m.kind == Move::Kind::BringIn) {
      const std::string from = joinPath(folder, m.name);
      // A file no longer in the folder was already renamed by an earlier run, so the move counts
      // as made.
      if (!isNonDirectoryEntry(from)) continue;
      if (isLink(target))
        failWith(target + ": cannot put the file in place: it is a symbolic link, which the file would replace "
                          "(the file it points to kept as it was)");
      if (calls().rename(from, target) != 0) failOn(target, "cannot put the file in place", errno);
    }
  }
  const std::string shown = directory.empty() ? "." : directory;
  // The new names must be on the disk before anything is removed; otherwise a power cut could keep
  // the removal of an archive and lose the name of the file that replaces it.
  flushOrFail(shown, true);
  bool removed = false;
  for (const Move& m : moves) {
    if (m.kind != Move::Kind::Remove) continue;
    const std::string target = joinPath(directory, m.name);
    if (calls().unlink(target) != 0) {
      // An entry already gone is what a repeated run expects to meet.
      if (errno == ENOENT) continue;
      failOn(target, "cannot remove the file", errno);
    }
    removed = true;
  }
  if (removed) flushOrFail(shown, true);
}

}  // namespace

int PlacementCalls::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int PlacementCalls::unlink(const std::string& path) { return ::unlink(path.c_str()); }

int PlacementCalls::flush(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ::fsync(fd);
  // `close` may change errno, so the value `fsync` left is kept and put back for the caller's
  // message.
  const int e = errno;
  ::close(fd);
  errno = e;
  return result;
}

int PlacementCalls::writeFile(const std::string& path, const std::string& text) {
  // O_TRUNC empties a "placing.new" that an earlier attempt left under this path.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < text.size()) {
    // `write` may take only part: if it accepts 60 of 100 bytes, `done` becomes 60 and the next
    // round offers the remaining 40. An interrupted call is repeated from the same place.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  const int result = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  errno = e;
  return result;
}

// Handing the returned pointer back to this function restores the earlier state, null included.
PlacementCalls* usePlacementCalls(PlacementCalls* replacing) { return std::exchange(replacedCalls, replacing); }

std::string lostLogName(const std::string& directory, std::uint32_t number) {
  const std::string base = "lost." + logFileName(number);
  std::string name = base;
  // The plain name is tried first, then ".1", ".2" and so on until one is free. The name is only
  // looked up, not reserved, so the caller's lock has to keep others from taking it.
  for (int k = 1; ::access(joinPath(directory, name).c_str(), F_OK) == 0; ++k) name = base + "." + std::to_string(k);
  return name;
}

// Only the address of `spec` is kept, so it must outlive this object.
Placement::Placement(const DatabaseSpec& spec, std::string folder) : spec_(&spec), folder_(std::move(folder)) {}

std::string Placement::setAside(std::uint32_t number) {
  std::string to = lostLogName(spec_->environmentDirectory, number);
  // Two log files of one number are never set aside in one placement; a
  // name this placement gives is not there yet, so it is taken here.
  for (const Move& m : moves_)
    if (m.kind == Move::Kind::SetAside && m.to == to) failWith(to + ": set aside twice in one placement");
  moves_.push_back({Move::Kind::SetAside, logFileName(number), to});
  return to;
}

// The name is recorded unchecked. It should be a log or database file's name, since `readMoves`
// refuses a list with any other and an interrupted placement could then not be completed.
void Placement::bringIn(const std::string& name) { moves_.push_back({Move::Kind::BringIn, name, {}}); }

void Placement::remove(const std::string& name) { moves_.push_back({Move::Kind::Remove, name, {}}); }

void Placement::carryOut(OwnedFolder& owner) {
  if (moves_.empty()) return;
  const std::string& directory = spec_->environmentDirectory;
  // Moved in order: set-asides, files brought in, removals.
  std::stable_sort(moves_.begin(), moves_.end(),
                   [](const Move& a, const Move& b) { return static_cast<int>(a.kind) < static_cast<int>(b.kind); });
  // A link in the directory would be replaced by the file: refused while
  // nothing has moved.
  for (const Move& m : moves_)
    if (m.kind == Move::Kind::BringIn && isLink(joinPath(directory, m.name)))
      failWith(joinPath(directory, m.name) +
               ": the file is a symbolic link, and the opening would put a file of its own in its place (the file it "
               "points to kept as it was); put the file it points to in the directory in place of the link, then "
               "open the population again (nothing was changed)");
  // 1. What comes in is on the disk before its name is.
  for (const Move& m : moves_)
    if (m.kind == Move::Kind::BringIn) flushOrFail(joinPath(folder_, m.name), false);
  // Flushing a file does not cover its entry in the folder, hence this second flush.
  flushOrFail(folder_, true);
  // 2. The list, on the disk with the folder's own entry.
  std::string text;
  for (const Move& m : moves_) text += lineOf(m) + "\n";
  text += "end\n";
  const std::string list = joinPath(folder_, kList);
  // Written under another name and then renamed, the list appears under its real name only when
  // its whole text is flushed, and no reader takes up a partial one.
  if (calls().writeFile(list + ".new", text) != 0) failOn(list + ".new", "cannot write the list of moves", errno);
  // This rename is the turning point. It stands outside the `try` because, if it fails, no move
  // has been made and the folder need not be kept.
  if (calls().rename(list + ".new", list) != 0) failOn(list, "cannot write the list of moves", errno);
  try {
    flushOrFail(folder_, true);
    flushOrFail(directoryOf(*spec_), true);
    // 3. and 4.
    makeMoves(directory, folder_, moves_);
    // Should this fail, the list stays although its moves are made; carrying it out again finds
    // nothing left to do.
    if (calls().unlink(list) != 0) failOn(list, "cannot remove the list of moves once they are made", errno);
  } catch (const Error& e) {
    // The folder holds the list and perhaps files not yet moved, so its owner must be told to let
    // it be before the error leaves this method.
    owner.leave();
    failWith(e.what() + std::string("; the placement is left unfinished: its list of moves (\"") + list +
             "\") is completed by the next opening by build-population, once the cause is mended");
  }
}

void completePlacement(const DatabaseSpec& spec, const std::string& folder) {
  const std::string list = joinPath(folder, kList);
  if (!isNonDirectoryEntry(list)) return;
  const std::string& directory = spec.environmentDirectory;
  const std::optional<std::vector<Move>> moves = readMoves(spec, list);
  // Only an unreadable list is refused here. One holding just "end" reads as an empty set of
  // moves, and `makeMoves` then merely flushes the directory.
  if (!moves)
    failWith(list + ": the list of moves of a placement that an earlier opening left unfinished does not read; the "
                    "population's files may be part placed: restore the population from a copy");
  msgWarning(directoryOf(spec) + ": an earlier opening ended as it put files in place; the placement is completed");
  try {
    makeMoves(directory, folder, *moves);
  } catch (const Error& e) {
    failWith(e.what() + std::string("; the placement an earlier opening left unfinished cannot be completed (its "
                                    "list of moves: \"") +
             list + "\"): open the population again once the cause is mended");
  }
}

std::optional<std::string> pendingPlacement(const DatabaseSpec& spec) {
  for (const char* prefix : kBesidePrefixes)
    for (const std::string& folder : foldersOfKind(directoryOf(spec), prefix))
      if (isNonDirectoryEntry(joinPath(folder, kList))) return joinPath(folder, kList);
  return std::nullopt;
}

}  // namespace kestrova
