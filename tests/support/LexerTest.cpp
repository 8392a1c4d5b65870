/*
 * Feeds source text to tokenize and compares the tokens with compact strings made by kinds, where
 * a prefix gives the token kind and the rest its content. The cases cover names and symbols, white
 * space, numerals, and character and string literals with their escapes. Text that cannot be lexed
 * must yield the tokens before it and then one error. A round trip ties the lexer to show and
 * showCharLiteral, whose output must lex back to the same characters, and a last test checks token
 * offsets.
 */
#include "support/Lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Show.h"
#include "support/Utf8.h"

namespace kestrova {
namespace {

// "kind:text" per token, the End token left out.
std::vector<std::string> kinds(std::string_view text) {
  std::vector<std::string> out;
  for (const Token& t : tokenize(text)) {
    switch (t.kind) {
      case TokenKind::End: break;
      case TokenKind::Error: out.push_back("err"); break;
      case TokenKind::Identifier: out.push_back("id:" + std::string(t.text)); break;
      case TokenKind::Punctuation: out.push_back("p:" + std::string(t.text)); break;
      case TokenKind::Symbol: out.push_back("sym:" + std::string(t.text)); break;
      case TokenKind::Numeral:
        // The base goes into the tag because digits come without their prefix: 0x1F gives
        // num16:1F. Letter case, leading zeros and exponents stay as written.
        out.push_back((t.fractional ? "frac" : "num") + std::to_string(t.base) + ":" + std::string(t.digits));
        break;
      case TokenKind::Char: out.push_back("char:" + t.literal); break;
      case TokenKind::String: out.push_back("str:" + t.literal); break;
    }
  }
  return out;
}

using V = std::vector<std::string>;

TEST(Lexer, RecordTokens) {
  // Neighbouring symbol characters join into one token, so "=-3" is the symbol "=-" followed by 3,
  // not an equals sign and a negative number.
  EXPECT_EQ(kinds("Gene{switchPattern=12,x'_1 =-3}"),
            (V{"id:Gene", "p:{", "id:switchPattern", "sym:=", "num10:12", "p:,", "id:x'_1", "sym:=-", "num10:3",
               "p:}"}));
  EXPECT_EQ(kinds("([]);`"), (V{"p:(", "p:[", "p:]", "p:)", "p:;", "p:`"}));
  EXPECT_EQ(kinds("a->b :: @~\\"), (V{"id:a", "sym:->", "id:b", "sym:::", "sym:@~\\"}));
}

TEST(Lexer, WhiteSpaceSet) {
  EXPECT_EQ(kinds("\t\n\v\f\r \u00a0\u1680\u180e\u2000\u200a\u202f\u205f\u30001 "), (V{"num10:1"}));
  // Line and paragraph separators are no white space; nor is any other
  // non-ASCII character outside the set, and lexing stops there.
  EXPECT_EQ(kinds("1\u2028 2"), (V{"num10:1", "err"}));
  EXPECT_EQ(kinds("1 \u00e9 2"), (V{"num10:1", "err"}));
  EXPECT_EQ(kinds("1 \xff"), (V{"num10:1", "err"}));
  EXPECT_EQ(kinds(""), V{});
}

TEST(Lexer, Numerals) {
  struct Case {
    const char* text;
    V tokens;
  };
  const Case cases[] = {
      {"0x1F 0XaB 0o17 0O7", {"num16:1F", "num16:aB", "num8:17", "num8:7"}},
      {"0x", {"num10:0", "id:x"}},
      {"0o8", {"num10:0", "id:o8"}},
      {"0xg", {"num10:0", "id:xg"}},
      {"007", {"num10:007"}},
      {"1.5e-3 2E+7 3e4", {"frac10:1.5e-3", "frac10:2E+7", "frac10:3e4"}},
      {"1.", {"num10:1", "sym:."}},
      {".5", {"sym:.", "num10:5"}},
      {"1.e5", {"num10:1", "sym:.", "id:e5"}},
      {"1e", {"num10:1", "id:e"}},
      {"1e+", {"num10:1", "id:e", "sym:+"}},
      {"-3", {"sym:-", "num10:3"}},
      {"1x", {"num10:1", "id:x"}},
  };
  // A prefix or exponent without a valid digit after it is not consumed: "0o8" falls back to the
  // numeral 0 and the name o8, and "1e+" to 1, e and +.
  for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.tokens) << c.text;
}

TEST(Lexer, Literals) {
  EXPECT_EQ(kinds(R"("a\"b\\c" 'x' '\'' '"' "")"), (V{"str:a\"b\\c", "char:x", "char:'", "char:\"", "str:"}));
  // Numeric escapes take as many digits as they can, so \& is needed to keep 1234 and 5 apart. It
  // also separates \SO followed by H from the single escape \SOH. The null characters are appended
  // as chars because a C string would end at the first one.
  EXPECT_EQ(kinds(R"("\DEL\1234\&5\SO\&H\SOH\^A\^@\x41\o101\SP\NUL")"),
            (V{std::string("str:\x7f\u04d2" "5\x0eH\x01\x01") + '\0' + "AA " + '\0'}));
  EXPECT_EQ(kinds("\"a\\  \n \\b\""), (V{"str:ab"}));  // a string gap
  EXPECT_EQ(kinds("'\\n' '\\1234' '\u00e9'"), (V{"char:\n", "char:\u04d2", "char:\u00e9"}));
  // The two numeric cases sit on the edges of Unicode: 1114112 is one past U+10FFFF, and 55296 is
  // 0xD800, the first surrogate. '\&' stands for no character, so it cannot fill a character
  // literal.
  const char* bad[] = {R"("abc)", R"('ab')", "''", R"('\&')", R"("\1114112")", R"("\55296")", R"("\q")",
                       R"("\  x")", "\"\xff\""};
  // The single error must be the whole result, with no token for the part of the literal that was
  // readable.
  for (const char* b : bad) EXPECT_EQ(kinds(b), V{"err"}) << b;
  EXPECT_EQ(kinds(R"(1 "x)"), (V{"num10:1", "err"}));
}

