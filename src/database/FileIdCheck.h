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
//      from a copy of this population, and it is left as it is"
//      ("generations", an index, may also be removed: indexRemedy,
//      DatabaseSpec.h); one that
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
// Thread safety: plain functions on files.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/FileCheck.h"
#include "database/MarkerFile.h"
#include "database/PageCheck.h"

namespace kestrova {

FileIds checkFileIds(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                     const RecordedFileIds& recorded);

// `recorded` with the ids of the database files present in the directory
// that it lacks, after `checkFileIds` on them.
RecordedFileIds withPresentFileIds(const DatabaseSpec& spec, RecordedFileIds recorded);

// Files and the id each carries (nothing: none was read).
using NamedFileIds = std::vector<std::pair<std::string, std::optional<FileId>>>;
// Refusal 1 above, the files named in the order given.
void refuseSharedFileIds(const NamedFileIds& files);

}  // namespace kestrova
