#pragma once
// The text-form printer: every value with a text form prints through here.
//
// The model is precedence-aware showing. A value is written at a precedence
// level d that says how tightly the surrounding text binds it:
//   * `kPrecTop` (0): a whole text, a record field, a list element, a tuple
//     component;
//   * `kPrecArg` (11): an argument of a positional constructor.
// The rules every type follows:
//   * a negative number is wrapped in "(" ")" when d > 6, so
//     "MajorityCode (-1)" but "ToggleBit {mutationIndex = -1}" and "[-1]";
//   * a constructor with fields, positional or record, is wrapped as a whole
//     when d >= 11; a field-less constructor never is;
//   * lists "[a,b]", tuples "(a,b)", never wrapped; strings in double quotes
//     with escapes; booleans True and False.
//
// How to give a type its text form: write, in the type's namespace (normally
// `kestrova`), an overload found by argument-dependent lookup
//
//   void showsPrec(int d, const Gene& g, std::string& out) {
//     showRecord(d, out, "Gene", named("switchPattern", g.switchPattern),
//                named("switchThreshold", g.switchThreshold), ...);
//   }
//   void showsPrec(int d, const MajorityCode& m, std::string& out) {
//     showConstructor(d, out, "MajorityCode", m.k);
//   }
//   void showsPrec(int, CrossoverSpec c, std::string& out) { out += name(c); }
//
// and the type prints everywhere: `show(g)`, inside vectors, pairs,
// optionals, maps and other types' fields. A field whose text is not the
// default one of its C++ type (say a word printed in hexadecimal) is passed
// as `shownBy([&](int d, std::string& o) { ... })`.
//
// Every function here appends to `out` and is a pure function of its
// arguments: safe from any number of threads at once.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrova {

inline constexpr int kPrecTop = 0;  // whole text, record field, element
inline constexpr int kPrecArg = 11;  // argument of a positional constructor

// The integer types printed as numbers (characters and bool are not).
template <class T>
concept ShowInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
    !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// ---- Built-in text forms. Declared first so that the container templates
// below find each other whatever the nesting (vector of pairs of maps...).

// Decimal; a negative value is wrapped in parentheses when d > 6.
// Unsigned values never carry a sign or parentheses.
template <ShowInteger T>
void showsPrec(int d, T value, std::string& out);
// "True" / "False".
template <class T>
  requires std::same_as<T, bool>
void showsPrec(int d, T value, std::string& out);
// The double text (shortest digits that read back, see DoubleText.h); a
// negative value, -0.0 and -Infinity included, is wrapped when d > 6.
void showsPrec(int d, double value, std::string& out);
// A character literal: 'a', '\n', '\'', '"', '\1234'. A `char` is taken as
// the code point of its byte value.
void showsPrec(int d, char value, std::string& out);
void showsPrec(int d, char32_t value, std::string& out);
// A string literal of a UTF-8 text (see `showStringLiteral`).
void showsPrec(int d, std::string_view value, std::string& out);
void showsPrec(int d, const std::string& value, std::string& out);
void showsPrec(int d, const char* value, std::string& out);
// "[a,b,c]", elements at precedence 0; never wrapped.
template <class T, class A>
void showsPrec(int d, const std::vector<T, A>& value, std::string& out);
// "(a,b)", "(a,b,c)", components at precedence 0; never wrapped.
template <class A, class B>
void showsPrec(int d, const std::pair<A, B>& value, std::string& out);
template <class... Ts>
void showsPrec(int d, const std::tuple<Ts...>& value, std::string& out);
// "Nothing" or "Just x" (x at 11, the whole wrapped when d >= 11).
template <class T>
void showsPrec(int d, const std::optional<T>& value, std::string& out);
// "fromList [(k,v),...]" in ascending key order; wrapped when d > 10.
template <class K, class V, class C, class A>
void showsPrec(int d, const std::map<K, V, C, A>& value, std::string& out);
// "fromList [k,...]" in ascending order; wrapped when d > 10.
template <class K, class C, class A>
void showsPrec(int d, const std::set<K, C, A>& value, std::string& out);

// The text of a value at precedence 0.
template <class T>
std::string show(const T& value) {
  std::string out;
  showsPrec(kPrecTop, value, out);
  return out;
}

// The text of a value at precedence d.
template <class T>
std::string showAt(int d, const T& value) {
  std::string out;
  showsPrec(d, value, out);
  return out;
}

// ---- Strings and characters.

// Writes a UTF-8 text as a string literal: double quotes around it; '"' as
// \" and '\' as \\; codes 32-126 as themselves; 7-13 as \a \b \t \n \v \f \r;
// 14 as \SO (plus "\&" when an 'H' follows); other codes below 32 by their
// ASCII names (\NUL ... \US); 127 as \DEL; codes above 127 as '\' and the
// decimal code (plus "\&" when a digit follows). A byte that is not part of
// well-formed UTF-8 is written as the code of its byte value.
void showStringLiteral(std::string_view utf8, std::string& out);

// Writes one code point as a character literal: single quotes, the escapes
// of string literals, except that "'" is \' and '"' stands as itself.
void showCharLiteral(char32_t code, std::string& out);

// ---- Building blocks for the text forms of the system's own types.

