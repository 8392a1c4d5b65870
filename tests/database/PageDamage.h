#pragma once
// Damage as a disk or a copy does it, for the tests of damaged files: the
// leaf page of a record in a B-tree file, and zeros written over a page
// (pwrite: a file that another process, or Berkeley DB in this one, holds
// open sees it at its next read of the page). And database files as
// Berkeley DB makes them: empty, or given a file id of their own.

#include <db.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "database/DBCodec.h"
#include "database/PageLayout.h"
#include "database/TempDir.h"

namespace kestrova::testing_support {

// A database file's page size, as its first page states it.
inline std::uint32_t pageSizeOf(const std::string& bytes) {
  if (bytes.size() < page_layout::kPageSizeAt + 4) return 0;
  return page_layout::loadField<std::uint32_t>(bytes.data(), page_layout::kPageSizeAt);
}

// The type of a page of a file's bytes (inside them).
inline std::uint8_t pageTypeIn(const std::string& bytes, std::size_t pageSize, std::size_t page) {
  return static_cast<std::uint8_t>(bytes.at(page * pageSize + page_layout::kTypeAt));
}

// Whether the file's pages carry checksums (its first page's flags).
inline bool hasChecksumsIn(const std::string& bytes) {
  return (static_cast<std::uint8_t>(bytes.at(page_layout::kMetaFlagsAt)) & page_layout::kChecksumFlag) != 0;
}

// The Berkeley DB file id a file's first page holds.
inline std::string fileIdIn(const std::string& bytes) {
  return bytes.substr(page_layout::kFileIdAt, page_layout::kFileIdBytes);
}

// The number of the leaf page (B-tree leaf) of a file's bytes that holds the
// record of `id`: its key stored as an item (length 8, type key data, the 8
// key bytes); 0 when none does.
inline std::size_t leafHoldingIn(const std::string& bytes, std::int32_t id) {
  const std::size_t pageSize = pageSizeOf(bytes);
  const Bytes key = encodeToDB(id);
  const std::string item = std::string("\x08\x00", 2) + static_cast<char>(page_layout::kKeyDataItem) +
                           std::string(key.begin(), key.end());
  for (std::size_t page = 1; pageSize > 0 && (page + 1) * pageSize <= bytes.size(); ++page) {
    const std::string_view p(bytes.data() + page * pageSize, pageSize);
    if (pageTypeIn(bytes, pageSize, page) == page_layout::kLeafPage && p.find(item) != std::string_view::npos)
      return page;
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

// A B-tree database file holding no record, of Berkeley DB's default page
// size or of `pageSize`, its pages carrying checksums when `checksums`.
inline void emptyDatabase(const std::string& path, std::uint32_t pageSize = 0, bool checksums = false) {
  DB* db = nullptr;
  ASSERT_EQ(db_create(&db, nullptr, 0), 0);
  if (pageSize != 0) {
    ASSERT_EQ(db->set_pagesize(db, pageSize), 0);
  }
  if (checksums) {
    ASSERT_EQ(db->set_flags(db, DB_CHKSUM), 0);
  }
  ASSERT_EQ(db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE, 0600), 0);
  db->close(db, 0);
}

// A file of a directory given a file id of its own, as a file made anew
// carries one.
inline void giveItsOwnId(const std::string& dir, const std::string& file) {
  DB_ENV* env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  const int opened = env->open(env, dir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0);
  const int reset = opened == 0 ? env->fileid_reset(env, file.c_str(), 0) : opened;
  env->close(env, 0);
  ASSERT_EQ(reset, 0) << file << ": " << db_strerror(reset);
}

// One file of a directory copied over another, then given a file id of its
// own, as a file copied from another population carries one.
inline void copyOverWithItsOwnId(const std::string& dir, const std::string& from, const std::string& to) {
  copyOver(dir, from, to);
  giveItsOwnId(dir, to);
}

// The same in a population from before the files' ids were recorded (its
// marker's first line alone) that came without its log files, which would
// tell the files' ids: only the records tell the file. As a damage to
// apply to a directory.
inline std::function<void(const std::string&)> copiedOverFromBefore(const std::string& from, const std::string& to) {
  return [from, to](const std::string& dir) {
    forgetRecordedFileIds(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename().string().starts_with("log.")) std::filesystem::remove(entry.path());
    copyOverWithItsOwnId(dir, from, to);
  };
}

}  // namespace kestrova::testing_support
