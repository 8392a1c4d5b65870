#pragma once
// Recovery after a run that did not close cleanly, made on a copy of the
// population's files and log taken aside, so that what only recovery shows
// (an older copy of a file, a file cut short, a page of zeros, a log that
// does not fit the files) is refused with every file of the population as
// the run left it, and the file the refusal names, put back as it was,
// recovers as if nothing had happened.
//
// `RecoveryAside` copies the database files and the log files into a new
// folder beside them, "DIR/.kestrova-recovery-XXXXXX" (OwnedFolder.h:
// locked while the object lives; on the same file system, so that bringing
// a file in is a rename). Files decompressed from ".bz2" copies are copied
// in from where the opening decompressed them (they stay there: a recovery
// that fails may still take the files as they are). The opening recovers
// the environment in the folder and looks at the recovered files; only when
// the look passes does `place` bring in what recovery changed, by one
// placement (Placement.h): the recovered files that differ from the
// population's (a database file recovery wrote, the last log file, a log
// file recovery began) brought in over their originals, the last log file a
// kill left unfinished set aside before them, then the ".bz2" copies of
// decompressed files and the log files recovery removed (no longer needed
// after its checkpoint) removed. Copies recovery left as they were are
// dropped. A refusal (the object destroyed before `place`) removes the
// folder: the population directory is as it was. What openings killed
// beside the population left is completed or removed by the next writer's
// opening (Opening.h).
//
// The copy needs room beside the population: the constructor refuses,
// before anything is copied, when the file system lacks room for the
// database files, the log files and one more log file (recovery may begin
// one), naming what it needs and what is free: "DIR: there is no room to
// recover the population beside it: ...; make room, then open it again
// (nothing was changed)". A copy that runs out of room all the same (the
// file system filled meanwhile), or meets the process's limit on the size
// of a file, is refused in the same words, naming that cause; the folder is
// removed.
//
// `refuseFilesCutShort` holds the recovered files to the size each had
// before recovery: a page recovery added past the end of a file cut short
// leaves zeros between, and the file is called cut short, as it is.
//
// Ownership: the object owns its folder until `place` empties it. Thread
// safety: none; the caller holds the population's lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/FileCheck.h"
#include "database/opening/OwnedFolder.h"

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

  // The folder, where the environment is recovered.
  const std::string& folder() const { return folder_->path(); }
  // The database files in the folder.
  std::vector<DatabaseFile> files() const;
  // Refuses a recovered file in which recovery wrote a page past the end
  // the file had, leaving zeros between: the file was cut short ("agents:
  // the file is damaged (cut short at 20316160 bytes), and is left as it
  // is"), which the look at the recovered files would call a page of zeros.
  void refuseFilesCutShort() const;

  // Brings in what recovery changed (above), the log file `unfinished` set
  // aside first; the name it was set aside as. The environment in the folder
  // is closed.
  std::optional<std::string> place(std::optional<std::uint32_t> unfinished);

 private:
  const DatabaseSpec* spec_;
  std::optional<OwnedFolder> folder_;
  // The database files copied in, by name, and whether each came from a
  // ".bz2" copy.
  std::vector<std::pair<std::string, bool>> databaseFiles_;
  std::map<std::string, std::uint64_t> sizesBefore_;
  std::vector<std::uint32_t> logs_;
};

}  // namespace kestrova
