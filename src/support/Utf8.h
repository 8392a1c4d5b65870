#pragma once
// UTF-8 decoding and encoding of single code points.
//
// Texts travel through the system as UTF-8 `std::string`s. The text-form
// printer and the lexer look at them one code point at a time through these
// two functions. Pure functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

// One decoded code point and the number of bytes it took.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;  // 1 to 4; 0 only at the end of the text
  bool valid = false;      // false: a malformed sequence; `code` is then the
                           // value of its first byte and `length` is 1
};

// Decodes the code point that starts at byte `pos` of `text` (pos < size).
// Overlong forms, surrogates, values above U+10FFFF and truncated sequences
// are malformed.
Utf8Char decodeUtf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 encoding of `code` (at most U+10FFFF, no surrogate).
void appendUtf8(char32_t code, std::string& out);

}  // namespace kestrova
