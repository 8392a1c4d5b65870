/*
 * Encodes and decodes a binary record format with big-endian integers and UTF-8 text. RecordWriter
 * appends to one growing byte buffer and RecordReader moves a position over its input; put and get
 * calls must match in order, since the integer and text forms carry no type markers. The reader
 * reports bad input as a DecodeError with a byte position, whereas the writer refuses bad values
 * through failIn. Both sides apply the same UTF-8 rules.
 */
#include "support/Record.h"

#include <cstring>
#include <limits>

namespace kestrova {

namespace {

std::string failureText(const std::string& reason, std::size_t position) {
  return reason + ". Failed reading at byte position " + std::to_string(position);
}

bool isScalarValue(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Decodes one UTF-8 sequence from the front of `s`. Returns the number of
// bytes it takes, or 0 when the front is no valid, shortest-form sequence.
std::size_t utf8Length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The first byte is read unchecked, so s must not be empty; putText calls this only while bytes
  // remain.
  const unsigned b0 = byte(0);
  std::size_t n;
  char32_t c;
  if (b0 < 0x80) return 1;
  // Lead bytes C0 and C1 could only start overlong forms, and F5 and above lie past 0x10FFFF, so
  // they end in 0.
  if (b0 >= 0xC2 && b0 < 0xE0) { n = 2; c = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 < 0xF0) { n = 3; c = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 < 0xF5) { n = 4; c = b0 & 0x07; }
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  // E2 82 AC builds 0x2, 0x82, then 0x20AC and passes. E0 80 80 builds 0, below 0x800, and ED A0
  // 80 builds the surrogate 0xD800, so both are refused.
  if (c < least || !isScalarValue(c)) return 0;
  return n;
}

}  // namespace

// The base is built first, so the message still sees reason before it is moved into reason_.
DecodeError::DecodeError(std::string reason, std::size_t position)
    : Error(failureText(reason, position)), reason_(std::move(reason)), position_(position) {}

// ---- RecordWriter ---------------------------------------------------------

// Big-endian: the most significant byte first.
void RecordWriter::putInt64(std::int64_t value) {
  const std::uint64_t big = __builtin_bswap64(static_cast<std::uint64_t>(value));
  const std::size_t at = bytes_.size();
  bytes_.resize(at + sizeof big);
  std::memcpy(bytes_.data() + at, &big, sizeof big);
}

void RecordWriter::putWord(std::uint32_t word) { putWords(std::span<const std::uint32_t>(&word, 1)); }

// Writes no length, so the reader must already know how many words to ask getWords for.
void RecordWriter::putWords(std::span<const std::uint32_t> words) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + 4 * words.size());
  std::uint8_t* out = bytes_.data() + at;
  for (const std::uint32_t word : words) {
    const std::uint32_t big = __builtin_bswap32(word);
    std::memcpy(out, &big, sizeof big);
    out += sizeof big;
  }
}

// The limit keeps a written count from coming back as negative, which getCount refuses.
void RecordWriter::putCount(std::size_t count) {
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
    failIn("putCount", "count does not fit the stored integer");
  putInt64(static_cast<std::int64_t>(count));
}

