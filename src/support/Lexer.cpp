/*
 * Cuts text into tokens one call at a time. `next` skips white space, picks the token kind from
 * the first byte and leaves numbers to `numeral` and quoted text to `literal`, which decodes
 * backslash sequences through `escape`. They share `pos_`, which must stand just past the token
 * when a call returns, and `failed_`, which once set makes later calls yield End. `tokenize`
 * repeats `next` until End or Error.
 */
#include "support/Lexer.h"

#include <array>

#include "support/Utf8.h"

namespace kestrova {

namespace {

// These tests compare ASCII ranges directly, so the locale has no influence and bytes of
// multi-byte UTF-8 characters match none of them.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctDigit(char c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A quote belongs to an identifier only after its first character: x' is one word, while a leading
// quote opens a character literal.
bool isIdentRest(char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '\''; }
bool isPunctuation(char c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ';' || c == '`';
}
bool isSymbolChar(char c) {
  return std::string_view("!#$%&*+./<=>?\\^|-~@:").find(c) != std::string_view::npos;
}
// Expects a character already accepted as a digit of the base in use; nothing is checked here. 'f'
// and 'F' both give 15.
int digitValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The ASCII control names of character escapes, longest first where one is
// a prefix of another ("SOH" before "SO").
struct NamedCode {
  std::string_view name;
  char32_t code;
};
constexpr std::array<NamedCode, 34> kNamedCodes{{
    {"NUL", 0},   {"SOH", 1},  {"STX", 2},  {"ETX", 3},  {"EOT", 4},  {"ENQ", 5},  {"ACK", 6},
    {"BEL", 7},   {"BS", 8},   {"HT", 9},   {"LF", 10},  {"VT", 11},  {"FF", 12},  {"CR", 13},
    {"SO", 14},   {"SI", 15},  {"DLE", 16}, {"DC1", 17}, {"DC2", 18}, {"DC3", 19}, {"DC4", 20},
    {"NAK", 21},  {"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"EM", 25},  {"SUB", 26}, {"ESC", 27},
    {"FS", 28},   {"GS", 29},  {"RS", 30},  {"US", 31},  {"SP", 32},  {"DEL", 127},
}};

}  // namespace

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Stops at malformed UTF-8 as well as at ordinary characters, so `next` still gets to see the bad
// byte and report it. A `pos` at or past the end comes back unchanged.
std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const Utf8Char c = decodeUtf8(text, pos);
    if (!c.valid || !isWhiteSpace(c.code)) break;
    pos += c.length;
  }
  return pos;
}

Token Lexer::next() {
  Token t;
  pos_ = skipWhiteSpace(text_, pos_);
  t.begin = t.end = pos_;
  // The token is still in its default state, so this returns End with an empty range at the
  // current position.
  if (failed_ || pos_ >= text_.size()) return t;
  const std::size_t start = pos_;
  const char c = text_[pos_];
  if (isLetter(c) || c == '_') {
    while (pos_ < text_.size() && isIdentRest(text_[pos_])) ++pos_;
    t.kind = TokenKind::Identifier;
  } else if (isPunctuation(c)) {
    ++pos_;
    t.kind = TokenKind::Punctuation;
  } else if (isSymbolChar(c)) {
    while (pos_ < text_.size() && isSymbolChar(text_[pos_])) ++pos_;
    t.kind = TokenKind::Symbol;
  } else if (isDigit(c)) {
    // `numeral` and `literal` set `pos_` and the token's range themselves, so their results bypass
    // the shared ending below.
    return numeral(start);
  } else if (c == '"' || c == '\'') {
    return literal(start, c);
  } else {
    failed_ = true;
    t.kind = TokenKind::Error;
    pos_ = start + decodeUtf8(text_, start).length;
  }
  t.end = pos_;
  t.text = text_.substr(start, pos_ - start);
  return t;
}

Token Lexer::numeral(std::size_t start) {
  Token t;
  t.kind = TokenKind::Numeral;
  t.begin = start;
  // Reading past the end gives '\0', which no test below accepts, so looking ahead needs no
  // separate bounds checks.
  const auto at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
  std::size_t p = start;
  const char marker = at(p + 1);
  if (at(p) == '0' && (marker == 'x' || marker == 'X' || marker == 'o' || marker == 'O')) {
    const bool hex = marker == 'x' || marker == 'X';
    const auto ok = hex ? isHexDigit : isOctDigit;
    // Without a digit after the prefix, only the zero is a number: "0xg" falls through to the
    // decimal path and gives the numeral "0", then the identifier "xg".
    if (ok(at(p + 2))) {
      p += 2;
      const std::size_t digitsBegin = p;
      while (ok(at(p))) ++p;
      t.base = hex ? 16 : 8;
      t.digits = text_.substr(digitsBegin, p - digitsBegin);
      t.end = pos_ = p;
      t.text = text_.substr(start, p - start);
      return t;
    }
  }
  while (isDigit(at(p))) ++p;
  const std::size_t integerEnd = p;
  if (at(p) == '.' && isDigit(at(p + 1))) {
    p += 2;
    while (isDigit(at(p))) ++p;
  }
  if (at(p) == 'e' || at(p) == 'E') {
    // `q` explores the exponent while `p` stays put, and `p` follows only once a digit is found.
    // "2e+" therefore gives the numeral "2" and leaves "e" and "+" as later tokens.
    std::size_t q = p + 1;
    if (at(q) == '+' || at(q) == '-') ++q;
    if (isDigit(at(q))) {
      while (isDigit(at(q))) ++q;
      p = q;
    }
  }
  // Having moved beyond the integer part means a fraction or exponent was read, so "1e3" counts as
  // fractional although its value is whole.
  t.fractional = p != integerEnd;
  // For decimals this keeps the point and exponent, as in "2.5e-3", so `digits` is purely digits
  // only when `fractional` is false.
  t.digits = text_.substr(start, p - start);
  t.end = pos_ = p;
  t.text = t.digits;
  return t;
}

