#pragma once
// Bit readers: decoding unsigned integers, vectors and lists (genes among
// them) from the front of a bit string.
//
// A read spec is a small immutable value that fixes the shape of
// what is read: `IntSpec` (width), `FixedVectorSpec` (count, element),
// `VariableVectorSpec` (count width, element), `ListRemainderSpec` (element,
// read while bits remain), and std::pair / std::tuple of three
// specifications. Specifications nest without limit and cross threads freely.
//
// The interfaces:
//   * `ReadBits`, a bit source: `readBits(n)`, `readBitsAsWord<T>(n)`,
//     `bitsLeft()`, and `bitsConsumed()` (which lets a list notice an element
//     that consumes nothing). The one source is `BitStringReader`.
//   * `BitSpec`: `readFromBits(spec, source)`. A spec type of
//     another subsystem joins by giving itself `using Value = ...` and a
//     member `template <ReadBits S> Value read(S&) const`.
//   * `BitSpecSize`: `sizeInBits(spec, value)`, the bits the value occupied;
//     a spec type joins with a member `int32_t sizeOf(const Value&)
//     const`.
//
// A field of w bits is an unsigned number, first bit least significant,
// converted to the requested integer type by keeping its low bits: a 32-bit
// field with its top bit set decodes as a negative int32_t.
//
// Reads compute their values at once. A read past the end therefore fails
// when it is issued, with the error of the bit access (naming
// bsGetBitsAsWord for integer reads, bsGetBits for bit-list reads). Widths
// above 32 fail likewise; a negative width consumes nothing and fails. A
// `ListRemainderSpec` whose element consumes no bit while bits remain fails
// instead of looping forever.
//
// A `BitStringReader` belongs to the one decode that runs it; reads copy no
// word and allocate nothing.

#include <concepts>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bits/BitString.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

template <class S>
concept ReadBits = requires(S& s, int32_t n) {
  { s.readBits(n) } -> std::same_as<std::vector<bool>>;
  { s.template readBitsAsWord<int32_t>(n) } -> std::same_as<int32_t>;
  { s.bitsLeft() } -> std::same_as<bool>;
  { s.bitsConsumed() } -> std::convertible_to<int64_t>;
};

// Takes every read from the front of a bit string and keeps the rest: the
// remaining bits are what the back part of bsSplitAt would give, held as a
// position in the source's block list, so a read neither copies words nor
// allocates.
class BitStringReader {
 public:
  explicit BitStringReader(GeneralBitString source);

  // The next n bits, first bit first.
  std::vector<bool> readBits(int32_t n);
  // The next n bits (n <= 32) as an unsigned word, converted to T keeping the
  // low bits.
  template <class T = int32_t>
    requires std::integral<T>
  T readBitsAsWord(int32_t n) {
    return static_cast<T>(readWord(n));
  }
  uint32_t readWord(int32_t n) {
    // The common case, a field that ends inside the current block, without
    // the general block walk.
    const auto& blocks = source_.blocks();
    if (next_ < blocks.size() && n > 0 && n <= 32) {
      const BitBlock& b = blocks[next_];
      const int64_t begin = firstBegin_;
      if (begin + n < int64_t{b.endBitIx}) {
        const uint32_t value = detail::extractBits(*b.wordBlock, begin, begin + n);
        firstBegin_ = static_cast<int32_t>(begin + n);
        consumed_ += n;
        return value;
      }
    }
    const uint32_t value = view().frontAsWord(n);
    advance(n);
    return value;
  }
  // Whether at least one bit remains.
  bool bitsLeft() const { return view().anyBits(); }
  // Bits consumed since the start.
  int64_t bitsConsumed() const { return consumed_; }
  // The bits not yet read.
  GeneralBitString remaining() const { return view().toBitString(); }

 private:
  BlockView view() const {
    const auto& blocks = source_.blocks();
    return {blocks.data() + next_, blocks.size() - next_, firstBegin_};
  }
  void advance(int32_t n);

