#include "database/PageCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/DBError.h"
#include "database/PopulationDatabase.h"

namespace kestrova {

namespace {

using namespace page_layout;

// The pages are read this many bytes at a time (a whole number of pages).
constexpr std::size_t kPieceBytes = 256 * 1024;

[[noreturn]] void refuseDamaged(const std::string& file, const std::string& cause) {
  throw DamagedFile(file + ": the file is damaged (" + cause + "), and is left as it is");
}

[[noreturn]] void refuseUnreadable(const std::string& file, std::uint64_t pageNumber, int error) {
  refuseDamaged(file, "page " + std::to_string(pageNumber) + " cannot be read: " + std::strerror(error));
}

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool readFully(int fd, std::uint8_t* into, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t got = ::pread(fd, into, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    into += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool zeroPageHeader(const std::uint8_t* page) {
  return std::all_of(page, page + kHeaderBytes, [](std::uint8_t b) { return b == 0; });
}

std::uint32_t btreePageSize(const std::uint8_t* meta) {
  if (loadField<std::uint32_t>(meta, kMagicAt) != kBtreeMagic || meta[kEncryptionAt] != 0) return 0;
  const auto pageSize = loadField<std::uint32_t>(meta, kPageSizeAt);
  if (pageSize < kSmallestPage || pageSize > kLargestPage || (pageSize & (pageSize - 1)) != 0) return 0;
  return pageSize;
}

void refuseZeroedPage(const std::string& file, std::uint64_t pageNumber) {
  throw DamagedFile(file + ": page " + std::to_string(pageNumber) +
                    " holds zeros where its header belongs: the file is damaged, and is left as it is");
}

namespace {

// The first page of the open file `fd` (directory/file), as checkFirstPage
// says.
std::optional<FirstPage> firstPageOf(int fd, const std::string& file) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FirstPage first;
  first.fileBytes = static_cast<std::uint64_t>(st.st_size);
  auto cutShort = [&] { refuseDamaged(file, "cut short at " + std::to_string(first.fileBytes) + " bytes"); };
  // The first page's fields, up to its file id (a B-tree's first page holds
  // them all; anything shorter than its last page number is cut short).
  std::uint8_t meta[kMetaFieldBytes] = {};
  if (first.fileBytes < kLastPageAt + 4) cutShort();
  if (!readFully(fd, meta, static_cast<std::size_t>(std::min<std::uint64_t>(first.fileBytes, sizeof meta)), 0))
    refuseUnreadable(file, 0, errno);
  if (zeroPageHeader(meta)) refuseZeroedPage(file, 0);
  first.pageSize = btreePageSize(meta);
  if (first.pageSize == 0) return first;
  if (first.fileBytes < first.pageSize) cutShort();
  first.pages = std::uint64_t{loadField<std::uint32_t>(meta, kLastPageAt)} + 1;
  FileId id;
  std::memcpy(id.data(), meta + kFileIdAt, id.size());
  first.id = id;
  return first;
}

// directory/file opened for reading; -1 when it cannot be.
int openToRead(const std::string& directory, const std::string& file) {
  return ::open(joinPath(directory, file).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::optional<FirstPage> checkFirstPage(const std::string& directory, const std::string& file) {
  const FileCloser closer{openToRead(directory, file)};
  if (closer.fd < 0) return std::nullopt;
  return firstPageOf(closer.fd, file);
}

std::optional<FileId> readFileId(const std::string& directory, const std::string& file) {
  try {
    if (const std::optional<FirstPage> first = checkFirstPage(directory, file)) return first->id;
  } catch (const DamagedFile&) {
    // No id to read: the look names the damage.
  }
  return std::nullopt;
}

namespace {

// Hands each whole page from `first` to before `end` to `visit(number,
// bytes)`, read a piece of pages at a time; a piece that cannot be read is
// read again page by page, and a page that cannot be read goes to
// `unreadable(number, errno)` (which may raise; when it returns, the pages
// after it are not visited).
// `stop` is read before each piece.
template <class Visit, class Unreadable>
void forEachPage(int fd, std::uint32_t pageSize, std::uint64_t first, std::uint64_t end, Visit&& visit,
                 Unreadable&& unreadable, const std::atomic<bool>* stop) {
  if (first >= end) return;
  const std::uint64_t pagesAPiece = std::max<std::uint64_t>(1, kPieceBytes / pageSize);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(end - first, pagesAPiece) * pageSize));
  for (std::uint64_t from = first; from < end; from += pagesAPiece) {
    lookGoesOn(stop, LookStage::Pages);
    const std::uint64_t count = std::min(pagesAPiece, end - from);
    if (!readFully(fd, piece.data(), static_cast<std::size_t>(count * pageSize), static_cast<off_t>(from * pageSize))) {
      for (std::uint64_t i = 0; i < count; ++i)
        if (!readFully(fd, piece.data() + i * pageSize, pageSize, static_cast<off_t>((from + i) * pageSize))) {
          unreadable(from + i, errno);
          return;
        }
    }
    for (std::uint64_t i = 0; i < count; ++i) visit(from + i, piece.data() + i * pageSize);
  }
}

LogPosition positionOn(const std::uint8_t* page) {
  return LogPosition{loadField<std::uint32_t>(page, kLogPositionAt), loadField<std::uint32_t>(page, kLogPositionAt + 4)};
}

// Whether page `number` holds a header Berkeley DB wrote there: its own
// page number (a page a disk or a copy overwrote tells no log position).
bool writtenHere(std::uint64_t number, const std::uint8_t* page) {
  return !zeroPageHeader(page) && loadField<std::uint32_t>(page, kPageNumberAt) == number;
}

void noteLatest(std::optional<LogPosition>& latest, LogPosition at) {
  if (!latest || at > *latest) latest = at;
}

// Hands the log position of every whole page of the open file that Berkeley
// DB wrote there (pages of zeros, and pages that do not hold their own
// number, passed over; beyond the last page its first page counts too) to
// `visit`. A page that cannot be read ends the reading. With `refuse`, a
// page up to the last page that holds zeros where its header belongs, or
// cannot be read, is refused naming `file`; past it, pages Berkeley DB
// allocated and has not written yet may hold zeros.
template <class Visit>
void forEveryWrittenPage(int fd, const FirstPage& head, const std::string& file, bool refuse, Visit&& visit,
                         const std::atomic<bool>* stop = nullptr) {
  forEachPage(
      fd, head.pageSize, 0, head.fileBytes / head.pageSize,
      [&](std::uint64_t number, const std::uint8_t* page) {
        if (refuse && number < head.pages && zeroPageHeader(page)) refuseZeroedPage(file, number);
        if (writtenHere(number, page)) visit(positionOn(page));
      },
      [&](std::uint64_t number, int error) {
        if (refuse && number < head.pages) refuseUnreadable(file, number, error);
      },
      stop);
}

// The same for directory/file, refusing nothing; false for a file that
// gives no verdict (missing, damaged on its first page, no B-tree of this
// machine's).
template <class Visit>
bool forEveryWrittenPage(const std::string& directory, const std::string& file, Visit&& visit,
                         const std::atomic<bool>* stop = nullptr) {
  const FileCloser closer{openToRead(directory, file)};
  if (closer.fd < 0) return false;
  std::optional<FirstPage> head;
  try {
    head = firstPageOf(closer.fd, file);
  } catch (const DamagedFile&) {
    return false;
  }
  if (!head || head->pageSize == 0) return false;
  forEveryWrittenPage(closer.fd, *head, file, false, visit, stop);
  return true;
}

}  // namespace

CheckedPages checkPages(const std::string& directory, const std::string& file, const std::atomic<bool>* stop,
                        const std::string& shownAs) {
  const std::string& named = shownAs.empty() ? file : shownAs;
  const FileCloser closer{openToRead(directory, file)};
  if (closer.fd < 0) return {};
  const std::optional<FirstPage> head = firstPageOf(closer.fd, named);
  if (!head || head->pageSize == 0) return {};
  // The last page the file holds, as its first page says: the file may go on
  // beyond it, never end before it.
  if (head->pages * head->pageSize > head->fileBytes)
    refuseDamaged(named, "cut short at " + std::to_string(head->fileBytes) + " bytes");
  CheckedPages checked{head->id, std::nullopt};
  forEveryWrittenPage(
      closer.fd, *head, named, true, [&](LogPosition at) { noteLatest(checked.latest, at); }, stop);
  return checked;
}

std::optional<LogPosition> latestLogPosition(const std::string& directory, const std::string& file,
                                             const std::atomic<bool>* stop) {
  std::optional<LogPosition> latest;
  forEveryWrittenPage(
      directory, file, [&](LogPosition at) { noteLatest(latest, at); }, stop);
  return latest;
}

bool carriesLogPosition(const std::string& directory, const std::string& file, LogPosition at) {
  bool carries = false;
  forEveryWrittenPage(directory, file, [&](LogPosition on) { carries = carries || on == at; });
  return carries;
}

}  // namespace kestrova
