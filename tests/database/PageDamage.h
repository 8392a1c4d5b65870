#pragma once
// Damage as a disk or a copy does it, for the tests of damaged files: the
// leaf page of a record in a B-tree file, and zeros written over a page
// (pwrite: a file that another process, or Berkeley DB in this one, holds
// open sees it at its next read of the page).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "database/DBCodec.h"
#include "database/TempDir.h"

namespace kestrova::testing_support {

// A database file's page size, as its first page states it (byte 20, in the
// machine's byte order).
inline std::uint32_t pageSizeOf(const std::string& bytes) {
  std::uint32_t size = 0;
  if (bytes.size() >= 24) std::memcpy(&size, bytes.data() + 20, sizeof size);
  return size;
}

// The number of the leaf page (B-tree leaf, type 5) of a file's bytes that
// holds the record of `id`: its key stored as an item (length 8, type 1, the
// 8 key bytes); 0 when none does.
inline std::size_t leafHoldingIn(const std::string& bytes, std::int32_t id) {
  const std::size_t pageSize = pageSizeOf(bytes);
  const Bytes key = encodeToDB(id);
  const std::string item = std::string("\x08\x00\x01", 3) + std::string(key.begin(), key.end());
  for (std::size_t page = 1; pageSize > 0 && (page + 1) * pageSize <= bytes.size(); ++page) {
    const std::string_view p(bytes.data() + page * pageSize, pageSize);
    if (p[25] == 5 && p.find(item) != std::string_view::npos) return page;
  }
  return 0;
}

// The same, in the file at `path`.
inline std::size_t leafHolding(const std::string& path, std::int32_t id) { return leafHoldingIn(readFile(path), id); }

// Writes zeros over the page.
inline void zeroPage(const std::string& path, std::size_t page) {
  const std::size_t pageSize = pageSizeOf(readFile(path));
  ASSERT_GT(pageSize, 0u) << path;
  const std::string zeros(pageSize, '\0');
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(page * pageSize)),
            static_cast<ssize_t>(zeros.size()));
  ::close(fd);
}

}  // namespace kestrova::testing_support