  GeneralBitString source_;
  std::size_t next_ = 0;    // index of the first remaining block
  int32_t firstBegin_ = 0;  // its begin, moved up by partial reads
  int64_t consumed_ = 0;
};

static_assert(ReadBits<BitStringReader>);

// ---- The value a read spec decodes to ------------------------------------

template <class Spec>
struct BitSpecTraits {
  using Value = typename Spec::Value;
};
template <class Spec>
using BitSpecValue = typename BitSpecTraits<Spec>::Value;
template <class A, class B>
struct BitSpecTraits<std::pair<A, B>> {
  using Value = std::pair<BitSpecValue<A>, BitSpecValue<B>>;
};
template <class A, class B, class C>
struct BitSpecTraits<std::tuple<A, B, C>> {
  using Value = std::tuple<BitSpecValue<A>, BitSpecValue<B>, BitSpecValue<C>>;
};

// ---- BitSpec and BitSpecSize ------------------------------------------------------

template <class Spec, ReadBits S>
  requires requires(const Spec& spec, S& src) { spec.read(src); }
BitSpecValue<Spec> readFromBits(const Spec& spec, S& src) {
  return spec.read(src);
}
template <class A, class B, ReadBits S>
BitSpecValue<std::pair<A, B>> readFromBits(const std::pair<A, B>& spec, S& src);
template <class A, class B, class C, ReadBits S>
BitSpecValue<std::tuple<A, B, C>> readFromBits(const std::tuple<A, B, C>& spec, S& src);

template <class Spec>
  requires requires(const Spec& spec, const BitSpecValue<Spec>& v) { spec.sizeOf(v); }
int32_t sizeInBits(const Spec& spec, const BitSpecValue<Spec>& value) {
  return spec.sizeOf(value);
}
template <class A, class B>
int32_t sizeInBits(const std::pair<A, B>& spec, const BitSpecValue<std::pair<A, B>>& value);
template <class A, class B, class C>
int32_t sizeInBits(const std::tuple<A, B, C>& spec, const BitSpecValue<std::tuple<A, B, C>>& value);

// Pair: first, then second. Every read is its own statement: the order of
// reads is the order of the bits.
template <class A, class B, ReadBits S>
BitSpecValue<std::pair<A, B>> readFromBits(const std::pair<A, B>& spec, S& src) {
  auto a = readFromBits(spec.first, src);
  auto b = readFromBits(spec.second, src);
  return {std::move(a), std::move(b)};
}
template <class A, class B, class C, ReadBits S>
BitSpecValue<std::tuple<A, B, C>> readFromBits(const std::tuple<A, B, C>& spec, S& src) {
  auto a = readFromBits(std::get<0>(spec), src);
  auto b = readFromBits(std::get<1>(spec), src);
  auto c = readFromBits(std::get<2>(spec), src);
  return {std::move(a), std::move(b), std::move(c)};
}
template <class A, class B>
int32_t sizeInBits(const std::pair<A, B>& spec, const BitSpecValue<std::pair<A, B>>& value) {
  return static_cast<int32_t>(static_cast<uint32_t>(sizeInBits(spec.first, value.first)) +
                              static_cast<uint32_t>(sizeInBits(spec.second, value.second)));
}
template <class A, class B, class C>
int32_t sizeInBits(const std::tuple<A, B, C>& spec, const BitSpecValue<std::tuple<A, B, C>>& value) {
  return static_cast<int32_t>(static_cast<uint32_t>(sizeInBits(std::get<0>(spec), std::get<0>(value))) +
                              static_cast<uint32_t>(sizeInBits(std::get<1>(spec), std::get<1>(value))) +
                              static_cast<uint32_t>(sizeInBits(std::get<2>(spec), std::get<2>(value))));
}

namespace detail {
template <class Spec, class List>
int32_t sumOfSizes(const Spec& element, const List& values) {
  uint32_t sum = 0;  // the system integer wraps
  for (const auto& v : values) sum += static_cast<uint32_t>(sizeInBits(element, v));
  return static_cast<int32_t>(sum);
}
[[noreturn]] void elementConsumedNothing();
}  // namespace detail

