#pragma once
// Parallel evaluation of list elements.
//
// `parListDeep(items, f)` computes f on every element, in parallel, and
// returns the results in list order. Each element is computed exactly once
// when all succeed. When some fail, the caller receives the failure of the
// first failing element in list order (as the exception it threw); elements
// after it that no thread has started are not computed, and the call
// returns only after every element already started has finished, so no
// thread still touches the items or f afterwards.
//
// The parallel evaluators are the process's one worker pool, started on
// first use and joined at exit. `parallelWorkers()` threads evaluate: the
// calling thread and parallelWorkers() - 1 pool threads. That number is the
// environment variable KESTROVA_WORKERS when it holds a whole number from 1
// to 1024, and otherwise the number of CPUs the process may run on (its
// affinity mask, as taskset, a container or a batch scheduler sets it, read
// when the pool starts); `limitParallelWorkers` lowers it for the rest of the
// process (benchmarks compare worker counts in one run). The calling thread
// takes part: it walks the list in order, computing every element that no
// worker has claimed yet; while a worker computes the element it needs next,
// it computes elements that nobody has started yet, and waits only when none
// is left. So parListDeep may be called from inside f (the nested call makes
// progress on its own) and never waits for a pool thread that is itself
// waiting.
//
// f must compute its result and nothing else (no effects whose order
// matters), since the order in which threads compute elements is free. f
// is called concurrently from several threads and must be safe for that.
//
// `ParallelRun` is the same evaluation in two halves, for a caller that has
// other work to do meanwhile: made, it hands the elements to the pool, which
// starts on them at once; the caller goes on with its own work and then takes
// the elements in order with `await`, each as soon as it is done (computing
// it itself when no worker has started it yet, and helping with the elements
// after it while a worker computes it). A failure reaches the caller
// from the `await` of the failing element. Destroyed, the run cancels the
// elements no thread has started and waits for the started ones, so the
// computation may refer to the caller's locals, also when the caller leaves
// by an exception.
//
// `deep(x)` returns x: in C++ every value is complete when it exists.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrova {

namespace par_detail {
struct Job;
// Calls compute(i) for every i in [0, n) on the pool and the calling thread,
// each index at most once, and rethrows the first failure in index order.
void parallelFor(std::size_t n, const std::function<void(std::size_t)>& compute);
}  // namespace par_detail

// compute(i) for every i in [0, n), started on the pool at once (see above).
// The run and `compute` belong to the thread that made it.
class ParallelRun {
 public:
  ParallelRun(std::size_t n, std::function<void(std::size_t)> compute);
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;
  ~ParallelRun();

  std::size_t size() const;
  // Returns when compute(i) has run (on this thread if no worker had started
  // it); rethrows the exception it ended with.
  void await(std::size_t i);

 private:
  std::function<void(std::size_t)> compute_;
  std::shared_ptr<par_detail::Job> job_;
};

// From now on at most n threads evaluate (the caller included; at least 1),
// never more than the pool started with. Returns the number before.
std::size_t limitParallelWorkers(std::size_t n);

// The threads that evaluate the elements of a parListDeep: the calling thread
// and the pool's threads (at least 1; 1 means no pool thread).
std::size_t parallelWorkers();

// The CPUs in the calling thread's affinity mask (at least 1; the machine's
// count when the mask cannot be read).
std::size_t affinityCpuCount();

template <class T, class F>
auto parListDeep(const std::vector<T>& items, F&& f)
    -> std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<std::optional<R>> slots(items.size());
  par_detail::parallelFor(items.size(), [&](std::size_t i) { slots[i].emplace(f(items[i])); });
  std::vector<R> out;
  out.reserve(slots.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

template <class T>
T deep(T x) {
  return x;
}

}  // namespace kestrova
