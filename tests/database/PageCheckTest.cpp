// The page check on small database files made with Berkeley DB: pages of
// zeros where a header belongs and files cut short are refused naming the
// file and the page; what lies beyond the last page, and pages it cannot
// judge, are left alone.

#include "database/PageCheck.h"

#include <db.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "database/PageDamage.h"
#include "database/PageLayout.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace page_layout;
namespace fs = std::filesystem;

std::uint8_t pageType(const std::string& bytes, std::size_t pageSize, std::size_t page) {
  return pageTypeIn(bytes, pageSize, page);
}

struct Layout {
  std::uint32_t pageSize;
  bool checksums;
};

// A B-tree file of `records` small records (8-byte keys) and a few records
// too large for a page, which go to overflow pages.
void makeDatabase(const std::string& path, Layout layout, int records, DBTYPE type = DB_BTREE) {
  DB* db = nullptr;
  ASSERT_EQ(db_create(&db, nullptr, 0), 0);
  ASSERT_EQ(db->set_pagesize(db, layout.pageSize), 0);
  if (layout.checksums) {
    ASSERT_EQ(db->set_flags(db, DB_CHKSUM), 0);
  }
  ASSERT_EQ(db->open(db, nullptr, path.c_str(), nullptr, type, DB_CREATE, 0600), 0);
  const std::string small(24, 's');
  const std::string large(layout.pageSize * 2, 'L');
  for (int i = 0; i < records; ++i) {
    std::uint8_t key[8] = {};
    for (int b = 0; b < 4; ++b) key[7 - b] = static_cast<std::uint8_t>(i >> (8 * b));
    const std::string& value = i % 500 == 7 ? large : small;
    DBT k, v;
    std::memset(&k, 0, sizeof k);
    std::memset(&v, 0, sizeof v);
    k.data = key;
    k.size = sizeof key;
    v.data = const_cast<char*>(value.data());
    v.size = static_cast<u_int32_t>(value.size());
    ASSERT_EQ(db->put(db, nullptr, &k, &v, 0), 0);
  }
  ASSERT_EQ(db->close(db, 0), 0);
}

// The first page after page 1 of a type (0 when there is none).
std::size_t firstPageOfType(const std::string& bytes, std::size_t pageSize, std::uint8_t type) {
  for (std::size_t page = 2; (page + 1) * pageSize <= bytes.size(); ++page)
    if (pageType(bytes, pageSize, page) == type) return page;
  return 0;
}

std::string zeroed(std::string bytes, std::size_t pageSize, std::size_t page) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * pageSize), pageSize, '\0');
  return bytes;
}

// The offset of item 0 of a page: the first entry of its index, after the
// header and, with checksums, the checksum bytes.
std::size_t firstItem(const std::string& bytes, std::size_t pageSize, std::size_t page, bool checksums) {
  const std::size_t slot = page * pageSize + kHeaderBytes + (checksums ? kChecksumBytes : 0);
  return page * pageSize + loadField<std::uint16_t>(bytes.data(), slot);
}

// Item 0 of an internal page pointing to page `to`.
std::string childPointing(std::string bytes, std::size_t pageSize, std::size_t page, bool checksums,
                          std::uint32_t to) {
  const std::size_t item = firstItem(bytes, pageSize, page, checksums);
  std::memcpy(bytes.data() + item + kChildPageAt, &to, sizeof to);
  return bytes;
}

// A leaf whose next leaf is page `to`.
std::string nextPointing(std::string bytes, std::size_t pageSize, std::size_t page, std::uint32_t to) {
  std::memcpy(bytes.data() + page * pageSize + kNextPageAt, &to, sizeof to);
  return bytes;
}

std::string zerosAt(const std::string& file, std::size_t page) {
  return file + ": page " + std::to_string(page) +
         " holds zeros where its header belongs: the file is damaged, and is left as it is";
}

std::string cutShortAt(const std::string& file, std::size_t size) {
  return file + ": the file is damaged (cut short at " + std::to_string(size) + " bytes), and is left as it is";
}

