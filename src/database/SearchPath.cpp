#include "database/SearchPath.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "database/DBError.h"
#include "database/PageCheck.h"

namespace kestrova {

namespace {

using namespace page_layout;

constexpr int kMaxDepth = 64;

template <class T>
T load(std::span<const std::uint8_t> bytes, std::size_t at) {
  return loadField<T>(bytes.data(), at);
}

// A page on a search's way that holds no page of the tree: its header all
// zeros, as a disk or a copy leaves it, or as Berkeley DB's cache shows such
// a page once read (it fills in the page's number, its free space and a
// type of its own: no log position, no neighbours, no entries, level 0).
// Every page of the tree has a level (1 for a leaf), and an overflow page
// its type.
bool headerless(std::span<const std::uint8_t> page) {
  if (zeroPageHeader(page.data())) return true;
  const auto zeros = [&](std::size_t from, std::size_t to) {
    return std::all_of(page.begin() + static_cast<std::ptrdiff_t>(from), page.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t b) { return b == 0; });
  };
  const std::uint8_t type = page[kTypeAt];
  return zeros(kLogPositionAt, kPageNumberAt) && zeros(kPreviousPageAt, kFreeOffsetAt) && page[kLevelAt] == 0 &&
         type != kInternalPage && type != kLeafPage && type != kOverflowPage;
}

// Where a file's page layout is read: its page size and the bytes before
// the first item slot; nothing when the first page is no B-tree's meta page
// of a layout the walk knows (another byte order, encrypted, an odd size).
struct Layout {
  std::uint32_t pageSize = 0;
  std::size_t overhead = kHeaderBytes;
};
std::optional<Layout> layoutOf(std::span<const std::uint8_t> meta) {
  const std::uint32_t pageSize = btreePageSize(meta.data());
  if (pageSize == 0) return std::nullopt;
  return Layout{pageSize, kHeaderBytes + ((meta[kMetaFlagsAt] & kChecksumFlag) != 0 ? kChecksumBytes : 0)};
}

// The pages of an open database as Berkeley DB's cache holds them (read
// from the file when they are not there yet, as Berkeley DB's own search
// would read them), held until the walk ends.
class CachePages {
 public:
  explicit CachePages(DB* db) : mpf_(db->get_mpf(db)) {
    db_pgno_t last = 0;
    if (mpf_ == nullptr || mpf_->get_last_pgno(mpf_, &last) != 0) return;
    const std::uint8_t* meta = fetch(0);
    if (meta == nullptr) return;
    if (const std::optional<Layout> layout = layoutOf(std::span<const std::uint8_t>(meta, kMetaFieldBytes))) {
      layout_ = *layout;
      pageCount_ = std::uint64_t{last} + 1;
    }
  }
  CachePages(const CachePages&) = delete;
  CachePages& operator=(const CachePages&) = delete;
  ~CachePages() {
    for (void* p : held_) mpf_->put(mpf_, p, DB_PRIORITY_UNCHANGED, 0);
  }

  bool readable() const { return layout_.pageSize != 0; }
  std::size_t overhead() const { return layout_.overhead; }
  std::uint64_t pageCount() const { return pageCount_; }

  std::optional<std::span<const std::uint8_t>> page(std::uint32_t number) {
    if (number == 0 || number >= pageCount_) return std::nullopt;
    const std::uint8_t* p = fetch(number);
    if (p == nullptr) return std::nullopt;
    return std::span<const std::uint8_t>(p, layout_.pageSize);
  }

  // Lets go of the page fetched last (`page` gave it): an overflow chain is
  // walked a page at a time. Held all at once, the chain of a large record
  // (a generation of 300,000 agents spans some 300 pages) would take more
  // pages than a small cache has (the look's has 256 KB), and Berkeley DB
  // waits a second each time it finds no page to free.
  void releaseLast() {
    if (held_.empty()) return;
    mpf_->put(mpf_, held_.back(), DB_PRIORITY_UNCHANGED, 0);
    held_.pop_back();
  }

