#include "support/ParUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace kestrova {
namespace {

TEST(ParUtil, EmptyAndSingleLists) {
  EXPECT_TRUE(parListDeep(std::vector<int>{}, [](const int& x) { return x; }).empty());
  EXPECT_EQ(parListDeep(std::vector<int>{4}, [](const int& x) { return x + 1; }), (std::vector<int>{5}));
  EXPECT_GE(parallelWorkers(), 1u);
}

TEST(ParUtil, ResultsInListOrderEachComputedOnce) {
  const int n = 2000;
  std::vector<int> items(n);
  for (int i = 0; i < n; ++i) items[i] = i;
  std::vector<std::atomic<int>> calls(n);
  const auto out = parListDeep(items, [&](const int& x) {
    calls[x].fetch_add(1);
    return std::vector<int>(static_cast<std::size_t>(x % 7), x);
  });
  ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[i], std::vector<int>(static_cast<std::size_t>(i % 7), i));
    EXPECT_EQ(calls[i].load(), 1) << i;
  }
}

TEST(ParUtil, CallerGetsTheFirstFailureInListOrder) {
  // Element 3 fails slowly, element 40 at once: the caller must still see 3.
  std::vector<int> items(64);
  for (int i = 0; i < 64; ++i) items[i] = i;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> computed{0};
    try {
      parListDeep(items, [&](const int& x) {
        computed.fetch_add(1);
        if (x == 3) {
          volatile long spin = 0;
          for (long k = 0; k < 200000; ++k) spin = spin + k;
          throw std::runtime_error("element 3");
        }
        if (x == 40) throw std::runtime_error("element 40");
        return x;
      });
      FAIL() << "no failure reached the caller";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "element 3");
    }
    EXPECT_LE(computed.load(), 64);
  }
}

TEST(ParUtil, NestedCallsDoNotDeadlock) {
  std::vector<int> outer(3 * static_cast<int>(parallelWorkers()) + 2);
  for (std::size_t i = 0; i < outer.size(); ++i) outer[i] = static_cast<int>(i);
  const auto sums = parListDeep(outer, [](const int& x) {
    std::vector<int> inner(50, x);
    int s = 0;
    for (int v : parListDeep(inner, [](const int& y) { return y + 1; })) s += v;
    return s;
  });
  for (std::size_t i = 0; i < outer.size(); ++i) EXPECT_EQ(sums[i], 50 * (static_cast<int>(i) + 1));
}

TEST(ParUtil, DeepIsTheValue) { EXPECT_EQ(deep(std::string("abc")), "abc"); }

}  // namespace
}  // namespace kestrova
