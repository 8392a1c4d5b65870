/*
 * Fixes the binary record format byte by byte, in both directions. Values are encoded and compared
 * with hex dumps, then decoded again; bad input must fail with a reason and a byte position.
 * Containers are built from the same few primitives: a count or bounds as eight-byte integers,
 * then the elements in order with nothing between them. RecordWriter and RecordReader are also
 * driven directly, and a small type with alternatives shows how the container code picks up a
 * type's own encode and decode.
 */
#include "support/Record.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace kestrova {
namespace {

using testsupport::hexBytes;

// Gives the message of the DecodeError, or a marker text when decoding succeeds, so that a test
// expecting failure prints something readable. Other exceptions pass through.
template <class T>
std::string failureOf(const Bytes& bytes) {
  try {
    decodeRecord<T>(bytes);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "(decoded)";
}

// Builds the full expected message. For input that ends early, the position is the bytes already
// consumed plus the size of the read that failed, not the length of the input.
std::string atPosition(const std::string& reason, int position) {
  return reason + ". Failed reading at byte position " + std::to_string(position);
}

struct IntCase {
  std::int32_t value;
  const char* bytes;
};

TEST(Record, IntegersAreEightBytesBigEndianSignExtended) {
  // Negative values fill the upper four bytes with FF. The lowest value is written as a
  // subtraction because 2147483648 does not fit in an int, so negating it would not have type int.
  const IntCase cases[] = {
      {0, "00 00 00 00 00 00 00 00"},
      {258, "00 00 00 00 00 00 01 02"},
      {-1, "FF FF FF FF FF FF FF FF"},
      {2147483647, "00 00 00 00 7F FF FF FF"},
      {-2147483647 - 1, "FF FF FF FF 80 00 00 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeRecord(c.value), hexBytes(c.bytes)) << c.value;
    EXPECT_EQ(decodeRecord<std::int32_t>(hexBytes(c.bytes)), c.value) << c.value;
  }
}

TEST(Record, IntegerReadKeepsLowThirtyTwoBits) {
  // The upper four bytes are dropped without a check: 2^32 + 5 reads as 5. The last case also
  // leaves AA BB unread, which is no error.
  EXPECT_EQ(decodeRecord<std::int32_t>(hexBytes("00 00 00 01 00 00 00 05")), 5);
  EXPECT_EQ(decodeRecord<std::int32_t>(hexBytes("00 00 00 00 FF FF FF FE")), -2);
  EXPECT_EQ(decodeRecord<std::int32_t>(hexBytes("7F FF FF FF 00 00 00 07 AA BB")), 7);
}

TEST(Record, ShortInputReportsThePositionJustPastTheFailedRead) {
  const std::string tooFew8 = atPosition("too few bytes", 8);
  EXPECT_EQ(failureOf<std::int32_t>(hexBytes("")), tooFew8);
  EXPECT_EQ(failureOf<std::int32_t>(hexBytes("00 00 00")), tooFew8);
  EXPECT_EQ(failureOf<std::uint32_t>(hexBytes("00 00 00")), atPosition("too few bytes", 4));
  EXPECT_EQ(failureOf<bool>(hexBytes("")), atPosition("too few bytes", 1));
  // Count 5 with three one-byte characters: 8 + 3 consumed, the 4th asks 1.
  EXPECT_EQ(failureOf<std::string>(hexBytes("00 00 00 00 00 00 00 05 61 62 63")),
            atPosition("too few bytes", 12));
  // A list of integers that ends inside its second element: 16 consumed + 8.
  EXPECT_EQ(failureOf<std::vector<std::int32_t>>(
                hexBytes("00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 01 00 00")),
            atPosition("too few bytes", 24));
}

TEST(Record, BooleansAreStrict) {
  EXPECT_EQ(encodeRecord(true), hexBytes("01"));
  EXPECT_EQ(encodeRecord(false), hexBytes("00"));
  EXPECT_TRUE(decodeRecord<bool>(hexBytes("01 00")));
  EXPECT_FALSE(decodeRecord<bool>(hexBytes("00")));
  // Only 00 and 01 are booleans; other bytes are refused rather than taken as true.
  EXPECT_EQ(failureOf<bool>(hexBytes("02")), atPosition("invalid boolean byte 2", 1));
  EXPECT_EQ(failureOf<bool>(hexBytes("FF")), atPosition("invalid boolean byte 255", 1));
}

TEST(Record, TextsCountCharactersNotBytes) {
  EXPECT_EQ(encodeRecord(std::string("keepDead")),
            hexBytes("00 00 00 00 00 00 00 08 6B 65 65 70 44 65 61 64"));
  // A literal must be encoded as text. The standard conversion from pointer to bool would
  // otherwise give the single byte 01.
  EXPECT_EQ(encodeRecord("keepDead"), encodeRecord(std::string("keepDead")));
  EXPECT_EQ(encodeRecord(std::string("")), hexBytes("00 00 00 00 00 00 00 00"));
  EXPECT_EQ(encodeRecord(std::string("\xC3\xA9")), hexBytes("00 00 00 00 00 00 00 01 C3 A9"));
  // Characters of one, two, three and four bytes: the count is 4 although ten bytes follow it.
  const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(encodeRecord(mixed),
            hexBytes("00 00 00 00 00 00 00 04 61 C3 A9 E2 82 AC F0 9F 98 80"));
  EXPECT_EQ(decodeRecord<std::string>(encodeRecord(mixed)), mixed);
}

TEST(Record, InvalidUtf8FailsToDecodeAndIsRefusedOnWrite) {
  struct Case {
    const char* bytes;
    int position;
  };
  // The position is the eight count bytes plus the bytes of the character taken before it was
  // refused. A bad lead byte fails at once, at 9; C3 41 fails at 10 because the second byte had to
  // be looked at; the three- and four-byte forms fail after their last byte.
  const Case cases[] = {
      {"00 00 00 00 00 00 00 01 80", 9},        // stray continuation byte
      {"00 00 00 00 00 00 00 01 C0 80", 9},     // overlong lead byte
      {"00 00 00 00 00 00 00 01 C3 41", 10},    // lead without continuation
      {"00 00 00 00 00 00 00 01 E0 80 80", 11}, // overlong three-byte form
      {"00 00 00 00 00 00 00 01 ED A0 80", 11}, // surrogate
      {"00 00 00 00 00 00 00 01 F4 90 80 80", 12},  // beyond U+10FFFF
      {"00 00 00 00 00 00 00 01 F8 88 80 80 80", 9},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf<std::string>(hexBytes(c.bytes)), atPosition("invalid UTF-8", c.position))
        << c.bytes;
  // Input ending inside a character.
  EXPECT_EQ(failureOf<std::string>(hexBytes("00 00 00 00 00 00 00 01 E2 82")),
            atPosition("too few bytes", 11));
  // The writer checks too, so neither a byte that UTF-8 never uses nor a character cut short can
  // reach a record.
  EXPECT_THROW(encodeRecord(std::string("a\xFF")), Error);
  EXPECT_THROW(encodeRecord(std::string("\xE2\x82")), Error);
}

TEST(Record, ListsOfWordsAndIntegers) {
  const std::vector<std::uint32_t> seed{1, 2, 3, 4, 5, 6, 7, 8};
  Bytes expected = hexBytes("00 00 00 00 00 00 00 08");
  for (std::uint8_t i = 1; i <= 8; ++i) {
    const Bytes word = hexBytes("00 00 00");
    expected.insert(expected.end(), word.begin(), word.end());
    expected.push_back(i);
  }
  EXPECT_EQ(encodeRecord(seed), expected);
  // Eight bytes of count and eight words of four bytes each.
  EXPECT_EQ(encodeRecord(seed).size(), 40u);
  EXPECT_EQ(decodeRecord<std::vector<std::uint32_t>>(expected), seed);
  // Signed integers take eight bytes inside a list as well, where unsigned words take four.
  EXPECT_EQ(encodeRecord(std::vector<std::int32_t>{-1}),
            hexBytes("00 00 00 00 00 00 00 01 FF FF FF FF FF FF FF FF"));
  // Each word big-endian, the words in order, whether written one at a time
  // or as a run.
  EXPECT_EQ(encodeRecord(std::vector<std::uint32_t>{0x01020304u, 0xFFFEFDFCu}),
            hexBytes("00 00 00 00 00 00 00 02 01 02 03 04 FF FE FD FC"));
  RecordWriter w;
  const std::uint32_t run[] = {0xA1B2C3D4u, 0x00000080u};
  w.putWords(run);
  w.putWord(0x80000000u);
  // An empty run adds nothing, not even a count, so the total stays at 12 bytes.
  w.putWords({});
  EXPECT_EQ(w.bytes(), hexBytes("A1 B2 C3 D4 00 00 00 80 80 00 00 00"));
  // Read back as a run, or a run and then one word.
  RecordReader r(w.bytes());
  std::uint32_t two[2] = {};
  // The run carries no count of its own; the size of the span says how many words to take.
  r.getWords(two);
  EXPECT_EQ(two[0], 0xA1B2C3D4u);
  EXPECT_EQ(two[1], 0x00000080u);
  EXPECT_EQ(r.getWord(), 0x80000000u);
  r.getWords({});
  EXPECT_EQ(r.position(), 12u);
  // A run that ends early fails at the first missing word, as getWord does:
  // two whole words of the three asked for, then 8 + 4.
  const Bytes tenBytes = hexBytes("A1 B2 C3 D4 00 00 00 80 80 00");
  RecordReader shortRun(tenBytes);
  std::uint32_t three[3] = {};
  try {
    shortRun.getWords(three);
    ADD_FAILURE() << "no failure";
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), atPosition("too few bytes", 12));
  }
}

TEST(Record, SetsAndListsShareTheirBytes) {
  const Bytes empty = hexBytes("00 00 00 00 00 00 00 00");
  EXPECT_TRUE(decodeRecord<std::set<std::int32_t>>(empty).empty());
  EXPECT_TRUE(decodeRecord<std::vector<std::int32_t>>(empty).empty());
  // A std::set is walked in ascending order, so 3 is written before 7 whatever the order given
  // here.
  const Bytes set37 = encodeRecord(std::set<std::int32_t>{7, 3});
  EXPECT_EQ(set37, hexBytes("00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 07"));
  EXPECT_EQ(decodeRecord<std::vector<std::int32_t>>(set37), (std::vector<std::int32_t>{3, 7}));
  // A repeated neighbour counts once; an unordered stored list still reads.
  EXPECT_EQ(decodeRecord<std::set<std::int32_t>>(encodeRecord(std::vector<std::int32_t>{5, 3, 3})),
            (std::set<std::int32_t>{3, 5}));
}

TEST(Record, ArraysCarryTheirBoundsAsStored) {
  // Lower bound, upper bound and count take eight bytes each, then come the elements: 24 + 2 * 4 =
  // 32 bytes.
  const BoundedArray<std::uint32_t> a{0, 1, {0xDEADBEEF, 5}};
  const Bytes bytes = hexBytes(
      "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 01  00 00 00 00 00 00 00 02"
      " DE AD BE EF 00 00 00 05");
  EXPECT_EQ(encodeRecord(a), bytes);
  EXPECT_EQ(decodeRecord<BoundedArray<std::uint32_t>>(bytes), a);
  // Bounds and count disagreeing: kept as read for the owner to judge.
  const auto odd = decodeRecord<BoundedArray<std::uint32_t>>(hexBytes(
      "00 00 00 00 00 00 00 00  FF FF FF FF FF FF FF FF  00 00 00 00 00 00 00 01 00 00 00 09"));
  EXPECT_EQ(odd.lower, 0);
  EXPECT_EQ(odd.upper, -1);
  EXPECT_EQ(odd.elements, (std::vector<std::uint32_t>{9}));
}

TEST(Record, PairsAndTuplesAreTheirFieldsInOrder) {
  const std::pair<std::int32_t, bool> p{258, true};
  EXPECT_EQ(encodeRecord(p), hexBytes("00 00 00 00 00 00 01 02 01"));
  EXPECT_EQ((decodeRecord<std::pair<std::int32_t, bool>>(encodeRecord(p))), p);
  const std::tuple<bool, std::string, std::uint32_t> t{false, "x", 1};
  // One byte for the boolean, eight for the text's count, one for its character and four for the
  // word, 14 in all.
  EXPECT_EQ(encodeRecord(t), hexBytes("00 00 00 00 00 00 00 00 01 78 00 00 00 01"));
  EXPECT_EQ((decodeRecord<std::tuple<bool, std::string, std::uint32_t>>(encodeRecord(t))), t);
}

TEST(Record, ForgedCountsFailWithoutAllocating) {
  // Counts near 2^63 must neither reserve memory nor loop past the input.
  EXPECT_EQ(failureOf<std::vector<std::int32_t>>(hexBytes("7F FF FF FF FF FF FF FF 00")),
            atPosition("too few bytes", 16));
  EXPECT_EQ(failureOf<std::string>(hexBytes("7F FF FF FF FF FF FF FF 61")),
            atPosition("too few bytes", 10));
  // A count with its top bit set is negative and is refused as soon as its eight bytes are read,
  // before an element is asked for.
  EXPECT_EQ(failureOf<std::vector<std::int32_t>>(hexBytes("FF FF FF FF FF FF FF FF")),
            atPosition("negative count -1", 8));
}

// How a record type with alternatives plugs in.
struct Shape {
  std::uint8_t kind = 0;  // 0 = Dot, 1 = Line {length}
  std::int32_t length = 0;
  friend bool operator==(const Shape&, const Shape&) = default;
};
// The length is written only for a Line, so a Dot takes a single byte and any length it holds is
// lost.
void encode(RecordWriter& w, const Shape& s) {
  w.putTag(s.kind);
  if (s.kind == 1) w.putInt(s.length);
}
void decode(RecordReader& r, Shape& s) {
  // The argument is the number of tags allowed, so 0 and 1 pass and 2 fails. length is set for
  // both kinds, which keeps a reused object from holding on to an old one.
  s.kind = r.getTag(2);
  s.length = s.kind == 1 ? r.getInt() : 0;
}

TEST(Record, UserTypesComposeWithContainers) {
  const std::vector<Shape> shapes{{0, 0}, {1, -2}};
  const Bytes bytes = hexBytes("00 00 00 00 00 00 00 02 00 01 FF FF FF FF FF FF FF FE");
  EXPECT_EQ(encodeRecord(shapes), bytes);
  EXPECT_EQ(decodeRecord<std::vector<Shape>>(bytes), shapes);
  // A bad tag fails at the count of bytes consumed, the tag included.
  EXPECT_EQ(failureOf<std::vector<Shape>>(hexBytes("00 00 00 00 00 00 00 02 00 02")),
            atPosition("no parse", 10));
  std::string failure;
  // The failure comes back as an empty optional, with its message in the string. The string may be
  // left out, as in the last check.
  EXPECT_FALSE(tryDecodeRecord<Shape>(hexBytes("07"), &failure).has_value());
  EXPECT_EQ(failure, atPosition("no parse", 1));
  EXPECT_EQ(tryDecodeRecord<Shape>(hexBytes("01 00 00 00 00 00 00 00 04")), (Shape{1, 4}));
}

TEST(Record, ReaderTracksPositionAndIgnoresTrailingBytes) {
  // One byte of boolean and four of word (0x2A is 42) bring the position to 5, with the 99 left
  // over and not reported.
  const Bytes bytes = hexBytes("01 00 00 00 2A 99");
  RecordReader r(bytes);
  EXPECT_TRUE(r.getBool());
  EXPECT_EQ(r.getWord(), 42u);
  EXPECT_EQ(r.position(), 5u);
  EXPECT_EQ(r.remaining(), 1u);
}

}  // namespace
}  // namespace kestrova
