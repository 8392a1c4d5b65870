#pragma once
// The generator handle and the two elementary draws.
//
// A `Generator` is a shared handle to one caching generator state
// (support/CachingSFMT.h). Copies share the state: drawing through any copy
// advances it for all. The state is released through `csfmt_finalize` when the
// last copy goes. A handle is never null.
//
// Every random value of the system is made from elementary draws, each of
// which consumes exactly one cached unit double: `randomUnitDouble`, and
// `randomInt<T>` over the whole range of an integral type. How many draws an
// operation takes, and in which order, belongs to its contract.
//
// For tests a generator can also be scripted: it hands out a given list of
// unit doubles in order, and drawing past the end is an error. `drawCount`
// tells how many unit doubles a generator (real or scripted) has handed out.
//
// Threads: a generator carries no lock and must be drawn from by one thread at
// a time; the last copy may be dropped on any thread.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "support/CachingSFMT.h"

namespace kestrova {

// Seed words, first word first. Chained seeds have 8 words; any length works.
using Seed = std::vector<uint32_t>;

class Generator {
 public:
  Generator(const Generator&) = default;
  Generator(Generator&&) noexcept = default;
  Generator& operator=(const Generator&) = default;
  Generator& operator=(Generator&&) noexcept = default;

  // Unit doubles handed out so far, through every copy of this handle.
  uint64_t drawCount() const;
  bool isScripted() const;

 private:
  struct Core;
  explicit Generator(std::shared_ptr<Core> core);

  // Takes the last cached number and refills, or serves a scripted number.
  // Cold, so that callers' loops keep their values in registers and spill
  // only on this path.
  [[gnu::cold, gnu::noinline]] static double drawAtEndOfCache(Core& core);

  std::shared_ptr<Core> core_;
  // The state inside core_, kept here so that a draw is one hop away.
  csfmt_t* state_;

  friend double randomUnitDouble(Generator& g);
  friend Generator newGeneratorFromInt(int32_t seed);
  friend Generator newGeneratorFromWords(const Seed& words);
  friend Generator newScriptedGenerator(std::vector<double> unitDoubles);
};

// A new generator seeded by the low 32 bits of `seed` (-1 seeds as 4294967295).
Generator newGeneratorFromInt(int32_t seed);

// A new generator seeded by the words as a dSFMT key (the empty list is valid).
Generator newGeneratorFromWords(const Seed& words);

// A generator that hands out exactly `unitDoubles`, in order; each must lie
// in [0, 1). Drawing past the end fails with an error naming randomUnitDouble.
Generator newScriptedGenerator(std::vector<double> unitDoubles);

// One unit double u, 0 <= u < 1.
inline double randomUnitDouble(Generator& g) {
  csfmt_t* s = g.state_;
  double* p = s->nextNumber;
  // A scripted generator's record sits permanently at the last cache slot, so
  // it takes the slow path every time; the real path pays one compare.
  if (p != s->cache + (CSFMT_CACHE_SIZE - 1)) [[likely]] {
    s->nextNumber = p + 1;
    return *p;
  }
  return Generator::drawAtEndOfCache(*g.core_);
}

// One draw, uniform over every value of T: lo + floor(u * 2^w), w the width.
// Up to 32 bits this is lo + ((hi + 1) - lo) * u evaluated in doubles, which
// is exact. For 64-bit types, where doubles are no longer exact, the scaling
// u * 2^64 (exact: a power-of-two scaling below 2^64) is truncated and added
// to lo in 64-bit arithmetic. The system draws no such type.
template <class T>
T randomInt(Generator& g) {
  static_assert(std::is_integral_v<T>, "randomInt draws integral types");
  const double u = randomUnitDouble(g);
  if constexpr (sizeof(T) <= 4) {
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    const double x = lo + (((hi + 1.0) - lo) * u);
    return static_cast<T>(std::floor(x));
  } else {
    static_assert(sizeof(T) == 8, "randomInt draws integral types of at most 64 bits");
    using U = std::make_unsigned_t<T>;
    const U offset = static_cast<U>(std::ldexp(u, 64));
    return static_cast<T>(static_cast<U>(std::numeric_limits<T>::min()) + offset);
  }
}

}  // namespace kestrova
