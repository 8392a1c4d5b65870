#pragma once
// General-purpose list operations and counted loops over a state.
//
// Lists are std::vector values; every operation takes its inputs by const
// reference (or by value where it consumes them) and returns fresh vectors.
// Nothing here keeps state; all of it is safe from any thread on values that
// the caller does not change meanwhile.
//
// Loops and actions. In C++ an action is a callable that does its work when
// called, and a value is computed when it is made, so the evaluation
// variants of the loops ("evaluate each state", "fully evaluate each state")
// coincide: `loopDS` is `loop`, `loopMDS` is `loopM`. They are kept so that
// callers can say which contract they rely on. A step of `loopM` is a
// callable from the state to the next state that may have effects; a random
// computation is used by binding its generator:
//   loopM(n, [&](S s) { return step(s)(gen); }, start).
//
// Counts are the system's int32_t. A negative loop count and a group size
// below 1 for `chunks` are broken preconditions (they would never end): they
// throw Error naming the operation.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/Error.h"

namespace kestrova {

namespace util_detail {
// Throws Error("<operation>: negative count <n>").
[[noreturn]] void negativeCount(const char* operation, std::int32_t n);
inline void requireCount(const char* operation, std::int32_t n) {
  if (n < 0) negativeCount(operation, n);
}
// f applied n times to x; a negative n fails in `operation`.
template <class F, class S>
S applyTimes(const char* operation, std::int32_t n, F& f, S x) {
  requireCount(operation, n);
  for (std::int32_t i = 0; i < n; ++i) x = f(std::move(x));
  return x;
}
}  // namespace util_detail

// ---- List operations ------------------------------------------------------

// True when every element equals its successor (the earlier element is the
// left operand); stops at the first unequal pair. The empty list throws.
template <class T>
bool allSame(const std::vector<T>& xs) {
  if (xs.empty()) failIn("allSame", "empty list");
  for (std::size_t i = 1; i < xs.size(); ++i)
    if (!(xs[i - 1] == xs[i])) return false;
  return true;
}

// One value per column of the first row: f applied to that column's
// elements in row order. Elements of longer rows beyond the first row's
// length are ignored. No rows at all, or a row shorter than the first, is a
// broken precondition and throws.
template <class F, class T>
auto transposeWith(F&& f, const std::vector<std::vector<T>>& rows)
    -> std::vector<std::decay_t<std::invoke_result_t<F&, const std::vector<T>&>>> {
  using R = std::decay_t<std::invoke_result_t<F&, const std::vector<T>&>>;
  if (rows.empty()) failIn("transposeWith", "no rows");
  const std::size_t width = rows.front().size();
  for (const auto& row : rows)
    if (row.size() < width) failIn("transposeWith", "a row is shorter than the first row");
  std::vector<R> out;
  out.reserve(width);
  std::vector<T> column;
  for (std::size_t c = 0; c < width; ++c) {
    column.clear();
    for (const auto& row : rows) column.push_back(row[c]);
    out.push_back(f(std::as_const(column)));
  }
  return out;
}

// All 2^n sub-lists, elements keeping their order: the sub-lists of the rest
// with the first element in front, then the sub-lists of the rest. The first
// is the whole list, the last the empty list.
template <class T>
std::vector<std::vector<T>> allSubLists(const std::vector<T>& xs) {
  std::vector<std::vector<T>> subs{{}};
  for (auto it = xs.rbegin(); it != xs.rend(); ++it) {
    std::vector<std::vector<T>> next;
    next.reserve(subs.size() * 2);
    for (const auto& s : subs) {
      std::vector<T> with;
      with.reserve(s.size() + 1);
      with.push_back(*it);
      with.insert(with.end(), s.begin(), s.end());
      next.push_back(std::move(with));
    }
    for (auto& s : subs) next.push_back(std::move(s));
    subs = std::move(next);
  }
  return subs;
}

// Consecutive groups of n elements; the last holds what is left. n < 1
// throws (the groups would never end).
template <class T>
std::vector<std::vector<T>> chunks(std::int32_t n, const std::vector<T>& xs) {
  if (n < 1) failIn("chunks", "group size must be at least 1, got " + std::to_string(n));
  std::vector<std::vector<T>> out;
  const std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < xs.size(); i += size) {
    const std::size_t end = i + std::min(size, xs.size() - i);
    out.emplace_back(xs.begin() + static_cast<std::ptrdiff_t>(i),
                     xs.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// Stable sort by increasing key; the key is computed at each comparison.
template <class K, class T>
std::vector<T> sortThrough(K&& key, std::vector<T> xs) {
  std::stable_sort(xs.begin(), xs.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  return xs;
}

// Less and greater swapped, equal kept.
template <class O>
  requires std::is_same_v<O, std::strong_ordering> || std::is_same_v<O, std::weak_ordering> ||
           std::is_same_v<O, std::partial_ordering>
O reverseOrdering(O o) {
  return 0 <=> o;
}

template <class C, class X, class Y>
auto reverseComparison(C&& compare, const X& x, const Y& y) {
  return reverseOrdering(compare(x, y));
}

// For each element x, in order, (f(x), x).
template <class F, class T>
auto mapKeep(F&& f, const std::vector<T>& xs) {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<std::pair<R, T>> out;
  out.reserve(xs.size());
  for (const T& x : xs) out.emplace_back(f(x), x);
  return out;
}

// For each element x, in order, (x, f(x)).
template <class F, class T>
auto keepMap(F&& f, const std::vector<T>& xs) {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<std::pair<T, R>> out;
  out.reserve(xs.size());
  for (const T& x : xs) out.emplace_back(x, f(x));
  return out;
}

// The result of splitting at the first match: the elements before it in
// reverse order (followed by the accumulator), the match if any, and the
// elements after it.
template <class T>
using SplitFirst = std::tuple<std::vector<T>, std::optional<T>, std::vector<T>>;

// Walks the list from the front, putting each non-matching element in front
// of acc, up to the first element that satisfies p.
template <class P, class T>
SplitFirst<T> splitFirstHelper(P&& p, const std::vector<T>& acc, const std::vector<T>& xs) {
  std::size_t i = 0;
  while (i < xs.size() && !p(xs[i])) ++i;
  std::vector<T> before(xs.rend() - static_cast<std::ptrdiff_t>(i), xs.rend());
  before.insert(before.end(), acc.begin(), acc.end());
  if (i == xs.size()) return {std::move(before), std::nullopt, {}};
  return {std::move(before), xs[i], std::vector<T>(xs.begin() + static_cast<std::ptrdiff_t>(i) + 1, xs.end())};
}

template <class P, class T>
SplitFirst<T> splitFirst(P&& p, const std::vector<T>& xs) {
  return splitFirstHelper(std::forward<P>(p), std::vector<T>{}, xs);
}

// The elements of xs in reverse order, then ys.
template <class T>
std::vector<T> prependReverse(const std::vector<T>& xs, const std::vector<T>& ys) {
  std::vector<T> out(xs.rbegin(), xs.rend());
  out.insert(out.end(), ys.begin(), ys.end());
  return out;
}

// Copies of v in front so that the list has n elements; never shortens.
template <class T>
std::vector<T> padFrontToLength(std::int32_t n, const T& v, const std::vector<T>& xs) {
  const std::int64_t missing = std::int64_t{n} - static_cast<std::int64_t>(xs.size());
  if (missing <= 0) return xs;
  std::vector<T> out(static_cast<std::size_t>(missing), v);
  out.insert(out.end(), xs.begin(), xs.end());
  return out;
}

// For each suffix in order, all 2^n n-boolean patterns followed by it; the
// patterns, read with the first element as the least significant bit, run
// from 2^n - 1 down to 0. Throws for negative n.
std::vector<std::vector<bool>> allBitPatternsS(std::int32_t n, std::vector<std::vector<bool>> suffixes);

// allBitPatternsS(n, {{}}): for n = 2, [T,T], [F,T], [T,F], [F,F].
std::vector<std::vector<bool>> allBitPatterns(std::int32_t n);

// One (run length, element) per run of equal neighbours; the run's first
// element is the left operand of each comparison.
template <class T>
std::vector<std::pair<std::int32_t, T>> runLengthCompress(const std::vector<T>& xs) {
  std::vector<std::pair<std::int32_t, T>> out;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= xs.size(); ++i) {
    if (i == xs.size() || !(xs[start] == xs[i])) {
      out.emplace_back(static_cast<std::int32_t>(i - start), xs[start]);
      start = i;
    }
  }
  return out;
}

// ---- Loops over a state ---------------------------------------------------

// f applied n times to x.
template <class F, class S>
S loop(std::int32_t n, F&& f, S x) {
  return util_detail::applyTimes("loop", n, f, std::move(x));
}

// The same as loop (states are always complete values in C++).
template <class F, class S>
S loopDS(std::int32_t n, F&& f, S x) {
  return util_detail::applyTimes("loopDS", n, f, std::move(x));
}

// ---- Operations over actions ----------------------------------------------

// The n-th state; each step runs only after the previous one has yielded.
template <class F, class S>
S loopM(std::int32_t n, F&& f, S x) {
  return util_detail::applyTimes("loopM", n, f, std::move(x));
}

template <class F, class S>
S loopMDS(std::int32_t n, F&& f, S x) {
  return util_detail::applyTimes("loopMDS", n, f, std::move(x));
}

// The n + 1 states x, x1, ..., xn.
template <class F, class S>
std::vector<S> iterateCM(std::int32_t n, F&& f, S x) {
  util_detail::requireCount("iterateCM", n);
  std::vector<S> states;
  states.push_back(std::move(x));
  for (std::int32_t i = 0; i < n; ++i) states.push_back(f(std::as_const(states.back())));
  return states;
}

// The results of running m n times, in run order; m is not run for n = 0.
template <class M>
auto replicateMDS(std::int32_t n, M&& m) -> std::vector<std::decay_t<std::invoke_result_t<M&>>> {
  util_detail::requireCount("replicateMDS", n);
  std::vector<std::decay_t<std::invoke_result_t<M&>>> out;
  for (std::int32_t i = 0; i < n; ++i) out.push_back(m());
  return out;
}

// Runs f on every element with s between neighbours and yields f's result
// on the last element. The empty list throws.
template <class T, class S, class F>
decltype(auto) forMB_(const std::vector<T>& xs, S&& s, F&& f) {
  if (xs.empty()) failIn("forMB_", "empty list");
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    f(xs[i]);
    s();
  }
  return f(xs.back());
}

}  // namespace kestrova