// Reads one escape after the backslash at `pos`; on return `pos` is just
// past it. `empty` is set for the escapes that stand for no character
// (string gaps and "\&", allowed only in strings).
bool Lexer::escape(std::size_t& pos, char quote, std::string& out, bool& empty) {
  empty = false;
  const auto at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
  const char c = at(pos);
  std::string_view simple("abfnrtv\\\"'");
  // Runs parallel to `simple`, position by position: 'n' is at index 3 in both, giving 10. A
  // change to one needs the same change in the other.
  static constexpr char kSimpleCodes[] = {7, 8, 12, 10, 13, 9, 11, '\\', '"', '\''};
  if (c != '\0' && simple.find(c) != std::string_view::npos) {
    out += kSimpleCodes[simple.find(c)];
    ++pos;
    return true;
  }
  // Standing for no character, this can separate an escape from what follows: "\SO\&H" is code 14
  // and then H, where "\SOH" would be code 1.
  if (quote == '"' && c == '&') {
    ++pos;
    empty = true;
    return true;
  }
  if (quote == '"' && pos < text_.size()) {
    const Utf8Char w = decodeUtf8(text_, pos);
    if (w.valid && isWhiteSpace(w.code)) {  // a gap: white space between two backslashes
      const std::size_t after = skipWhiteSpace(text_, pos);
      if (at(after) != '\\') return false;
      pos = after + 1;
      empty = true;
      return true;
    }
  }
  if (c == '^') {
    // The range '@' to '_' maps onto codes 0 to 31: "\^A" gives 1 and "\^[" gives 27.
    const char k = at(pos + 1);
    if (k >= '@' && k <= '_') {
      out += static_cast<char>(k - '@');
      pos += 2;
      return true;
    }
    return false;
  }
  int base = 0;
  std::size_t p = pos;
  if (isDigit(c)) {
    base = 10;
  } else if (c == 'o' && isOctDigit(at(pos + 1))) {
    base = 8, ++p;
  } else if (c == 'x' && isHexDigit(at(pos + 1))) {
    base = 16, ++p;
  }
  if (base != 0) {
    char32_t code = 0;
    while (p < text_.size() && (base == 16 ? isHexDigit(text_[p]) : base == 8 ? isOctDigit(text_[p]) : isDigit(text_[p]))) {
      code = code * static_cast<char32_t>(base) + static_cast<char32_t>(digitValue(text_[p]));
      // Checking after every digit also keeps the arithmetic in range: a code of at most 0x10FFFF
      // times 16 plus 15 still fits in 32 bits, however many digits follow.
      if (code > 0x10FFFF) return false;
      ++p;
    }
    // Surrogates have no UTF-8 form.
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    appendUtf8(code, out);
    pos = p;
    return true;
  }
  // The first matching name wins, which is why table order matters. When the backslash was the
  // last byte, `pos` equals the text size and `substr` gives an empty view that matches no name.
  for (const NamedCode& n : kNamedCodes) {
    if (text_.substr(pos, n.name.size()) == n.name) {
      out += static_cast<char>(n.code);
      pos += n.name.size();
      return true;
    }
  }
  return false;
}

Token Lexer::literal(std::size_t start, char quote) {
  Token t;
  t.begin = start;
  std::size_t p = start + 1;
  std::size_t characters = 0;
  bool ok = false;
  while (p < text_.size()) {
    const char c = text_[p];
    if (c == quote) {
      // A string may be empty, but a character literal needs exactly one character, so '' is an
      // error.
      ok = quote == '"' || characters == 1;
      ++p;
      break;
    }
    // One character has been read and the closing quote did not follow, so 'ab' stops at b and
    // fails.
    if (quote == '\'' && characters == 1) break;
    if (c == '\\') {
      ++p;
      bool empty = false;
      // A failed escape leaves `p` just after the backslash, which is where the Error token will
      // end.
      if (!escape(p, quote, t.literal, empty)) break;
      if (!empty) ++characters;
      continue;
    }
    const Utf8Char u = decodeUtf8(text_, p);
    if (!u.valid) break;  // malformed UTF-8 never stands in a literal
    t.literal.append(text_.substr(p, u.length));
    p += u.length;
    ++characters;
  }
  // Reached with `ok` false after a break on bad content or when the text ran out before the
  // closing quote. The partly decoded contents are dropped so that an Error token carries none.
  if (!ok) {
    failed_ = true;
    t.kind = TokenKind::Error;
    t.literal.clear();
  } else {
    t.kind = quote == '"' ? TokenKind::String : TokenKind::Char;
  }
  t.end = pos_ = p;
  t.text = text_.substr(start, p - start);
  return t;
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  Lexer lexer(text);
  for (;;) {
    tokens.push_back(lexer.next());
    const TokenKind k = tokens.back().kind;
    // The final End or Error token has already been stored, so the list is never empty, even for
    // an empty text.
    if (k == TokenKind::End || k == TokenKind::Error) return tokens;
  }
}

}  // namespace kestrova
