/*
 * Converts between bytes and code points, with six payload bits in each continuation byte. The
 * decoder checks the bytes it reads, while the encoder relies on its caller for an encodable
 * value.
 */
#include "support/Utf8.h"

namespace kestrova {

Utf8Char decodeUtf8(std::string_view text, std::size_t pos) {
  Utf8Char r;
  if (pos >= text.size()) return r;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  // Presets the malformed result, so each early return below reports one byte and a caller can
  // resume at the next.
  r.code = b0;
  r.length = 1;
  if (b0 < 0x80) {
    r.valid = true;
    return r;
  }
  std::size_t n;
  char32_t code;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, code = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, code = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, code = b0 & 0x07, minimum = 0x10000;
  } else {
    return r;
  }
  // pos is below the size here, so the subtraction cannot wrap, and the loop never reads past the
  // end.
  if (text.size() - pos < n) return r;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return r;
    // For E2 82 AC, code goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is rejected.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return r;
  r.code = code;
  r.length = n;
  r.valid = true;
  return r;
}

void appendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace kestrova
