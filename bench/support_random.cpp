// Draws per second through the generator handle beside dSFMT's own bulk fill,
// in the same binary. Every variant consumes each number the same way, by
// folding its bit pattern into an integer.
//
// Three ways to the same numbers: `randomUnitDouble` one call at a time (its
// cursor travels through memory from draw to draw), a `DrawCursor` (cursor in
// a register) and `randomUnitDoubles` (a run of draws copied into an array).
// The figure to compare is items_per_second against BM_RawDsfmtBulkFill.
//
// The "Sum" variants add the doubles instead: there GCC keeps a double that
// lives across the (cold) refill call in memory, since x86-64 has no
// callee-saved vector registers, which shows what a floating-point
// accumulator around draws costs.
#include <benchmark/benchmark.h>

#include <bit>

#include "support/CSFMT.h"

namespace {

constexpr int kBatch = 4096;

void BM_RandomUnitDouble(benchmark::State& state) {
  kestrova::Generator g = kestrova::newGeneratorFromInt(1234);
  for (auto _ : state) {
    uint64_t acc = 0;
    for (int i = 0; i < kBatch; ++i) acc ^= std::bit_cast<uint64_t>(kestrova::randomUnitDouble(g));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RandomUnitDouble);

void BM_DrawCursor(benchmark::State& state) {
  kestrova::Generator g = kestrova::newGeneratorFromInt(1234);
  for (auto _ : state) {
    uint64_t acc = 0;
    kestrova::DrawCursor draws(g);
    for (int i = 0; i < kBatch; ++i) acc ^= std::bit_cast<uint64_t>(draws.next());
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DrawCursor);

// Draws taken a buffer of 256 at a time (small enough to stay in the first
// level cache beside the generator's own block), each buffer then folded.
void BM_RandomUnitDoublesBatch(benchmark::State& state) {
  kestrova::Generator g = kestrova::newGeneratorFromInt(1234);
  constexpr int kBuffer = 256;
  static_assert(kBatch % kBuffer == 0);
  alignas(16) static double buffer[kBuffer];
  for (auto _ : state) {
    uint64_t acc = 0;
    for (int done = 0; done < kBatch; done += kBuffer) {
      kestrova::randomUnitDoubles(g, buffer);
      for (int i = 0; i < kBuffer; ++i) acc ^= std::bit_cast<uint64_t>(buffer[i]);
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RandomUnitDoublesBatch);

void BM_RandomIntWord(benchmark::State& state) {
  kestrova::Generator g = kestrova::newGeneratorFromInt(1234);
  for (auto _ : state) {
    uint32_t acc = 0;
    for (int i = 0; i < kBatch; ++i) acc ^= kestrova::randomInt<uint32_t>(g);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RandomIntWord);

// The floor: dSFMT filling 382-double blocks, each number then read once.
void BM_RawDsfmtBulkFill(benchmark::State& state) {
  alignas(16) static dsfmt_t dsfmt;
  dsfmt_init_gen_rand(&dsfmt, 1234);
  alignas(16) static double block[CSFMT_CACHE_SIZE];
  int64_t total = 0;
  for (auto _ : state) {
    uint64_t acc = 0;
    int done = 0;
    while (done < kBatch) {
      dsfmt_fill_array_close_open(&dsfmt, block, CSFMT_CACHE_SIZE);
      for (int i = 0; i < CSFMT_CACHE_SIZE; ++i) acc ^= std::bit_cast<uint64_t>(block[i]);
      done += CSFMT_CACHE_SIZE;
    }
    benchmark::DoNotOptimize(acc);
    total += done;
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_RawDsfmtBulkFill);

void BM_RandomUnitDoubleSum(benchmark::State& state) {
  kestrova::Generator g = kestrova::newGeneratorFromInt(1234);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kBatch; ++i) sum += kestrova::randomUnitDouble(g);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RandomUnitDoubleSum);

void BM_RawDsfmtBulkFillSum(benchmark::State& state) {
  alignas(16) static dsfmt_t dsfmt;
  dsfmt_init_gen_rand(&dsfmt, 1234);
  alignas(16) static double block[CSFMT_CACHE_SIZE];
  int64_t total = 0;
  for (auto _ : state) {
    double sum = 0.0;
    int done = 0;
    while (done < kBatch) {
      dsfmt_fill_array_close_open(&dsfmt, block, CSFMT_CACHE_SIZE);
      for (int i = 0; i < CSFMT_CACHE_SIZE; ++i) sum += block[i];
      done += CSFMT_CACHE_SIZE;
    }
    benchmark::DoNotOptimize(sum);
    total += done;
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_RawDsfmtBulkFillSum);

}  // namespace

BENCHMARK_MAIN();
