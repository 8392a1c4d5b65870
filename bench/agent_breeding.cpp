// Time of the agent operations an evolution step repeats for every egg and
// every agent record: breeding one egg from a pool of 2112-bit agents, and
// writing and reading one stored agent with its genome.

#include <benchmark/benchmark.h>

#include <vector>

#include "agent/Agent.h"
#include "agent/RandomPopulation.h"
#include "support/CSFMT.h"
#include "support/Record.h"

namespace {

using namespace kestrova;

const GenomeSpec kSpec{MajorityCode{1}, GeneSpec{4, 6}};

std::vector<Agent> pool(int n) {
  Generator gen = newGeneratorFromInt(1);
  std::vector<Agent> agents;
  for (int i = 0; i < n; ++i) {
    GeneralBitString g = pullSample(gen, RandomDNA{32, kSpec});
    agents.push_back(Agent{i, i, Lifespan::AliveSince(0), Egg{Ancestry::Poof(), {}, std::move(g)}});
  }
  return agents;
}

void BM_BreedFromPool(benchmark::State& state) {
  const BreedFromPool<std::vector<Agent>> d{CrossoverSpec::SinglePointKeepTail,
                                            MutationSpec{66, 0.001, 0.01, 0.01}, pool(50)};
  Generator gen = newGeneratorFromInt(2);
  for (auto _ : state) {
    Egg egg = pullSample(gen, d);
    benchmark::DoNotOptimize(egg);
  }
}
BENCHMARK(BM_BreedFromPool);

void BM_RandomGenome(benchmark::State& state) {
  Generator gen = newGeneratorFromInt(3);
  for (auto _ : state) {
    GeneralBitString g = pullSample(gen, RandomDNA{32, kSpec});
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_RandomGenome);

void BM_StoredAgentRoundTrip(benchmark::State& state) {
  Agent a = pool(1)[0];
  a.egg.mutations = {Mutation::ToggleBit(4), Mutation::Duplicate(66, 66)};
  for (auto _ : state) {
    const Bytes bytes = encodeRecord(a);
    Agent back = decodeRecord<Agent>(bytes);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_StoredAgentRoundTrip);

}  // namespace

BENCHMARK_MAIN();
