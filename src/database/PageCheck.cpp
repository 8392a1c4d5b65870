#include "database/PageCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <span>

#include "support/Error.h"

namespace kestrova {

namespace {

// Berkeley DB's page layout (db_page.h), in the byte order of this machine.
constexpr std::size_t kHeaderBytes = 26;  // log position, numbers, counts, level, type
constexpr std::size_t kChecksumBytes = 6;  // after the header when pages carry checksums
constexpr std::uint32_t kBtreeMagic = 0x053162;
constexpr std::uint8_t kChecksumFlag = 0x01;  // the first page's metaflags
constexpr std::uint8_t kInternalPage = 3;     // P_IBTREE
constexpr std::uint8_t kLeafPage = 5;         // P_LBTREE
constexpr std::uint8_t kOverflowPage = 7;     // P_OVERFLOW
constexpr std::uint8_t kKeyData = 1;          // B_KEYDATA
constexpr std::uint8_t kOverflowItem = 3;     // B_OVERFLOW
constexpr int kMaxDepth = 64;

std::string joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

template <class T>
T load(std::span<const std::uint8_t> bytes, std::size_t at) {
  T v{};
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

bool zeroHeader(std::span<const std::uint8_t> page) {
  return std::all_of(page.begin(), page.begin() + kHeaderBytes, [](std::uint8_t b) { return b == 0; });
}

[[noreturn]] void refuse(const std::string& file, std::uint64_t pageNumber) {
  failWith(file + ": page " + std::to_string(pageNumber) +
           " holds zeros where its header belongs: the file is damaged, and is left as it is");
}

// One database file, read page by page; each page is read once.
class PageReader {
 public:
  PageReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
    size_ = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t first[32];
    if (size_ < sizeof first || ::pread(fd_, first, sizeof first, 0) != static_cast<ssize_t>(sizeof first)) return;
    const std::span<const std::uint8_t> meta(first);
    if (load<std::uint32_t>(meta, 12) != kBtreeMagic || meta[24] != 0) return;  // not a B-tree here, or encrypted
    const auto pageSize = load<std::uint32_t>(meta, 20);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return;
    pageSize_ = pageSize;
    overhead_ = kHeaderBytes + ((meta[26] & kChecksumFlag) != 0 ? kChecksumBytes : 0);
  }
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;
  ~PageReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool readable() const { return pageSize_ != 0; }
  std::size_t overhead() const { return overhead_; }
  std::uint64_t pageCount() const { return size_ / pageSize_; }

  // Whether the page's header is all zeros (read alone, not kept).
  bool zeroedHeader(std::uint64_t number) const {
    std::uint8_t header[kHeaderBytes];
    const off_t offset = static_cast<off_t>(number * pageSize_);
    return ::pread(fd_, header, sizeof header, offset) == static_cast<ssize_t>(sizeof header) &&
           zeroHeader(std::span<const std::uint8_t>(header));
  }

  // The page, or nothing when it lies beyond the file or cannot be read.
  std::optional<std::span<const std::uint8_t>> page(std::uint32_t number) {
    if (number == 0 || number >= pageCount()) return std::nullopt;
    auto [at, fresh] = pages_.try_emplace(number);
    if (fresh) {
      at->second.resize(pageSize_);
      const off_t offset = static_cast<off_t>(number) * pageSize_;
      if (::pread(fd_, at->second.data(), pageSize_, offset) != static_cast<ssize_t>(pageSize_)) at->second.clear();
    }
    if (at->second.empty()) return std::nullopt;
    return std::span<const std::uint8_t>(at->second);
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
  std::uint32_t pageSize_ = 0;
  std::size_t overhead_ = kHeaderBytes;
  std::map<std::uint32_t, Bytes> pages_;
};

// The item at index i of a page: its offset, when it lies inside the page
// with `minimum` bytes after it.
std::optional<std::size_t> itemAt(std::span<const std::uint8_t> page, std::size_t overhead, std::size_t i,
                                  std::size_t minimum) {
  const std::size_t slot = overhead + 2 * i;
  if (slot + 2 > page.size()) return std::nullopt;
  const std::size_t at = load<std::uint16_t>(page, slot);
  if (at < overhead || at + minimum > page.size()) return std::nullopt;
  return at;
}

// Byte order of keys, as Berkeley DB compares them without a comparison
// function of the database's own.
bool lessOrEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return !std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

// Follows the path of `key` from the root; refuses at the first zeroed page.
void walk(PageReader& reader, const std::string& file, const Bytes& key) {
  const std::span<const std::uint8_t> wanted(key);
  const std::size_t overhead = reader.overhead();
  std::uint32_t number = 1;  // the root of a B-tree never moves
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const auto page = reader.page(number);
    if (!page) return;
    if (zeroHeader(*page)) refuse(file, number);
    const std::uint16_t entries = load<std::uint16_t>(*page, 20);
    const std::uint8_t type = (*page)[25];
    if (type == kInternalPage) {
      // Entry i covers the keys from its own on; entry 0 has no key of its
      // own. Internal items: length (2), type, unused, child (4), records
      // (4), key bytes. The child is that of the last entry whose key is at
      // most the wanted one (a binary search, as Berkeley DB's).
      auto keyOf = [&](std::size_t i) -> std::optional<std::span<const std::uint8_t>> {
        const auto at = itemAt(*page, overhead, i, 12);
        if (!at) return std::nullopt;
        const std::uint16_t length = load<std::uint16_t>(*page, *at);
        if (((*page)[*at + 2] & 0x7F) != kKeyData || *at + 12 + length > page->size()) return std::nullopt;
        return page->subspan(*at + 12, length);
      };
      if (entries == 0) return;
      std::size_t low = 0, high = entries;  // the child lies in [low, high)
      while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        const auto midKey = keyOf(mid);
        if (!midKey) return;
        if (lessOrEqual(*midKey, wanted)) low = mid;
        else high = mid;
      }
      const auto at = itemAt(*page, overhead, low, 12);
      if (!at || ((*page)[*at + 2] & 0x7F) != kKeyData) return;
      number = load<std::uint32_t>(*page, *at + 4);
      continue;
    }
    if (type != kLeafPage) return;
    // Leaf items come in pairs, key then data: length (2), type, bytes. A
    // record stored on overflow pages has, in place of its data: unused (2),
    // type, unused, first page (4), length (4). The key is found by a binary
    // search over the pairs; the key of no bytes stands for the first record.
    auto keyOf = [&](std::size_t pair) -> std::optional<std::span<const std::uint8_t>> {
      const auto at = itemAt(*page, overhead, 2 * pair, 3);
      if (!at) return std::nullopt;
      const std::uint16_t length = load<std::uint16_t>(*page, *at);
      if (((*page)[*at + 2] & 0x7F) != kKeyData || *at + 3 + length > page->size()) return std::nullopt;
      return page->subspan(*at + 3, length);
    };
    std::size_t low = 0, high = entries / 2;  // the first pair whose key is not below the wanted one
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      const auto midKey = keyOf(mid);
      if (!midKey) return;
      if (std::ranges::lexicographical_compare(*midKey, wanted)) low = mid + 1;
      else high = mid;
    }
    if (low >= entries / 2) return;
    const auto found = keyOf(low);
    if (!found || (!wanted.empty() && !std::ranges::equal(*found, wanted))) return;
    const auto data = itemAt(*page, overhead, 2 * low + 1, 12);
    if (!data || ((*page)[*data + 2] & 0x7F) != kOverflowItem) return;
    std::uint32_t next = load<std::uint32_t>(*page, *data + 4);
    for (std::uint64_t steps = 0; next != 0 && steps < reader.pageCount(); ++steps) {
      const auto overflow = reader.page(next);
      if (!overflow) return;
      if (zeroHeader(*overflow)) refuse(file, next);
      if ((*overflow)[25] != kOverflowPage) return;
      next = load<std::uint32_t>(*overflow, 16);
    }
    return;
  }
}

}  // namespace

void checkSearchPaths(const std::string& directory, const std::string& file, const std::vector<Bytes>& keys) {
  PageReader reader(joined(directory, file));
  if (!reader.readable()) return;
  for (const Bytes& key : keys) walk(reader, file, key);
}

void refuseZeroedPages(const std::string& directory, const std::string& file) {
  PageReader reader(joined(directory, file));
  if (!reader.readable()) return;
  for (std::uint64_t n = 1; n < reader.pageCount(); ++n)
    if (reader.zeroedHeader(n)) refuse(file, n);
}

}  // namespace kestrova
