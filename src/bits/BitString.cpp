#include "bits/BitString.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "support/Error.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

namespace {

using detail::extractBits;
using detail::shl;

[[noreturn, gnu::cold, gnu::noinline]] void rangePastEnd(const char* op, int64_t from, int64_t to) {
  failIn(op, fmt::format("bit range ({},{}) runs past the end of the bit string", from, to));
}

// A word read whose range breaks the contract: negative, reversed or wider
// than a word.
[[noreturn, gnu::cold, gnu::noinline]] void badWordRange(int64_t from, int64_t to) {
  if (from < 0) failIn("bsGetBitsAsWord", fmt::format("negative position in bit range ({},{})", from, to));
  if (to < from) failIn("bsGetBitsAsWord", fmt::format("inconsistent bit range ({},{})", from, to));
  failIn("bsGetBitsAsWord", fmt::format("bit range ({},{}) is wider than 32 bits", from, to));
}

inline int64_t beginOf(const BlockView& v, std::size_t i) {
  return i == 0 ? v.firstBegin : v.blocks[i].beginBitIx;
}

// Walks the bit range [from, to) of a view block by block, calling
// piece(block, lo, hi) for each part of it in order, lo and hi being bit
// positions in that block's word block. Running out of blocks fails naming
// `operation` with the range as shown (from0, to0); that check comes before
// the empty-range one, so an empty range past the end fails too.
template <class Piece>
void forEachRangePiece(const BlockView& v, int64_t from, int64_t to, const char* operation, int64_t from0,
                       int64_t to0, Piece&& piece) {
  for (std::size_t i = 0;; ++i) {
    if (i == v.count) rangePastEnd(operation, from0, to0);
    if (from == to) return;
    const BitBlock& b = v.blocks[i];
    const int64_t begin = beginOf(v, i);
    const int64_t len = b.endBitIx - begin;
    if (from >= len) {
      from -= len;
      to -= len;
      continue;
    }
    if (to <= len) {
      piece(b, begin + from, begin + to);
      return;
    }
    piece(b, begin + from, begin + len);
    to -= len;
    from = 0;
  }
}

uint32_t viewGetBitsAsWord(const BlockView& v, int64_t from, int64_t to, int64_t shown) {
  const int64_t from0 = from + shown;
  const int64_t to0 = to + shown;
  if (from < 0 || to < from || to - from > 32) [[unlikely]]
    badWordRange(from0, to0);
  // Each block's bits lie directly below those of the blocks after it.
  uint32_t acc = 0;
  int64_t shift = 0;
  forEachRangePiece(v, from, to, "bsGetBitsAsWord", from0, to0, [&](const BitBlock& b, int64_t lo, int64_t hi) {
    acc |= shl(extractBits(*b.wordBlock, lo, hi), shift);
    shift += hi - lo;
  });
  return acc;
}

std::vector<bool> viewGetBits(const BlockView& v, int64_t from, int64_t to) {
  if (from < 0) failIn("bsGetBits", fmt::format("negative position in bit range ({},{})", from, to));
  std::vector<bool> out;
  forEachRangePiece(v, from, to, "bsGetBits", from, to, [&](const BitBlock& b, int64_t lo, int64_t hi) {
    const auto part = wbGetBits(static_cast<int32_t>(lo), static_cast<int32_t>(hi), *b.wordBlock);
    out.insert(out.end(), part.begin(), part.end());
  });
  return out;
}

// Walks the bits of a bit string from the front, up to 32 at a time.
class SeqCursor {
 public:
  explicit SeqCursor(const GeneralBitString& bs) : p_(bs.blocks().begin()), e_(bs.blocks().end()) { settle(); }
  bool atEnd() const { return p_ == e_; }
  int64_t avail() const { return end_ - pos_; }
  uint32_t take(int64_t k) {
    const uint32_t w = extractBits(*p_->wordBlock, pos_, pos_ + k);
    pos_ += k;
    if (pos_ == end_) {
      ++p_;
      settle();
    }
    return w;
  }

 private:
  // Moves to the first block that still holds a bit.
  void settle() {
    for (; p_ != e_; ++p_) {
      pos_ = p_->beginBitIx;
      end_ = p_->endBitIx;
      if (end_ < pos_) wbGetBits(p_->beginBitIx, p_->endBitIx, *p_->wordBlock);  // fails
      if (pos_ < end_) return;
    }
  }

  const BitBlock* p_;
  const BitBlock* e_;
  int64_t pos_ = 0;
  int64_t end_ = 0;
};

}  // namespace

// ---- BlockView ---------------------------------------------------------------

uint32_t BlockView::frontAsWord(int32_t n) const { return viewGetBitsAsWord(*this, 0, n, 0); }

