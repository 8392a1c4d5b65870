#pragma once
// Which database file is which, told by the Berkeley DB file id on each
// file's first page (PageLayout.h): Berkeley DB gives a file its id when it
// creates it, its cache tells open files apart by it, and a copy of a file
// carries its original's id.
//
// A population records the ids of its six database files in its marker
// (MarkerFile.h): the writer records a file's id when it creates the file
// (`PopulationDatabase`), and, for a population from before the ids were
// recorded, or a file created by a run killed before it recorded it, when
// the first writer's work on it, its look at the files passed, has ended
// normally (`withPresentFileIds`, at the clean close that follows).
// Where the marker records no id at all (a population from before, a
// marker removed or emptied), the log still knows them: Berkeley DB
// registers each file it opens, with its id, in the log
// (`LogInspection::registrations`), and its closings stay in the last log
// file after a clean close. `checkRegisteredFileIds` holds the files to
// the ids the log last registered them with, and yields those that agree,
// which the opening records as soon as it marks the population open
// (PopulationLock::learnFileIds), into a marker it makes anew too. (Where
// the marker records ids, the opening holds the log's registrations to them
// instead: a log that names the files under other ids is not this
// population's: opening/Opening.h.)
// Nothing in the system changes a file's id once it is made; a file gets
// another only when it is made anew (rebuilt by a tool, such as db5.3_load,
// or a file of another population copied in).
//
// `checkFileIds` refuses, before anything is written and from the first
// page of each file alone (so also before recovery, and whatever state the
// other pages are in), of the files as the opening will use them (".bz2"
// copies decompressed: DatabaseFile, FileCheck.h):
//   1. two files with one id, one copied from the other: "agents and
//      landmarks carry the same Berkeley DB file id: one of them was copied
//      from the other, so one does not hold what its name says; restore it
//      from a copy of the population, and both are left as they are" (the
//      two named in the order meta, agents, genomes, randomSeeds, landmarks,
//      generations);
//   2. a file whose id is not the one recorded for it: "genomes: the file
//      does not carry the Berkeley DB file id \"DoNotIndex\" records for
//      it: it belongs to another population, or was rebuilt; restore it
//      from a copy of this population, and it is left as it is. To take it
//      as this population's own, delete its \"file-id\" line (the one
//      ending in \" genomes\") from \"DoNotIndex\": the next opening by
//      build-population records the file's id" ("generations", an index,
//      may also be removed: indexRemedy, DatabaseSpec.h); one that
//      carries the id recorded for another file (the files renamed, one
//      put in the other's place): "meta: the file carries the Berkeley DB
//      file id \"DoNotIndex\" records for \"agents\": it was put in that
//      file's place, so it does not hold what its name says; restore it
//      from a copy of this population, and it is left as it is".
// Both raise DamagedFile (DBError.h). A file that is missing, or whose
// first page gives no id (damaged, or no B-tree's first page of this
// machine: the look at the files names that), and a file without a
// recorded id get no verdict here. It yields the ids it read, by file
// name, for the log's inspection (LogFiles.h).
//
// `checkRegisteredFileIds` refuses the same two, with the ids the log
// registers in place of the recorded ones, in the same words but for the
// witness ("... the Berkeley DB file id the log registers for it (in
// \"log.0000000003\"; \"DoNotIndex\" records no ids): it belongs to
// another population, or was rebuilt (or the log files are another
// population's); ...") and the way to take the file on purpose: after a
// clean close, moving the log files out of the directory (its database
// files are then taken as they are); otherwise, first opening the
// population with its own file back, which records the ids, then as above.
// A file the log does not register (its log files removed, or lost) gets
// no verdict.
//
// Thread safety: plain functions on files.

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/FileCheck.h"
#include "database/LogFiles.h"
#include "database/MarkerFile.h"
#include "database/PageCheck.h"

namespace kestrova {

// Each file is named in refusals as the population directory holds it
// ("genomes.bz2" for a copy decompressed aside: DatabaseFile::shownAs).
// `stop` is read before each file (lookGoesOn, DBError.h).
FileIds checkFileIds(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                     const RecordedFileIds& recorded, const std::atomic<bool>* stop = nullptr);

// With `recorded` empty: each file of `carried` (the ids checkFileIds
// yields) held to the id `log` last registers it with, the refusal worded
// for the population's last closing `closing` (OpeningPlan.h's verdict);
// the ids of the files that agree. Nothing when `recorded` holds an id:
// the marker's ids are the population's own, and a file without one (its
// line deleted to take the file on purpose) is taken as it is.
// `files` (the files `carried` was read from) name them in refusals as
// checkFileIds does.
RecordedFileIds checkRegisteredFileIds(const DatabaseSpec& spec, const FileIds& carried,
                                       const RecordedFileIds& recorded, const LogInspection& log,
                                       LastClosing closing, const std::vector<DatabaseFile>& files = {});

// `recorded` with the ids of the database files present in the directory
// that it lacks, after `checkFileIds` on them.
RecordedFileIds withPresentFileIds(const DatabaseSpec& spec, RecordedFileIds recorded);

// Files and the id each carries (nothing: none was read).
struct NamedFileId {
  std::string name;   // as the population knows it: "genomes"
  std::string shown;  // as refusals name it: "genomes", "genomes.bz2"
  std::optional<FileId> id;
};
using NamedFileIds = std::vector<NamedFileId>;
// Refusal 1 above, the files named in the order given.
void refuseSharedFileIds(const NamedFileIds& files);

}  // namespace kestrova
