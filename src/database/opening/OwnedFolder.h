#pragma once
// A folder of one process's own, made in a folder others share (the
// population directory, the system's temporary directory), that goes with
// its owner, and the sweep that removes what an owner killed before it
// could remove its folder left.
//
// `OwnedFolder::create(parent, prefix)` makes "PARENT/PREFIXxxxxxx" (six
// random letters and digits, mkdtemp) with an absolute path, and holds an
// exclusive lock (flock) on the folder itself for as long as it lives: the
// lock is the mark of a live owner. The object removes the folder, with
// all it holds, when it goes (or at `remove`), and only then lets go of the
// lock; a process killed with its folder leaves it, unlocked.
//
// `leave` lets go of the folder without removing it: an opening whose
// placement failed part-way leaves its list of moves there for the next
// one to complete (Placement.h).
//
// `removeStaleFolders(parent, prefix, settle)` removes each folder of the
// parent named so (the prefix and six letters or digits, a folder itself,
// not a link) that belongs to the process's user and whose lock it can take:
// no live process owns it; `settle`, when given, is called on it first
// (with its lock held), to finish what its owner left (Placement.h); what
// it raises goes on to the caller, the folder left as it is. Nothing else in
// the parent is touched: a folder of another name (a user's
// ".kestrova-recovery-notes", a copy of a leftover), of another user, a
// link, or one a live process holds stays. It holds that lock while it removes the folder, so
// an owner never sees its folder removed under it: `create` checks, once it
// holds its lock, that the folder it made is still there, and makes another
// when a sweep took the first. Folders it cannot look at or remove are
// passed over (a sweep never fails an opening); each folder removed is
// logged at info level ("Removed PATH, left by an opening that ended without
// removing it").
//
// The folders an opening makes, by the prefix of their names: beside the
// population, the copy a recovery runs on (kRecoveryPrefix), the ".bz2"
// copies a writer decompresses (kUnpackingPrefix), the list of moves of a
// placement that has no other folder (kPlacingPrefix); in the temporary
// directory, a browser's decompressed copies (kAsideUnpackingPrefix).
//
// Ownership: the object owns the folder and the lock's descriptor
// (close-on-exec); it is moved, never copied. Thread safety: none.

#include <functional>
#include <string>
#include <vector>

namespace kestrova {

inline constexpr const char* kRecoveryPrefix = ".kestrova-recovery-";
inline constexpr const char* kUnpackingPrefix = ".kestrova-unpacking-";
inline constexpr const char* kPlacingPrefix = ".kestrova-placing-";
inline constexpr const char* kAsideUnpackingPrefix = "kestrova-unpacking-";
// The prefixes of the folders an opening makes beside the population.
inline constexpr const char* kBesidePrefixes[] = {kRecoveryPrefix, kUnpackingPrefix, kPlacingPrefix};

class OwnedFolder {
 public:
  static OwnedFolder create(const std::string& parent, const std::string& prefix);

  OwnedFolder(OwnedFolder&& other) noexcept;
  OwnedFolder& operator=(OwnedFolder&&) = delete;
  OwnedFolder(const OwnedFolder&) = delete;
  ~OwnedFolder();

  // The folder's absolute path.
  const std::string& path() const { return path_; }

  // Removes the folder now (nothing more when it has gone already).
  void remove() noexcept;
  // Lets go of the folder and its lock, leaving it where it is.
  void leave() noexcept;

 private:
  OwnedFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;  // the locked folder; -1 once removed (or moved from)
};

void removeStaleFolders(const std::string& parent, const std::string& prefix,
                        const std::function<void(const std::string& folder)>& settle = {});

// The folders of `parent` of the kind `prefix` names (a folder itself, not a
// link), whatever their owner or lock, sorted by name.
std::vector<std::string> foldersOfKind(const std::string& parent, const std::string& prefix);

}  // namespace kestrova
