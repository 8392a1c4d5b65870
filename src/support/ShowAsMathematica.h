#pragma once
// Writing values in Mathematica's expression syntax.
//
//   [1,2,3]                 ->  {1, 2, 3}
//   map {1: false, 2: true} ->  {1 -> False, 2 -> True}
//   (1, true, [2])          ->  {1, True, {2}}
//   100.0, 10.0, 0.0001     ->  0.1*^3, 10.0, 0.1*^-3
//   Symbol{"x^2"}           ->  x^2
//
// `showAsMathematica(v)` gives the text; `appendMathematica(v, out)` is the
// operation a type overloads (found by argument-dependent lookup, like
// `showsPrec`). A type without an overload of its own is written in its
// ordinary text form (Show.h). Containers write their parts with the parts'
// own `appendMathematica`, so nested containers nest braces.
//
// Doubles: with the shortest digits d1..dk and exponent e of the value
// (value = 0.d1..dk * 10^e), plain notation for -3 < e < 3 ("0.001",
// "12.5", "10.0"), otherwise "0.d1..dk*^e"; a negative value, negative zero
// included, gets a leading "-". NaN is written "Indeterminate" and the
// infinities "Infinity" and "-Infinity", Mathematica's own names.
//
// Pure functions; safe from any thread.

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

// A Mathematica symbol (or any expression text), written unchanged and
// unquoted. Ordinary text form: Symbol "x^2" (wrapped at precedence 11).
struct Symbol {
  std::string text;
  auto operator<=>(const Symbol&) const = default;
};
void showsPrec(int d, const Symbol& s, std::string& out);
bool readBare(Parser& p, int d, Symbol& s);

// ---- Declarations first, so that nested containers find each other.
template <class T>
void appendMathematica(const T& value, std::string& out);  // ordinary text form
template <ShowInteger T>
void appendMathematica(const T& value, std::string& out);
void appendMathematica(double value, std::string& out);
void appendMathematica(const Symbol& value, std::string& out);
template <class T, class A>
void appendMathematica(const std::vector<T, A>& value, std::string& out);
template <class K, class V, class C, class A>
void appendMathematica(const std::map<K, V, C, A>& value, std::string& out);
template <class A, class B>
void appendMathematica(const std::pair<A, B>& value, std::string& out);
template <class... Ts>
void appendMathematica(const std::tuple<Ts...>& value, std::string& out);

template <class T>
std::string showAsMathematica(const T& value) {
  std::string out;
  appendMathematica(value, out);
  return out;
}

// ---- Definitions.

template <class T>
void appendMathematica(const T& value, std::string& out) {
  showsPrec(kPrecTop, value, out);
}

template <ShowInteger T>
void appendMathematica(const T& value, std::string& out) {
  showsPrec(kPrecTop, value, out);
}

template <class T, class A>
void appendMathematica(const std::vector<T, A>& value, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& item : value) {
    if (!first) out += ", ";
    first = false;
    appendMathematica(item, out);
  }
  out += '}';
}

template <class K, class V, class C, class A>
void appendMathematica(const std::map<K, V, C, A>& value, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : value) {
    if (!first) out += ", ";
    first = false;
    appendMathematica(k, out);
    out += " -> ";
    appendMathematica(v, out);
  }
  out += '}';
}

template <class A, class B>
void appendMathematica(const std::pair<A, B>& value, std::string& out) {
  out += '{';
  appendMathematica(value.first, out);
  out += ", ";
  appendMathematica(value.second, out);
  out += '}';
}

template <class... Ts>
void appendMathematica(const std::tuple<Ts...>& value, std::string& out) {
  out += '{';
  std::apply(
      [&](const auto&... parts) {
        bool first = true;
        ((out += first ? "" : ", ", first = false, appendMathematica(parts, out)), ...);
      },
      value);
  out += '}';
}

}  // namespace kestrova
