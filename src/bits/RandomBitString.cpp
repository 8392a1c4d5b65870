#include "bits/RandomBitString.h"

namespace kestrova {

GeneralBitString Sample<UniformBits, GeneralBitString>::pull(Generator& gen, const UniformBits& d) {
  // Floor division: n = -1 gives W = 0, n = -40 gives W = -1 (no draw).
  const int64_t words = (int64_t{d.n} >> 5) + 1;
  std::vector<uint32_t> drawn;
  if (words > 0) drawn.resize(static_cast<std::size_t>(words));
  DrawCursor draws(gen);
  for (uint32_t& w : drawn) w = draws.nextInt<uint32_t>();
  return GeneralBitString(BitBlock{0, d.n, makeWordBlock(std::move(drawn))});
}

}  // namespace kestrova
