/*
 * Turns numbers, characters and strings into their text forms by appending to a caller's buffer.
 * String and character literals share one escaper, which gets the quote in use and the code that
 * follows. The string loop therefore decodes one character ahead. The precedence argument goes
 * unused here, since literals are never wrapped.
 */
#include "support/Show.h"

#include <charconv>

#include "support/Utf8.h"

namespace kestrova {

namespace detail {
void appendUnsignedDecimal(std::uint64_t magnitude, std::string& out) {
  // The largest 64-bit value has 20 digits, so 24 bytes always suffice and the conversion cannot
  // run out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  out.append(buf, r.ptr);
}
}  // namespace detail

namespace {

constexpr const char* kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",   "b",   "t",  "n",
    "v",   "f",   "r",   "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Escapes one code point; `next` is the code point that follows it in the
// same literal (or -1), needed because "\1234" + "5" and "\SO" + "H" would
// read back as one longer escape without the empty escape "\&".
void appendEscaped(char32_t code, long next, char quote, std::string& out) {
  // Only the enclosing quote is escaped: '"' becomes \" in a string but stands as itself in a
  // character literal.
  if (code == static_cast<char32_t>(quote) || code == U'\\') {
    out += '\\';
    out += static_cast<char>(code);
  } else if (code >= 32 && code < 127) {
    out += static_cast<char>(code);
  } else if (code == 127) {
    out += "\\DEL";
  } else if (code < 32) {
    out += '\\';
    out += kControlNames[code];
    if (code == 14 && next == 'H') out += "\\&";
  } else {
    out += '\\';
    detail::appendUnsignedDecimal(code, out);
    if (next >= '0' && next <= '9') out += "\\&";
  }
}

}  // namespace

void showStringLiteral(std::string_view utf8, std::string& out) {
  out += '"';
  std::size_t pos = 0;
  Utf8Char c = decodeUtf8(utf8, 0);
  while (pos < utf8.size()) {
    const std::size_t nextPos = pos + c.length;
    // On the last character this decodes at the end offset; the bounds test below then passes -1
    // instead of that result.
    const Utf8Char n = decodeUtf8(utf8, nextPos);
    appendEscaped(c.code, nextPos < utf8.size() ? static_cast<long>(n.code) : -1L, '"', out);
    pos = nextPos;
    c = n;
  }
  out += '"';
}

void showCharLiteral(char32_t code, std::string& out) {
  out += '\'';
  appendEscaped(code, -1, '\'', out);
  out += '\'';
}

void showsPrec(int, char value, std::string& out) {
  // Where char is signed, byte 0xE9 would widen to a huge code; going through unsigned char keeps
  // it 233, printed as '\233'.
  showCharLiteral(static_cast<unsigned char>(value), out);
}
void showsPrec(int, char32_t value, std::string& out) { showCharLiteral(value, out); }
void showsPrec(int, std::string_view value, std::string& out) { showStringLiteral(value, out); }
void showsPrec(int, const std::string& value, std::string& out) { showStringLiteral(value, out); }
void showsPrec(int, const char* value, std::string& out) { showStringLiteral(value, out); }

}  // namespace kestrova
