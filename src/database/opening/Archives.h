#pragma once
// Database files kept only as ".bz2" copies, decompressed aside so that an
// opening looks at them with the other files before anything is written: a
// writer's are brought into the population directory once its opening goes
// ahead (by its placement, Placement.h, which removes the archives),
// a browser's are browsed where they were decompressed.
//
// `StagedArchives` decompresses, for each of the six database files that is
// missing as itself and present as "NAME.bz2", the archive as it lies in the
// population directory, in the process (Bzip2File.h: no program is started,
// so nothing outlives the opening), into a folder of the opening's own
// (OwnedFolder.h: locked while the object lives, removed with all it holds
// when it goes):
//   - `besideThePopulation`, a writer's: "DIR/.kestrova-unpacking-XXXXXX",
//     on the population's file system, so that bringing a file in is a
//     rename (the writer's opening has first swept what earlier openings
//     left there: Opening.h).
//   - `aside`, a browser's, which writes nothing into the population
//     directory: "$TMPDIR/kestrova-unpacking-XXXXXX" (TMPDIR, or "/tmp" when
//     it is unset or empty, made absolute: a relative TMPDIR is read
//     against the working directory). It first removes the folders of that
//     name of the user's that no live process owns (an explorer killed
//     while it browsed left it). A TMPDIR that does not exist, is no
//     directory or cannot be written is refused (never replaced by "/tmp")
//     before anything is decompressed, with FatalError, code 1: "TMPDIR=/x:
//     it does not exist, so the decompressed copies of \"agents.bz2\"
//     cannot be made there; set TMPDIR to a writable directory, or unset it
//     for /tmp" ("it is not a directory", "it cannot be written (Read-only
//     file system)"); an unusable "/tmp" the same way ("/tmp: ...; set
//     TMPDIR to a writable directory").
// The archives stay as they are. No folder is made when there is no
// archive.
//
// `stop`, when given, is read between chunks of the decompression: once
// raised, the factory raises OpeningStopped (DBError.h), the folder
// removed.
//
// A browser's folder goes with its object, and also at
// `removeFoldersAsideNow`, which a program that must end at once calls
// from another thread (the explorer, when its database server did not end
// in time: ServerThreads.h): the server's open descriptors read on from the
// files unlinked under them until the process ends.
//
// Each decompression is logged at info level: "Decompressing
// DIR/genomes.bz2", then "Done". One that fails is logged ("Decompression
// failed with error code 2": the status "bzip2 -d" gives the same fault,
// Bzip2File.h) and raises FatalError with exit code 1 and a message that
// names the archive as the population directory lists it
// ("genomes.bz2: its compressed data are damaged ..."). When the folder's
// file system runs out of room, the archives are decompressed on only to
// count their size, and the refusal (FatalError, code 1, after "Decompression
// failed with error code 1") names the folder the copies were made in and
// the room they need: "/tmp: no room for the decompressed copies of
// \"agents.bz2\", \"genomes.bz2\": they take 37,214,208 bytes (37.2 MB),
// and the file system there had 20,123,456 bytes (20.1 MB) free when they
// were begun; ...".
//
// Ownership: the object owns the folder and the decompressed files in it;
// it is moved (a browser's goes on living with the open population, whose
// database files it holds), never copied. Thread safety: none; one opening
// at a time.

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/FileCheck.h"
#include "database/opening/OwnedFolder.h"

namespace kestrova {

class StagedArchives {
 public:
  static StagedArchives besideThePopulation(const DatabaseSpec& spec, const std::atomic<bool>* stop = nullptr);
  static StagedArchives aside(const DatabaseSpec& spec, const std::atomic<bool>* stop = nullptr);

  StagedArchives(StagedArchives&&) noexcept = default;
  StagedArchives& operator=(StagedArchives&&) = delete;
  StagedArchives(const StagedArchives&) = delete;

  // The decompressed files, where the look reads them.
  const std::vector<DatabaseFile>& files() const { return files_; }
  // The database files present, as the look reads them: each in the
  // population directory, or decompressed; in the order "meta", "agents",
  // "genomes", "randomSeeds", "landmarks", "generations".
  std::vector<DatabaseFile> databaseFiles() const;

  // The folder the files were decompressed into; none when there was no
  // archive.
  OwnedFolder* folder() { return staging_ ? &*staging_ : nullptr; }
  // The decompressed files have been brought into the population directory
  // (Placement.h): from now on they are its own files, no longer these.
  void broughtIn() { files_.clear(); }

 private:
  enum class Where { Beside, Aside };
  StagedArchives(const DatabaseSpec& spec, Where where, const std::atomic<bool>* stop);
  void stage(Where where, const std::atomic<bool>* stop);

  // A browser's folder, noted for removeFoldersAsideNow while it lives
  // (gone before the folder is).
  class NotedFolder {
   public:
    NotedFolder() = default;
    explicit NotedFolder(std::string path);
    NotedFolder(NotedFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    NotedFolder& operator=(NotedFolder&& other) noexcept {
      std::swap(path_, other.path_);
      return *this;
    }
    ~NotedFolder();

   private:
    std::string path_;
  };

  DatabaseSpec spec_;
  std::optional<OwnedFolder> staging_;  // none until an archive is decompressed
  NotedFolder noted_;
  std::vector<DatabaseFile> files_;
};

// Removes, with all they hold, the folders of every browser's
// StagedArchives alive in the process, whatever thread owns them; never
// fails. For a program that ends at once (std::_Exit) while a thread that
// owns one may still run.
void removeFoldersAsideNow() noexcept;

}  // namespace kestrova
