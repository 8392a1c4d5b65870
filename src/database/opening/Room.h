#pragma once
// The room an opening needs on a file system, and how it says so.
//
// `freeRoom(path)`: the bytes the file system of `path` gives an
// unprivileged writer (statvfs: available blocks times their size);
// nothing when it cannot be read. `roomText(bytes)`: "37,214,208 bytes
// (37.2 MB)", the one form every message about room uses.
//
// Thread safety: plain functions.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

std::optional<std::uint64_t> freeRoom(const std::string& path);
std::string roomText(std::uint64_t bytes);

// Whether `error` (an errno) says a write found no room: the file system is
// full (ENOSPC), the user's quota is (EDQUOT), or the file reached the
// process's limit on the size of a file (EFBIG).
bool isRoomError(int error);
// The cause of such an error in words, for a message: "the file system ran
// out of room (No space left on device)", "a file reached the process's
// limit on the size of a file (File too large; see ulimit -f)".
std::string roomErrorText(int error);

}  // namespace kestrova
