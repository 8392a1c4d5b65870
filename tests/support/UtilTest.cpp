/*
 * Fixes the results, the order of evaluation and the failures of the list, ordering and loop
 * helpers. Most inputs are short int lists whose results can be worked out by hand. Where the
 * order or number of calls matters, a callback records itself in a counter or a trace string that
 * is compared afterwards. Bad input must throw Error with a message naming the helper, and this is
 * matched by substring so that the rest of the wording may change.
 */
#include "support/Util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

using Ints = std::vector<int>;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Returns text rather than a number, so the transposeWith tests also cover a result type that
// differs from the element type.
std::string sum(const Ints& xs) {
  int s = 0;
  for (int x : xs) s += x;
  return std::to_string(s);
}

TEST(Util, AllSame) {
  EXPECT_TRUE(allSame(Ints{7}));
  EXPECT_TRUE(allSame(Ints{2, 2, 2}));
  EXPECT_FALSE(allSame(Ints{1, 1, 2}));
  // An empty list has no element to compare with, so it is an error and not trivially true.
  EXPECT_THAT([] { allSame(Ints{}); }, ThrowsMessage<Error>(HasSubstr("allSame:")));
}

TEST(Util, AllSameStopsAtTheFirstUnequalPair) {
  // Counts its own comparisons. The counter sits outside the object and is reached by pointer,
  // because the vector holds copies and operator== is const.
  struct Probe {
    int v;
    int* compared;
    bool operator==(const Probe& o) const {
      ++*compared;
      return v == o.v;
    }
  };
  int compared = 0;
  // The pair 1 and 2 already differs, so the comparison of 2 with 2 must not happen and the count
  // stays at 1.
  EXPECT_FALSE(allSame(std::vector<Probe>{{1, &compared}, {2, &compared}, {2, &compared}}));
  EXPECT_EQ(compared, 1);
}

TEST(Util, TransposeWith) {
  EXPECT_EQ(transposeWith(sum, std::vector<Ints>{{1, 2, 3}, {4, 5, 6}}),
            (std::vector<std::string>{"5", "7", "9"}));
  // The first row sets the number of columns: the extra 5 in the second row is dropped, giving 1+3
  // and 2+4. An empty first row gives no columns, but a later row shorter than the first is an
  // error.
  EXPECT_EQ(transposeWith(sum, std::vector<Ints>{{1, 2}, {3, 4, 5}}), (std::vector<std::string>{"4", "6"}));
  EXPECT_TRUE(transposeWith(sum, std::vector<Ints>{{}, {1}}).empty());
  EXPECT_THAT([] { transposeWith(sum, std::vector<Ints>{}); },
              ThrowsMessage<Error>(HasSubstr("transposeWith:")));
  EXPECT_THAT([] { transposeWith(sum, std::vector<Ints>{{1, 2}, {3}}); },
              ThrowsMessage<Error>(HasSubstr("transposeWith:")));
}

TEST(Util, AllSubListsOrder) {
  EXPECT_EQ(allSubLists(Ints{}), std::vector<Ints>{{}});
  // The sublists that keep an element come before those that drop it, starting from the front, so
  // the full list is first and the empty one last.
  EXPECT_EQ(allSubLists(Ints{1, 2}), (std::vector<Ints>{{1, 2}, {1}, {2}, {}}));
  EXPECT_EQ(allSubLists(Ints{1, 2, 3}),
            (std::vector<Ints>{{1, 2, 3}, {1, 2}, {1, 3}, {1}, {2, 3}, {2}, {3}, {}}));
}

TEST(Util, Chunks) {
  EXPECT_EQ(chunks(3, Ints{1, 2, 3, 4, 5, 6, 7}), (std::vector<Ints>{{1, 2, 3}, {4, 5, 6}, {7}}));
  EXPECT_EQ(chunks(3, Ints{1, 2, 3}), (std::vector<Ints>{{1, 2, 3}}));
  EXPECT_TRUE(chunks(3, Ints{}).empty());
  EXPECT_EQ(chunks(5, Ints{1, 2}), (std::vector<Ints>{{1, 2}}));
  // A chunk size below 1 could make no progress through the list, so it is refused.
  for (int bad : {0, -1}) {
    EXPECT_THAT([bad] { chunks(bad, Ints{1}); }, ThrowsMessage<Error>(HasSubstr("chunks:"))) << bad;
  }
}

