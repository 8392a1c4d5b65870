#pragma once
// Frozen objects and cloning: a value-like life for mutable objects.
//
// The gene-network machines are mutable native objects reached through
// shared handles, and a colony holds several of them. An object wrapped in
// `Frozen<T>` is never changed again, so it can be shared freely; code that
// needs a changed object works on a clone and wraps the changed clone again.
//
// Ownership: a `Frozen<T>` owns a shared reference to one immutable T; copies
// of a `Frozen` share that T. When T is itself a handle (a machine), the
// object behind it must not be changed while any `Frozen` of it exists; the
// `unsafe` operations and `trustMe` rely on the caller for that.
//
// Cloning: a type takes part by supplying `T clone(const T&)` in namespace
// kestrova (found by argument-dependent lookup), returning an independent
// deep copy: changing either afterwards never affects the other. For a
// shared machine handle that is a native deep copy, not a handle copy.
// Vectors of clonable elements clone element by element.
//
// In C++ every operation here runs at once; the "actions" of freeze, thaw and
// withClone are ordinary calls.
//
// Threads: a `Frozen` may be read and copied from any thread, since nothing
// changes its object. A clone made by `thaw` or `withClone` belongs to the
// caller that made it.

#include <concepts>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/Show.h"

namespace kestrova {

// Declared before the concept so that ordinary lookup finds it for vectors
// of types from any namespace.
template <class T>
  requires requires(const T& t) {
    { clone(t) } -> std::same_as<T>;
  }
std::vector<T> clone(const std::vector<T>& xs) {
  std::vector<T> out;
  out.reserve(xs.size());
  for (const T& x : xs) out.push_back(clone(x));
  return out;
}

template <class T>
concept Clone = requires(const T& t) {
  { clone(t) } -> std::same_as<T>;
};

template <class T>
class Frozen {
 public:
  using element_type = T;

  // Prefer unsafeFreeze / freeze, which say whether a copy is made.
  explicit Frozen(T object) : object_(std::make_shared<const T>(std::move(object))) {}

  const T& object() const { return *object_; }

 private:
  std::shared_ptr<const T> object_;
};

// Wraps without copying; the caller must not change the object afterwards.
template <class T>
Frozen<std::decay_t<T>> unsafeFreeze(T&& object) {
  return Frozen<std::decay_t<T>>(std::forward<T>(object));
}

// Wraps a clone; the caller keeps the original to change at will.
template <Clone T>
Frozen<T> freeze(const T& object) {
  return Frozen<T>(clone(object));
}

// The wrapped object itself; the caller must not change it.
template <class T>
const T& unsafeThaw(const Frozen<T>& frozen) {
  return frozen.object();
}

// A clone of the wrapped object, free to change.
template <Clone T>
T thaw(const Frozen<T>& frozen) {
  return clone(frozen.object());
}

// Runs `action(T&)` on a clone and gives back the changed clone, frozen,
// with the action's result: a pair, or the Frozen alone when the action
// returns nothing. `frozen` itself is untouched.
template <Clone T, class F>
  requires std::is_invocable_v<F, T&>
auto withClone(F&& action, const Frozen<T>& frozen) {
  T copy = clone(frozen.object());
  if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
    std::forward<F>(action)(copy);
    return Frozen<T>(std::move(copy));
  } else {
    auto result = std::forward<F>(action)(copy);
    return std::pair<Frozen<T>, decltype(result)>(Frozen<T>(std::move(copy)), std::move(result));
  }
}

// Runs `action(const T&)` on the wrapped object itself, without a copy. The
// action must leave the object unchanged (for a handle, the object behind
// it too).
template <class T, class F>
  requires std::is_invocable_v<F, const T&>
decltype(auto) trustMe(F&& action, const Frozen<T>& frozen) {
  return std::forward<F>(action)(frozen.object());
}

// Text form: "Frozen " and the object's text at argument precedence, the
// whole wrapped when it is itself an argument: Frozen (X 1), (Frozen (X 1)).
template <class T>
void showsPrec(int d, const Frozen<T>& frozen, std::string& out) {
  showConstructor(d, out, "Frozen", frozen.object());
}

// A frozen container becomes a container of frozen elements, same shape,
// no clones (each element's handle or value is copied as it stands).
template <class T>
std::vector<Frozen<T>> freezeIn(const Frozen<std::vector<T>>& frozen) {
  std::vector<Frozen<T>> out;
  out.reserve(frozen.object().size());
  for (const T& x : frozen.object()) out.push_back(Frozen<T>(x));
  return out;
}

template <class K, class T, class C>
std::map<K, Frozen<T>, C> freezeIn(const Frozen<std::map<K, T, C>>& frozen) {
  std::map<K, Frozen<T>, C> out;
  for (const auto& [k, x] : frozen.object()) out.emplace_hint(out.end(), k, Frozen<T>(x));
  return out;
}

// A container of frozen elements becomes one frozen container, same shape,
// no clones.
template <class T>
Frozen<std::vector<T>> freezeOut(const std::vector<Frozen<T>>& xs) {
  std::vector<T> out;
  out.reserve(xs.size());
  for (const Frozen<T>& x : xs) out.push_back(x.object());
  return Frozen<std::vector<T>>(std::move(out));
}

template <class K, class T, class C>
Frozen<std::map<K, T, C>> freezeOut(const std::map<K, Frozen<T>, C>& xs) {
  std::map<K, T, C> out;
  for (const auto& [k, x] : xs) out.emplace_hint(out.end(), k, x.object());
  return Frozen<std::map<K, T, C>>(std::move(out));
}

}  // namespace kestrova
