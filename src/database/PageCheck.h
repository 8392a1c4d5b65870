#pragma once
// Finding pages that a disk or a copy zeroed or cut off, before Berkeley DB
// reads them.
//
// Berkeley DB takes a page whose header is all zeros for one it never wrote,
// checksums or not; a search that meets one on its way down a B-tree finds
// nothing where records were, or never ends, and a cursor walk ends at it
// without an error. Every page Berkeley DB has written, a free one included,
// holds its own page number in its header, so zeros there are damage.
//
// `checkPages` reads the database file itself (nothing is written): the
// first page, then every whole page of the file. It raises DamagedFile
// (DBError.h) naming the file:
//   - "agents: page 57 holds zeros where its header belongs: the file is
//     damaged, and is left as it is" (the first page, page 0, included);
//   - "meta: the file is damaged (cut short at 65536 bytes), and is left as
//     it is" when the file ends before its last page does (or before its
//     first page does: an empty file too);
//   - "agents: the file is damaged (page 3 cannot be read: Input/output
//     error), and is left as it is".
// Pages after the last page the first page names are not held to that:
// Berkeley DB may have made the file longer than its last page (a page
// allocated, written later); their log positions count all the same.
// The file must therefore show what Berkeley DB will read: after a clean
// close, after recovery, or in a file that has no log (adopted, or just
// decompressed). A first
// page that is no B-tree's first page of this machine's byte order (another
// format, an encrypted file) gets no verdict: Berkeley DB then reports what
// it finds. A missing file gets none either.
//
// It yields the file id the first page holds (PageLayout.h), which tells
// the file apart from every other database file (a copy carries the id of
// its original), and the latest log position a page carries (as
// `latestLogPosition` below); nothing where it gives no verdict.
//
// The pages are read in large pieces, in file order: about one read of the
// file.
//
// Thread safety: a plain function on a file.

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

#include "database/PageLayout.h"

namespace kestrova {

// The file id of a Berkeley DB database file.
using FileId = std::array<std::uint8_t, page_layout::kFileIdBytes>;
// The file ids of database files, by file name.
using FileIds = std::map<std::string, FileId>;

// A place in the log: the log file's number and the byte where a record
// starts (Berkeley DB's LSN). Every page carries the place of the record
// that logged its last change.
struct LogPosition {
  std::uint32_t file = 0;
  std::uint32_t offset = 0;
  auto operator<=>(const LogPosition&) const = default;
};

struct CheckedPages {
  std::optional<FileId> id;
  std::optional<LogPosition> latest;
};
// `shownAs`, when given, names the file in refusals in place of `file` (a
// copy decompressed elsewhere, shown as the population directory holds it:
// "agents.bz2"). `stop` is read before each piece of pages (lookGoesOn,
// DBError.h).
CheckedPages checkPages(const std::string& directory, const std::string& file,
                        const std::atomic<bool>* stop = nullptr, const std::string& shownAs = {});

// The first page of directory/file, looked at alone (what a file whose
// other pages may not yet show what Berkeley DB will read can be asked):
// raises DamagedFile as checkPages does for a file shorter than its first
// page's fields or its first page ("cut short at N bytes"), or with zeros
// over its header; nothing for a missing file or one that is not a regular
// file. `pageSize` is 0 (and nothing else is read) when the first page is
// no B-tree meta page this machine reads.
struct FirstPage {
  std::uint64_t fileBytes = 0;
  std::uint32_t pageSize = 0;
  std::uint64_t pages = 0;  // as the first page numbers its last page
  std::optional<FileId> id;
};
std::optional<FirstPage> checkFirstPage(const std::string& directory, const std::string& file);

// The file id on the first page of directory/file, read alone (no other
// page is looked at); nothing when the file is missing or its first page is
// no B-tree meta page this machine reads.
std::optional<FileId> readFileId(const std::string& directory, const std::string& file);

// The latest log position that a page of directory/file carries, over
// every whole page of the file (pages of zeros, which carry none, and pages
// that do not hold their own page number, which a disk or a copy
// overwrote, passed over); nothing for a missing file, or one whose first page is no B-tree
// meta page this machine reads. Berkeley DB writes a page only once the log
// is on the disk as far as the page's position: a file that carries a
// position the log does not hold was written with a log that went further.
// Read before recovery, so nothing else is concluded from the pages.
std::optional<LogPosition> latestLogPosition(const std::string& directory, const std::string& file,
                                             const std::atomic<bool>* stop = nullptr);

// Whether a page of directory/file carries the log position `at` (as the
// position of its last change); false for a file that gives no verdict.
bool carriesLogPosition(const std::string& directory, const std::string& file, LogPosition at);

// Reads `count` bytes at `offset` in full; false (errno set, EIO when the
// file ends first) when a read fails.
bool readFully(int fd, std::uint8_t* into, std::size_t count, off_t offset);

// Raises the DamagedFile of a page whose header holds zeros (for every
// finder of such a page).
[[noreturn]] void refuseZeroedPage(const std::string& file, std::uint64_t pageNumber);

// Whether the header of `page` (at least page_layout::kHeaderBytes) is all
// zeros.
bool zeroPageHeader(const std::uint8_t* page);

// The page size that a file's first page gives (`meta`: at least its first
// page_layout::kLastPageAt bytes); 0 when that page is no B-tree meta page of this byte order,
// unencrypted, with a page size Berkeley DB allows (512 to 64 KB, a power
// of two).
std::uint32_t btreePageSize(const std::uint8_t* meta);

}  // namespace kestrova