std::vector<bool> BlockView::frontBits(int32_t n) const { return viewGetBits(*this, 0, n); }

int64_t BlockView::drop(int32_t n) {
  if (n <= 0 || count == 0) return 0;
  int64_t r = n;
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t begin = beginOf(*this, i);
    const int64_t len = blocks[i].endBitIx - begin;
    if (r > len) {
      r -= len;
      continue;
    }
    if (r == len) {
      blocks += i + 1;
      count -= i + 1;
      firstBegin = count ? blocks[0].beginBitIx : 0;
    } else {
      blocks += i;
      count -= i;
      firstBegin = static_cast<int32_t>(begin + r);
    }
    return n;
  }
  blocks += count;
  count = 0;
  firstBegin = 0;
  return n - r;
}

bool BlockView::anyBits() const {
  for (std::size_t i = 0; i < count; ++i)
    if (blocks[i].endBitIx != beginOf(*this, i)) return true;
  return false;
}

GeneralBitString BlockView::toBitString() const {
  BlockList list;
  list.append(blocks, blocks + count);
  if (count) list[0].beginBitIx = firstBegin;
  return GeneralBitString(std::move(list));
}

// ---- Representation ------------------------------------------------------------

GeneralBitString bsEmpty() { return GeneralBitString(); }

const BitBlock& bbNil() {
  static const BitBlock nil{0, 0, makeWordBlock({0u})};
  return nil;
}

int32_t bsNumBits(const GeneralBitString& bs) {
  uint32_t sum = 0;  // the system integer wraps
  for (const auto& b : bs.blocks()) sum += static_cast<uint32_t>(bbNumBits(b));
  return static_cast<int32_t>(sum);
}

bool bsNull(const GeneralBitString& bs) { return !BlockView::of(bs).anyBits(); }

GeneralBitString bsJoin(const GeneralBitString& first, const GeneralBitString& second) {
  BlockList list;
  list.reserve(first.blocks().size() + second.blocks().size());
  list.append(first.blocks().begin(), first.blocks().end());
  list.append(second.blocks().begin(), second.blocks().end());
  return GeneralBitString(std::move(list));
}

GeneralBitString bsConcat(const std::vector<GeneralBitString>& parts) {
  std::size_t total = 0;
  for (const auto& p : parts) total += p.blocks().size();
  BlockList list;
  list.reserve(total);
  for (const auto& p : parts) list.append(p.blocks().begin(), p.blocks().end());
  return GeneralBitString(std::move(list));
}

