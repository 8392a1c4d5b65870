#pragma once
// Helpers shared by the tests of every subsystem: the message a call fails
// with, bytes written as hexadecimal text, and texts that show addresses.
// Header-only; nothing shared.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Error.h"

namespace kestrova::testsupport {

// The message of the Error that f throws, or "<no error>" when it returns.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// "00 0a ff" -> {0, 10, 255}; white space is ignored, so a byte may stand
// alone or in a run ("0000000000000001").
inline std::vector<uint8_t> hexBytes(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2 != 0) throw std::invalid_argument("hexBytes: odd number of digits in " + text);
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The text with every address ("0x" and one lower-case hex digit per nibble
// of a pointer) replaced by "0x~", scanning left to right, so that texts
// showing addresses can be compared.
inline std::string maskAddresses(const std::string& text) {
  const std::size_t digits = 2 * sizeof(void*);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "0x") == 0 && i + 2 + digits <= text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 2),
                    text.begin() + static_cast<std::ptrdiff_t>(i + 2 + digits), isLowerHexDigit)) {
      out += "0x~";
      i += 2 + digits;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace kestrova::testsupport
