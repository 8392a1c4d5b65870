/* The caching random generator: one dSFMT state (Mersenne exponent 19937)
 * behind a cache of 382 doubles.
 *
 * A flat C interface, usable from C and C++. The cache is filled by one bulk
 * call into dSFMT (`dsfmt_fill_array_close_open`) and handed out number by
 * number, so dSFMT is called once per 382 draws and the numbers returned are
 * exactly the concatenation of successive 382-number bulk fills. Stored runs
 * replay bit for bit only if this stays so: the block length, the fill call
 * and the order of consumption are part of the contract.
 *
 * Ownership: a `csfmt_t` owns three heap blocks (the record, the 16-aligned
 * dSFMT state and the 16-aligned cache); nothing else points into them.
 * `csfmt_finalize` releases all three.
 *
 * Threads: a state has no lock; one thread at a time.
 *
 * Failure: creation never returns null. When an allocation fails, whatever was
 * already allocated is freed and std::bad_alloc is thrown (a C caller built
 * without exception support terminates instead of receiving a null state).
 */
#ifndef KESTROVA_SUPPORT_CACHINGSFMT_H
#define KESTROVA_SUPPORT_CACHINGSFMT_H

#include <dSFMT.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The smallest array that dSFMT's bulk fill accepts at exponent 19937; even. */
#define CSFMT_CACHE_SIZE 382

typedef struct CSFMT_T {
  dsfmt_t *dsfmt;     /* generator state, 16-aligned */
  double *nextNumber; /* next unread number; never one past the end between calls */
  double *cache;      /* CSFMT_CACHE_SIZE doubles, 16-aligned */
} csfmt_t;

/* The three allocations only: no seeding, no fill, nextNumber unset. A state
 * made here must be seeded and filled before any draw. */
csfmt_t *csfmt_allocate(void);

/* A ready state seeded by dsfmt_init_gen_rand(seed), cache filled. */
csfmt_t *csfmt_new(uint32_t seed);

/* A ready state seeded by dsfmt_init_by_array over nWords words (0 is a valid,
 * empty key; `seeds` may then be null). The words are only read during the
 * call. */
csfmt_t *csfmt_newFromWords(const uint32_t *seeds, int nWords);

/* Frees the cache, then the state, then the record. Null does nothing. */
void csfmt_finalize(csfmt_t *csfmt);

/* The next number, in [0, 1), a multiple of 2^-52. Refills inside the draw
 * that takes the last cached number. */
double csfmt_genrand_close_open(csfmt_t *csfmt);

/* One draw x as above, returned as floor(x * 2^32). */
uint32_t csfmt_genrand_uint32(csfmt_t *csfmt);

#ifdef __cplusplus
}
#endif

#endif
