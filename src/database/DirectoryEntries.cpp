/*
 * Joins paths as plain text and asks the file system what kind of entry a path names.
 */
#include "database/DirectoryEntries.h"

#include <sys/stat.h>

namespace kestrova {

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  // The empty case has returned already; back() on an empty string is undefined.
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isNonDirectoryEntry(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace kestrova