TEST(PageCheck, FindsPagesOfZerosAndFilesCutShort) {
  testsupport::Watchdog watchdog(std::chrono::seconds(120));
  const Layout layouts[] = {{512, true}, {512, false}, {65536, true}, {65536, false}};
  for (const Layout layout : layouts) {
    const std::string name =
        std::to_string(layout.pageSize) + "-byte pages, checksums " + (layout.checksums ? "on" : "off");
    SCOPED_TRACE(name);
    TempDir tmp;
    // Enough records for a root above internal pages on 512-byte pages, and
    // a root above leaves on 64 KB pages.
    makeDatabase(tmp / "db", layout, 5000);
    const std::string pristine = readFile(tmp / "db");
    const std::size_t p = layout.pageSize;
    const std::size_t pages = pristine.size() / p;
    ASSERT_EQ(pageType(pristine, p, 1), kInternalPage) << "the root is no internal page";
    EXPECT_EQ(hasChecksumsIn(pristine), layout.checksums);
    const std::size_t internal = firstPageOfType(pristine, p, kInternalPage);
    const std::size_t leaf = firstPageOfType(pristine, p, kLeafPage);
    const std::size_t overflow = firstPageOfType(pristine, p, kOverflowPage);
    ASSERT_NE(leaf, 0u);
    ASSERT_NE(overflow, 0u);
    if (p == 512) {
      ASSERT_NE(internal, 0u) << "no internal page below the root";
    }

    struct Case {
      std::string what;
      std::string bytes;
      std::string error;  // empty: no verdict
    };
    std::vector<Case> cases = {
        {"as made", pristine, ""},
        {"zeroed first page", zeroed(pristine, p, 0), zerosAt("db", 0)},
        {"zeroed root", zeroed(pristine, p, 1), zerosAt("db", 1)},
        {"zeroed leaf", zeroed(pristine, p, leaf), zerosAt("db", leaf)},
        {"zeroed overflow page", zeroed(pristine, p, overflow), zerosAt("db", overflow)},
        {"zeroed last page", zeroed(pristine, p, pages - 1), zerosAt("db", pages - 1)},
        // Only the header zeroed: the records after it do not hide it.
        {"zeroed header of a leaf", std::string(pristine).replace(leaf * p, kHeaderBytes, kHeaderBytes, '\0'),
         zerosAt("db", leaf)},
        // Pages Berkeley DB made the file longer by, beyond its last page.
        {"zeros after the last page", pristine + std::string(3 * p, '\0'), ""},
        {"a partial page after the last page", pristine + std::string(100, 'x'), ""},
        {"the last page cut off", pristine.substr(0, (pages - 1) * p), cutShortAt("db", (pages - 1) * p)},
        {"cut inside the last page", pristine.substr(0, pristine.size() - 1), cutShortAt("db", pristine.size() - 1)},
        {"cut inside the first page", pristine.substr(0, 20), cutShortAt("db", 20)},
        {"empty", "", cutShortAt("db", 0)},
        // The check reads pages in file order and follows no pointer: pages
        // that point in a circle end it as quickly as any other.
        {"the root pointing to itself", childPointing(pristine, p, 1, layout.checksums, 1), ""},
        {"a leaf followed by itself", nextPointing(pristine, p, leaf, static_cast<std::uint32_t>(leaf)), ""},
    };
    if (internal != 0) {
      cases.push_back({"zeroed internal page", zeroed(pristine, p, internal), zerosAt("db", internal)});
      // The root and an internal page below it pointing to each other.
      cases.push_back({"a cycle of internal pages",
                       childPointing(childPointing(pristine, p, 1, layout.checksums, static_cast<std::uint32_t>(internal)),
                                     p, internal, layout.checksums, 1),
                       ""});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      writeFile(tmp / "db", c.bytes);
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(testsupport::errorOf([&] { checkPages(tmp.path(), "db"); }), c.error.empty() ? "<no error>" : c.error);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
      EXPECT_EQ(readFile(tmp / "db"), c.bytes) << "the check wrote";
    }
  }
}

