/*
 * Builds bit patterns by doubling a list once per bit, and holds the throwing half of the header's
 * inline count check.
 */
#include "support/Util.h"

namespace kestrova {

namespace util_detail {

void negativeCount(const char* operation, std::int32_t n) {
  failIn(operation, "negative count " + std::to_string(n));
}

}  // namespace util_detail

std::vector<std::vector<bool>> allBitPatternsS(std::int32_t n, std::vector<std::vector<bool>> suffixes) {
  util_detail::requireCount("allBitPatternsS", n);
  for (std::int32_t i = 0; i < n; ++i) {
    // Each step puts one more bit in front: true-then-p before false-then-p.
    std::vector<std::vector<bool>> expanded;
    expanded.reserve(suffixes.size() * 2);
    // Suffixes form the outer loop, so the patterns of one suffix stay adjacent.
    for (const auto& p : suffixes) {
      for (bool bit : {true, false}) {
        std::vector<bool> pattern;
        pattern.reserve(p.size() + 1);
        pattern.push_back(bit);
        pattern.insert(pattern.end(), p.begin(), p.end());
        expanded.push_back(std::move(pattern));
      }
    }
    suffixes = std::move(expanded);
  }
  return suffixes;
}

std::vector<std::vector<bool>> allBitPatterns(std::int32_t n) {
  // Checked here too, so that the error names this function.
  util_detail::requireCount("allBitPatterns", n);
  // The seed is one empty suffix; with no suffix the result would be empty.
  return allBitPatternsS(n, {{}});
}

}  // namespace kestrova
