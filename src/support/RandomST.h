#pragma once
// Random computations, seed chaining and fresh seeds.
//
// A random computation is any callable taking `Generator&` and returning a
// value; it draws from the generator in program order and has no other
// effect. Every draw must be its own statement: C++ leaves the order of
// function arguments open, and the draw order is part of every contract.
//
// Seeded runs chain: `withSeed` runs a computation on a fresh generator made
// from the seed words and then draws 8 words from the same generator as the
// next seed, so a chain of runs depends only on its first seed.
//
// Threads: each `withSeed...` run makes a private generator, so runs on
// different threads are independent. The computations built here (pullIterate
// and friends) hold copies of their steps and are as thread-safe as those.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/CSFMT.h"
#include "support/Error.h"

namespace kestrova {

// The result of a seeded run: the computation's value and the next seed.
template <class R>
struct Seeded {
  R result;
  Seed nextSeed;  // 8 words
};

template <class F>
using RandomResult = std::decay_t<std::invoke_result_t<F&, Generator&>>;

// Runs the computation on the generator (which it advances).
template <class F>
RandomResult<F> runRandomST(F&& computation, Generator gen) {
  return computation(gen);
}

// Runs the computation, then draws 8 words as the next seed: each word is
// randomInt<uint32_t>, the first word drawn first in the list.
template <class F>
Seeded<RandomResult<F>> withGenerator(Generator gen, F&& computation) {
  RandomResult<F> result = computation(gen);
  Seed next(8);
  for (uint32_t& word : next) word = randomInt<uint32_t>(gen);
  return Seeded<RandomResult<F>>{std::move(result), std::move(next)};
}

template <class F>
Seeded<RandomResult<F>> withSeed(const Seed& seed, F&& computation) {
  return withGenerator(newGeneratorFromWords(seed), std::forward<F>(computation));
}

template <class F>
Seeded<RandomResult<F>> withSeedFromInt(int32_t seed, F&& computation) {
  return withGenerator(newGeneratorFromInt(seed), std::forward<F>(computation));
}

// 8 words read from "/dev/urandom", each little-endian from 4 bytes in order.
// Short reads are resumed until 32 bytes have arrived; an error, or the device
// ending early, fails with an Error naming newSeedFromDevRandom.
Seed newSeedFromDevRandom();

Generator newGeneratorFromDevRandom();

template <class F>
Seeded<RandomResult<F>> withSeedFromDevRandom(F&& computation) {
  return withSeed(newSeedFromDevRandom(), std::forward<F>(computation));
}

// The clock seed: the low 32 bits of seconds * 12345 + cpuPicoseconds, where
// cpuPicoseconds is the process's user plus system CPU time (microsecond
// resolution) and seconds the whole seconds of the wall clock since the epoch.
int32_t timeSeedInteger(int64_t wallSeconds, int64_t cpuPicoseconds);

// newGeneratorFromInt of the clock seed taken now (CPU time read first).
Generator newGeneratorFromTime();

template <class F>
Seeded<RandomResult<F>> withSeedFromTime(F&& computation) {
  return withGenerator(newGeneratorFromTime(), std::forward<F>(computation));
}

// The first 8 words drawn from a fresh clock generator.
Seed newSeedFromTime();

namespace detail {
// newSeedFromDevRandom reading from another file (tests use a short file).
Seed newSeedFromDevice(const char* path);
}  // namespace detail

// A computation yielding the n-th iterate of `step` from x (x itself for
// n = 0, drawing nothing). step(x) is a random computation yielding the next
// value. A negative n fails when the computation runs.
template <class Step, class T>
auto pullIterate(Step step, int32_t n, T x) {
  return [step = std::move(step), n, x = std::move(x)](Generator& gen) -> T {
    if (n < 0) failIn("pullIterate", "negative count " + std::to_string(n));
    T current = x;
    for (int32_t i = 0; i < n; ++i) {
      T next = step(current)(gen);
      current = std::move(next);
    }
    return current;
  };
}

// A computation yielding [x, x1, ..., xn], the start value and n iterates.
template <class Step, class T>
auto pullIterateList(Step step, int32_t n, T x) {
  return [step = std::move(step), n, x = std::move(x)](Generator& gen) -> std::vector<T> {
    if (n < 0) failIn("pullIterateList", "negative count " + std::to_string(n));
    std::vector<T> out;
    out.push_back(x);
    for (int32_t i = 0; i < n; ++i) {
      T next = step(out.back())(gen);
      out.push_back(std::move(next));
    }
    return out;
  };
}

// n copies of x followed by xs. A negative n fails.
template <class N, class T>
std::vector<T> prependReplicate(N n, const T& x, std::vector<T> xs) {
  static_assert(std::is_integral_v<N>, "prependReplicate counts with an integer");
  if constexpr (std::is_signed_v<N>) {
    if (n < 0) failIn("prependReplicate", "negative count " + std::to_string(n));
  }
  xs.insert(xs.begin(), static_cast<std::size_t>(n), x);
  return xs;
}

}  // namespace kestrova
