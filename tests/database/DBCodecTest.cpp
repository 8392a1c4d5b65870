/*
 * Pins down the byte format of the database's keys and values by comparing encodings with bytes
 * written out by hand, then decodes good, short and malformed input. Populations on disk hold
 * these bytes, so a changed expectation means a changed file format. Decoding is put off until
 * get() is called, which is why the failure tests call it inside the function they hand to
 * decodeFailure. One further test covers the standard file names of a population.
 */
#include "database/DBCodec.h"

#include <gtest/gtest.h>

#include "database/DatabaseSpec.h"

namespace kestrova {
namespace {

Bytes hex(std::initializer_list<int> xs) {
  Bytes b;
  for (int x : xs) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

// `use` must call get() itself, since decodeFromDB alone never fails. Exceptions other than
// DecodeError pass through.
std::string decodeFailure(auto&& use) {
  try {
    use();
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(DatabaseSpec, StandardNamesAndDirectoryKeptAsGiven) {
  DatabaseSpec s = mkStdDBSpec("pop/");
  EXPECT_EQ(s.environmentDirectory, "pop/");
  EXPECT_EQ(s.metaDBFile, "meta");
  EXPECT_EQ(s.agentDBFile, "agents");
  EXPECT_EQ(s.genomeDBFile, "genomes");
  EXPECT_EQ(s.randomSeedDBFile, "randomSeeds");
  EXPECT_EQ(s.landmarkDBFile, "landmarks");
  EXPECT_EQ(s.generationDBFile, "generations");
  EXPECT_EQ(mkStdDBSpec("").environmentDirectory, "");
}

TEST(DBCodec, IntegerGoldens) {
  // A 32-bit integer takes eight bytes, big-endian and sign-extended: 258 is 1 * 256 + 2 and ends
  // in 1, 2, while -1 fills all eight with FF.
  struct Case {
    std::int32_t value;
    Bytes bytes;
  } cases[] = {
      {0, hex({0, 0, 0, 0, 0, 0, 0, 0})},
      {258, hex({0, 0, 0, 0, 0, 0, 1, 2})},
      {-1, hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {2147483647, hex({0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF})},
      {-2147483647 - 1, hex({0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeToDB(c.value), c.bytes) << c.value;
    EXPECT_EQ(decodeFromDB<std::int32_t>(c.bytes).get(), c.value);
  }
}

TEST(DBCodec, MetaKeyAndValueGoldens) {
  EXPECT_EQ(encodeToDB(std::string("keepDead")),
            hex({0, 0, 0, 0, 0, 0, 0, 8, 0x6B, 0x65, 0x65, 0x70, 0x44, 0x65, 0x61, 0x64}));
  EXPECT_EQ(encodeToDB(true), hex({1}));
  // A count of eight bytes, then eight for each identifier: 24 bytes for two.
  EXPECT_EQ(encodeToDB(IdentifierList{3, 7}),
            hex({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(encodeToDB(IdentifierSet{}), Bytes(8, 0));
  // A two-byte character counts once.
  EXPECT_EQ(encodeToDB(std::string("\xC3\xA9")), hex({0, 0, 0, 0, 0, 0, 0, 1, 0xC3, 0xA9}));
  Bytes seeds = hex({0, 0, 0, 0, 0, 0, 0, 8});
  for (int w = 1; w <= 8; ++w) {
    // A word takes four bytes, not the eight of an identifier, so the whole list has 8 + 8 * 4 =
    // 40.
    Bytes word = hex({0, 0, 0, w});
    seeds.insert(seeds.end(), word.begin(), word.end());
  }
  EXPECT_EQ(encodeToDB(WordList{1, 2, 3, 4, 5, 6, 7, 8}), seeds);
}

TEST(DBCodec, SetsAndListsShareBytes) {
  EXPECT_TRUE(decodeFromDB<IdentifierList>(Bytes(8, 0)).get().empty());
  EXPECT_TRUE(decodeFromDB<IdentifierSet>(Bytes(8, 0)).get().empty());
  // The set is written in ascending order, so 7, 3 comes back as the list 3, 7.
  EXPECT_EQ(decodeFromDB<IdentifierList>(encodeToDB(IdentifierSet{7, 3})).get(), (IdentifierList{3, 7}));
}

TEST(DBCodec, DecodingFailuresAndTrailingBytes) {
  // The position is where the failing read would have ended, not where the input stops: 8 for no
  // bytes and for three alike.
  const std::string tooFew8 = "too few bytes. Failed reading at byte position 8";
  EXPECT_EQ(decodeFailure([] { decodeFromDB<std::int32_t>(Bytes{}).get(); }), tooFew8);
  EXPECT_EQ(decodeFailure([] { decodeFromDB<std::int32_t>(Bytes(3, 0)).get(); }), tooFew8);
  // Bytes after a complete value are ignored.
  EXPECT_EQ(decodeFromDB<std::int32_t>(hex({0, 0, 0, 0, 0, 0, 0, 9, 1, 2})).get(), 9);
  EXPECT_NE(decodeFailure([] { decodeFromDB<bool>(hex({2})).get(); }), "no failure");
  EXPECT_TRUE(decodeFromDB<bool>(hex({1, 0})).get());
  // Characters are read one at a time: the count ends at 8, "abc" at 11, and the missing fourth
  // character would end at 12.
  EXPECT_EQ(decodeFailure([] { decodeFromDB<std::string>(hex({0, 0, 0, 0, 0, 0, 0, 5, 'a', 'b', 'c'})).get(); }),
            "too few bytes. Failed reading at byte position 12");
  // Invalid UTF-8 in a stored text is a decoding failure.
  EXPECT_NE(decodeFailure([] { decodeFromDB<std::string>(hex({0, 0, 0, 0, 0, 0, 0, 1, 0xFF})).get(); }),
            "no failure");
  // A forged huge count fails when the bytes run out, without allocating.
  EXPECT_EQ(decodeFailure([] {
              // The count ends at byte 8 and the first identifier would end at 16, so the very
              // first element already fails.
              decodeFromDB<IdentifierList>(hex({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})).get();
            }),
            "too few bytes. Failed reading at byte position 16");
}

TEST(DBCodec, DecodingHappensAtFirstUseOnly) {
  auto never = decodeFromDB<std::int32_t>(Bytes(3, 0));  // never used: no failure
  (void)never;
  auto later = decodeFromDB<std::int32_t>(Bytes(3, 0));
  EXPECT_THROW(later.get(), DecodeError);
  EXPECT_THROW(later.get(), DecodeError);  // and again at the next use
}

TEST(DBCodec, EveryKindRoundTrips) {
  EXPECT_EQ(decodeFromDB<std::string>(encodeToDB(std::string("currentlyAlive"))).get(), "currentlyAlive");
  // The middle character takes four bytes, so the stored count is 3 for six bytes of text; a
  // decoder that counted bytes would stop short.
  EXPECT_EQ(decodeFromDB<std::string>(encodeToDB(std::string("x\xF0\x9F\x98\x80y"))).get(), "x\xF0\x9F\x98\x80y");
  EXPECT_FALSE(decodeFromDB<bool>(encodeToDB(false)).get());
  EXPECT_EQ(decodeFromDB<IdentifierSet>(encodeToDB(IdentifierSet{1, 5, 9})).get(), (IdentifierSet{1, 5, 9}));
  // A list keeps its order and its negative numbers, where a set would sort them.
  EXPECT_EQ(decodeFromDB<IdentifierList>(encodeToDB(IdentifierList{9, -1, 0})).get(), (IdentifierList{9, -1, 0}));
  WordList w{0, 0xFFFFFFFFu, 17};
  EXPECT_EQ(decodeFromDB<WordList>(encodeToDB(w)).get(), w);
}

}  // namespace
}  // namespace kestrova
