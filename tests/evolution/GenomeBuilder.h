#pragma once
// Hand-built genomes for the problems' GenomeSpec (majority code
// k = 1, genes of 6 pattern and 4 threshold bits): each gene's fields are
// written first bit least significant in the order switch pattern,
// threshold, pattern to activate, pattern to inhibit, and every bit is
// stored three times.

#include <cstdint>
#include <vector>

#include "bits/BitString.h"

namespace kestrova::testing_support {

struct G {
  int32_t switchPattern, threshold, activate, inhibit;
  int copies = 1;
};

inline GeneralBitString buildGenome(const std::vector<G>& genes) {
  std::vector<bool> bits;
  auto put = [&](int32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const bool b = (value >> i) & 1;
      bits.insert(bits.end(), 3, b);
    }
  };
  for (const G& g : genes)
    for (int c = 0; c < g.copies; ++c) {
      put(g.switchPattern, 6);
      put(g.threshold, 4);
      put(g.activate, 6);
      put(g.inhibit, 6);
    }
  return bsFromBits(bits);
}

// A genome that copies both input bits of every Copy task and stops exactly
// after step 20. Input cell (patterns 8, 9 fed; role pattern 1): input 1
// keeps pattern 3 at 10 after steps 1 to 5 only, input 0 raises it by 1 per
// step, so the synapse fires at steps 2-6 exactly when input 1 is on and from
// step 11 on exactly when input 0 is on. Output cell (role pattern 2 is its
// clock): pattern 20 latches the early window (9 when input 1 was on),
// which drives symbol 1 from step 11; four or more late transfers (pattern 4
// at 6 or more) drive symbol 0; the clock stops the run after step 20.
inline GeneralBitString perfectCopyGenome() {
  return buildGenome({
      {9, 1, 3, 63, 10},   // +10 on pattern 3 from step 1
      {9, 2, 63, 3, 10},   // -10 from step 2: net 0
      {9, 6, 63, 3, 10},   // -10 from step 6: back to 0
      {9, 7, 3, 63, 10},   // +10 from step 7: net 0 again
      {8, 1, 3, 63, 1},    // +1 per step while input 0 is on
      {2, 11, 0, 63, 1},   // stop symbol after step 20
      {4, 1, 20, 63, 1},   // latch: +1 per step once a transfer came
      {2, 11, 63, 20, 1},  // from step 11 cancel the latch's increments
      {20, 9, 13, 63, 2},  // symbol 1
      {4, 6, 12, 63, 3},   // symbol 0
  });
}

}  // namespace kestrova::testing_support
