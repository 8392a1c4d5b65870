#pragma once
// Recovery after a run that did not close cleanly, made on a copy of the
// population's files and log taken aside, so that what only recovery shows
// (an older copy of a file, a file cut short, a page of zeros, a log that
// does not fit the files) is refused with every file of the population as
// the run left it, and the file the refusal names, put back as it was,
// recovers as if nothing had happened.
//
// `RecoveryAside` copies the database files and the log files into a new
// folder beside them, "DIR/.kestrova-recovery-XXXXXX" (the same file
// system, so that placing a file is a rename); files decompressed from
// ".bz2" copies, already aside, are moved in. The opening recovers the
// environment there and looks at the recovered files; only when the look
// passes does `place` move what recovery changed into the population
// directory:
//   1. the recovered files that differ from the population's (a database
//      file recovery wrote, the last log file, a log file recovery began)
//      are flushed to the disk, and so is the folder;
//   2. the list of moves is written into the folder ("placing") and
//      flushed: from here on the placement is completed even when the
//      process is killed;
//   3. the moves, in order: log files set aside renamed ("log.0000000005"
//      to "lost.log.0000000005"), each changed file renamed over its
//      original, the log files recovery removed (no longer needed after its
//      checkpoint) and the ".bz2" copies of decompressed files removed; the
//      directory flushed, the folder removed.
// A refusal (the object destroyed before `place`) removes the folder: the
// population directory is as it was. `settleLeftovers` finishes what an
// opening killed in step 3 began (each move is made only when still to be
// made) and removes every other such folder, which an opening killed before
// its placement left. The names in a list of moves are held to the names
// of the population's own files before any is used: the list is read from
// a file like any other input.
//
// The copy needs room beside the population: the constructor refuses,
// before anything is copied, when the file system lacks it ("DIR: there is
// no room to recover the population beside it: ..."), naming what it
// needs and what is free.
//
// Ownership: the object owns its folder until `place` empties it. Thread
// safety: none; the caller holds the population's lock.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/FileCheck.h"

namespace kestrova {

class RecoveryAside {
 public:
  // `files`: the database files as the look read them (in the directory,
  // or decompressed aside); `logs`: the numbers of the log files recovery
  // replays.
  RecoveryAside(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                const std::vector<std::uint32_t>& logs);
  RecoveryAside(const RecoveryAside&) = delete;
  RecoveryAside& operator=(const RecoveryAside&) = delete;
  ~RecoveryAside();

  // Completes or removes what openings killed beside the population left.
  static void settleLeftovers(const DatabaseSpec& spec);
  // Whether a placement an opening was killed in is waiting to be
  // completed (a browser, which writes nothing, cannot complete it).
  static bool placementPending(const DatabaseSpec& spec);

  // The folder, where the environment is recovered.
  const std::string& folder() const { return folder_; }
  // The database files in the folder.
  std::vector<DatabaseFile> files() const;

  // A log file to set aside as the files are placed: its name and the name
  // it is given ("lost.log.0000000005").
  using SetAside = std::pair<std::string, std::string>;
  // Moves the recovered files into the population directory (steps 1 to 3
  // above), after `setAside`. The environment in the folder is closed.
  void place(const std::vector<SetAside>& setAside);

 private:
  const DatabaseSpec* spec_;
  std::string folder_;
  // The database files copied or moved in, by name, and whether each came
  // from a ".bz2" copy.
  std::vector<std::pair<std::string, bool>> databaseFiles_;
  std::vector<std::uint32_t> logs_;
};

// The name a log file `number` of `directory` is set aside as: "lost." and
// its name, with ".1", ".2", ... when that is taken.
std::string lostLogName(const std::string& directory, std::uint32_t number);

}  // namespace kestrova
