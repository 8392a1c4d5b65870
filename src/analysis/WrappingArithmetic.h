#pragma once
// Sums and differences of the system's 32-bit integers that wrap around
// (through unsigned arithmetic) instead of overflowing. The analyses add
// stored values (an index and a shift, a start and a length, a count and -1)
// that a corrupt record may push past the range; wrapping keeps that defined.

#include <cstdint>

namespace kestrova::analysis_detail {

inline int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace kestrova::analysis_detail
