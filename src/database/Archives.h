#pragma once
// Database files kept only as ".bz2" copies, decompressed aside so that an
// opening looks at them with the other files before anything is written,
// and moved into the population directory only once the opening goes
// ahead.
//
// `StagedArchives` decompresses, for each of the six database files that is
// missing as itself and present as "NAME.bz2", a copy of the archive with
// the external program "bzip2" ("bzip2 -d STAGING/NAME.bz2", found on the
// search path, no shell), into a staging directory: beside the population
// (`besideThePopulation`: "DIR/.kestrova-unpacking", so that placing a file
// is a rename; what an opening killed during its look left there is
// removed first) or in a private temporary directory (`aside`: a browser's,
// which writes nothing into the population directory). The archive stays as
// it is. Nothing is created when there is no archive. `place` moves each
// decompressed file to its name in the population directory and removes its
// ".bz2" copy, as "bzip2 -d" in place would have; whatever is still staged
// when the object goes is removed, with the staging directory.
//
// A decompression that fails is logged ("Decompression failed with error
// code 2") and raises FatalError with exit code 1 naming the archive as the
// population directory lists it: "genomes.bz2: bzip2 -d exited with status
// 2" (127 for a "bzip2" that cannot be started; a signal, and a status 0
// without the decompressed file, are failures too). Each decompression is
// logged at info level: "Decompressing DIR/genomes.bz2", then "Done".
//
// Ownership: the object owns the staging directory. Thread safety: none; one
// opening at a time.

#include <string>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/FileCheck.h"

namespace kestrova {

class StagedArchives {
 public:
  static StagedArchives besideThePopulation(const DatabaseSpec& spec);
  static StagedArchives aside(const DatabaseSpec& spec);

  // Made in place only (the factories' results are never moved).
  StagedArchives(StagedArchives&&) = delete;
  StagedArchives& operator=(StagedArchives&&) = delete;
  StagedArchives(const StagedArchives&) = delete;
  ~StagedArchives();

  // The decompressed files, where the look reads them.
  const std::vector<DatabaseFile>& files() const { return files_; }
  // The database files present, as the look reads them: each in the
  // population directory, or decompressed; in the order "meta", "agents",
  // "genomes", "randomSeeds", "landmarks", "generations".
  std::vector<DatabaseFile> databaseFiles() const;

  // Moves every decompressed file into the population directory and removes
  // its ".bz2" copy.
  void place();

 private:
  enum class Where { Beside, Aside };
  StagedArchives(const DatabaseSpec& spec, Where where);
  void stage(Where where);

  const DatabaseSpec* spec_;
  std::string staging_;  // empty until an archive is decompressed
  std::vector<DatabaseFile> files_;
};

}  // namespace kestrova