// A file of one leaf has two pages: its root, page 1, is its last page and
// a piece of the reading on its own. The check yields the file id the first
// page holds, which a copy of the file carries too.
TEST(PageCheck, TheRootOfATwoPageFileIsLookedAt) {
  for (const Layout layout : {Layout{512, true}, Layout{65536, false}}) {
    SCOPED_TRACE(layout.pageSize);
    TempDir tmp;
    makeDatabase(tmp / "db", layout, 3);
    const std::string pristine = readFile(tmp / "db");
    ASSERT_EQ(pristine.size(), 2u * layout.pageSize);
    ASSERT_EQ(pageType(pristine, layout.pageSize, 1), kLeafPage);
    const std::optional<FileId> id = checkPages(tmp.path(), "db").id;
    ASSERT_TRUE(id);
    EXPECT_EQ(std::string(id->begin(), id->end()), fileIdIn(pristine));
    fs::copy_file(tmp / "db", tmp / "copy");
    EXPECT_EQ(checkPages(tmp.path(), "copy").id, id);
    writeFile(tmp / "db", zeroed(pristine, layout.pageSize, 1));
    EXPECT_EQ(testsupport::errorOf([&] { checkPages(tmp.path(), "db"); }), zerosAt("db", 1));
  }
}

// The latest log position a file carries, read before recovery and by the
// check alike: of the pages that hold their own page number, beyond the
// last page the first page counts too; a page a disk or a copy overwrote,
// or zeroed, tells none.
TEST(PageCheck, TheLatestLogPositionComesFromPagesWrittenThere) {
  constexpr std::uint32_t kPage = 512;
  TempDir tmp;
  makeDatabase(tmp / "db", {kPage, false}, 300);
  std::string bytes = readFile(tmp / "db");
  const std::size_t pages = bytes.size() / kPage;
  ASSERT_GE(pages, 6u);
  auto setPosition = [&](std::size_t page, std::uint32_t file, std::uint32_t offset) {
    std::memcpy(&bytes[page * kPage + kLogPositionAt], &file, 4);
    std::memcpy(&bytes[page * kPage + kLogPositionAt + 4], &offset, 4);
  };
  setPosition(2, 7, 100);
  setPosition(3, 6, 900);
  // Garbage over page 4, whose position would be the latest.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(4 * kPage), kPage, '\xA5');
  writeFile(tmp / "db", bytes);
  EXPECT_EQ(latestLogPosition(tmp.path(), "db"), (LogPosition{7, 100}));
  // A page after the last one the first page counts, written there.
  std::string beyond(kPage, '\0');
  const std::uint32_t number = static_cast<std::uint32_t>(pages), file = 8, offset = 28;
  std::memcpy(&beyond[kPageNumberAt], &number, 4);
  std::memcpy(&beyond[kLogPositionAt], &file, 4);
  std::memcpy(&beyond[kLogPositionAt + 4], &offset, 4);
  writeFile(tmp / "db", bytes + beyond);
  EXPECT_EQ(latestLogPosition(tmp.path(), "db"), (LogPosition{8, 28}));
  EXPECT_TRUE(carriesLogPosition(tmp.path(), "db", LogPosition{6, 900}));
  EXPECT_FALSE(carriesLogPosition(tmp.path(), "db", LogPosition{6, 901}));
  // The check reads the same pages.
  EXPECT_EQ(checkPages(tmp.path(), "db").latest, (LogPosition{8, 28}));
  EXPECT_EQ(latestLogPosition(tmp.path(), "missing"), std::nullopt);
}

// Files the check cannot read as a B-tree of this machine get no verdict:
// Berkeley DB reports what it finds in them. A missing file gets none.
TEST(PageCheck, LeavesWhatItCannotJudgeToBerkeleyDb) {
  TempDir tmp;
  makeDatabase(tmp / "hash", {4096, true}, 300, DB_HASH);
  std::string hash = readFile(tmp / "hash");
  writeFile(tmp / "hash", zeroed(hash, 4096, 1));
  writeFile(tmp / "text", std::string(8192, 'x'));
  makeDatabase(tmp / "odd", {4096, false}, 300);
  std::string odd = readFile(tmp / "odd");
  odd[kPageSizeAt] = 3;  // a page size that is no power of two
  writeFile(tmp / "odd", odd);
  for (const char* file : {"hash", "text", "odd", "missing"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(testsupport::errorOf([&] { checkPages(tmp.path(), file); }), "<no error>");
  }
}

}  // namespace
}  // namespace kestrova
