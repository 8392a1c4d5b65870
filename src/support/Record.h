#pragma once
// The stored record encoding: how keys and values become bytes for the
// population databases, and how stored bytes become values again.
//
// A record is the plain concatenation of its fields' encodings, with no
// header, padding or alignment:
//   - an integer (the system's int32_t) is 8 bytes big-endian, sign-extended;
//     reading keeps the low 32 bits of the stored 64-bit number;
//   - a 32-bit word is 4 bytes big-endian;
//   - a tag or flag is 1 byte; a boolean is the byte 0 or 1 (any other byte
//     fails to decode);
//   - a text (std::string holding UTF-8) is its number of characters (code
//     points, not bytes) as an 8-byte integer, then each character in UTF-8;
//   - a list (std::vector) is its element count as an 8-byte integer, then
//     the elements; a set (std::set) is its count, then its elements in
//     ascending order;
//   - an array with bounds is the lower and the upper bound, then the element
//     count and the elements in index order;
//   - a value with alternatives is one tag byte numbering the alternatives
//     from 0, then that alternative's fields.
//
// Writing a type: give it `void encode(RecordWriter&, const T&)` and
// `void decode(RecordReader&, T&)` in namespace kestrova (found by
// argument-dependent lookup), writing/reading its fields in declaration
// order. Lists, sets, pairs, tuples and arrays of such types then work
// without further code:
//
//   void encode(RecordWriter& w, const Mutation& m) {
//     w.putTag(m.tag()); encode(w, m.mutationIndex); ...
//   }
//   void decode(RecordReader& r, Mutation& m) {
//     switch (r.getTag()) { ...; default: r.fail("no parse"); }
//   }
//
// Failures: a decoding failure throws `DecodeError` with the text
// "<reason>. Failed reading at byte position N". For "too few bytes" N is the
// count of bytes consumed before the failed read plus the count that read
// asked for (an integer read from empty input reports 8); for a failure that
// a decoder raises itself through `RecordReader::fail` (a bad tag) N is the
// count of bytes consumed so far, the offending byte included. Bytes after a
// decoded value are ignored.
//
// Stored bytes are untrusted: no count or bound read from them ever sizes an
// allocation. Containers grow only as their elements actually decode, so a
// forged count fails with "too few bytes" when the input runs out. Decoders of
// element types must consume at least one byte per element (every stored type
// does), which bounds every decoding loop by the input's length.
//
// Threads: a writer or reader belongs to one thread at a time; the free
// functions keep no state.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/Error.h"

namespace kestrova {

using Bytes = std::vector<std::uint8_t>;

// A stored record that does not decode.
class DecodeError : public Error {
 public:
  DecodeError(std::string reason, std::size_t position);
  const std::string& reason() const { return reason_; }
  std::size_t position() const { return position_; }

 private:
  std::string reason_;
  std::size_t position_;
};

// Appends encodings to a growing byte string.
class RecordWriter {
 public:
  // Room for a record of the usual size (an agent, a key) from the start.
  RecordWriter() { bytes_.reserve(128); }

  void putByte(std::uint8_t byte) { bytes_.push_back(byte); }
  void putTag(std::uint8_t tag) { putByte(tag); }
  void putBool(bool b) { putByte(b ? 1 : 0); }
  // The system integer, sign-extended to 8 bytes.
  void putInt(std::int32_t value) { putInt64(value); }
  void putInt64(std::int64_t value);
  void putWord(std::uint32_t word);
  // Each word as putWord writes it, in order.
  void putWords(std::span<const std::uint32_t> words);
  // A count of elements as written before a list, set or array.
  void putCount(std::size_t count);
  // One character (a Unicode code point) in UTF-8. Throws Error for a value
  // that is no Unicode scalar value.
  void putChar(char32_t c);
  // A text given as UTF-8: character count, then the characters. Throws
  // Error when `utf8` is not valid UTF-8 (texts of the system always are).
  void putText(std::string_view utf8);

  const Bytes& bytes() const& { return bytes_; }
  Bytes take() && { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Reads encodings from the front of a byte string it does not own; the
// bytes must outlive the reader.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit RecordReader(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}

  std::uint8_t getByte();
  std::uint8_t getTag() { return getByte(); }
  // Reads a tag byte and fails with "no parse" unless it is below
  // `alternatives`.
  std::uint8_t getTag(unsigned alternatives);
  bool getBool();
  std::int32_t getInt();
  std::int64_t getInt64();
  std::uint32_t getWord();
  // `out.size()` words, each as getWord reads it, in order; fails as the
  // first getWord that finds too few bytes would.
  void getWords(std::span<std::uint32_t> out);
  // A count before a list, set or array. Negative counts fail.
  std::uint64_t getCount();
  char32_t getChar();
  std::string getText();

  // Bytes consumed so far.
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }

  // Fails the decoding with `reason` at the current position.
  [[noreturn]] void fail(std::string reason) const;

