// Decoding genomes into genes: majority decoding plus interpretGenome, per
// gene, for the problems' GenomeSpec (k = 1, 4 threshold and 6
// pattern bits: 66 genome bits per gene). A stored genome is one block; a
// bred child before repacking is many slices, measured as well.
#include <benchmark/benchmark.h>

#include <vector>

#include "genetics/Genome.h"

namespace {

using namespace kestrova;

const GenomeSpec spec{MajorityCode{1}, GeneSpec{4, 6}};

GeneralBitString randomGenome(int genes, int slices) {
  std::vector<bool> bits;
  uint32_t x = 12345;
  for (int i = 0; i < genes * 66; ++i) {
    x = x * 1664525u + 1013904223u;
    bits.push_back((x >> 31) != 0);
  }
  const GeneralBitString whole = bsFromBits(bits);
  if (slices <= 1) return whole;
  std::vector<GeneralBitString> parts;
  const int32_t step = genes * 66 / slices;
  for (int s = 0; s < slices; ++s)
    parts.push_back(bsTake(s + 1 == slices ? genes * 66 : step, bsDrop(s * step, whole)));
  return bsConcat(parts);
}

void BM_Decode(benchmark::State& state) {
  const int genes = static_cast<int>(state.range(0));
  const GeneralBitString g = randomGenome(genes, static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(decode(spec.redundancySpec, g));
  state.SetItemsProcessed(state.iterations() * genes);
}
BENCHMARK(BM_Decode)->Args({32, 1})->Args({1000, 1})->Args({32, 40});

void BM_InterpretGenome(benchmark::State& state) {
  const int genes = static_cast<int>(state.range(0));
  const GeneralBitString g = randomGenome(genes, static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(interpretGenome(spec, g));
  state.SetItemsProcessed(state.iterations() * genes);
}
BENCHMARK(BM_InterpretGenome)->Args({32, 1})->Args({1000, 1})->Args({32, 40});

}  // namespace

BENCHMARK_MAIN();
