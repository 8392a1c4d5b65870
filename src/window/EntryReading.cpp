/*
 * Turns typed text and button labels into 32-bit integers. Entry texts are read leniently,
 * skipping non-digits and wrapping around. Labels and trace inputs are read strictly, and both
 * pass their digits through boundedMagnitude and signedValue, so a number out of range is refused.
 */
#include "window/EntryReading.h"

#include <algorithm>
#include <limits>

#include "support/Lexer.h"
#include "support/Read.h"

namespace kestrova {

std::optional<int32_t> numberFromText(std::string_view text) {
  bool any = false;
  uint32_t value = 0;  // unsigned arithmetic: the number modulo 2^32
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    any = true;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  if (!any) return std::nullopt;
  // The conversion keeps the bits, so "4294967295" gives -1.
  return static_cast<int32_t>(value);
}

int32_t agentIdFromText(std::string_view text) { return numberFromText(text).value_or(1); }

int32_t defaultLastId(int32_t firstId, int32_t populationSize) {
  // The sum is taken in 64 bits so that it cannot overflow before the clamp. First id 5 with size
  // 10 gives 14; size 0 gives 4, one below the first id.
  const int64_t last = int64_t{firstId} + int64_t{populationSize} - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(last, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

namespace {

// Magnitude of a digit run, or nothing once it exceeds `limit`.
std::optional<uint64_t> boundedMagnitude(std::string_view digits, unsigned base, uint64_t limit) {
  uint64_t v = 0;
  for (char c : digits) {
    // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15. The digits must
    // already suit the base, as nothing here checks them.
    const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    v = v * base + digit;
    // Testing after each digit keeps the value small, so even a very long run cannot overflow 64
    // bits.
    if (v > limit) return std::nullopt;
  }
  return v;
}

constexpr uint64_t kMaxPositive = 2147483647u;
constexpr uint64_t kMaxNegative = 2147483648u;

int32_t signedValue(bool negative, uint64_t magnitude) {
  // Negating in 64 bits lets magnitude 2147483648 become the lowest int32_t.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

// One element of the trace inputs: an integer that must fit 32 bits.
struct TraceInput {
  int32_t value = 0;
};

bool readBare(Parser& p, int, TraceInput& out) {
  // Marked before the sign, so a failed read gives back the minus as well as the numeral.
  const std::size_t m = p.mark();
  const bool negative = p.minusSign();
  const Token* t = p.take(TokenKind::Numeral);
  if (t == nullptr || t->fractional) {
    p.reset(m);
    return false;
  }
  const auto magnitude =
      boundedMagnitude(t->digits, static_cast<unsigned>(t->base), negative ? kMaxNegative : kMaxPositive);
  if (!magnitude) {
    p.reset(m);
    return false;
  }
  out.value = signedValue(negative, *magnitude);
  return true;
}

}  // namespace

std::optional<int32_t> integerFromLabel(std::string_view label) {
  std::size_t pos = skipWhiteSpace(label, 0);
  const bool negative = pos < label.size() && label[pos] == '-';
  if (negative) ++pos;
  const std::size_t begin = pos;
  while (pos < label.size() && label[pos] >= '0' && label[pos] <= '9') ++pos;
  // Refuses a lone "-" and any leftover text: in "12 x" the skip stops at 3, short of the size 4.
  if (pos == begin || skipWhiteSpace(label, pos) != label.size()) return std::nullopt;
  const auto magnitude = boundedMagnitude(label.substr(begin, pos - begin), 10, negative ? kMaxNegative : kMaxPositive);
  if (!magnitude) return std::nullopt;
  return signedValue(negative, *magnitude);
}

std::optional<std::vector<int32_t>> traceInputsFromText(std::string_view text) {
  auto read = readM<std::vector<TraceInput>>(text);
  if (!read.ok()) return std::nullopt;
  std::vector<int32_t> inputs;
  inputs.reserve(read.value().size());
  for (const TraceInput& i : read.value()) inputs.push_back(i.value);
  return inputs;
}

}  // namespace kestrova
