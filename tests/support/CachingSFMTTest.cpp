/*
 * Checks the csfmt layer, which hands out dSFMT's bulk fills one number at a time. Expected
 * streams come from a dsfmt_t seeded the same way and filled directly, then compared draw by draw
 * across block ends. The same interface is also driven from C. Each csfmt_t made here is released
 * with csfmt_finalize.
 */
#include "support/CachingSFMT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// C linkage is needed for this name to match the function compiled as C.
extern "C" int csfmtDrawFromC(uint32_t seed, int nDraws, double *out);

namespace {

// The stream a state returns is the concatenation of 382-number bulk fills.
std::vector<double> directBlocks(dsfmt_t *state, int blocks) {
  std::vector<double> out;
  // dSFMT's SIMD fills need the array aligned to 16 bytes.
  alignas(16) double block[CSFMT_CACHE_SIZE];
  for (int b = 0; b < blocks; ++b) {
    dsfmt_fill_array_close_open(state, block, CSFMT_CACHE_SIZE);
    out.insert(out.end(), block, block + CSFMT_CACHE_SIZE);
  }
  return out;
}

TEST(CachingSFMT, CacheLengthIsDsfmtMinimum) {
  // dSFMT refuses bulk fills shorter than this minimum, so the cache cannot be made smaller.
  EXPECT_EQ(dsfmt_get_min_array_size(), CSFMT_CACHE_SIZE);
}

TEST(CachingSFMT, StreamIsConsecutiveBulkFillsFromIntSeed) {
  for (uint32_t seed : {0u, 1u, 4294967295u}) {
    alignas(16) dsfmt_t direct;
    dsfmt_init_gen_rand(&direct, seed);
    const std::vector<double> expected = directBlocks(&direct, 3);
    csfmt_t *c = csfmt_new(seed);
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(csfmt_genrand_close_open(c), expected[i]) << "seed " << seed << " draw " << i + 1;
    csfmt_finalize(c);
  }
}

TEST(CachingSFMT, The383rdDrawIsFirstOfSecondBlock) {
  alignas(16) dsfmt_t direct;
  dsfmt_init_gen_rand(&direct, 42);
  alignas(16) double first[CSFMT_CACHE_SIZE];
  alignas(16) double second[CSFMT_CACHE_SIZE];
  dsfmt_fill_array_close_open(&direct, first, CSFMT_CACHE_SIZE);
  dsfmt_fill_array_close_open(&direct, second, CSFMT_CACHE_SIZE);

  csfmt_t *c = csfmt_new(42);
  for (int i = 1; i <= 381; ++i) csfmt_genrand_close_open(c);
  EXPECT_EQ(csfmt_genrand_close_open(c), first[381]);  // 382nd: last of block, refills
  // The refill happens inside the 382nd call, not at the start of the 383rd. Between calls
  // nextNumber therefore points at an unread number, never past the end of the cache.
  EXPECT_EQ(c->nextNumber, c->cache);
  EXPECT_EQ(csfmt_genrand_close_open(c), second[0]);  // 383rd
  csfmt_finalize(c);
}

TEST(CachingSFMT, StreamFromWordsIncludingEmptyKey) {
  const std::vector<std::vector<uint32_t>> keys = {{}, {7}, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const auto &key : keys) {
    // dsfmt_init_by_array takes a non-const pointer, so it gets a copy.
    std::vector<uint32_t> copy = key;
    alignas(16) dsfmt_t direct;
    dsfmt_init_by_array(&direct, copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
    const std::vector<double> expected = directBlocks(&direct, 2);
    csfmt_t *a = csfmt_newFromWords(key.data(), static_cast<int>(key.size()));
    // Two states from one key are drawn in turn; if they shared anything, one would skip numbers.
    csfmt_t *b = csfmt_newFromWords(key.data(), static_cast<int>(key.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(csfmt_genrand_close_open(a), expected[i]) << "key size " << key.size();
      ASSERT_EQ(csfmt_genrand_close_open(b), expected[i]);
    }
    csfmt_finalize(a);
    csfmt_finalize(b);
  }
}

TEST(CachingSFMT, Uint32IsTopBitsOfTheDraw) {
  csfmt_t *a = csfmt_new(9);
  csfmt_t *b = csfmt_new(9);
  for (int i = 0; i < 1000; ++i) {
    const double x = csfmt_genrand_close_open(a);
    const uint32_t w = csfmt_genrand_uint32(b);
    // Scaling by 2^32 is exact in a double, so the floor is precisely the top 32 bits. Each call
    // uses one draw, which keeps a and b in step.
    ASSERT_EQ(static_cast<double>(w), std::floor(x * 4294967296.0));
  }
  csfmt_finalize(a);
  csfmt_finalize(b);
}

TEST(CachingSFMT, FinalizeNullDoesNothing) { csfmt_finalize(nullptr); }

TEST(CachingSFMT, AllocateGivesAlignedBlocks) {
  // The state is not seeded here, so only its addresses may be looked at.
  csfmt_t *c = csfmt_allocate();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c->dsfmt) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c->cache) % 16, 0u);
  csfmt_finalize(c);
}

TEST(CachingSFMT, CallableFromC) {
  double fromC[400];
  // 400 draws cross the refill at 382. A nonzero return leaves fromC unset, so the test must stop
  // here.
  ASSERT_EQ(csfmtDrawFromC(5, 400, fromC), 0);
  csfmt_t *c = csfmt_new(5);
  for (double x : fromC) ASSERT_EQ(csfmt_genrand_close_open(c), x);
  csfmt_finalize(c);
}

}  // namespace