std::vector<bool> bsToBits(const GeneralBitString& bs) {
  std::vector<bool> out;
  for (const auto& b : bs.blocks()) {
    const auto part = wbGetBits(b.beginBitIx, b.endBitIx, *b.wordBlock);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

std::strong_ordering operator<=>(const GeneralBitString& a, const GeneralBitString& b) {
  SeqCursor ca(a);
  SeqCursor cb(b);
  while (!ca.atEnd() && !cb.atEnd()) {
    const int64_t k = std::min<int64_t>({32, ca.avail(), cb.avail()});
    const uint32_t wa = ca.take(k);
    const uint32_t wb = cb.take(k);
    if (wa != wb) {
      const int first = std::countr_zero(wa ^ wb);
      return ((wa >> first) & 1u) ? std::strong_ordering::greater : std::strong_ordering::less;
    }
  }
  if (ca.atEnd() && cb.atEnd()) return std::strong_ordering::equal;
  return ca.atEnd() ? std::strong_ordering::less : std::strong_ordering::greater;
}

bool operator==(const GeneralBitString& a, const GeneralBitString& b) { return (a <=> b) == 0; }

const GeneralBitString& bsMax(const GeneralBitString& a, const GeneralBitString& b) { return a > b ? a : b; }
const GeneralBitString& bsMin(const GeneralBitString& a, const GeneralBitString& b) { return a > b ? b : a; }

// ---- Building from bits ----------------------------------------------------------

GeneralBitString bsFromBits(const std::vector<bool>& bits) {
  const std::size_t n = bits.size();
  std::vector<uint32_t> words((n + 31) / 32, 0u);
  for (std::size_t i = 0; i < n; ++i)
    if (bits[i]) words[i / 32] |= uint32_t{1} << (i % 32);
  return GeneralBitString(BitBlock{0, static_cast<int32_t>(n), makeWordBlock(std::move(words))});
}

// ---- Bit access ------------------------------------------------------------------

bool bsGetBit(int32_t index, const GeneralBitString& bs) {
  if (index < 0) failIn("bsGetBit", fmt::format("negative index {}", index));
  int64_t i = index;
  for (const auto& b : bs.blocks()) {
    const int64_t len = int64_t{b.endBitIx} - b.beginBitIx;
    if (i >= len) {
      i -= len;
      continue;
    }
    const int64_t k = b.beginBitIx + i;
    return ((b.wordBlock->word(k >> 5) >> (k & 31)) & 1u) != 0;
  }
  failIn("bsGetBit", fmt::format("index {} is beyond the end of the bit string", index));
}

std::vector<bool> bsGetBits(int32_t from, int32_t to, const GeneralBitString& bs) {
  return viewGetBits(BlockView::of(bs), from, to);
}

uint32_t bsGetBitsAsWord(int32_t from, int32_t to, const GeneralBitString& bs) {
  return viewGetBitsAsWord(BlockView::of(bs), from, to, 0);
}

// ---- Splitting, chunking and repacking ---------------------------------------------

std::pair<GeneralBitString, GeneralBitString> bsSplitAt(int32_t n, const GeneralBitString& bs) {
  const auto& blocks = bs.blocks();
  if (blocks.empty()) return {};
  if (n <= 0) return {GeneralBitString(), bs};
  BlockList front;
  int64_t r = n;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const BitBlock& b = blocks[i];
    const int64_t len = int64_t{b.endBitIx} - b.beginBitIx;
    if (r > len) {
      front.push_back(b);
      r -= len;
      continue;
    }
    BlockList back;
    if (r == len) {
      front.push_back(b);
    } else {
      const auto cut = static_cast<int32_t>(b.beginBitIx + r);
      front.push_back(BitBlock{b.beginBitIx, cut, b.wordBlock});
      back.push_back(BitBlock{cut, b.endBitIx, b.wordBlock});
    }
    back.append(blocks.begin() + i + 1, blocks.end());
    return {GeneralBitString(std::move(front)), GeneralBitString(std::move(back))};
  }
  return {GeneralBitString(std::move(front)), GeneralBitString()};
}

GeneralBitString bsTake(int32_t n, const GeneralBitString& bs) { return bsSplitAt(n, bs).first; }

GeneralBitString bsDrop(int32_t n, const GeneralBitString& bs) {
  if (n <= 0) return bs;
  BlockView v = BlockView::of(bs);
  v.drop(n);
  return v.toBitString();
}

std::optional<std::pair<bool, GeneralBitString>> bsFirstRest(const GeneralBitString& bs) {
  if (bsNumBits(bs) <= 0) return std::nullopt;
  const bool first = bsGetBit(0, bs);
  return std::pair{first, bsDrop(1, bs)};
}

std::vector<GeneralBitString> bsChunks(int32_t n, const GeneralBitString& bs) {
  if (n < 1) failIn("bsChunks", fmt::format("chunk size {} is below 1", n));
  std::vector<GeneralBitString> out;
  GeneralBitString rest = bs;
  while (!bsNull(rest)) {
    auto [front, back] = bsSplitAt(n, rest);
    out.push_back(std::move(front));
    rest = std::move(back);
  }
  return out;
}

std::vector<uint32_t> bsChunksAsWords(int32_t n, const GeneralBitString& bs) {
  if (n < 1) failIn("bsChunksAsWords", fmt::format("chunk size {} is below 1", n));
  const int64_t total = bsNumBits(bs);
  std::vector<uint32_t> out;
  BlockView v = BlockView::of(bs);
  for (int64_t p = 0; p < total; p += n) {
    out.push_back(viewGetBitsAsWord(v, 0, n, p));
    v.drop(n);
  }
  return out;
}

GeneralBitString bsRepack(const GeneralBitString& bs) {
  const auto& blocks = bs.blocks();
  if (blocks.size() == 1 && blocks[0].beginBitIx == 0) return bs;
  const int32_t n = bsNumBits(bs);
  if (n < 0) failIn("bsRepack", fmt::format("negative bit count {}", n));
  const int32_t q = n / 32;
  const int32_t r = n % 32;
  std::vector<uint32_t> words(static_cast<std::size_t>(q) + 1, 0u);
  BlockView v = BlockView::of(bs);
  for (int32_t k = 0; k < q; ++k) {
    words[k] = viewGetBitsAsWord(v, 0, 32, int64_t{32} * k);
    v.drop(32);
  }
  if (r != 0) words[q] = viewGetBitsAsWord(v, 0, r, int64_t{32} * q);
  return GeneralBitString(BitBlock{0, n, makeWordBlock(std::move(words))});
}

std::vector<uint8_t> bsToBytes(const GeneralBitString& bs) {
  const int64_t n = bsNumBits(bs);
  std::vector<uint8_t> out;
  BlockView v = BlockView::of(bs);
  for (int64_t p = 0; p < n; p += 8) {
    // The last byte's missing bits are the zero padding.
    const auto k = static_cast<int32_t>(std::min<int64_t>(8, n - p));
    out.push_back(static_cast<uint8_t>(viewGetBitsAsWord(v, 0, k, p)));
    v.drop(k);
  }
  return out;
}

int32_t bsHammingDistance(const GeneralBitString& a, const GeneralBitString& b) {
  SeqCursor ca(a);
  SeqCursor cb(b);
  uint32_t count = 0;
  while (!ca.atEnd() && !cb.atEnd()) {
    const int64_t k = std::min<int64_t>({32, ca.avail(), cb.avail()});
    const uint32_t wa = ca.take(k);
    const uint32_t wb = cb.take(k);
    count += static_cast<uint32_t>(std::popcount(wa ^ wb));
  }
  for (SeqCursor* c : {&ca, &cb}) {
    while (!c->atEnd()) {
      const int64_t k = std::min<int64_t>(32, c->avail());
      c->take(k);
      count += static_cast<uint32_t>(k);
    }
  }
  return static_cast<int32_t>(count);
}

int32_t hammingDistance(const std::vector<bool>& a, const std::vector<bool>& b, int32_t count) {
  uint32_t c = static_cast<uint32_t>(count);
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) c += a[i] != b[i] ? 1u : 0u;
  c += static_cast<uint32_t>(std::max(a.size(), b.size()) - common);
  return static_cast<int32_t>(c);
}

