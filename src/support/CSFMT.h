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
// Loops that draw many numbers have two faster ways to the same numbers in the
// same order: a `DrawCursor`, which keeps the cursor into the cache in a local
// (a register) instead of storing it back into the state after every draw,
// and `randomUnitDoubles`, which copies a run of draws into an array a cache
// block at a time.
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
#include <span>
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

  // The same for a cursor held outside the state: `at` is the cursor (the
  // last cached slot); yields the number and the cursor after the draw.
  struct CursorDraw {
    double value;
    double* next;
  };
  [[gnu::cold, gnu::noinline]] static CursorDraw drawAtEndOfCache(Core& core, double* at);

  std::shared_ptr<Core> core_;
  // The state inside core_, kept here so that a draw is one hop away.
  csfmt_t* state_;

  friend double randomUnitDouble(Generator& g);
  friend void randomUnitDoubles(Generator& g, std::span<double> out);
  friend class DrawCursor;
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

// The next `out.size()` draws, in order, exactly as that many calls of
// randomUnitDouble would give them.
void randomUnitDoubles(Generator& g, std::span<double> out);

// One unit double turned into a value of T by the rule of randomInt below.
template <class T>
T unitToInt(double u) {
  static_assert(std::is_integral_v<T>, "randomInt draws integral types");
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

// One draw, uniform over every value of T: lo + floor(u * 2^w), w the width.
// Up to 32 bits this is lo + ((hi + 1) - lo) * u evaluated in doubles, which
// is exact. For 64-bit types, where doubles are no longer exact, the scaling
// u * 2^64 (exact: a power-of-two scaling below 2^64) is truncated and added
// to lo in 64-bit arithmetic. The system draws no such type.
template <class T>
T randomInt(Generator& g) {
  return unitToInt<T>(randomUnitDouble(g));
}

// A run of draws from one generator with the cursor in a local variable.
//
// `randomUnitDouble` stores the cursor back into the state after every draw,
// since the refill on its cold path reads it there; in a loop of draws the
// cursor then travels through memory from one draw to the next. A cursor
// object copies it out when it opens, hands out the very numbers that
// randomUnitDouble would, in the same order, and writes it back when it
// closes, so that in a loop it stays in a register.
//
// Use it as a local of one scope (never stored, never passed by address to
// code that is not inlined, or the compiler must keep it in memory again).
// While it is open, nothing else may draw from the generator or its copies,
// and `drawCount` does not see its draws.
class DrawCursor {
 public:
  explicit DrawCursor(Generator& g) noexcept
      : core_(g.core_.get()), state_(g.state_), at_(g.state_->nextNumber),
        last_(g.state_->cache + (CSFMT_CACHE_SIZE - 1)) {}
  DrawCursor(const DrawCursor&) = delete;
  DrawCursor& operator=(const DrawCursor&) = delete;
  ~DrawCursor() {
    // A scripted generator's cursor never moves (its record is shared and
    // never written).
    if (at_ != state_->nextNumber) state_->nextNumber = at_;
  }

  // As randomUnitDouble.
  double next() {
    if (at_ != last_) [[likely]]
      return *at_++;
    const Generator::CursorDraw d = Generator::drawAtEndOfCache(*core_, at_);
    at_ = d.next;
    return d.value;
  }

  // As randomInt<T>.
  template <class T>
  T nextInt() {
    return unitToInt<T>(next());
  }

 private:
  Generator::Core* core_;
  csfmt_t* state_;
  double* at_;
  double* last_;
};

}  // namespace kestrova
