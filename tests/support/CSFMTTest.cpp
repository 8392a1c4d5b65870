/*
 * Checks that a seeded Generator yields the same numbers as dSFMT's bulk fills of 382, whether
 * drawn singly, through a DrawCursor, as a batch or as integers. Expected values come from dSFMT
 * or csfmt called directly, or from a second generator with the same seed. Scripted generators
 * replace the random source with a fixed list, which makes end values and exhaustion testable.
 * Draws advance a state shared by copies of a Generator, and drawCount reports how far it has
 * gone.
 */
#include "support/CSFMT.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "support/Error.h"

namespace kestrova {
namespace {

// The largest multiple of 2^-52 below 1, the top of dSFMT's [0, 1) output. Times 2^32 it still
// floors to 4294967295, so integer draws cannot overflow.
const double kLargest = 1.0 - std::ldexp(1.0, -52);

// g is passed by value but shares its state with the caller's object, so drawing here would
// advance that one too. The tests pass a fresh generator for each call.
std::vector<double> drawN(Generator g, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(randomUnitDouble(g));
  return out;
}

TEST(Generator, IntSeedIsLow32BitsGivenToCsfmtNew) {
  for (auto [seed, word] : {std::pair<int32_t, uint32_t>{-1, 4294967295u}, {0, 0u}, {12345, 12345u}}) {
    csfmt_t *direct = csfmt_new(word);
    Generator g = newGeneratorFromInt(seed);
    // 800 draws run past two block ends, after 382 and 764, so refilling is compared as well as
    // seeding.
    for (int i = 0; i < 800; ++i) ASSERT_EQ(randomUnitDouble(g), csfmt_genrand_close_open(direct));
    csfmt_finalize(direct);
  }
}

TEST(Generator, The383rdDrawIsFirstOfSecondDirectFill) {
  alignas(16) dsfmt_t direct;
  dsfmt_init_gen_rand(&direct, 2024);
  alignas(16) double block[CSFMT_CACHE_SIZE];
  dsfmt_fill_array_close_open(&direct, block, CSFMT_CACHE_SIZE);
  // Overwrites the first fill, so block[0] is now number 383 of the stream.
  dsfmt_fill_array_close_open(&direct, block, CSFMT_CACHE_SIZE);
  Generator g = newGeneratorFromInt(2024);
  for (int i = 0; i < 382; ++i) randomUnitDouble(g);
  EXPECT_EQ(g.drawCount(), 382u);
  EXPECT_EQ(randomUnitDouble(g), block[0]);
  EXPECT_EQ(g.drawCount(), 383u);
}

TEST(Generator, EqualSeedsGiveEqualStreams) {
  EXPECT_EQ(drawN(newGeneratorFromInt(77), 1000), drawN(newGeneratorFromInt(77), 1000));
  EXPECT_NE(drawN(newGeneratorFromInt(77), 10), drawN(newGeneratorFromInt(78), 10));
  for (const Seed &words : {Seed{}, Seed{1}, Seed{1, 2, 3, 4, 5, 6, 7, 8}})
    EXPECT_EQ(drawN(newGeneratorFromWords(words), 1000), drawN(newGeneratorFromWords(words), 1000));
  // An empty seed is a key of its own, not the same as one zero word.
  EXPECT_NE(drawN(newGeneratorFromWords({}), 10), drawN(newGeneratorFromWords({0}), 10));
}

TEST(Generator, CopiesShareTheState) {
  const std::vector<double> stream = drawN(newGeneratorFromInt(3), 6);
  Generator a = newGeneratorFromInt(3);
  Generator b = a;
  for (int i = 0; i < 5; ++i) randomUnitDouble(a);
  // Five draws through a leave b at the sixth number. That draw through b then shows in a's count.
  EXPECT_EQ(randomUnitDouble(b), stream[5]);
  EXPECT_EQ(a.drawCount(), 6u);
}

TEST(Generator, RandomIntAtTheEndsOfTheUnitInterval) {
  // Unsigned results are floor(u * 2^32); signed ones are the same number shifted down by 2^31. So
  // 0.5 gives 2147483648 unsigned and 0 signed, and 0.0 gives 0 and INT32_MIN.
  Generator g = newScriptedGenerator({0.0, kLargest, 0.0, kLargest, 0.5, 0.5});
  EXPECT_EQ(randomInt<uint32_t>(g), 0u);
  EXPECT_EQ(randomInt<uint32_t>(g), 4294967295u);
  EXPECT_EQ(randomInt<int32_t>(g), INT32_MIN);
  EXPECT_EQ(randomInt<int32_t>(g), INT32_MAX);
  EXPECT_EQ(randomInt<uint32_t>(g), 2147483648u);
  EXPECT_EQ(randomInt<int32_t>(g), 0);
  EXPECT_EQ(g.drawCount(), 6u);
}

TEST(Generator, RandomIntWordsAreTopBitsOfTheDraw) {
  Generator a = newGeneratorFromInt(11);
  Generator b = newGeneratorFromInt(11);
  for (int i = 0; i < 1000; ++i) {
    const double u = randomUnitDouble(a);
    ASSERT_EQ(randomInt<uint32_t>(b), static_cast<uint32_t>(std::ldexp(u, 32)));
  }
}

TEST(Generator, ScriptedSourceFailsPastTheEnd) {
  Generator g = newScriptedGenerator({0.25});
  EXPECT_EQ(randomUnitDouble(g), 0.25);
  EXPECT_TRUE(g.isScripted());
  try {
    randomUnitDouble(g);
    FAIL() << "drew past the end of the script";
  } catch (const Error &e) {
    // The message counts successful draws, so the failed one is not included.
    EXPECT_EQ(std::string(e.what()), "randomUnitDouble: scripted source exhausted after 1 draws");
  }
  // Script values must lie in [0, 1) and are checked when the generator is made, not when drawn.
  EXPECT_THROW(newScriptedGenerator({1.0}), Error);
  EXPECT_THROW(newScriptedGenerator({-0.5}), Error);
}

// The stream of a generator seeded with `seed`, straight from dSFMT's bulk
// fills, 382 numbers at a time.
std::vector<double> directStream(uint32_t seed, int blocks) {
  alignas(16) dsfmt_t direct;
  dsfmt_init_gen_rand(&direct, seed);
  std::vector<double> out;
  alignas(16) double block[CSFMT_CACHE_SIZE];
  for (int b = 0; b < blocks; ++b) {
    dsfmt_fill_array_close_open(&direct, block, CSFMT_CACHE_SIZE);
    out.insert(out.end(), block, block + CSFMT_CACHE_SIZE);
  }
  return out;
}

// Skip `before` plain draws, take `count` through the fast path under test,
// then two plain draws: every number is the stream's, in order.
TEST(Generator, CursorAndBatchGiveTheSameStream) {
  const std::vector<double> stream = directStream(606, 5);
  struct Case {
    std::size_t before, count;
  };
  // Chosen around the block ends: {380, 2} and {381, 1} stop exactly on one, {381, 2} takes one
  // number from either side, 7 + 1151 crosses three, and {382, 764} is two whole blocks. The
  // furthest index read is 1159, well inside the 1910 numbers of the five blocks.
  const Case cases[] = {{0, 0}, {0, 1}, {0, 381}, {0, 382}, {380, 2}, {381, 1}, {381, 2}, {7, 3 * 382 + 5}, {382, 764}};
  for (const bool batch : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(batch ? "batch" : "cursor") + " before " + std::to_string(c.before) + " count " +
                   std::to_string(c.count));
      Generator g = newGeneratorFromInt(606);
      for (std::size_t i = 0; i < c.before; ++i) ASSERT_EQ(randomUnitDouble(g), stream[i]);
      std::vector<double> got(c.count);
      if (batch) {
        randomUnitDoubles(g, got);
      } else {
        // The cursor's scope ends before g is read again; plain draws while a cursor is live are
        // not covered here.
        DrawCursor draws(g);
        for (double& x : got) x = draws.next();
      }
      EXPECT_EQ(got, std::vector<double>(stream.begin() + c.before, stream.begin() + c.before + c.count));
      EXPECT_EQ(g.drawCount(), c.before + c.count);
      EXPECT_EQ(randomUnitDouble(g), stream[c.before + c.count]);
      EXPECT_EQ(randomUnitDouble(g), stream[c.before + c.count + 1]);
    }
  }
}

