/* Uses the caching generator from a C translation unit. */
#include "support/CachingSFMT.h"

int csfmtDrawFromC(uint32_t seed, int nDraws, double *out) {
  csfmt_t *c = csfmt_new(seed);
  int i;
  if (c == 0) return 1;
  for (i = 0; i < nDraws; ++i) out[i] = csfmt_genrand_close_open(c);
  csfmt_finalize(c);
  return 0;
}
