#pragma once
// Whether the database files of a population are whole and hold what their
// names say, looked at before anything is written into them.
//
// `checkPopulationFiles(spec)` looks at each of the six database files that
// is present in the directory (a missing one, or one kept only as a ".bz2"
// copy, is looked at when it is created or decompressed):
//   1. every page (checkPages, PageCheck.h): pages of zeros, a file cut short;
//   2. its first and its last record, read through Berkeley DB: each must
//      decode as a record of that file, key and value, as every reader
//      decodes it (bytes after the value ignored; of "meta", the key only:
//      its values are decoded by the cache build, and one that does not
//      decode is left as it is at opening). A file that does not fit is
//      refused naming it and the record: "generations: record
//      \"keepDead\": too few bytes. Failed reading at byte position 8: the
//      file does not hold generations, and is left as it is";
//   3. once a population has run a generation ("meta" holds a current time
//      other than 0), the seed of its current time must be stored in
//      "randomSeeds" (a fresh seed is drawn only for a population that has
//      none yet): "randomSeeds: record 12: missing, yet \"meta\" says the
//      population is at time 12".
// A page that fails its checksum on the way is named as DbError names it
// ("DB->open agents: page 0 is damaged (checksum error): restore the file
// from a copy"); the check's own environment is closed after it, its memory
// released.
//
// The check reads the files through an environment of its own, memory pool
// only and private to the process, so it runs as well on files whose log is
// gone (before their log positions are cleared) as on the files of a
// recovered environment; it must run when the files show what Berkeley DB
// will read: after recovery, or for files that came without their log. It
// writes nothing, in the files or in any log.
//
// Thread safety: a plain function on files; Berkeley DB's diagnostics are
// kept per thread (DBError.h).

#include <cstdint>
#include <string>

#include "database/DatabaseSpec.h"

namespace kestrova {

void checkPopulationFiles(const DatabaseSpec& spec);

// Refuses a population that has run to `time` (not 0) without the seed of
// that time: "randomSeeds: record 12: missing, yet \"meta\" says the
// population is at time 12".
[[noreturn]] void refuseMissingSeed(const std::string& seedFile, const std::string& metaFile, std::int32_t time);

}  // namespace kestrova
