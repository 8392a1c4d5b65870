#pragma once
// Damage done to a log file the way a disk, a copy or a user does it.

#include <algorithm>
#include <filesystem>
#include <string>

#include "database/TempDir.h"

namespace kestrova::testing_support {

// The offset just past the last byte of the file that is not zero: the end
// of its records (a log file is zeros beyond them).
inline std::size_t endOfRecords(const std::string& path) {
  const std::string bytes = readFile(path);
  const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](char c) { return c != 0; });
  return static_cast<std::size_t>(bytes.rend() - last);
}

// Inverts `count` bytes from `at` on.
inline void flipBytes(const std::string& path, std::size_t at, std::size_t count) {
  std::string bytes = readFile(path);
  for (std::size_t i = at; i < at + count; ++i) bytes.at(i) = static_cast<char>(~bytes.at(i));
  writeFile(path, bytes);
}

// The population as copied without its log files ("log.*").
inline void removeLogs(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("log.")) std::filesystem::remove(entry.path());
}

}  // namespace kestrova::testing_support