// A field of a record: its name and a reference to its value. Build with
// `named`; used by `showRecord` (const values) and `readRecord` (Read.h,
// writable values). It only refers to the value: use it within the call.
template <class T>
struct Named {
  std::string_view name;
  T& value;
};
template <class T>
Named<T> named(std::string_view name, T& value) {
  return {name, value};
}
// A computed value to print: lives until the end of the full expression.
template <class T>
Named<const T> named(std::string_view name, const T&& value) {
  return {name, value};
}

// A value whose text is written by a callable `f(int d, std::string& out)`;
// for a field whose text is not the default text of its C++ type.
template <class F>
struct ShownBy {
  F write;
};
template <class F>
ShownBy<F> shownBy(F write) {
  return {std::move(write)};
}
template <class F>
void showsPrec(int d, const ShownBy<F>& value, std::string& out) {
  value.write(d, out);
}

// Positional constructor: the name, then each field after one blank at
// precedence 11; with at least one field the whole is wrapped when d >= 11.
// Without fields it is the bare name at every precedence.
//   showConstructor(d, out, "MajorityCode", -1)  ->  MajorityCode (-1)
template <class... Fields>
void showConstructor(int d, std::string& out, std::string_view name, const Fields&... fields) {
  const bool wrap = sizeof...(Fields) > 0 && d >= kPrecArg;
  if (wrap) out += '(';
  out += name;
  ((out += ' ', showsPrec(kPrecArg, fields, out)), ...);
  if (wrap) out += ')';
}

// Record: "Name {a = 1, b = -2}", field values at precedence 0 and never
// wrapped; the whole wrapped when d >= 11.
//   showRecord(d, out, "GeneSpec", named("nThresholdBits", s.nThresholdBits),
//              named("nPatternBits", s.nPatternBits))
template <class... Ts>
void showRecord(int d, std::string& out, std::string_view name, const Named<Ts>&... fields) {
  const bool wrap = d >= kPrecArg;
  if (wrap) out += '(';
  out += name;
  out += " {";
  bool first = true;
  const auto one = [&](const auto& f) {
    if (!first) out += ", ";
    first = false;
    out += f.name;
    out += " = ";
    showsPrec(kPrecTop, f.value, out);
  };
  (one(fields), ...);
  out += '}';
  if (wrap) out += ')';
}

// A list of any range: "[", elements at precedence 0 separated by ",", "]".
template <class Range>
void showList(const Range& elements, std::string& out) {
  out += '[';
  bool first = true;
  for (const auto& e : elements) {
    if (!first) out += ',';
    first = false;
    showsPrec(kPrecTop, e, out);
  }
  out += ']';
}

// An array with bounds: "array (lo,hi) [(lo,e0),(lo+1,e1),...]", wrapped
// when d > 10. `elements` holds hi - lo + 1 values in index order.
template <class Index, class Range>
void showArray(int d, std::string& out, Index lo, Index hi, const Range& elements) {
  const bool wrap = d > 10;
  if (wrap) out += '(';
  out += "array ";
  showsPrec(kPrecArg, std::pair<Index, Index>(lo, hi), out);
  out += " [";
  Index i = lo;
  bool first = true;
  for (const auto& e : elements) {
    if (!first) out += ',';
    first = false;
    out += '(';
    showsPrec(kPrecTop, i, out);
    out += ',';
    showsPrec(kPrecTop, e, out);
    out += ')';
    ++i;
  }
  out += ']';
  if (wrap) out += ')';
}

// ---- Definitions of the built-in templates.

namespace detail {
void appendUnsignedDecimal(std::uint64_t magnitude, std::string& out);
}

template <ShowInteger T>
void showsPrec(int d, T value, std::string& out) {
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) {
      // The magnitude through the unsigned type: -INT_MIN is not a T.
      const auto magnitude = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
      if (d > 6) out += '(';
      out += '-';
      detail::appendUnsignedDecimal(magnitude, out);
      if (d > 6) out += ')';
      return;
    }
  }
  detail::appendUnsignedDecimal(static_cast<std::uint64_t>(value), out);
}

template <class T>
  requires std::same_as<T, bool>
void showsPrec(int, T value, std::string& out) {
  out += value ? "True" : "False";
}

template <class T, class A>
void showsPrec(int, const std::vector<T, A>& value, std::string& out) {
  showList(value, out);
}

template <class A, class B>
void showsPrec(int, const std::pair<A, B>& value, std::string& out) {
  out += '(';
  showsPrec(kPrecTop, value.first, out);
  out += ',';
  showsPrec(kPrecTop, value.second, out);
  out += ')';
}

template <class... Ts>
void showsPrec(int, const std::tuple<Ts...>& value, std::string& out) {
  out += '(';
  std::apply(
      [&](const auto&... parts) {
        bool first = true;
        ((out += first ? "" : ",", first = false, showsPrec(kPrecTop, parts, out)), ...);
      },
      value);
  out += ')';
}

template <class T>
void showsPrec(int d, const std::optional<T>& value, std::string& out) {
  if (value) {
    showConstructor(d, out, "Just", *value);
  } else {
    out += "Nothing";
  }
}

template <class K, class V, class C, class A>
void showsPrec(int d, const std::map<K, V, C, A>& value, std::string& out) {
  if (d > 10) out += '(';
  out += "fromList ";
  showList(value, out);
  if (d > 10) out += ')';
}

template <class K, class C, class A>
void showsPrec(int d, const std::set<K, C, A>& value, std::string& out) {
  if (d > 10) out += '(';
  out += "fromList ";
  showList(value, out);
  if (d > 10) out += ')';
}

}  // namespace kestrova
