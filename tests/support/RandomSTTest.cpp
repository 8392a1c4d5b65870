/*
 * Pins down how computations that draw from a seeded generator are run and how the seed for the
 * next run is made. Most expected values come from a second generator started from the same seed
 * and drawn by hand, so few random numbers are written out. The words drawn right after a
 * computation become the next seed, which lets runs be chained. Seeds from a device and from the
 * time, and the iterate and replicate helpers, are checked as well.
 */
#include "support/RandomST.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace kestrova {
namespace {

// Draws advance only this by-value copy of the generator. A count of zero or less gives an empty
// list.
Seed firstWords(Generator g, int n) {
  Seed out;
  for (int i = 0; i < n; ++i) out.push_back(randomInt<uint32_t>(g));
  return out;
}

TEST(RandomST, WithGeneratorDrawsEightWordsAfterTheComputation) {
  // Eleven words are three draws plus the eight of the next seed. Each unit double uses one word,
  // so the result is word 2 and the next seed is words 3 to 10.
  const Seed stream = firstWords(newGeneratorFromInt(5), 11);
  const auto r = withGenerator(newGeneratorFromInt(5), [](Generator &g) {
    randomUnitDouble(g);
    randomUnitDouble(g);
    return randomInt<uint32_t>(g);
  });
  EXPECT_EQ(r.result, stream[2]);
  EXPECT_EQ(r.nextSeed, Seed(stream.begin() + 3, stream.end()));

  // With no draws made, the next seed is simply the first eight words.
  const auto none = withGenerator(newGeneratorFromInt(5), [](Generator &) { return 0; });
  EXPECT_EQ(none.nextSeed, Seed(stream.begin(), stream.begin() + 8));
}

TEST(RandomST, SeededRunsAreDeterministicAndChain) {
  auto step = [](Generator &g) { return randomUnitDouble(g); };
  for (const Seed &seed : {Seed{}, Seed{1, 2, 3, 4, 5, 6, 7, 8}}) {
    const auto a = withSeed(seed, step);
    const auto b = withSeed(seed, step);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.nextSeed, b.nextSeed);
    ASSERT_EQ(a.nextSeed.size(), 8u);
    // The next run starts from the returned words.
    Generator g = newGeneratorFromWords(a.nextSeed);
    EXPECT_EQ(withSeed(a.nextSeed, step).result, randomUnitDouble(g));
  }
  const auto i = withSeedFromInt(-1, step);
  Generator g = newGeneratorFromInt(-1);
  EXPECT_EQ(i.result, randomUnitDouble(g));
  const Seed stream = firstWords(newGeneratorFromInt(-1), 9);
  EXPECT_EQ(i.nextSeed, Seed(stream.begin() + 1, stream.end()));
}

TEST(RandomST, RunRandomSTAdvancesTheGivenGenerator) {
  Generator g = newGeneratorFromInt(8);
  const double first = runRandomST([](Generator &gen) { return randomUnitDouble(gen); }, g);
  EXPECT_EQ(g.drawCount(), 1u);
  Generator h = newGeneratorFromInt(8);
  EXPECT_EQ(first, randomUnitDouble(h));
}

TEST(RandomST, DevRandomGivesEightWords) {
  EXPECT_EQ(newSeedFromDevRandom().size(), 8u);
  EXPECT_NE(newSeedFromDevRandom(), newSeedFromDevRandom());
  EXPECT_EQ(withSeedFromDevRandom([](Generator &) { return 1; }).nextSeed.size(), 8u);
}

TEST(RandomST, DeviceWordsAreLittleEndianAndShortDeviceFails) {
  const std::string path = testing::TempDir() + "kestrova_seed_bytes";
  {
    std::ofstream out(path, std::ios::binary);
    // The bytes run from 1 to 32, so the first word is built from 01 02 03 04 and the last from 1d
    // 1e 1f 20, lowest byte first.
    for (int i = 0; i < 32; ++i) out.put(static_cast<char>(i + 1));
  }
  const Seed words = detail::newSeedFromDevice(path.c_str());
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[7], 0x201f1e1du);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 31; ++i) out.put('x');
  }
  try {
    detail::newSeedFromDevice(path.c_str());
    FAIL() << "a 31-byte device gave a seed";
  } catch (const Error &e) {
    EXPECT_NE(std::string(e.what()).find("newSeedFromDevRandom: "), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("after 31 of 32 bytes"), std::string::npos);
  }
  std::remove(path.c_str());
  EXPECT_THROW(detail::newSeedFromDevice("/nonexistent/kestrova"), Error);
}

TEST(RandomST, TimeSeed) {
  EXPECT_EQ(timeSeedInteger(0, 0), 0);
  EXPECT_EQ(timeSeedInteger(1, 5), 12350);
  // 1700000000 * 12345 + 3 * 10^12 = 20989650000000 + ... low 32 bits.
  const uint64_t exact = 1700000000ull * 12345ull + 3000000000000ull;
  // The sum is 23986500000000. Its low 32 bits are 3402619136, which as a signed value is
  // -892348160.
  EXPECT_EQ(timeSeedInteger(1700000000, 3000000000000), static_cast<int32_t>(static_cast<uint32_t>(exact)));
  EXPECT_EQ(timeSeedInteger(1700000000, 3000000000000), timeSeedInteger(1700000000, 3000000000000));
  EXPECT_EQ(newSeedFromTime().size(), 8u);
  EXPECT_EQ(withSeedFromTime([](Generator &g) { return randomUnitDouble(g) < 1.0; }).result, true);
}

TEST(RandomST, PullIterate) {
  // x is captured by value because the returned step runs after addDraw has returned.
  auto addDraw = [](double x) { return [x](Generator &g) { return x + randomUnitDouble(g); }; };
  Generator g = newScriptedGenerator({0.5, 0.25, 0.125});
  EXPECT_EQ(pullIterate(addDraw, 0, 1.0)(g), 1.0);
  EXPECT_EQ(g.drawCount(), 0u);
  // 1.0 + 0.5 + 0.25 = 1.75, one draw for each round.
  EXPECT_EQ(pullIterate(addDraw, 2, 1.0)(g), 1.75);
  EXPECT_EQ(g.drawCount(), 2u);

  Generator h = newScriptedGenerator({0.5, 0.25});
  EXPECT_EQ(pullIterateList(addDraw, 0, 1.0)(h), std::vector<double>{1.0});
  // The list form keeps the start value and each intermediate one, so a count of 2 gives three
  // entries.
  EXPECT_EQ(pullIterateList(addDraw, 2, 1.0)(h), (std::vector<double>{1.0, 1.5, 1.75}));

  Generator k = newScriptedGenerator({});
  EXPECT_THROW(pullIterate(addDraw, -1, 1.0)(k), Error);
  EXPECT_THROW(pullIterateList(addDraw, -1, 1.0)(k), Error);
}

TEST(RandomST, PrependReplicate) {
  EXPECT_EQ(prependReplicate(0, 7, std::vector<int>{1, 2}), (std::vector<int>{1, 2}));
  EXPECT_EQ(prependReplicate(3, 7, std::vector<int>{}), (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(prependReplicate(2u, 7, std::vector<int>{1}), (std::vector<int>{7, 7, 1}));
  try {
    prependReplicate(-2, 7, std::vector<int>{});
    FAIL();
  } catch (const Error &e) {
    EXPECT_EQ(std::string(e.what()), "prependReplicate: negative count -2");
  }
}

}  // namespace
}  // namespace kestrova