// ---- Text form -------------------------------------------------------------------

void showsPrec(int d, const WordBlock& wb, std::string& out) {
  showConstructor(d, out, "WordBlock", shownBy([&wb](int da, std::string& o) {
    // The array text, written here rather than through showArray so that an
    // upper bound of the largest integer cannot overflow the index.
    if (da > 10) o += '(';
    o += "array ";
    showsPrec(kPrecArg, std::pair<int32_t, int32_t>(wb.lowerBound(), wb.upperBound()), o);
    o += " [";
    for (int64_t i = wb.lowerBound(); i <= wb.upperBound(); ++i) {
      if (i != wb.lowerBound()) o += ',';
      o += '(';
      showsPrec(kPrecTop, i, o);
      o += ',';
      showsPrec(kPrecTop, wb.word(i), o);
      o += ')';
    }
    o += ']';
    if (da > 10) o += ')';
  }));
}

void showsPrec(int d, const BitBlock& b, std::string& out) {
  showRecord(d, out, "BitBlock", named("beginBitIx", b.beginBitIx), named("endBitIx", b.endBitIx),
             named("wordBlock", *b.wordBlock));
}

void showsPrec(int d, const GeneralBitString& bs, std::string& out) {
  showConstructor(d, out, "BitString", shownBy([&bs](int, std::string& o) { showList(bs.blocks(), o); }));
}

bool readBare(Parser& p, int d, WordBlockPtr& wb) {
  std::pair<int32_t, int32_t> bounds;
  std::vector<std::pair<int64_t, uint32_t>> assocs;  // as long as the text, no longer
  auto array = readBy([&](Parser& pa, int da) {
    if (da > 10) return false;
    const std::size_t m = pa.mark();
    if (pa.ident("array") && readAt(pa, kPrecArg, bounds) && readAt(pa, kPrecArg, assocs)) return true;
    pa.reset(m);
    return false;
  });
  const std::size_t m = p.mark();
  if (!readConstructor(p, d, "WordBlock", array)) return false;
  std::vector<uint32_t> words;
  int64_t expected = bounds.first;
  for (const auto& [index, word] : assocs) {
    if (index != expected++) {
      p.reset(m);
      return false;
    }
    words.push_back(word);
  }
  if (expected != int64_t{bounds.second} + 1 && !(assocs.empty() && bounds.second < bounds.first)) {
    p.reset(m);
    return false;
  }
  wb = std::make_shared<const WordBlock>(bounds.first, bounds.second, std::move(words));
  return true;
}

bool readBare(Parser& p, int d, BitBlock& b) {
  return readRecord(p, d, "BitBlock", named("beginBitIx", b.beginBitIx), named("endBitIx", b.endBitIx),
                    named("wordBlock", b.wordBlock));
}

bool readBare(Parser& p, int d, GeneralBitString& bs) {
  std::vector<BitBlock> blocks;
  if (!readConstructor(p, d, "BitString", blocks)) return false;
  BlockList list;
  list.append(blocks.begin(), blocks.end());
  bs = GeneralBitString(std::move(list));
  return true;
}

}  // namespace kestrova
