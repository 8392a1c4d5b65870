#pragma once
// Collections of keys as maps: restricting or thinning out a map by a
// collection of keys.
//
// A key set as a map is an ordered map whose every value is `Unit`
// (std::monostate), so only its keys matter. `asMap` accepts any range of
// keys with an order (a vector, a set, a deque); `asIntMap` the same for the
// system's integers. Repeated keys collapse; input already in ascending
// order (a set) is inserted at the end without searching.
//
// The system keeps integer-keyed maps as std::map<int32_t, V>, so the
// integer operations are the ordered ones at key type int32_t.
//
// Pure functions; safe from any thread.

#include <cstdint>
#include <iterator>
#include <map>
#include <ranges>
#include <type_traits>
#include <variant>

namespace kestrova {

using Unit = std::monostate;

template <class K>
using KeySetMap = std::map<K, Unit>;

template <std::ranges::input_range R>
auto asMap(const R& keys) {
  using K = std::remove_cvref_t<std::ranges::range_value_t<R>>;
  KeySetMap<K> out;
  for (const auto& k : keys) out.emplace_hint(out.end(), k, Unit{});
  return out;
}

template <std::ranges::input_range R>
  requires std::is_convertible_v<std::ranges::range_value_t<R>, std::int32_t>
KeySetMap<std::int32_t> asIntMap(const R& keys) {
  KeySetMap<std::int32_t> out;
  for (const auto& k : keys) out.emplace_hint(out.end(), static_cast<std::int32_t>(k), Unit{});
  return out;
}

// The entries of m whose keys occur in keys, with m's values.
template <class K, class V, class C, std::ranges::input_range R>
std::map<K, V, C> mapIntersection(const std::map<K, V, C>& m, const R& keys) {
  const auto wanted = asMap(keys);
  std::map<K, V, C> out;
  for (const auto& entry : m)
    if (wanted.count(entry.first)) out.emplace_hint(out.end(), entry);
  return out;
}

// The entries of m whose keys do not occur in keys.
template <class K, class V, class C, std::ranges::input_range R>
std::map<K, V, C> mapDifference(const std::map<K, V, C>& m, const R& keys) {
  if (m.empty()) return {};
  const auto unwanted = asMap(keys);
  if (unwanted.empty()) return m;
  std::map<K, V, C> out;
  for (const auto& entry : m)
    if (!unwanted.count(entry.first)) out.emplace_hint(out.end(), entry);
  return out;
}

template <class V, std::ranges::input_range R>
std::map<std::int32_t, V> intMapIntersection(const std::map<std::int32_t, V>& m, const R& keys) {
  const auto wanted = asIntMap(keys);
  std::map<std::int32_t, V> out;
  for (const auto& entry : m)
    if (wanted.count(entry.first)) out.emplace_hint(out.end(), entry);
  return out;
}

template <class V, std::ranges::input_range R>
std::map<std::int32_t, V> intMapDifference(const std::map<std::int32_t, V>& m, const R& keys) {
  if (m.empty()) return {};
  const auto unwanted = asIntMap(keys);
  if (unwanted.empty()) return m;
  std::map<std::int32_t, V> out;
  for (const auto& entry : m)
    if (!unwanted.count(entry.first)) out.emplace_hint(out.end(), entry);
  return out;
}

}  // namespace kestrova
