/*
 * Pins how Mutation values compare, sort, print in short form and travel through the stored byte
 * form. Ordering looks at mutationIndex alone while equality also looks at the variant and the
 * count, so two values can tie in order and still differ; sorting therefore has to be stable. The
 * stored form is checked in both directions, through RecordWriter and RecordReader, and then for
 * the exact message and byte position of each failure.
 */
#include "genetics/Mutation.h"

#include <gtest/gtest.h>

#include "support/Error.h"
#include "support/Record.h"

namespace kestrova {
namespace {

using M = Mutation;

TEST(Mutation, OrderIsByIndexAloneAndIsNotEquality) {
  const M t = M::ToggleBit(5), d = M::Delete(5, 3);
  EXPECT_TRUE((t <=> d) == 0);
  EXPECT_FALSE(t == d);
  // On a tie the larger is the second argument and the smaller is the first, so taking both from
  // the same pair keeps both mutations instead of returning one of them twice.
  EXPECT_EQ(largerMutation(t, d), d);
  EXPECT_EQ(smallerMutation(t, d), t);
  EXPECT_EQ(largerMutation(d, t), t);
  EXPECT_EQ(smallerMutation(d, t), d);
  EXPECT_LT(M::Duplicate(2, 9), M::ToggleBit(3));
  EXPECT_LT(M::ToggleBit(-1), M::ToggleBit(0));
  EXPECT_LE(M::Delete(4, 1), M::ToggleBit(4));
  EXPECT_GE(M::Delete(4, 1), M::ToggleBit(4));
}

TEST(Mutation, Equality) {
  EXPECT_EQ(M::Duplicate(3, 4), M::Duplicate(3, 4));
  EXPECT_NE(M::Duplicate(3, 4), M::Delete(3, 4));
  EXPECT_NE(M::Duplicate(3, 4), M::Duplicate(3, 5));
}

TEST(Mutation, Fields) {
  EXPECT_EQ(M::ToggleBit(7).mutationIndex(), 7);
  EXPECT_EQ(M::Duplicate(8, 2).mutationIndex(), 8);
  EXPECT_EQ(M::Delete(9, 3).mutationCount(), 3);
  try {
    (void)M::ToggleBit(4).mutationCount();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "No match in record selector mutationCount");
  }
}

TEST(Mutation, StableSortKeepsEqualIndicesInOrder) {
  // Three entries share index 66 and must come out as they went in: Delete, ToggleBit, Duplicate.
  std::vector<M> ms = {M::Delete(66, 66), M::ToggleBit(139), M::ToggleBit(66),
                       M::Duplicate(66, 66), M::ToggleBit(0)};
  sortMutations(ms);
  EXPECT_EQ(ms, (std::vector<M>{M::ToggleBit(0), M::Delete(66, 66), M::ToggleBit(66),
                                M::Duplicate(66, 66), M::ToggleBit(139)}));
}

TEST(Mutation, ShortTexts) {
  struct Case {
    int32_t b, i;
    // Block and offset come from floored division, so the offset is never negative: -1 = -1 * 8 +
    // 7 gives "-1:7", and INT32_MIN = -32537632 * 66 + 64.
    const char* text;
  } cases[] = {{8, 0, "0:0"},   {8, 15, "1:7"}, {8, 16, "2:0"},
               {8, -1, "-1:7"}, {1, 42, "42:0"}, {66, INT32_MIN, "-32537632:64"}};
  for (const auto& c : cases) EXPECT_EQ(showBitIndex(c.b, c.i), c.text) << c.b << " " << c.i;
  EXPECT_EQ(shortShowMutation(8, M::ToggleBit(17)), "tog 2:1");
  EXPECT_EQ(shortShowMutation(8, M::Duplicate(16, 8)), "dup 2:0");
  EXPECT_EQ(shortShowMutation(8, M::Delete(0, 8)), "del 0:0");
  EXPECT_THROW(showBitIndex(0, 3), Error);
  EXPECT_THROW(shortShowMutation(-2, M::ToggleBit(3)), Error);
}

Bytes hex(std::initializer_list<int> xs) { return Bytes(xs.begin(), xs.end()); }

// One tag byte (0, 1 or 2) comes first, then each field as eight big-endian bytes with the sign
// extended, so -1 is eight 0xFF. A ToggleBit takes 9 bytes, the other two 17.
TEST(Mutation, StoredForm) {
  // Expected bytes written out by hand from the stored record encoding.
  struct Case {
    Mutation m;
    Bytes bytes;
  } cases[] = {
      {M::ToggleBit(0), hex({0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {M::Duplicate(16, 8), hex({1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 8})},
      {M::Delete(-1, 2), hex({2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                              0, 2})},
  };
  for (const auto& c : cases) {
    RecordWriter w;
    encode(w, c.m);
    EXPECT_EQ(w.bytes(), c.bytes);
    RecordReader r{std::span<const uint8_t>(c.bytes)};
    EXPECT_EQ(decodeAs<Mutation>(r), c.m);
    EXPECT_EQ(r.position(), c.bytes.size());
  }
  // Only the low 32 bits of a stored integer count.
  const Bytes wide = hex({0, 0, 0, 0, 1, 0, 0, 0, 5});
  RecordReader r{std::span<const uint8_t>(wide)};
  EXPECT_EQ(decodeAs<Mutation>(r), M::ToggleBit(5));
}

// For short input the position is where the item being read would have ended: 1 for the tag, 9 for
// the first field, 17 for the second. An unknown tag is reported at 1, just after it was consumed.
TEST(Mutation, StoredFormFailures) {
  struct Case {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {hex({3, 0, 0, 0, 0, 0, 0, 0, 0}), "no parse. Failed reading at byte position 1"},
      {hex({0, 0, 0}), "too few bytes. Failed reading at byte position 9"},
      {hex({}), "too few bytes. Failed reading at byte position 1"},
      {hex({2, 0, 0, 0, 0, 0, 0, 0, 1}), "too few bytes. Failed reading at byte position 17"},
  };
  for (const auto& c : cases) {
    RecordReader r{std::span<const uint8_t>(c.bytes)};
    try {
      decodeAs<Mutation>(r);
      ADD_FAILURE() << c.message;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Inside a list, the position counts from the start of the stored value.
  const Bytes list = hex({0, 0, 0, 0, 0, 0, 0, 1, 7});
  // Eight bytes hold the list length 1, and the bad tag 7 is the ninth byte.
  RecordReader r{std::span<const uint8_t>(list)};
  try {
    decodeAs<std::vector<Mutation>>(r);
    ADD_FAILURE();
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "no parse. Failed reading at byte position 9");
  }
}

}  // namespace
}  // namespace kestrova
