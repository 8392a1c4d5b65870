#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "bits/BitString.h"
#include "bits/BitTestUtil.h"
#include "support/Record.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using testutil::bitsOf;
using testutil::blockOver;
using testutil::stringOf;

// Big-endian helpers for writing expected bytes by hand.
void int8(Bytes& b, int64_t v) {
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}
void word4(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
Bytes stored(int64_t n, int64_t lo, int64_t hi, int64_t count, std::vector<uint32_t> words) {
  Bytes b;
  int8(b, n);
  int8(b, lo);
  int8(b, hi);
  int8(b, count);
  for (uint32_t w : words) word4(b, w);
  return b;
}

TEST(StoredBitString, WrittenBytes) {
  struct Case {
    const char* what;
    GeneralBitString bs;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", bsEmpty(), stored(0, 0, 0, 1, {0})},
      {"101 as two blocks", stringOf({blockOver(0, 2, {1u}), blockOver(4, 5, {16u})}), stored(3, 0, 0, 1, {5})},
      {"32 bits as two halves", stringOf({blockOver(0, 16, {0xFFFFu}), blockOver(16, 32, {0xABCD0000u})}),
       stored(32, 0, 1, 2, {0xABCDFFFFu, 0})},
      {"32 bits in one word", stringOf({blockOver(0, 32, {0xABCDFFFFu})}), stored(32, 0, 0, 1, {0xABCDFFFFu})},
      {"5 spare words kept", stringOf({blockOver(0, 10, {0xFFFFFFFFu, 2, 3, 4, 5})}),
       stored(10, 0, 4, 5, {0xFFFFFFFFu, 2, 3, 4, 5})},
      {"slice from 3 repacked", stringOf({blockOver(3, 10, {0xFFFFFFFFu, 2, 3, 4, 5})}), stored(7, 0, 0, 1, {0x7F})},
      {"no words", bsFromBits({}), stored(0, 0, -1, 0, {})},
  };
  for (const auto& c : cases) {
    const Bytes written = encodeRecord(c.bs);
    EXPECT_EQ(written, c.bytes) << c.what;
    const auto back = decodeRecord<GeneralBitString>(written);
    EXPECT_EQ(back, c.bs) << c.what;
    EXPECT_EQ(back.blocks().size(), 1u);
    EXPECT_EQ(encodeRecord(back), written) << c.what;
  }
  EXPECT_EQ(encodeRecord(bsEmpty()).size(), 36u);
  const Bytes ffs(8, 0xFF);
  const Bytes noWords = encodeRecord(bsFromBits({}));
  EXPECT_TRUE(std::equal(ffs.begin(), ffs.end(), noWords.begin() + 16));
}

TEST(StoredBitString, ReadKeepsDeclaredBoundsAndStoredWordsOnly) {
  // Bounds 0..1 with three words: all three consumed, two kept.
  {
    Bytes b = stored(64, 0, 1, 3, {7, 8, 9});
    word4(b, 0xCAFEu);  // the next field follows directly
    RecordReader r(b);
    const auto bs = decodeAs<GeneralBitString>(r);
    EXPECT_EQ(r.position(), 44u);
    EXPECT_EQ(bs.blocks()[0].wordBlock->storedWords(), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(r.getWord(), 0xCAFEu);
  }
  // Bounds 0..1 with one word: word 1 reads 0.
  {
    const auto bs = decodeRecord<GeneralBitString>(stored(64, 0, 1, 1, {7}));
    EXPECT_EQ(bsGetBitsAsWord(32, 64, bs), 0u);
    EXPECT_EQ(show(bs),
              "BitString [BitBlock {beginBitIx = 0, endBitIx = 64, wordBlock = WordBlock (array (0,1) "
              "[(0,7),(1,0)])}]");
  }
  // Declared bounds a little beyond the stored words read as 0 there and are
  // written back as they were read.
  {
    const Bytes b = stored(64, 0, 3, 1, {3});
    const auto bs = decodeRecord<GeneralBitString>(b);
    EXPECT_EQ(bs.blocks()[0].wordBlock->storedWords().size(), 1u);
    EXPECT_EQ(bsGetBitsAsWord(0, 32, bs), 3u);
    EXPECT_EQ(bsGetBitsAsWord(32, 64, bs), 0u);
    EXPECT_EQ(encodeRecord(bs), stored(64, 0, 3, 4, {3, 0, 0, 0}));
  }
  // The word count, like the bit count and the bounds, keeps only its low 32
  // bits: 2^32 + 1 stored reads one word.
  {
    Bytes b = stored(32, 0, 0, (int64_t{1} << 32) + 1, {0x80000001u});
    word4(b, 0xCAFEu);
    RecordReader r(b);
    const auto bs = decodeAs<GeneralBitString>(r);
    EXPECT_EQ(r.position(), 36u);
    EXPECT_EQ(bsGetBitsAsWord(0, 32, bs), 0x80000001u);
    EXPECT_EQ(r.getWord(), 0xCAFEu);
  }
}

// Bounds and stored words that differ are read as they are and written back
// with the declared bounds; from then on the bytes stay the same.
TEST(StoredBitString, DifferingBoundsAndWordsWriteBackStably) {
  const Bytes cases[] = {
      stored(64, 0, 1, 3, {7, 8, 9}),  // more words than the bounds hold
      stored(64, 0, 1, 1, {7}),        // fewer words
      stored(0, 0, -1, 0, {}),         // no bits, no words
      stored(0, 2, 1, 0, {}),          // no bits: any bounds hold them
  };
  const Bytes expectedFirstWrite[] = {
      stored(64, 0, 1, 2, {7, 8}),
      stored(64, 0, 1, 2, {7, 0}),
      stored(0, 0, -1, 0, {}),
      stored(0, 2, 1, 0, {}),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Bytes once = encodeRecord(decodeRecord<GeneralBitString>(cases[i]));
    EXPECT_EQ(once, expectedFirstWrite[i]) << i;
    EXPECT_EQ(encodeRecord(decodeRecord<GeneralBitString>(once)), once) << i;
  }
}

// A record whose bits do not all lie inside its declared words fails at the
// record, with the position just after the bounds, however it is used later.
TEST(StoredBitString, BitsOutsideTheDeclaredWordsFailAtTheRecord) {
  const struct {
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {stored(-1, 0, 0, 1, {3}), "negative bit count -1"},
      {stored(-5, 0, 0, 1, {3}), "negative bit count -5"},
      {stored(0x7FFFFFFF, 0, 0, 1, {1}), "bit count 2147483647 outside word bounds (0,0)"},
      {stored(64, 1, 3, 3, {1, 2, 3}), "bit count 64 outside word bounds (1,3)"},
      {stored(33, 0, 0, 1, {1}), "bit count 33 outside word bounds (0,0)"},
      {stored(40, 0, 0, 1, {0xFFFFFFFFu}), "bit count 40 outside word bounds (0,0)"},
      {stored(1, -1, 0, 2, {1, 2}), "bit count 1 outside word bounds (-1,0)"},
      {stored(1, 0, -1, 0, {}), "bit count 1 outside word bounds (0,-1)"},
  };
  for (const auto& c : cases) {
    try {
      (void)decodeRecord<GeneralBitString>(c.bytes);
      ADD_FAILURE() << "accepted: " << c.reason;
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.reason) + ". Failed reading at byte position 24");
    }
  }
  // The largest counts the bounds hold still read.
  EXPECT_EQ(bsNumBits(decodeRecord<GeneralBitString>(stored(32, 0, 0, 1, {1}))), 32);
  EXPECT_EQ(bsNumBits(decodeRecord<GeneralBitString>(stored(96, 0, 2, 1, {1}))), 96);
}

