#pragma once
// Reading text forms back: a recursive-descent reader over the tokens of
// Lexer.h, the counterpart of the printer in Show.h, and `readM`, which reads
// a whole text as one value.
//
// The model is precedence-aware reading. A value is read at a precedence
// level d (0 at top level, inside parentheses, for record fields, list
// elements and tuple components; 11 for positional constructor arguments):
//   * any value may stand inside any number of parentheses, read at 0 inside;
//   * a positional constructor with fields reads bare only when d <= 10, a
//     record only when d <= 11; a field-less name and numbers at any d;
//   * an integer is an optional "-" token and an integer numeral (decimal,
//     0x hexadecimal or 0o octal), reduced to the type's width by keeping the
//     low bits ("4294967301" reads as the int32_t 5); "-(3)", "+3", "1.0"
//     and "1e3" are no integers;
//   * a double is an optional "-", then any numeral, "NaN" or "Infinity";
//     numerals are correctly rounded (overflow to infinity, underflow to 0).
//
// How to give a type a reader: write, next to its `showsPrec`, an overload
// found by argument-dependent lookup that reads the bare form (without
// parentheses; `readAt` adds those):
//
//   bool readBare(Parser& p, int d, GeneSpec& s) {
//     return readRecord(p, d, "GeneSpec", named("nThresholdBits", s.nThresholdBits),
//                       named("nPatternBits", s.nPatternBits));
//   }
//   bool readBare(Parser& p, int d, MajorityCode& m) {
//     return readConstructor(p, d, "MajorityCode", m.k);
//   }
//   bool readBare(Parser& p, int, CrossoverSpec& c) {
//     switch (p.identifierOf({"NoCrossover", "SinglePointKeepTail", ...})) { ... }
//   }
//
// and the type reads everywhere: `readM<GeneSpec>(text)`, inside vectors,
// pairs, optionals, maps and other types' fields. A type with several
// constructors tries them one after the other (each helper leaves the
// position unchanged when it fails). A field with a text of its own is read
// through `readBy([&](Parser& p, int d) { ... })`.
//
// Contract of every reading function (`readBare`, `readAt`, the helpers):
// it returns true and leaves the parser after the value's last token, or
// returns false and leaves the parser where it was; `out` may then be
// partly written. Readers are deterministic (the first alternative that
// succeeds wins): the text forms of the system have at most one reading.
//
// Hostile text: nesting (parentheses, lists, fields) deeper than
// `Parser::kMaxNesting` levels, or backtracking beyond a work budget
// proportional to the text, makes the whole read fail, so no text can
// overflow the stack or take unbounded time.
//
// A Parser is used by one thread; readers hold no state of their own.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/Error.h"
#include "support/Lexer.h"
#include "support/Show.h"

namespace kestrova {

class Parser {
 public:
  // Deeper nesting fails the read. A legitimate text form nests a few
  // levels; a thousand keeps recursion far from the stack limit also in
  // sanitizer builds.
  static constexpr int kMaxNesting = 1000;

  explicit Parser(std::string_view text);

  // The next token (End at the end); not consumed.
  const Token& peek();
  // Consumes the next token when it has the kind; nullptr otherwise. The
  // token stays valid until the next call on this parser.
  const Token* take(TokenKind kind);

  // A position to return to (for alternatives): the byte offset after the
  // last consumed token.
  std::size_t mark() const { return pos_; }
  void reset(std::size_t mark) { pos_ = mark; }

  // Each consumes one token when it matches and reports whether it did.
  bool punct(char c);                  // one of ( ) [ ] { } , ; `
  bool ident(std::string_view name);   // this identifier, exactly
  bool symbol(std::string_view text);  // this symbol run, exactly
  bool equalsSign() { return symbol("="); }
  bool minusSign() { return symbol("-"); }
  // The index of the first of `names` equal to the next identifier, which
  // is consumed; -1 (nothing consumed) when none is.
  int identifierOf(std::initializer_list<std::string_view> names);

