/*
 * Turns environment variables into optional whole numbers. `wholeNumberSetting` fetches the text
 * and passes it to `parseWholeNumberSetting`, which drops unset and blank values quietly, has
 * `wholeNumber` read the digits, and logs a warning before giving nothing for a value it refuses.
 */
#include "support/EnvironmentSetting.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/Logging.h"

namespace kestrova {

namespace {

// The cast matters: `std::isspace` is undefined for negative arguments, which bytes from 0x80 up
// become where `char` is signed.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The digits of `text` as a number no larger than `hi`, or nothing.
std::optional<int64_t> wholeNumber(std::string_view text, int64_t hi) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    // Signs and inner blanks end here too, so "+5", "-5" and "1 2" give nothing.
    if (c < '0' || c > '9') return std::nullopt;
    const int64_t digit = c - '0';
    if (n > (hi - digit) / 10) return std::nullopt;  // 10 n + digit > hi, checked without overflow
    n = 10 * n + digit;
  }
  return n;
}

}  // namespace

std::optional<int64_t> parseWholeNumberSetting(const char* name, const char* value, int64_t lo, int64_t hi) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  bool blank = true;
  for (char c : text) blank = blank && isBlank(c);
  // An empty text leaves `blank` true as well, so a variable set to "" counts as unset and causes
  // no warning.
  if (blank) return std::nullopt;
  if (const std::optional<int64_t> n = wholeNumber(text, hi); n && *n >= lo) return n;
  msgWarning(std::string(name) + ": ignoring \"" + std::string(text) + "\", not a whole number from " +
             std::to_string(lo) + " to " + std::to_string(hi));
  return std::nullopt;
}

std::optional<int64_t> wholeNumberSetting(const char* name, int64_t lo, int64_t hi) {
  // `std::getenv` gives null for an unset variable, which the parser accepts.
  return parseWholeNumberSetting(name, std::getenv(name), lo, hi);
}

}  // namespace kestrova