 private:
  // A page that cannot be fetched gives no verdict: Berkeley DB's own call
  // then reports why.
  const std::uint8_t* fetch(std::uint32_t number) {
    db_pgno_t n = number;
    void* p = nullptr;
    if (mpf_->get(mpf_, &n, nullptr, 0, &p) != 0 || p == nullptr) return nullptr;
    held_.push_back(p);
    return static_cast<const std::uint8_t*>(p);
  }

  DB_MPOOLFILE* mpf_;
  Layout layout_;
  std::uint64_t pageCount_ = 0;
  std::vector<void*> held_;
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

// The type of the item at `at` (inside the page, as itemAt found it).
std::uint8_t itemType(std::span<const std::uint8_t> page, std::size_t at) {
  return page[at + kItemTypeAt] & kItemTypeMask;
}

// Byte order of keys, as Berkeley DB compares them without a comparison
// function of the database's own.
bool lessOrEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return !std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

// Follows the path of `key` from the root; refuses at the first zeroed page.
void walk(CachePages& reader, const std::string& file, const Bytes& key) {
  const std::span<const std::uint8_t> wanted(key);
  const std::size_t overhead = reader.overhead();
  std::uint32_t number = 1;  // the root of a B-tree never moves
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const auto page = reader.page(number);
    if (!page) return;
    if (headerless(*page)) refuseZeroedPage(file, number);
    const auto entries = load<std::uint16_t>(*page, kEntryCountAt);
    const std::uint8_t type = (*page)[kTypeAt];
    if (type == kInternalPage) {
      // Entry i covers the keys from its own on; entry 0 has no key of its
      // own. The child is that of the last entry whose key is at most the
      // wanted one (a binary search, as Berkeley DB's).
      auto keyOf = [&](std::size_t i) -> std::optional<std::span<const std::uint8_t>> {
        const auto at = itemAt(*page, overhead, i, kInternalItemBytesAt);
        if (!at) return std::nullopt;
        const auto length = load<std::uint16_t>(*page, *at + kItemLengthAt);
        if (itemType(*page, *at) != kKeyDataItem || *at + kInternalItemBytesAt + length > page->size())
          return std::nullopt;
        return page->subspan(*at + kInternalItemBytesAt, length);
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
      const auto at = itemAt(*page, overhead, low, kInternalItemBytesAt);
      if (!at || itemType(*page, *at) != kKeyDataItem) return;
      number = load<std::uint32_t>(*page, *at + kChildPageAt);
      continue;
    }
    if (type != kLeafPage) return;
    // Leaf items come in pairs, key then data; a record stored on overflow
    // pages has an overflow item in place of its data. The key is found by a
    // binary search over the pairs; the key of no bytes stands for the first
    // record.
    auto keyOf = [&](std::size_t pair) -> std::optional<std::span<const std::uint8_t>> {
      const auto at = itemAt(*page, overhead, 2 * pair, kLeafItemBytesAt);
      if (!at) return std::nullopt;
      const auto length = load<std::uint16_t>(*page, *at + kItemLengthAt);
      if (itemType(*page, *at) != kKeyDataItem || *at + kLeafItemBytesAt + length > page->size())
        return std::nullopt;
      return page->subspan(*at + kLeafItemBytesAt, length);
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
    const auto data = itemAt(*page, overhead, 2 * low + 1, kOverflowItemBytes);
    if (!data || itemType(*page, *data) != kOverflowItem) return;
    auto next = load<std::uint32_t>(*page, *data + kFirstOverflowPageAt);
    for (std::uint64_t steps = 0; next != 0 && steps < reader.pageCount(); ++steps) {
      const auto overflow = reader.page(next);
      if (!overflow) return;
      if (headerless(*overflow)) refuseZeroedPage(file, next);
      if ((*overflow)[kTypeAt] != kOverflowPage) return;
      next = load<std::uint32_t>(*overflow, kNextPageAt);
      reader.releaseLast();
    }
    return;
  }
}

}  // namespace

Bytes firstRecordKey() { return {}; }
Bytes lastRecordKey() { return Bytes(9, 0xFF); }

void checkSearchPath(DB* db, const Bytes& key) {
  CachePages pages(db);
  if (!pages.readable()) return;
  walk(pages, dbFileName(db), key);
}

}  // namespace kestrova