// ---- The specifications -------------------------------------------------------------

// An unsigned field of `width` bits read as an int32_t.
struct IntSpec {
  using Value = int32_t;
  int32_t width = 0;

  template <ReadBits S>
  Value read(S& src) const {
    return src.template readBitsAsWord<int32_t>(width);
  }
  int32_t sizeOf(const Value&) const { return width; }
  friend auto operator<=>(const IntSpec&, const IntSpec&) = default;
};

// `count` elements one after the other; a count of 0 or less reads nothing.
template <class E>
struct FixedVectorSpec {
  using Value = std::vector<BitSpecValue<E>>;
  int32_t count = 0;
  E element{};

  template <ReadBits S>
  Value read(S& src) const {
    Value out;
    for (int32_t i = 0; i < count; ++i) out.push_back(readFromBits(element, src));
    return out;
  }
  int32_t sizeOf(const Value& v) const { return detail::sumOfSizes(element, v); }
  friend auto operator<=>(const FixedVectorSpec&, const FixedVectorSpec&) = default;
};

// A count of `countWidth` bits, then that many elements.
template <class E>
struct VariableVectorSpec {
  using Value = std::vector<BitSpecValue<E>>;
  int32_t countWidth = 0;
  E element{};

  template <ReadBits S>
  Value read(S& src) const {
    const int32_t count = src.template readBitsAsWord<int32_t>(countWidth);
    Value out;
    for (int32_t i = 0; i < count; ++i) out.push_back(readFromBits(element, src));
    return out;
  }
  int32_t sizeOf(const Value& v) const {
    return static_cast<int32_t>(static_cast<uint32_t>(countWidth) +
                                static_cast<uint32_t>(detail::sumOfSizes(element, v)));
  }
};

// Elements while at least one bit remains (tested before each element, the
// first included).
template <class E>
struct ListRemainderSpec {
  using Value = std::vector<BitSpecValue<E>>;
  E element{};

  template <ReadBits S>
  Value read(S& src) const {
    Value out;
    while (src.bitsLeft()) {
      const int64_t before = src.bitsConsumed();
      out.push_back(readFromBits(element, src));
      if (src.bitsConsumed() == before) detail::elementConsumedNothing();
    }
    return out;
  }
  int32_t sizeOf(const Value& v) const { return detail::sumOfSizes(element, v); }
};

template <class E>
FixedVectorSpec(int32_t, E) -> FixedVectorSpec<E>;
template <class E>
VariableVectorSpec(int32_t, E) -> VariableVectorSpec<E>;
template <class E>
ListRemainderSpec(E) -> ListRemainderSpec<E>;

// ---- Running a read on a bit string -------------------------------------------------

// The decoded value and the bits left over.
template <class Spec>
std::pair<BitSpecValue<Spec>, GeneralBitString> readFromBitList(const Spec& spec, GeneralBitString bs) {
  BitStringReader reader(std::move(bs));
  auto value = readFromBits(spec, reader);
  return {std::move(value), reader.remaining()};
}

// The decoded value; bits left over are no error.
template <class Spec>
BitSpecValue<Spec> fromBitList(const Spec& spec, GeneralBitString bs) {
  BitStringReader reader(std::move(bs));
  return readFromBits(spec, reader);
}

// ---- Text forms: "IntSpec 5", "FixedVectorSpec 3 (IntSpec 5)" ---------------------

void showsPrec(int d, const IntSpec& s, std::string& out);
bool readBare(Parser& p, int d, IntSpec& s);

template <class E>
void showsPrec(int d, const FixedVectorSpec<E>& s, std::string& out) {
  showConstructor(d, out, "FixedVectorSpec", s.count, s.element);
}
template <class E>
bool readBare(Parser& p, int d, FixedVectorSpec<E>& s) {
  return readConstructor(p, d, "FixedVectorSpec", s.count, s.element);
}

}  // namespace kestrova