TEST(Util, SortThroughIsStable) {
  using P = std::pair<int, char>;
  // The two entries with key 2 must keep their input order, 'a' before 'c'.
  EXPECT_EQ(sortThrough([](const P& p) { return p.first; }, std::vector<P>{{2, 'a'}, {1, 'b'}, {2, 'c'}}),
            (std::vector<P>{{1, 'b'}, {2, 'a'}, {2, 'c'}}));
}

TEST(Util, ReversedComparisons) {
  EXPECT_EQ(reverseOrdering(std::strong_ordering::less), std::strong_ordering::greater);
  EXPECT_EQ(reverseOrdering(std::strong_ordering::equal), std::strong_ordering::equal);
  EXPECT_EQ(reverseOrdering(std::weak_ordering::greater), std::weak_ordering::less);
  EXPECT_EQ(reverseComparison([](int a, int b) { return a <=> b; }, 1, 2), std::strong_ordering::greater);
}

TEST(Util, MapKeepAndKeepMap) {
  auto twice = [](const int& x) { return 2 * x; };
  // The two helpers differ only in pair order: mapKeep puts the computed value first, keepMap puts
  // the original first.
  EXPECT_EQ(mapKeep(twice, Ints{3, 4}), (std::vector<std::pair<int, int>>{{6, 3}, {8, 4}}));
  EXPECT_EQ(keepMap(twice, Ints{3}), (std::vector<std::pair<int, int>>{{3, 6}}));
}

TEST(Util, SplitFirstAndPrependReverse) {
  auto even = [](int x) { return x % 2 == 0; };
  // The elements before the match come back reversed: 1 and 3 are passed over, so the first part
  // is {3, 1}. prependReverse puts them back in order.
  EXPECT_EQ(splitFirst(even, Ints{1, 3, 4, 5}), (SplitFirst<int>{Ints{3, 1}, 4, Ints{5}}));
  EXPECT_EQ(splitFirst(even, Ints{1, 3}), (SplitFirst<int>{Ints{3, 1}, std::nullopt, Ints{}}));
  // The second argument is a prefix that is already reversed. 1 and then 3 go in front of {9, 8},
  // giving {3, 1, 9, 8}.
  EXPECT_EQ(splitFirstHelper(even, Ints{9, 8}, Ints{1, 3, 4}), (SplitFirst<int>{Ints{3, 1, 9, 8}, 4, Ints{}}));
  EXPECT_EQ(prependReverse(Ints{3, 1}, Ints{5}), (Ints{1, 3, 5}));
}

TEST(Util, PadFrontToLength) {
  // Three zeros fill the gap between 2 elements and length 5. A target at or below the current
  // length, even a negative one, changes nothing.
  EXPECT_EQ(padFrontToLength(5, 0, Ints{1, 2}), (Ints{0, 0, 0, 1, 2}));
  EXPECT_EQ(padFrontToLength(1, 0, Ints{1, 2}), (Ints{1, 2}));
  EXPECT_EQ(padFrontToLength(-3, 0, Ints{1}), (Ints{1}));
}

TEST(Util, AllBitPatterns) {
  using Bits = std::vector<std::vector<bool>>;
  const bool T = true, F = false;
  // Zero bits have exactly one pattern, the empty one, which is not the same as having no
  // patterns.
  EXPECT_EQ(allBitPatterns(0), Bits{{}});
  EXPECT_EQ(allBitPatterns(2), (Bits{{T, T}, {F, T}, {T, F}, {F, F}}));
  EXPECT_TRUE(allBitPatternsS(1, {}).empty());
  // Each given pattern is extended at the front, first with true and then with false, before the
  // next one is taken. That is why the first bit changes fastest in allBitPatterns.
  EXPECT_EQ(allBitPatternsS(1, {{F}, {T, T}}), (Bits{{T, F}, {F, F}, {T, T, T}, {F, T, T}}));
  EXPECT_EQ(allBitPatterns(3).size(), 8u);
  EXPECT_THAT([] { allBitPatterns(-1); }, ThrowsMessage<Error>(HasSubstr("allBitPatterns")));
}

