#pragma once
// Combining actions: short-circuiting conjunction and disjunction, a
// conditional, a guarded action, a concatenating map and an action whose
// failures of one type become its outcome.
//
// An action is a callable taking no arguments that does its work when called
// and returns its result; a boolean action returns bool. A random computation
// (a callable on a Generator) is used by binding its generator:
//   andM([&] { return coin(gen); }, [&] { return other(gen); }).
// A failure of an action (an exception) passes through unchanged and the
// actions after it do not run.
//
// Nothing here keeps state; the functions run their actions on the calling
// thread.

#include <functional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kestrova {

// false if a yields false (b is not run), otherwise what b yields.
template <class A, class B>
bool andM(A&& a, B&& b) {
  return std::forward<A>(a)() ? static_cast<bool>(std::forward<B>(b)()) : false;
}

// true if a yields true (b is not run), otherwise what b yields.
template <class A, class B>
bool orM(A&& a, B&& b) {
  return std::forward<A>(a)() ? true : static_cast<bool>(std::forward<B>(b)());
}

// The actions from the first, stopping at the first that yields false. The
// empty list is a broken precondition and throws Error naming andLM.
bool andLM(const std::vector<std::function<bool()>>& actions);

// The actions from the first, stopping at the first that yields true. The
// empty list throws Error naming orLM.
bool orLM(const std::vector<std::function<bool()>>& actions);

// What t yields if c yielded true, otherwise what e yields; only the chosen
// branch runs.
template <class C, class T, class E>
auto ifM(C&& c, T&& t, E&& e) -> std::common_type_t<std::invoke_result_t<T&>, std::invoke_result_t<E&>> {
  if (std::forward<C>(c)()) return std::forward<T>(t)();
  return std::forward<E>(e)();
}

// Runs a only when c yielded true; a's result is dropped.
template <class C, class A>
void whenM(C&& c, A&& a) {
  if (std::forward<C>(c)()) static_cast<void>(std::forward<A>(a)());
}

// Runs f on every element in list order (all of them; nothing
// short-circuits) and yields the join of the collections they yield, in list
// order. A collection is any container with insert at end (a vector, a
// string).
template <class F, class T>
auto concatMapMM(F&& f, const std::vector<T>& xs) -> std::decay_t<std::invoke_result_t<F&, const T&>> {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<R> parts;
  parts.reserve(xs.size());
  for (const T& x : xs) parts.push_back(f(x));
  R out{};
  for (auto& p : parts) out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
  return out;
}

// The outcome of `tryCatching<E>`: the failure of type E that ended the
// action, or what the action yielded (std::monostate for an action that
// yields nothing).
template <class E, class T>
using Caught = std::variant<E, T>;

// Runs a. A failure of type E (or of a type derived from it) ends it and
// becomes the outcome, as an E; a failure of any other type passes through
// unchanged.
template <class E, class A>
auto tryCatching(A&& a) {
  using R = std::invoke_result_t<A&>;
  using T = std::conditional_t<std::is_void_v<R>, std::monostate, std::decay_t<R>>;
  try {
    if constexpr (std::is_void_v<R>) {
      a();
      return Caught<E, T>(std::in_place_index<1>);
    } else {
      return Caught<E, T>(std::in_place_index<1>, a());
    }
  } catch (const E& e) {
    return Caught<E, T>(std::in_place_index<0>, e);
  }
}

}  // namespace kestrova
