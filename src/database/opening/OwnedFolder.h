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
// `removeStaleFolders(parent, prefix)` removes each folder of the parent
// named so (the prefix and six letters or digits, a folder itself, not a
// link) that belongs to the process's user and whose lock it can take: no
// live process owns it. It holds that lock while it removes the folder, so
// an owner never sees its folder removed under it: `create` checks, once it
// holds its lock, that the folder it made is still there, and makes another
// when a sweep took the first. Folders it cannot look at or remove are
// passed over (a sweep never fails an opening); each folder removed is
// logged at info level ("Removed PATH, left by an opening that ended without
// removing it").
//
// Ownership: the object owns the folder and the lock's descriptor
// (close-on-exec); it is moved, never copied. Thread safety: none.

#include <string>

namespace kestrova {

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

 private:
  OwnedFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;  // the locked folder; -1 once removed (or moved from)
};

void removeStaleFolders(const std::string& parent, const std::string& prefix);

}  // namespace kestrova
