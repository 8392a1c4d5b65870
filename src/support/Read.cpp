/*
 * Walks a text token by token for the recursive-descent readers and turns numeral, character and
 * string tokens into C++ values. Parser keeps one lexed token and a byte position; its matching
 * methods peek first and move the position only on a match. Backtracking just sets the position
 * back, and the next peek lexes again where needed. A reader that can fail after consuming a token
 * therefore marks the position first and resets it on failure.
 */
#include "support/Read.h"

#include <cmath>
#include <limits>
#include <system_error>

#include "support/Utf8.h"

namespace kestrova {

Parser::Parser(std::string_view text) : text_(text) {
  // A successful read spends a handful of `readAt` calls per token; only
  // backtracking over deeply nested tuples could spend more.
  workLeft_ = 10000 + 16 * static_cast<std::uint64_t>(text.size());
}

// A refused call changes neither depth nor budget, so leave must follow only a true result, as
// NestingGuard does. Setting exhausted_ makes the refusal permanent, so other alternatives cannot
// carry on after a limit is hit.
bool Parser::enter() {
  if (exhausted_) return false;
  if (depth_ >= kMaxNesting || workLeft_ == 0) {
    exhausted_ = true;
    return false;
  }
  --workLeft_;
  ++depth_;
  return true;
}

const Token& Parser::peek() {
  if (lexedAt_ != pos_) {
    next_ = Lexer(text_, pos_).next();
    lexedAt_ = pos_;
  }
  return next_;
}

// Needs a preceding peek at the current position, because it relies on next_.end. The token itself
// stays in place, so take can hand out a pointer to it until another token is lexed.
const Token& Parser::advance() {
  pos_ = next_.end;
  return next_;
}

const Token* Parser::take(TokenKind kind) {
  if (peek().kind != kind) return nullptr;
  return &advance();
}

bool Parser::punct(char c) {
  const Token& t = peek();
  if (t.kind != TokenKind::Punctuation || t.text[0] != c) return false;
  advance();
  return true;
}

bool Parser::ident(std::string_view name) {
  const Token& t = peek();
  if (t.kind != TokenKind::Identifier || t.text != name) return false;
  advance();
  return true;
}

bool Parser::symbol(std::string_view text) {
  const Token& t = peek();
  if (t.kind != TokenKind::Symbol || t.text != text) return false;
  advance();
  return true;
}

int Parser::identifierOf(std::initializer_list<std::string_view> names) {
  const Token& t = peek();
  if (t.kind != TokenKind::Identifier) return -1;
  int i = 0;
  for (std::string_view n : names) {
    if (t.text == n) {
      advance();
      return i;
    }
    ++i;
  }
  return -1;
}

std::string_view Parser::rest() const { return text_.substr(pos_); }

namespace detail {

bool integerNumeral(const Token& t, std::uint64_t& value) {
  if (t.fractional) return false;
  std::uint64_t v = 0;
  for (char c : t.digits) {
    // Setting bit 0x20 folds upper case to lower: 'F' gives 15, so hexadecimal 1F builds 1, then 1
    // * 16 + 15 = 31.
    const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    v = v * static_cast<std::uint64_t>(t.base) + digit;  // wraps: the value modulo 2^64
  }
  value = v;
  return true;
}

}  // namespace detail

namespace {

// Hexadecimal digits of an octal numeral's value, for the correctly rounded
// hexadecimal conversion of from_chars.
std::string octalToHex(std::string_view octal) {
  std::string bits;
  for (char c : octal) {
    const int v = c - '0';
    bits += (v & 4) ? '1' : '0';
    bits += (v & 2) ? '1' : '0';
    bits += (v & 1) ? '1' : '0';
  }
  // Padding goes on the left so the value stays the same: octal 17 is 001111, padded to 00001111,
  // which gives 0f.
  bits.insert(0, (4 - bits.size() % 4) % 4, '0');
  std::string hex;
  for (std::size_t i = 0; i < bits.size(); i += 4) {
    int v = 0;
    for (std::size_t j = 0; j < 4; ++j) v = v * 2 + (bits[i + j] - '0');
    hex += "0123456789abcdef"[v];
  }
  return hex;
}

// A numeral whose value lies outside the double range: too large reads as
// infinity, too small as zero. The decimal exponent of its first significant
// digit decides (saturated, so absurd exponents cannot overflow).
double outOfRange(const Token& t) {
  // Hexadecimal digits can include e, so other bases must leave before the exponent search below.
  if (t.base != 10) return std::numeric_limits<double>::infinity();
  const std::string_view s = t.digits;
  const std::size_t e = std::min(s.find_first_of("eE"), s.size());
  const std::string_view mantissa = s.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point < mantissa.size() ? mantissa.substr(point + 1) : std::string_view();
  // value = 0.d1d2... * 10^position
  long long position;
  const std::size_t firstWhole = whole.find_first_not_of('0');
  if (firstWhole != std::string_view::npos) {
    // 123e400 has position 3, so 3 + 400 is positive and reads as infinity.
    position = static_cast<long long>(whole.size() - firstWhole);
  } else {
    const std::size_t firstFraction = fraction.find_first_not_of('0');
    if (firstFraction == std::string_view::npos) return 0.0;
    // Zeros after the point count down: 0.001e-400 has position -2, and -2 - 400 gives zero.
    position = -static_cast<long long>(firstFraction);
  }
  long long exponent = 0;
  if (e < s.size()) {
    std::size_t j = e + 1;
    const bool negative = s[j] == '-';
    if (s[j] == '+' || s[j] == '-') ++j;
    for (; j < s.size() && exponent < 1000000000LL; ++j) exponent = exponent * 10 + (s[j] - '0');
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

double numeralValue(const Token& t) {
  double v = 0;
  std::from_chars_result r;
  // Declared at this level because digits may view it until from_chars has run.
  std::string hex;
  std::string_view digits = t.digits;
  std::chars_format format = std::chars_format::general;
  if (t.base != 10) {
    if (t.base == 8) {
      hex = octalToHex(digits);
      digits = hex;
    }
    format = std::chars_format::hex;
  }
  r = std::from_chars(digits.data(), digits.data() + digits.size(), v, format);
  // from_chars leaves v unchanged when the value is out of range, so the limit is worked out from
  // the digits.
  if (r.ec == std::errc::result_out_of_range) return outOfRange(t);
  return v;
}

}  // namespace

bool readBare(Parser& p, int, double& out) {
  const std::size_t m = p.mark();
  const bool negative = p.minusSign();
  double v;
  if (const Token* t = p.take(TokenKind::Numeral)) {
    v = numeralValue(*t);
  } else {
    switch (p.identifierOf({"NaN", "Infinity"})) {
      case 0: v = std::numeric_limits<double>::quiet_NaN(); break;
      case 1: v = std::numeric_limits<double>::infinity(); break;
      default: p.reset(m); return false;
    }
  }
  // Negating after the conversion keeps the sign of zero: -0 reads as -0.0.
  out = negative ? -v : v;
  return true;
}

namespace {
bool charLiteral(Parser& p, char32_t& code) {
  const Token* t = p.take(TokenKind::Char);
  if (t == nullptr) return false;
  code = decodeUtf8(t->literal, 0).code;
  return true;
}
}  // namespace

bool readBare(Parser& p, int, char32_t& out) { return charLiteral(p, out); }

bool readBare(Parser& p, int, char& out) {
  const std::size_t m = p.mark();
  char32_t code = 0;
  // The token is already consumed when a code above 0xFF is refused, so the position must be put
  // back. 0xE9 passes and becomes the single byte E9, not its UTF-8 form.
  if (!charLiteral(p, code) || code > 0xFF) {
    p.reset(m);
    return false;
  }
  out = static_cast<char>(code);
  return true;
}

bool readBare(Parser& p, int, std::string& out) {
  const Token* t = p.take(TokenKind::String);
  if (t == nullptr) return false;
  out = t->literal;
  return true;
}

}  // namespace kestrova