TEST(Generator, CursorIntsAreRandomInts) {
  Generator a = newGeneratorFromInt(31);
  Generator b = newGeneratorFromInt(31);
  DrawCursor draws(b);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(draws.nextInt<uint32_t>(), randomInt<uint32_t>(a));
    ASSERT_EQ(draws.nextInt<int32_t>(), randomInt<int32_t>(a));
  }
}

TEST(Generator, ScriptedSourceThroughCursorAndBatch) {
  Generator g = newScriptedGenerator({0.5, 0.25, kLargest, 0.0});
  {
    DrawCursor draws(g);
    EXPECT_EQ(draws.next(), 0.5);
    EXPECT_EQ(draws.nextInt<uint32_t>(), 1073741824u);
  }
  std::vector<double> two(2);
  randomUnitDoubles(g, two);
  EXPECT_EQ(two, (std::vector<double>{kLargest, 0.0}));
  EXPECT_EQ(g.drawCount(), 4u);
  // Exhaustion through a cursor reports the same randomUnitDouble message as a plain draw.
  EXPECT_EQ(testsupport::errorOf([&] {
              DrawCursor draws(g);
              draws.next();
            }),
            "randomUnitDouble: scripted source exhausted after 4 draws");
  std::vector<double> one(1);
  EXPECT_THROW(randomUnitDoubles(g, one), Error);
}

}  // namespace
}  // namespace kestrova
