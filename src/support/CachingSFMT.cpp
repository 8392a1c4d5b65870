/*
 * Hands out random doubles from a block that dSFMT fills in bulk. The creators allocate through
 * csfmt_allocate, seed the dSFMT state and then call refill, in that order, because the fill draws
 * on the seeded state. Each draw moves nextNumber through the cache and refills as soon as the
 * last entry is taken, so a draw can read first and check afterwards.
 */
#include "support/CachingSFMT.h"

#include <cstdlib>
#include <new>

namespace {

// dSFMT's SSE2 code reads and writes the state and the array in 128-bit units.
constexpr std::size_t kAlignment = 16;

static_assert(CSFMT_CACHE_SIZE % 2 == 0);
// 382 doubles are 3056 bytes, exactly 191 units of 16.
static_assert(sizeof(double) * CSFMT_CACHE_SIZE % kAlignment == 0);

void *alignedBlock(std::size_t bytes) {
  void *p = nullptr;
  if (posix_memalign(&p, kAlignment, bytes) != 0) return nullptr;
  return p;
}

void refill(csfmt_t *c) {
  dsfmt_fill_array_close_open(c->dsfmt, c->cache, CSFMT_CACHE_SIZE);
  c->nextNumber = c->cache;
}

}  // namespace

extern "C" {

csfmt_t *csfmt_allocate(void) {
  auto *state = static_cast<dsfmt_t *>(alignedBlock(sizeof(dsfmt_t)));
  auto *cache = static_cast<double *>(alignedBlock(sizeof(double) * CSFMT_CACHE_SIZE));
  auto *record = static_cast<csfmt_t *>(std::malloc(sizeof(csfmt_t)));
  // free accepts null, so this one branch covers every mix of failed allocations.
  if (state == nullptr || cache == nullptr || record == nullptr) {
    std::free(record);
    std::free(cache);
    std::free(state);
    throw std::bad_alloc();
  }
  record->dsfmt = state;
  record->cache = cache;
  record->nextNumber = nullptr;
  return record;
}

csfmt_t *csfmt_new(uint32_t seed) {
  csfmt_t *c = csfmt_allocate();
  dsfmt_init_gen_rand(c->dsfmt, seed);
  refill(c);
  return c;
}

csfmt_t *csfmt_newFromWords(const uint32_t *seeds, int nWords) {
  csfmt_t *c = csfmt_allocate();
  // dSFMT only reads the key; its prototype merely lacks the const.
  uint32_t none = 0;
  uint32_t *key = (seeds == nullptr || nWords <= 0) ? &none : const_cast<uint32_t *>(seeds);
  // A negative count is seeded as an empty key, like 0.
  dsfmt_init_by_array(c->dsfmt, key, nWords < 0 ? 0 : nWords);
  refill(c);
  return c;
}

void csfmt_finalize(csfmt_t *csfmt) {
  if (csfmt == nullptr) return;
  std::free(csfmt->cache);
  std::free(csfmt->dsfmt);
  std::free(csfmt);
}

double csfmt_genrand_close_open(csfmt_t *csfmt) {
  const double x = *csfmt->nextNumber;
  ++csfmt->nextNumber;
  if (csfmt->nextNumber >= csfmt->cache + CSFMT_CACHE_SIZE) refill(csfmt);
  return x;
}

uint32_t csfmt_genrand_uint32(csfmt_t *csfmt) {
  const double x = csfmt_genrand_close_open(csfmt);
  // x is below 1, so the product stays below 2^32: 0.75 gives 3221225472.
  return static_cast<uint32_t>(static_cast<int64_t>(x * 4294967296.0));
}

}  // extern "C"
