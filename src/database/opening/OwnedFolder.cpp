#include "database/opening/OwnedFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "database/DirectoryEntries.h"
#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;

// mkdtemp's six characters.
constexpr std::size_t kUniqueLength = 6;

std::string errnoText(int e) { return std::strerror(e); }

std::string absoluteFolder(const std::string& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), error);
  if (error) failWith(folder + ": cannot name the folder: " + error.message());
  return absolute.lexically_normal().string();
}

// The folder itself, not a link to one: its lock is taken on what the name
// names.
int openFolder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether `path` still names the folder open as `fd`: a sweep removes a
// folder only while it holds its lock, so a folder found still there once
// the lock is held stays.
bool stillNamed(const std::string& path, int fd) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool isOwnKind(const char* name, const std::string& prefix) {
  const std::size_t length = std::strlen(name);
  if (length != prefix.size() + kUniqueLength || std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
    return false;
  for (std::size_t k = prefix.size(); k < length; ++k)
    if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
  return true;
}

}  // namespace

OwnedFolder OwnedFolder::create(const std::string& parent, const std::string& prefix) {
  const std::string base = joinPath(absoluteFolder(parent), prefix);
  // Each try fails only when a sweep took the new folder before its lock
  // was held: a handful is more than any run of such meetings.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = base + std::string(kUniqueLength, 'X');
    if (::mkdtemp(path.data()) == nullptr) {
      // Named by the folder it was to be made in: the name tried never was.
      const int e = errno;
      failWith(fs::path(base).parent_path().string() + ": cannot create a folder in it (\"" +
               fs::path(base).filename().string() + "XXXXXX\"): " + errnoText(e));
    }
    const int fd = openFolder(path);
    if (fd < 0) {
      const int e = errno;
      if (e == ENOENT) continue;
      failWith(path + ": cannot open the folder: " + errnoText(e));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) continue;
      failWith(path + ": cannot lock the folder: " + errnoText(e));
    }
    if (!stillNamed(path, fd)) {
      ::close(fd);
      continue;
    }
    return OwnedFolder(std::move(path), fd);
  }
  failWith(base + "XXXXXX: cannot create a folder that stays: each one made was removed at once");
}

OwnedFolder::OwnedFolder(OwnedFolder&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
}

OwnedFolder::~OwnedFolder() { remove(); }

void OwnedFolder::remove() noexcept {
  if (fd_ < 0) return;
  std::error_code error;
  fs::remove_all(path_, error);
  if (error) {
    try {
      msgWarning(path_ + ": cannot remove the folder: " + error.message());
    } catch (...) {
    }
  }
  ::close(fd_);
  fd_ = -1;
}

void OwnedFolder::leave() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

std::vector<std::string> foldersOfKind(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> paths;
  std::string folder;
  try {
    folder = absoluteFolder(parent);
  } catch (const Error&) {
    return paths;
  }
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      if (!isOwnKind(entry->d_name, prefix)) continue;
      const std::string path = joinPath(folder, entry->d_name);
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) paths.push_back(path);
    }
    ::closedir(d);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void removeStaleFolders(const std::string& parent, const std::string& prefix,
                        const std::function<void(const std::string&)>& settle) {
  for (const std::string& path : foldersOfKind(parent, prefix)) {
    const int fd = openFolder(path);
    if (fd < 0) continue;
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    // Another user's folder is that user's to sweep; a locked one is live.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !stillNamed(path, fd))
      continue;
    if (settle) settle(path);
    std::error_code error;
    fs::remove_all(path, error);
    if (!error) msgInfo("Removed " + path + ", left by an opening that ended without removing it");
  }
}

}  // namespace kestrova