TEST(Lexer, EveryShownStringLexesBackToItself) {
  std::vector<std::string> texts = {"", "plain", "q\"uote\\", "\x0eH", "\x0e", "\u04d25", "\u2191\u2265x",
                                    "\U0001F600", "tab\tnew\nline\r", "\x7f" "DEL"};
  std::string all;
  for (int c = 0; c < 160; ++c) appendUtf8(static_cast<char32_t>(c), all);
  texts.push_back(all);
  for (const std::string& text : texts) {
    const std::vector<Token> tokens = tokenize(show(text));
    // One token for the string and one for the end of the text; a literal that closed too early
    // would leave more.
    ASSERT_EQ(tokens.size(), 2u) << show(text);
    EXPECT_EQ(tokens[0].kind, TokenKind::String);
    EXPECT_EQ(tokens[0].literal, text) << show(text);
  }
  for (char32_t c : {U'a', U'\'', U'"', U'\x0e', U'\x7f', U'\u2192', U'\0'}) {
    std::string shown;
    showCharLiteral(c, shown);
    const std::vector<Token> tokens = tokenize(shown);
    ASSERT_EQ(tokens[0].kind, TokenKind::Char) << shown;
    std::string expected;
    appendUtf8(c, expected);
    EXPECT_EQ(tokens[0].literal, expected) << shown;
  }
}

TEST(Lexer, OffsetsLeaveTheRest) {
  const std::vector<Token> tokens = tokenize("  ab  ,");
  // Offsets count from zero and end is one past the token, so "ab" after two spaces spans 2 to 4
  // and the comma starts at 6.
  EXPECT_EQ(tokens[0].begin, 2u);
  EXPECT_EQ(tokens[0].end, 4u);
  EXPECT_EQ(tokens[1].begin, 6u);
}

}  // namespace
}  // namespace kestrova
