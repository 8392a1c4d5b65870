#pragma once
// The one lexer of text forms: cuts a UTF-8 text into the tokens that every
// reader of a text form (Read.h) consumes.
//
// White space before each token is skipped: U+0009-U+000D, U+0020, U+00A0,
// U+1680, U+180E, U+2000-U+200A, U+202F, U+205F and U+3000. Token kinds:
//   * Identifier: an ASCII letter or '_', then letters, digits, '_' and '\'',
//     always taken whole ("Gene{" is "Gene" and "{", "Gene1" is one word);
//   * Punctuation: each of ( ) [ ] { } , ; ` alone;
//   * Symbol: the longest run of ! # $ % & * + . / < = > ? \ ^ | - ~ @ :
//     ("=" alone is the equals sign, "-" alone the minus sign; "=-" is one
//     symbol that no form accepts);
//   * Numeral: decimal digits with an optional fraction (a point and at least
//     one digit) and an optional exponent (e or E, an optional sign, at least
//     one digit); or 0x/0X and hexadecimal digits; or 0o/0O and octal digits.
//     Taken whole: "1." is the numeral 1 and the symbol ".";
//   * Char and String: literals in single and double quotes with the escapes
//     that the printer writes (\n, \DEL, \SOH, \^A, \1234, \o17, \x7f, \&,
//     and string gaps "\  \"), decoded to UTF-8.
// Anything else (a non-ASCII character outside the white-space set, an
// unterminated literal, a bad escape) is an Error token, after which the
// lexer yields End: a text form never contains one, so the readers simply
// fail there.
//
// The Lexer only reads the text it is given, which must outlive it and its
// tokens. Not shared between threads; independent lexers are independent.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

enum class TokenKind { End, Error, Identifier, Punctuation, Symbol, Numeral, Char, String };

struct Token {
  TokenKind kind = TokenKind::End;
  std::size_t begin = 0;  // byte offset of the token's first character
  std::size_t end = 0;    // byte offset just after the token
  std::string_view text;  // the token as written (numerals with their prefix)
  // Numerals: the base (10, 16 or 8), the digits without "0x"/"0o" and
  // whether a fraction or an exponent was written (not an integer numeral).
  int base = 10;
  std::string_view digits;
  bool fractional = false;
  // Char and String: the decoded contents, UTF-8.
  std::string literal;
};

// True for the code points skipped before tokens.
bool isWhiteSpace(char32_t code);

// The first byte offset at or after `pos` that does not start white space.
std::size_t skipWhiteSpace(std::string_view text, std::size_t pos);

class Lexer {
 public:
  // Lexes `text` from byte offset `start` on.
  explicit Lexer(std::string_view text, std::size_t start = 0) : text_(text), pos_(start) {}

  // The next token; End (repeatedly) at the end of the text or after an
  // Error token.
  Token next();

 private:
  Token numeral(std::size_t start);
  Token literal(std::size_t start, char quote);
  bool escape(std::size_t& pos, char quote, std::string& out, bool& empty);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// All tokens of a text, ending with exactly one End or Error token. (The
// readers lex lazily instead, so that no token list is kept.)
std::vector<Token> tokenize(std::string_view text);

}  // namespace kestrova