void RecordWriter::putChar(char32_t c) {
  if (!isScalarValue(c)) failIn("putChar", "not a Unicode scalar value: " + std::to_string(c));
  if (c < 0x80) {
    putByte(static_cast<std::uint8_t>(c));
  } else if (c < 0x800) {
    putByte(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
    putByte(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    putByte(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
    putByte(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    putByte(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else {
    putByte(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
    putByte(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
    putByte(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    putByte(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  }
}

void RecordWriter::putText(std::string_view utf8) {
  // The count is of characters, so the text is walked once to count (and
  // validate) before any byte is written.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++chars) {
    const std::size_t n = utf8Length(utf8.substr(i));
    if (n == 0) failIn("putText", "text is not valid UTF-8 at byte " + std::to_string(i));
    i += n;
  }
  // The bytes 61 C3 A9 are stored with the count 2. The byte length is not stored, so a reader
  // must decode the characters to find the end.
  putCount(chars);
  bytes_.insert(bytes_.end(), utf8.begin(), utf8.end());
}

// ---- RecordReader ---------------------------------------------------------

void RecordReader::fail(std::string reason) const { throw DecodeError(std::move(reason), position_); }

// On a shortage the position stays put and the error names where the needed bytes would have
// ended: asking for 8 at position 10 with 2 left reports 18. The pointer refers into the input
// itself.
const std::uint8_t* RecordReader::take(std::size_t n) {
  if (remaining() < n) throw DecodeError("too few bytes", position_ + n);
  const std::uint8_t* p = bytes_.data() + position_;
  position_ += n;
  return p;
}

std::uint8_t RecordReader::getByte() { return *take(1); }

std::uint8_t RecordReader::getTag(unsigned alternatives) {
  const std::uint8_t tag = getByte();
  if (tag >= alternatives) fail("no parse");
  return tag;
}

bool RecordReader::getBool() {
  const std::uint8_t b = getByte();
  if (b > 1) fail("invalid boolean byte " + std::to_string(b));
  return b == 1;
}

std::int64_t RecordReader::getInt64() {
  const std::uint8_t* p = take(8);
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return static_cast<std::int64_t>(u);
}

// Takes 8 bytes, as getInt64 does, and a stored 4294967301 reads as 5 rather than failing.
std::int32_t RecordReader::getInt() {
  // Narrowing keeps the low 32 bits (defined modulo 2^32 since C++20).
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(getInt64())));
}

std::uint32_t RecordReader::getWord() {
  const std::uint8_t* p = take(4);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void RecordReader::getWords(std::span<std::uint32_t> out) {
  // With 10 bytes left and 3 words wanted, 2 words are filled and the last take reports 12 bytes
  // past the start, just as repeated getWord calls would.
  const std::size_t whole = std::min(out.size(), remaining() / 4);
  const std::uint8_t* p = take(4 * whole);
  for (std::size_t i = 0; i < whole; ++i, p += 4) {
    std::uint32_t big;
    std::memcpy(&big, p, sizeof big);
    out[i] = __builtin_bswap32(big);
  }
  if (whole < out.size()) take(4);  // fails at the first missing word
}

std::uint64_t RecordReader::getCount() {
  const std::int64_t n = getInt64();
  // Only the sign is checked; a count larger than the input shows up later, when getText runs out
  // of bytes.
  if (n < 0) fail("negative count " + std::to_string(n));
  return static_cast<std::uint64_t>(n);
}

char32_t RecordReader::getChar() {
  // Byte by byte, so that input ending inside a character reports the
  // position just past the byte that is missing.
  const unsigned b0 = getByte();
  if (b0 < 0x80) return b0;
  std::size_t n;
  char32_t c;
  if (b0 >= 0xC2 && b0 < 0xE0) { n = 2; c = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 < 0xF0) { n = 3; c = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 < 0xF5) { n = 4; c = b0 & 0x07; }
  else fail("invalid UTF-8");
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned b = getByte();
    // The offending byte is already consumed: C3 41 at position 0 reports position 2.
    if ((b & 0xC0) != 0x80) fail("invalid UTF-8");
    c = (c << 6) | (b & 0x3F);
  }
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (c < least || !isScalarValue(c)) fail("invalid UTF-8");
  return c;
}

std::string RecordReader::getText() {
  const std::uint64_t n = getCount();
  std::string text;  // grows as characters decode, never from the count
  for (std::uint64_t i = 0; i < n; ++i) {
    // getChar validates and advances, and the bytes between start and the new position are then
    // copied unchanged, so nothing is encoded again.
    const std::size_t start = position_;
    getChar();
    text.append(reinterpret_cast<const char*>(bytes_.data()) + start, position_ - start);
  }
  return text;
}

}  // namespace kestrova