TEST(StoredBitString, TruncatedAndForgedRecordsFail) {
  const Bytes whole = encodeRecord(bsFromBits(bitsOf("101")));
  ASSERT_EQ(whole.size(), 36u);
  struct Case {
    Bytes bytes;
    std::string message;
  };
  const Case cases[] = {
      {Bytes(whole.begin(), whole.end() - 1), "too few bytes. Failed reading at byte position 36"},
      {Bytes(whole.begin(), whole.begin() + 30), "too few bytes. Failed reading at byte position 32"},
      {Bytes(), "too few bytes. Failed reading at byte position 8"},
      // A count of 2^31 - 1 words with one word present.
      {stored(3, 0, 0x7FFFFFFF, 0x7FFFFFFFLL, {1}), "too few bytes. Failed reading at byte position 40"},
      // The word count keeps its low 32 bits: 2^31 reads as a negative count.
      {stored(3, 0, 0, 0x80000000LL, {1}), "negative count -2147483648. Failed reading at byte position 32"},
  };
  for (const auto& c : cases) {
    try {
      (void)decodeRecord<GeneralBitString>(c.bytes);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW((void)decodeRecord<GeneralBitString>(stored(3, 0, 0, -1, {})), DecodeError);
}

// Bounds that claim vastly more words than the record stores would turn a
// few stored bytes into gigabytes when the genome is written back or
// printed; such a record is refused as soon as its word count is read.
TEST(StoredBitString, BoundsFarBeyondTheStoredWordsAreRefused) {
  const struct {
    int64_t hi;
    int64_t count;
    bool readable;
  } cases[] = {
      {65536, 1, true},        // 65536 indices missing: still accepted
      {65537, 1, false},       // one more is refused
      {0x7FFFFFFF, 1, false},  // 2^31 declared words over one stored word
      {0x7FFFFFFF, 0, false},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> words(static_cast<size_t>(c.count), 5u);
    const Bytes b = stored(32, 0, c.hi, c.count, words);
    if (c.readable) {
      EXPECT_NO_THROW((void)decodeRecord<GeneralBitString>(b)) << c.hi;
    } else {
      try {
        (void)decodeRecord<GeneralBitString>(b);
        ADD_FAILURE() << "accepted bounds (0," << c.hi << ")";
      } catch (const DecodeError& e) {
        EXPECT_EQ(std::string(e.what()), "word array bounds (0," + std::to_string(c.hi) + ") exceed its " +
                                             std::to_string(c.count) + " stored words. Failed reading at byte position 32");
      }
    }
  }
}

// Random and mutated bytes: the reader either fails with a decode error or
// yields a bit string all of whose bits read; never a crash, never a large
// allocation (the sanitizer build runs this).
TEST(StoredBitString, SurvivesRandomBytes) {
  std::mt19937 rng(2024);
  const Bytes valid = encodeRecord(stringOf({blockOver(0, 70, {1, 2, 3})}));
  for (int round = 0; round < 20000; ++round) {
    Bytes b;
    if (round % 2 == 0) {
      b = valid;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<uint8_t>(rng());
      b.resize(rng() % (b.size() + 1));
    } else {
      b.resize(rng() % 64);
      for (auto& x : b) x = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng() % 3);
    }
    try {
      const auto bs = decodeRecord<GeneralBitString>(b);
      ASSERT_LE(bs.blocks()[0].wordBlock->storedWords().size(), b.size() / 4);
      // Whatever decodes has every bit inside its words, and can be written
      // back at a modest size.
      ASSERT_GE(bsNumBits(bs), 0);
      (void)bsGetBitsAsWord(0, std::min(bsNumBits(bs), 32), bs);
      if (bsNumBits(bs) < 4096) (void)bsToBits(bs);
      ASSERT_LE(bs.blocks()[0].wordBlock->wordCount(), int64_t{1} << 17);
      (void)encodeRecord(bs);
    } catch (const DecodeError&) {
    }
  }
}

}  // namespace
}  // namespace kestrova
