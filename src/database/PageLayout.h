#pragma once
// Berkeley DB's page layout (5.3, B-tree files), as this system reads it
// from a database file or from Berkeley DB's cache: the byte offsets of the
// fields it uses, named once for the page check (PageCheck.h), the search
// path walk (SearchPath.h), the look at the files (FileCheck.h) and the
// tests that damage pages.
//
// Every number field is in the byte order of the machine that wrote the
// file (this machine's, for every file the system looks into: a file of the
// other order gets no verdict). `loadField` reads one.
//
// Thread safety: constants and a pure function.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrova::page_layout {

// The header every page starts with.
inline constexpr std::size_t kLogPositionAt = 0;   // 8 bytes: the log position of the page's last change
inline constexpr std::size_t kPageNumberAt = 8;    // 32 bits: the page's own number
inline constexpr std::size_t kPreviousPageAt = 12; // 32 bits: the previous page of its level (0: none)
inline constexpr std::size_t kNextPageAt = 16;     // 32 bits: the next page of its level, or of an overflow chain
inline constexpr std::size_t kEntryCountAt = 20;   // 16 bits: the items on the page
inline constexpr std::size_t kFreeOffsetAt = 22;   // 16 bits: where the free space ends
inline constexpr std::size_t kLevelAt = 24;        // 8 bits: 1 for a leaf, more for internal pages
inline constexpr std::size_t kTypeAt = 25;         // 8 bits: the page type, below
inline constexpr std::size_t kHeaderBytes = 26;
// With checksums, a page's item offsets start this many bytes after the
// header (the checksum and its padding).
inline constexpr std::size_t kChecksumBytes = 6;

// Page types.
inline constexpr std::uint8_t kInternalPage = 3;  // P_IBTREE
inline constexpr std::uint8_t kLeafPage = 5;      // P_LBTREE
inline constexpr std::uint8_t kOverflowPage = 7;  // P_OVERFLOW

// The first page (page 0) of a file: its meta page. Its first fields are
// those of the header above (log position, page number).
inline constexpr std::size_t kMagicAt = 12;       // 32 bits: kBtreeMagic for a B-tree
inline constexpr std::size_t kPageSizeAt = 20;    // 32 bits
inline constexpr std::size_t kEncryptionAt = 24;  // 8 bits: 0 when the file is not encrypted
inline constexpr std::size_t kMetaFlagsAt = 26;   // 8 bits: kChecksumFlag among them
inline constexpr std::size_t kLastPageAt = 32;    // 32 bits: the number of the file's last page
// 20 bytes: the file id Berkeley DB gave the file when it created it. Its
// cache tells open files apart by it; a copy of a file carries its id.
inline constexpr std::size_t kFileIdAt = 52;
inline constexpr std::size_t kFileIdBytes = 20;
// The bytes of the first page up to the end of the file id.
inline constexpr std::size_t kMetaFieldBytes = kFileIdAt + kFileIdBytes;

inline constexpr std::uint32_t kBtreeMagic = 0x053162;
inline constexpr std::uint8_t kChecksumFlag = 0x01;
// The page sizes Berkeley DB allows: powers of two in this range.
inline constexpr std::uint32_t kSmallestPage = 512;
inline constexpr std::uint32_t kLargestPage = 64 * 1024;

// Items, at the offsets a page's index gives (16 bits each, after the
// header and, with checksums, the checksum bytes). Their type byte's low
// seven bits tell them apart.
inline constexpr std::uint8_t kKeyDataItem = 1;   // B_KEYDATA: the bytes on the page
inline constexpr std::uint8_t kOverflowItem = 3;  // B_OVERFLOW: the bytes on overflow pages
inline constexpr std::uint8_t kItemTypeMask = 0x7F;
// A leaf's item: its length (16 bits), its type, then its bytes.
inline constexpr std::size_t kItemLengthAt = 0;
inline constexpr std::size_t kItemTypeAt = 2;
inline constexpr std::size_t kLeafItemBytesAt = 3;
// An internal page's item: length, type, a byte unused, the child's page
// number (32 bits), a record count (32 bits), then the key's bytes.
inline constexpr std::size_t kChildPageAt = 4;
inline constexpr std::size_t kInternalItemBytesAt = 12;
// An overflow item, in place of a leaf's data: 2 bytes unused, its type, a
// byte unused, the first overflow page (32 bits), the length (32 bits).
inline constexpr std::size_t kFirstOverflowPageAt = 4;
inline constexpr std::size_t kOverflowItemBytes = 12;

// The field of type T at `at` in `bytes`, in this machine's byte order.
template <class T>
T loadField(const void* bytes, std::size_t at) {
  T v{};
  std::memcpy(&v, static_cast<const unsigned char*>(bytes) + at, sizeof v);
  return v;
}

}  // namespace kestrova::page_layout
