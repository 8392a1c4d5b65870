/*
 * Measures the space left on a file system and words byte counts and errno values for messages. No
 * state is shared, but roomErrorText has meaning only for an errno that isRoomError accepts, since
 * it words every value except EFBIG as a full file system.
 */
#include "database/opening/Room.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrova {

std::optional<std::uint64_t> freeRoom(const std::string& path) {
  struct statvfs st;
  if (::statvfs(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  return std::uint64_t{st.f_bavail} * st.f_frsize;
}

std::string roomText(std::uint64_t bytes) {
  const std::string digits = std::to_string(bytes);
  std::string grouped;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before k = 1
    // and k = 4.
    if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
    grouped += digits[k];
  }
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(bytes) / 1e6);
  return grouped + " bytes (" + mb + " MB)";
}

bool isRoomError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string roomErrorText(int error) {
  if (error == EFBIG)
    return "a file reached the process's limit on the size of a file (" + std::string(std::strerror(error)) +
           "; see ulimit -f)";
  return "the file system ran out of room (" + std::string(std::strerror(error)) + ")";
}

}  // namespace kestrova
