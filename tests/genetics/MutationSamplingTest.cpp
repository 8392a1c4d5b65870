#include "genetics/MutationSampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/Error.h"

namespace kestrova {
namespace {

using M = Mutation;

TEST(MutationSampling, EventsFormAnAscendingListWithKindOrderOnTies) {
  EXPECT_EQ(mutationsFromEvents({66, 66, 139}, {1, 0}, {1}, 66),
            (std::vector<M>{M::Duplicate(0, 66), M::ToggleBit(66), M::ToggleBit(66),
                            M::Duplicate(66, 66), M::Delete(66, 66), M::ToggleBit(139)}));
  EXPECT_TRUE(mutationsFromEvents({}, {}, {}, 66).empty());
}

TEST(MutationSampling, SpecificationsThatCannotFinishFail) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MutationSpec bad[] = {{0, 0.005, 0.001, 0.001},   {-66, 0.005, 0.001, 0.001},
                              {66, -0.005, 0.001, 0.001}, {66, 0.005, -1.0, 0.001},
                              {66, 0.005, 0.001, inf},    {66, nan, 0.001, 0.001}};
  for (const auto& s : bad) {
    try {
      checkMutationSpec(s, "sampleMutations");
      ADD_FAILURE() << s.blockSize;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("sampleMutations: ", 0), 0u) << e.what();
    }
  }
  EXPECT_NO_THROW(checkMutationSpec({66, 0.0, 0.0, 0.0}, "x"));
  EXPECT_NO_THROW(checkMutationSpec({1, 3.0, 0.001, 0.001}, "x"));
}

// The worked lists: expected mutations and draw counts come from the gap
// arithmetic written out by hand (gap = round(-ln u / rate), half to even).
struct SamplingCase {
  int32_t length;
  MutationSpec spec;
  std::vector<double> unitDoubles;
  std::vector<M> expected;
  uint64_t draws;
};

TEST(MutationSampling, ScriptedDraws) {
  const MutationSpec standard{66, 0.005, 0.001, 0.001};
  const SamplingCase cases[] = {
      // Gaps 139, 921, then 1382 > 1052 remaining; B = 32; duplication gap 30
      // (block 30 = bit 1980), then 693 > 2; deletion gap 105 > 32.
      {2112, standard, {0.5, 0.01, 0.001, 0.97, 0.5, 0.9},
       {M::ToggleBit(139), M::ToggleBit(1060), M::Duplicate(1980, 66)}, 6},
      // Gap 65.70 -> 66, then 139 > 134; B = 3; gaps 1.0005 -> 1, then 693 > 2.
      {200, standard, {0.72, 0.5, 0.999, 0.5, 0.999, 0.5},
       {M::ToggleBit(66), M::Duplicate(66, 66), M::Delete(66, 66)}, 6},
      // Gaps 0.20, 0.20 -> 0 (two toggles at 0), then 240.79 -> 241 > 10.
      {10, {66, 0.005, 0.0, 0.0}, {0.999, 0.999, 0.3}, {M::ToggleBit(0), M::ToggleBit(0)}, 3},
      // L = 0: nothing is drawn.
      {0, standard, {}, {}, 0},
      // B = 0: duplications and deletions draw nothing; -ln(0.9)/0.005 = 21.07.
      {50, standard, {0.9, 0.5}, {M::ToggleBit(21)}, 2},
      // All rates 0: nothing is drawn.
      {2112, {66, 0.0, 0.0, -0.0}, {}, {}, 0},
      // A gap equal to the remaining count: -ln(u)/0.5 = 20 exactly at
      // u = e^-10 rounds to 20 = L, a toggle one past the last bit.
      {20, {66, 0.5, 0.0, 0.0}, {0.00004539992976248485, 0.5},
       {M::ToggleBit(20)}, 2},
      // Half-way gaps round to even: rate 1, u = e^-2.5 gives 2, e^-3.5 gives 4.
      {100, {1000, 1.0, 0.0, 0.0}, {0.0820849986238988, 0.0301973834223185, 0.0},
       {M::ToggleBit(2), M::ToggleBit(6)}, 3},
      // u = 0 is an infinite gap: it ends the kind at once.
      {2112, standard, {0.0, 0.0, 0.0}, {}, 3},
  };
  for (const auto& c : cases) {
    Generator gen = newScriptedGenerator(c.unitDoubles);
    EXPECT_EQ(sampleMutations(gen, c.length, c.spec), c.expected) << c.length;
    EXPECT_EQ(gen.drawCount(), c.draws) << c.length;
  }
}

TEST(MutationSampling, SameStateSameSample) {
  Generator a = newGeneratorFromInt(7), b = newGeneratorFromInt(7);
  const auto d = std::make_pair(int32_t{2112}, MutationSpec{66, 0.05, 0.01, 0.01});
  const auto sa = pullSample<std::vector<M>>(a, d);
  const auto sb = pullSample<std::vector<M>>(b, d);
  EXPECT_EQ(sa, sb);
  EXPECT_FALSE(sa.empty());
  EXPECT_EQ(randomUnitDouble(a), randomUnitDouble(b));
  EXPECT_TRUE(std::is_sorted(sa.begin(), sa.end()));
}

TEST(MutationSampling, BadSpecificationDrawsNothing) {
  Generator gen = newScriptedGenerator({0.5, 0.5});
  EXPECT_THROW(sampleMutations(gen, 2112, MutationSpec{0, 0.005, 0.001, 0.001}), Error);
  EXPECT_EQ(gen.drawCount(), 0u);
}

}  // namespace
}  // namespace kestrova