  // The unread rest of the text: everything after the last consumed token,
  // including the white space that follows it.
  std::string_view rest() const;
  // True when the rest is white space only.
  bool atEnd() { return peek().kind == TokenKind::End; }

  // Nesting and work accounting; used by `readAt` through `NestingGuard`.
  // Once a limit is hit every further read of this parser fails.
  bool enter();
  void leave() { --depth_; }
  bool exhausted() const { return exhausted_; }

 private:
  // Consumes the peeked token.
  const Token& advance();

  std::string_view text_;
  std::size_t pos_ = 0;
  // The token that starts at byte offset `lexedAt_` (tokens are lexed on
  // demand; after backtracking the token at the new position is lexed again).
  Token next_;
  std::size_t lexedAt_ = static_cast<std::size_t>(-1);
  int depth_ = 0;
  std::uint64_t workLeft_;
  bool exhausted_ = false;
};

class NestingGuard {
 public:
  explicit NestingGuard(Parser& p) : p_(p), entered_(p.enter()) {}
  ~NestingGuard() {
    if (entered_) p_.leave();
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  Parser& p_;
  bool entered_;
};

// ---- Built-in bare readers, declared first so that the container
// templates find each other whatever the nesting.

template <ShowInteger T>
bool readBare(Parser& p, int d, T& out);
template <class T>
  requires std::same_as<T, bool>
bool readBare(Parser& p, int d, T& out);  // True / False
bool readBare(Parser& p, int d, double& out);
bool readBare(Parser& p, int d, char& out);      // a char literal of code < 256
bool readBare(Parser& p, int d, char32_t& out);  // a char literal
bool readBare(Parser& p, int d, std::string& out);  // a string literal, UTF-8
template <class T, class A>
bool readBare(Parser& p, int d, std::vector<T, A>& out);  // [a,b]
template <class A, class B>
bool readBare(Parser& p, int d, std::pair<A, B>& out);  // (a,b)
template <class... Ts>
bool readBare(Parser& p, int d, std::tuple<Ts...>& out);  // (a,b,c)
template <class T>
bool readBare(Parser& p, int d, std::optional<T>& out);  // Nothing / Just x
// "fromList [(k,v),...]" (d <= 10), pairs in any order, a later pair of a
// repeated key winning.
template <class K, class V, class C, class A>
bool readBare(Parser& p, int d, std::map<K, V, C, A>& out);
template <class K, class C, class A>
bool readBare(Parser& p, int d, std::set<K, C, A>& out);  // "fromList [k,...]"

// Reads a T at precedence d: its bare form, or "(" a T at precedence 0 ")",
// any number of times.
template <class T>
bool readAt(Parser& p, int d, T& out) {
  NestingGuard guard(p);
  if (!guard) return false;
  const std::size_t m = p.mark();
  if (readBare(p, d, out)) return true;
  p.reset(m);
  if (p.punct('(') && readAt(p, 0, out) && p.punct(')')) return true;
  p.reset(m);
  return false;
}

// ---- Building blocks for the readers of the system's own types.

// A value read by a callable `bool f(Parser& p, int d)`; for a field whose
// text is not the default text of its C++ type.
template <class F>
struct ReadBy {
  F read;
};
template <class F>
ReadBy<F> readBy(F read) {
  return {std::move(read)};
}
template <class F>
bool readBare(Parser& p, int d, ReadBy<F>& r) {
  return r.read(p, d);
}

// Positional constructor "Name f1 f2 ...": each field at precedence 11.
// With fields it reads bare only when d <= 10; without, at every d.
template <class... Fields>
bool readConstructor(Parser& p, int d, std::string_view name, Fields&&... fields) {
  if (sizeof...(Fields) > 0 && d > 10) return false;
  const std::size_t m = p.mark();
  if (p.ident(name) && (readAt(p, kPrecArg, fields) && ...)) return true;
  p.reset(m);
  return false;
}

// Record "Name {f1 = v1, f2 = v2}": every field once, in this order, values
// at precedence 0; reads bare when d <= 11.
template <class... Ts>
bool readRecord(Parser& p, int d, std::string_view name, const Named<Ts>&... fields) {
  static_assert((!std::is_const_v<Ts> && ...), "readRecord needs writable fields");
  if (d > 11) return false;
  const std::size_t m = p.mark();
  bool first = true;
  const auto one = [&](const auto& f) {
    if (!first && !p.punct(',')) return false;
    first = false;
    return p.ident(f.name) && p.equalsSign() && readAt(p, kPrecTop, f.value);
  };
  if (p.ident(name) && p.punct('{') && (one(fields) && ...) && p.punct('}')) return true;
  p.reset(m);
  return false;
}

// Array "array (lo,hi) [(i,e),...]" as `showArray` writes it (bare when
// d <= 10; bounds and list at 11). The pairs may come in any order but must
// name every index from lo to hi exactly once; `elements` receives the
// values in index order. The bounds are never trusted for sizing: the
// elements come from the pairs actually written.
template <class Index, class T>
bool readArray(Parser& p, int d, Index& lo, Index& hi, std::vector<T>& elements) {
  static_assert(std::is_integral_v<Index>);
  if (d > 10) return false;
  const std::size_t m = p.mark();
  std::pair<Index, Index> bounds{};
  std::vector<std::pair<Index, T>> pairs;
  if (!p.ident("array") || !readAt(p, kPrecArg, bounds) || !readAt(p, kPrecArg, pairs)) {
    p.reset(m);
    return false;
  }
  using Wide = long long;
  const Wide count = static_cast<Wide>(bounds.second) - static_cast<Wide>(bounds.first) + 1;
  if (count != static_cast<Wide>(pairs.size()) && !(count <= 0 && pairs.empty())) {
    p.reset(m);
    return false;
  }
  std::vector<std::optional<T>> slots(pairs.size());
  for (auto& [i, e] : pairs) {
    const Wide at = static_cast<Wide>(i) - static_cast<Wide>(bounds.first);
    if (at < 0 || at >= static_cast<Wide>(slots.size()) || slots[static_cast<std::size_t>(at)]) {
      p.reset(m);
      return false;
    }
    slots[static_cast<std::size_t>(at)].emplace(std::move(e));
  }
  lo = bounds.first;
  hi = bounds.second;
  elements.clear();
  for (auto& s : slots) elements.push_back(std::move(*s));
  return true;
}

// ---- readM: a whole text as one value.

inline constexpr std::string_view kReadMNoParse = "readM: no parse";
inline constexpr std::string_view kReadMAmbiguousParse = "readM: ambiguous parse";

// The outcome of reading a whole text: a value or a failure message. A
// caller that can only succeed or fail tests `ok()`; a caller in code that
// throws takes `value()`, which throws `Error(message)` on a failure.
template <class T>
class ReadResult {
 public:
  static ReadResult success(T value) {
    ReadResult r;
    r.value_.emplace(std::move(value));
    return r;
  }
  static ReadResult failure(std::string_view message) {
    ReadResult r;
    r.error_ = message;
    return r;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The failure message ("readM: no parse"); empty on success.
  const std::string& error() const { return error_; }
  const T& value() const& {
    if (!value_) failWith(error_);
    return *value_;
  }
  T value() && {
    if (!value_) failWith(error_);
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  std::string error_;
};

// Reads the whole text as one T at precedence 0; white space may surround
// it. Fails with "readM: no parse" when no reading leaves only white space.
// (Kit readers yield at most one reading, so "readM: ambiguous parse" comes
// only from `chooseReading` over readings gathered by hand.)
template <class T>
ReadResult<T> readM(std::string_view text) {
  Parser p(text);
  T value{};
  if (readAt(p, kPrecTop, value) && p.atEnd()) return ReadResult<T>::success(std::move(value));
  return ReadResult<T>::failure(kReadMNoParse);
}

// The judgement of readM over a list of complete readings.
template <class T>
ReadResult<T> chooseReading(std::vector<T> complete) {
  if (complete.empty()) return ReadResult<T>::failure(kReadMNoParse);
  if (complete.size() > 1) return ReadResult<T>::failure(kReadMAmbiguousParse);
  return ReadResult<T>::success(std::move(complete.front()));
}

// One reading of a T at the front of a text: the value and the unread rest
// (which starts right after the value's last token).
template <class T>
struct Reading {
  T value;
  std::string_view rest;
};
template <class T>
std::optional<Reading<T>> readFront(int d, std::string_view text) {
  Parser p(text);
  T value{};
  if (!readAt(p, d, value)) return std::nullopt;
  return Reading<T>{std::move(value), p.rest()};
}

// ---- Definitions of the built-in templates.

namespace detail {
// The value of an integer numeral modulo 2^64; false for a fractional one.
bool integerNumeral(const Token& t, std::uint64_t& value);
}  // namespace detail

template <ShowInteger T>
bool readBare(Parser& p, int, T& out) {
  const std::size_t m = p.mark();
  const bool negative = p.minusSign();
  const Token* t = p.take(TokenKind::Numeral);
  std::uint64_t v = 0;
  if (t == nullptr || !detail::integerNumeral(*t, v)) {
    p.reset(m);
    return false;
  }
  using U = std::make_unsigned_t<T>;
  U low = static_cast<U>(v);
  if (negative) low = static_cast<U>(U{0} - low);
  out = static_cast<T>(low);
  return true;
}

template <class T>
  requires std::same_as<T, bool>
bool readBare(Parser& p, int, T& out) {
  switch (p.identifierOf({"False", "True"})) {
    case 0: out = false; return true;
    case 1: out = true; return true;
    default: return false;
  }
}

template <class T, class A>
bool readBare(Parser& p, int, std::vector<T, A>& out) {
  if (!p.punct('[')) return false;
  std::vector<T, A> items;
  if (!p.punct(']')) {
    do {
      T item{};
      if (!readAt(p, kPrecTop, item)) return false;
      items.push_back(std::move(item));
    } while (p.punct(','));
    if (!p.punct(']')) return false;
  }
  out = std::move(items);
  return true;
}

template <class A, class B>
bool readBare(Parser& p, int, std::pair<A, B>& out) {
  return p.punct('(') && readAt(p, kPrecTop, out.first) && p.punct(',') &&
         readAt(p, kPrecTop, out.second) && p.punct(')');
}

template <class... Ts>
bool readBare(Parser& p, int, std::tuple<Ts...>& out) {
  if (!p.punct('(')) return false;
  bool first = true;
  const auto one = [&](auto& part) {
    if (!first && !p.punct(',')) return false;
    first = false;
    return readAt(p, kPrecTop, part);
  };
  return std::apply([&](auto&... parts) { return (one(parts) && ...); }, out) && p.punct(')');
}

template <class T>
bool readBare(Parser& p, int d, std::optional<T>& out) {
  if (p.ident("Nothing")) {
    out.reset();
    return true;
  }
  T value{};
  if (!readConstructor(p, d, "Just", value)) return false;
  out.emplace(std::move(value));
  return true;
}

template <class K, class V, class C, class A>
bool readBare(Parser& p, int d, std::map<K, V, C, A>& out) {
  std::vector<std::pair<K, V>> pairs;
  if (d > 10 || !p.ident("fromList") || !readAt(p, kPrecArg, pairs)) return false;
  out.clear();
  for (auto& [k, v] : pairs) out.insert_or_assign(std::move(k), std::move(v));
  return true;
}

template <class K, class C, class A>
bool readBare(Parser& p, int d, std::set<K, C, A>& out) {
  std::vector<K> keys;
  if (d > 10 || !p.ident("fromList") || !readAt(p, kPrecArg, keys)) return false;
  out.clear();
  for (auto& k : keys) out.insert(std::move(k));
  return true;
}

}  // namespace kestrova
