// Decoding genomes into 4-field records with a BitStringReader: a 2112-bit
// genome held as one block (as read from the database) and the same bits
// held as 40 slices (as left by joins after mutation). Each record is four
// 11-bit fields, so fields cross word boundaries; 48 records fill the genome.
//
// Reported per decode: ns per field (time / fields) and heap allocations per
// field read, counted by replacing the global operator new in this program.
// The read-only benchmarks issue the 192 field reads on a reader without
// collecting the records, to show that a read itself allocates nothing.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bits/BitSource.h"
#include "bits/BitString.h"

// The replacement pair below allocates with malloc and frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kestrova;

constexpr int32_t kGenomeBits = 2112;
constexpr int32_t kFieldBits = 11;
constexpr int32_t kFields = kGenomeBits / kFieldBits;

struct FourFieldSpec {
  using Value = std::array<int32_t, 4>;
  int32_t width = kFieldBits;
  template <ReadBits S>
  Value read(S& src) const {
    Value v{};
    for (auto& field : v) field = src.template readBitsAsWord<int32_t>(width);
    return v;
  }
};

GeneralBitString singleBlock() {
  std::mt19937 rng(42);
  std::vector<uint32_t> words(kGenomeBits / 32 + 1);
  for (auto& w : words) w = rng();
  return GeneralBitString(BitBlock{0, kGenomeBits, makeWordBlock(std::move(words))});
}

// The same bits cut into 40 slices of uneven length.
GeneralBitString fortySlices() {
  const GeneralBitString whole = singleBlock();
  std::vector<GeneralBitString> parts;
  GeneralBitString rest = whole;
  for (int i = 0; i < 39; ++i) {
    auto [front, back] = bsSplitAt(40 + (i % 5) * 7, rest);
    parts.push_back(std::move(front));
    rest = std::move(back);
  }
  parts.push_back(rest);
  return bsConcat(parts);
}

void decode(benchmark::State& state, const GeneralBitString& genome) {
  const ListRemainderSpec<FourFieldSpec> spec{};
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    auto records = fromBitList(spec, genome);
    benchmark::DoNotOptimize(records.data());
  }
  const double decodes = static_cast<double>(state.iterations());
  state.counters["ns_per_field"] =
      benchmark::Counter(decodes * kFields, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_field"] = static_cast<double>(gAllocations.load() - before) / (decodes * kFields);
}

void readOnly(benchmark::State& state, const GeneralBitString& genome) {
  BitStringReader proto(genome);  // the one copy of the block list, made once
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    BitStringReader r = proto;  // copies the block list when it is not inline
    const uint64_t start = gAllocations.load();
    uint32_t sum = 0;
    for (int32_t i = 0; i < kFields; ++i) sum += r.readWord(kFieldBits);
    benchmark::DoNotOptimize(sum);
    if (gAllocations.load() != start) state.SkipWithError("a field read allocated");
  }
  const double decodes = static_cast<double>(state.iterations());
  state.counters["ns_per_field"] =
      benchmark::Counter(decodes * kFields, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_decode"] = static_cast<double>(gAllocations.load() - before) / decodes;
}

void BM_DecodeSingleBlock(benchmark::State& state) { decode(state, singleBlock()); }
void BM_DecodeFortySlices(benchmark::State& state) { decode(state, fortySlices()); }
void BM_ReadFieldsSingleBlock(benchmark::State& state) { readOnly(state, singleBlock()); }
void BM_ReadFieldsFortySlices(benchmark::State& state) { readOnly(state, fortySlices()); }

BENCHMARK(BM_DecodeSingleBlock);
BENCHMARK(BM_DecodeFortySlices);
BENCHMARK(BM_ReadFieldsSingleBlock);
BENCHMARK(BM_ReadFieldsFortySlices);

}  // namespace

BENCHMARK_MAIN();
