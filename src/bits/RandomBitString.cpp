#include "bits/RandomBitString.h"

namespace kestrova {

GeneralBitString Sample<UniformBits, GeneralBitString>::pull(Generator& gen, const UniformBits& d) {
  // Floor division: n = -1 gives W = 0, n = -40 gives W = -1 (no draw).
  const int64_t words = (int64_t{d.n} >> 5) + 1;
  std::vector<uint32_t> drawn;
  if (words > 0) drawn.reserve(static_cast<std::size_t>(words));
  for (int64_t i = 0; i < words; ++i) {
    const uint32_t w = randomInt<uint32_t>(gen);
    drawn.push_back(w);
  }
  return GeneralBitString(BitBlock{0, d.n, makeWordBlock(std::move(drawn))});
}

}  // namespace kestrova
