#pragma once
// Every change an opening makes to the names in the population directory:
// files it brings in (copies decompressed from ".bz2" archives, files a
// recovery wrote), log files it sets aside ("log.0000000005" renamed
// "lost.log.0000000005"), archives and log files it removes. They are made
// by one journalled placement, so that neither a kill, nor a failure part-way
// (a file system gone read-only, an input/output error, a file that cannot
// be replaced), nor a power cut leaves a population half placed with
// nothing to finish it.
//
// The files to bring in lie in a folder of the opening's own beside the
// population (OwnedFolder.h: the recovery's copy, the decompressed copies,
// or a folder made for the list alone), on the same file system, so that
// each is brought in by a rename. `carryOut` works in this order:
//   1. each file to bring in is flushed to the disk, then the folder (its
//      entries);
//   2. the list of moves is written into the folder as "placing.new",
//      flushed, renamed "placing", and the folder and the population
//      directory (which holds the folder's own entry) are flushed: from here
//      on the placement is completed even when the process is killed, fails,
//      or the power goes;
//   3. the moves, in order: the log files set aside, the files brought in
//      (each renamed over its name in the directory), the directory flushed;
//      only then the removals (archives of files brought in, log files a
//      recovery no longer needs), the directory flushed again;
//   4. the list removed; the folder's owner removes the folder.
// A failure before step 2 has moved nothing: the folder goes, and the
// directory is as it was. A failure in steps 3 or 4 leaves the list where it
// is (the owner lets the folder be) and says so: "DIR/genomes: cannot put
// the file in place: Operation not permitted; the placement is left
// unfinished: its list of moves (\"DIR/.kestrova-recovery-AbC123/placing\")
// is completed by the next opening by build-population, once the cause is
// mended". Each move is made only when it is still to be made, so the same
// list, carried out again from any point, leads to the same end.
//
// `completePlacement(spec, folder)` carries out the list a folder holds
// (the sweep of leftovers calls it before removing the folder: a writer's
// opening completes what an earlier one left, saying "DIR: an earlier
// opening ended as it put files in place; the placement is completed"). The
// list is read from a file like any other input: every name in it is held
// to the names of the population's own files (a database file, a log file,
// "lost." and a log file's name, a database file's archive) before any is
// used; a list that does not read so, or a completion that fails, is
// refused, moving nothing more, and the folder stays. `placementPending`
// tells a browser, which writes nothing, that a list is waiting.
//
// A name in the directory that is a symbolic link is not renamed over (the
// link would become a plain file, and its target stay as it was): a
// placement onto one is refused before anything is moved, naming the link.
//
// The file system calls are made through `PlacementCalls`, which tests
// replace to record their order or to fail one of them.
//
// Thread safety: none; the caller holds the population's lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/opening/OwnedFolder.h"

namespace kestrova {

class Placement {
 public:
  // The moves of files from `folder` (an absolute path, beside the
  // population) into the population directory of `spec`.
  Placement(const DatabaseSpec& spec, std::string folder);

  // The log file `number` set aside; the name it is given
  // ("lost.log.0000000005", with ".1", ".2", ... when that is taken).
  std::string setAside(std::uint32_t number);
  // The file `name` of the folder put in the place of `name` in the
  // directory.
  void bringIn(const std::string& name);
  // `name` (an archive or a log file) removed from the directory.
  void remove(const std::string& name);

  bool empty() const { return moves_.empty(); }
  const std::string& folder() const { return folder_; }

  // Makes the moves, in the order above. `owner` holds the folder: it lets
  // the folder be when the moves failed after the list was in place.
  void carryOut(OwnedFolder& owner);

  struct Move {
    enum class Kind { SetAside, BringIn, Remove } kind;
    std::string name;
    std::string to;  // SetAside only
  };

 private:
  const DatabaseSpec* spec_;
  std::string folder_;
  std::vector<Move> moves_;
};

// Carries out the list of moves `folder` holds, if any.
void completePlacement(const DatabaseSpec& spec, const std::string& folder);
// The list of moves a folder beside the population holds, if any (the
// first by the folders' names).
std::optional<std::string> pendingPlacement(const DatabaseSpec& spec);

// The name a log file `number` of `directory` is set aside as: "lost." and
// its name, with ".1", ".2", ... when that is taken.
std::string lostLogName(const std::string& directory, std::uint32_t number);

// The file system calls of a placement. Each returns 0 or -1 with errno
// set, as the system's do.
class PlacementCalls {
 public:
  virtual ~PlacementCalls() = default;
  virtual int rename(const std::string& from, const std::string& to);
  virtual int unlink(const std::string& path);
  // Flushes a file, or a directory's entries.
  virtual int flush(const std::string& path, bool directory);
  // Writes `text` into the new file `path` and flushes it.
  virtual int writeFile(const std::string& path, const std::string& text);
};
// Replaces the calls of every placement made from now on (nullptr: the
// system's); tests only. Returns the calls it replaced.
PlacementCalls* usePlacementCalls(PlacementCalls* calls);

}  // namespace kestrova