 private:
  // Takes n bytes or fails with "too few bytes" at position + n.
  const std::uint8_t* take(std::size_t n);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// An array with its stored bounds. The bounds are kept as read: nothing
// checks them against the number of elements (the owner of the array
// decides what a mismatch means).
template <class T>
struct BoundedArray {
  std::int32_t lower = 0;
  std::int32_t upper = -1;
  std::vector<T> elements;
  friend bool operator==(const BoundedArray&, const BoundedArray&) = default;
};

// ---- Codecs of the basic kinds -------------------------------------------

inline void encode(RecordWriter& w, std::int32_t v) { w.putInt(v); }
inline void encode(RecordWriter& w, std::uint32_t v) { w.putWord(v); }
inline void encode(RecordWriter& w, bool v) { w.putBool(v); }
inline void encode(RecordWriter& w, const std::string& v) { w.putText(v); }
inline void encode(RecordWriter& w, std::string_view v) { w.putText(v); }
// Without this a string literal would convert to bool.
inline void encode(RecordWriter& w, const char* v) { w.putText(v); }

inline void decode(RecordReader& r, std::int32_t& v) { v = r.getInt(); }
inline void decode(RecordReader& r, std::uint32_t& v) { v = r.getWord(); }
inline void decode(RecordReader& r, bool& v) { v = r.getBool(); }
inline void decode(RecordReader& r, std::string& v) { v = r.getText(); }

template <class T>
T decodeAs(RecordReader& r) {
  T value{};
  decode(r, value);
  return value;
}

// ---- Generic containers ---------------------------------------------------

template <class A, class B>
void encode(RecordWriter& w, const std::pair<A, B>& p);
template <class A, class B>
void decode(RecordReader& r, std::pair<A, B>& p);
template <class... Ts>
void encode(RecordWriter& w, const std::tuple<Ts...>& t);
template <class... Ts>
void decode(RecordReader& r, std::tuple<Ts...>& t);
template <class T>
void encode(RecordWriter& w, const std::vector<T>& xs);
template <class T>
void decode(RecordReader& r, std::vector<T>& xs);
template <class T>
void encode(RecordWriter& w, const std::set<T>& xs);
template <class T>
void decode(RecordReader& r, std::set<T>& xs);
template <class T>
void encode(RecordWriter& w, const BoundedArray<T>& a);
template <class T>
void decode(RecordReader& r, BoundedArray<T>& a);

template <class A, class B>
void encode(RecordWriter& w, const std::pair<A, B>& p) {
  encode(w, p.first);
  encode(w, p.second);
}

template <class A, class B>
void decode(RecordReader& r, std::pair<A, B>& p) {
  decode(r, p.first);
  decode(r, p.second);
}

template <class... Ts>
void encode(RecordWriter& w, const std::tuple<Ts...>& t) {
  std::apply([&](const auto&... xs) { (encode(w, xs), ...); }, t);
}

template <class... Ts>
void decode(RecordReader& r, std::tuple<Ts...>& t) {
  // A fold over the comma operator runs left to right.
  std::apply([&](auto&... xs) { (decode(r, xs), ...); }, t);
}

template <class T>
void encode(RecordWriter& w, const std::vector<T>& xs) {
  w.putCount(xs.size());
  for (const T& x : xs) encode(w, x);
}

template <class T>
void decode(RecordReader& r, std::vector<T>& xs) {
  const std::uint64_t n = r.getCount();
  std::vector<T> out;
  // Room for the usual short list at once, but never sized from the
  // untrusted count alone: no more elements than bytes remain can follow (an
  // element takes at least one byte), and longer lists grow as they are read.
  constexpr std::uint64_t kReservedAtMost = 1024;
  out.reserve(static_cast<std::size_t>(std::min({n, std::uint64_t{r.remaining()}, kReservedAtMost})));
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(decodeAs<T>(r));
  xs = std::move(out);
}

template <class T>
void encode(RecordWriter& w, const std::set<T>& xs) {
  w.putCount(xs.size());
  for (const T& x : xs) encode(w, x);
}

// Stored sets are ascending; a repeated element counts once, and any order
// reads as the set of the elements read.
template <class T>
void decode(RecordReader& r, std::set<T>& xs) {
  const std::uint64_t n = r.getCount();
  std::set<T> out;
  for (std::uint64_t i = 0; i < n; ++i) out.insert(out.end(), decodeAs<T>(r));
  xs = std::move(out);
}

template <class T>
void encode(RecordWriter& w, const BoundedArray<T>& a) {
  w.putInt(a.lower);
  w.putInt(a.upper);
  encode(w, a.elements);
}

template <class T>
void decode(RecordReader& r, BoundedArray<T>& a) {
  BoundedArray<T> out;
  out.lower = r.getInt();
  out.upper = r.getInt();
  decode(r, out.elements);
  a = std::move(out);
}

// ---- Whole records --------------------------------------------------------

template <class T>
Bytes encodeRecord(const T& value) {
  RecordWriter w;
  encode(w, value);
  return std::move(w).take();
}

// Decodes a T from the front of `bytes`; trailing bytes are ignored. Throws
// DecodeError.
template <class T>
T decodeRecord(std::span<const std::uint8_t> bytes) {
  RecordReader r(bytes);
  return decodeAs<T>(r);
}

template <class T>
T decodeRecord(std::string_view bytes) {
  RecordReader r(bytes);
  return decodeAs<T>(r);
}

// The same, with the failure as a value: the decoded value, or the failure
// text in `failure` (when given) and no value.
template <class T>
std::optional<T> tryDecodeRecord(std::span<const std::uint8_t> bytes,
                                 std::string* failure = nullptr) {
  try {
    return decodeRecord<T>(bytes);
  } catch (const DecodeError& e) {
    if (failure) *failure = e.what();
    return std::nullopt;
  }
}

}  // namespace kestrova