TEST(Util, RunLengthCompress) {
  EXPECT_EQ(runLengthCompress(std::vector<char>{'a', 'a', 'a', 'b', 'c', 'c'}),
            (std::vector<std::pair<std::int32_t, char>>{{3, 'a'}, {1, 'b'}, {2, 'c'}}));
  EXPECT_TRUE(runLengthCompress(std::vector<char>{}).empty());
}

TEST(Util, Loops) {
  auto inc = [](int x) { return x + 1; };
  EXPECT_EQ(loop(0, inc, 7), 7);
  EXPECT_EQ(loop(3, inc, 0), 3);
  EXPECT_EQ(loopDS(3, inc, 0), 3);
  EXPECT_EQ(loopMDS(2, inc, 0), 2);
  std::string trace;
  // The step sees 1, 2 and 4, and the last result, 8, is returned without being passed in again.
  EXPECT_EQ(loopM(3, [&](int x) { trace += std::to_string(x); return x * 2; }, 1), 8);
  EXPECT_EQ(trace, "124");
  EXPECT_EQ(iterateCM(0, inc, 5), (Ints{5}));
  // The start value is kept, so n steps give n+1 values.
  EXPECT_EQ(iterateCM(2, inc, 5), (Ints{5, 6, 7}));
}

TEST(Util, NegativeLoopCountsFailNamingTheOperation) {
  auto inc = [](int x) { return x + 1; };
  EXPECT_THAT([&] { loop(-1, inc, 0); }, ThrowsMessage<Error>(HasSubstr("loop: negative count -1")));
  EXPECT_THAT([&] { loopDS(-1, inc, 0); }, ThrowsMessage<Error>(HasSubstr("loopDS:")));
  EXPECT_THAT([&] { loopM(-2, inc, 0); }, ThrowsMessage<Error>(HasSubstr("loopM:")));
  EXPECT_THAT([&] { loopMDS(-1, inc, 0); }, ThrowsMessage<Error>(HasSubstr("loopMDS:")));
  EXPECT_THAT([&] { iterateCM(-1, inc, 0); }, ThrowsMessage<Error>(HasSubstr("iterateCM:")));
  EXPECT_THAT([&] { replicateMDS(-1, [] { return 1; }); }, ThrowsMessage<Error>(HasSubstr("replicateMDS:")));
}

TEST(Util, ReplicateMDS) {
  int runs = 0;
  auto m = [&] { return ++runs; };
  EXPECT_TRUE(replicateMDS(0, m).empty());
  // A count of zero must not run the action even once.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(replicateMDS(3, m), (Ints{1, 2, 3}));
}

TEST(Util, ForMBRunsTheSeparatorBetweenElements) {
  std::string trace;
  auto s = [&] { trace += "s"; };
  auto f = [&](const std::string& x) { trace += x; return x + "!"; };
  // The value returned is that of the last call. The separator runs only between elements, so a
  // single element has none, and an empty list fails because there is no last result.
  EXPECT_EQ(forMB_(std::vector<std::string>{"x", "y", "z"}, s, f), "z!");
  EXPECT_EQ(trace, "xsysz");
  trace.clear();
  EXPECT_EQ(forMB_(std::vector<std::string>{"x"}, s, f), "x!");
  EXPECT_EQ(trace, "x");
  EXPECT_THAT([&] { forMB_(std::vector<std::string>{}, s, f); }, ThrowsMessage<Error>(HasSubstr("forMB_:")));
}

}  // namespace
}  // namespace kestrova
