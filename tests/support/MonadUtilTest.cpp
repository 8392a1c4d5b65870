/*
 * Checks helpers that combine actions, mostly by recording which actions ran and in what order.
 * Trace makes actions that append a letter when they run, so a result that is right but reached by
 * running too much still fails. The same approach covers short-circuiting, branch choice and
 * failures that cut a list short. The final test checks how tryCatching turns one exception type
 * into a variant while others pass through.
 */
#include "support/MonadUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/Error.h"

namespace kestrova {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// Actions that record their runs in a trace.
struct Trace {
  std::string runs;
  // The returned action keeps a pointer to this Trace, which must outlive it. The letter is
  // recorded when the action runs, not when it is made, so building a list of actions leaves the
  // trace empty.
  std::function<bool()> yield(char name, bool value) {
    return [this, name, value] {
      runs += name;
      return value;
    };
  }
};

TEST(MonadUtil, AndMAndOrMShortCircuit) {
  struct Case {
    bool a, b;
    bool andResult;
    const char* andRuns;
    bool orResult;
    const char* orRuns;
  };
  const Case cases[] = {
      {false, true, false, "a", true, "ab"},
      {true, false, false, "ab", true, "a"},
      {true, true, true, "ab", true, "a"},
      {false, false, false, "a", false, "ab"},
  };
  for (const auto& c : cases) {
    Trace t;
    EXPECT_EQ(andM(t.yield('a', c.a), t.yield('b', c.b)), c.andResult);
    EXPECT_EQ(t.runs, c.andRuns);
    // A fresh trace keeps the runs of orM apart from those of andM.
    Trace u;
    EXPECT_EQ(orM(u.yield('a', c.a), u.yield('b', c.b)), c.orResult);
    EXPECT_EQ(u.runs, c.orRuns);
  }
}

TEST(MonadUtil, ListFoldsStopAtTheDecidingAction) {
  Trace t;
  EXPECT_FALSE(andLM({t.yield('1', true), t.yield('2', false), t.yield('3', true)}));
  // The second action decides the result, so the third must leave no mark.
  EXPECT_EQ(t.runs, "12");
  Trace u;
  EXPECT_TRUE(orLM({u.yield('1', false), u.yield('2', true), u.yield('3', true)}));
  EXPECT_EQ(u.runs, "12");
  Trace v;
  EXPECT_TRUE(andLM({v.yield('1', true)}));
  EXPECT_FALSE(orLM({v.yield('2', false)}));
  // An empty list is an error and has no default answer; the message names the function that was
  // called.
  EXPECT_THAT([] { andLM({}); }, ThrowsMessage<Error>(HasSubstr("andLM:")));
  EXPECT_THAT([] { orLM({}); }, ThrowsMessage<Error>(HasSubstr("orLM:")));
}

TEST(MonadUtil, FailuresPassThroughAndStopLaterActions) {
  Trace t;
  // The return type is spelled out because a body that just throws would be deduced as void, which
  // does not fit a list of bool actions.
  auto boom = [&]() -> bool { t.runs += 'x'; throw Error("boom"); };
  EXPECT_THROW(andLM({t.yield('1', true), boom, t.yield('3', true)}), Error);
  EXPECT_EQ(t.runs, "1x");
}

TEST(MonadUtil, IfMAndWhenMRunOnlyTheChosenBranch) {
  Trace t;
  std::string ran;
  EXPECT_EQ(ifM(t.yield('c', false), [&] { ran += "t"; return 1; }, [&] { ran += "e"; return 2; }), 2);
  EXPECT_EQ(ran, "e");
  ran.clear();
  // The action may return a value, which whenM drops; the next call shows that a void action works
  // too.
  whenM(t.yield('c', false), [&] { ran += "a"; return 5; });
  EXPECT_EQ(ran, "");
  whenM(t.yield('c', true), [&] { ran += "a"; });
  EXPECT_EQ(ran, "a");
  // The condition ran once in each of the three calls.
  EXPECT_EQ(t.runs, "ccc");
}

TEST(MonadUtil, ConcatMapMMJoinsInListOrder) {
  auto twice = [](const int& x) { return std::vector<int>{x, x}; };
  EXPECT_EQ(concatMapMM(twice, std::vector<int>{1, 2}), (std::vector<int>{1, 1, 2, 2}));
  int runs = 0;
  EXPECT_TRUE(concatMapMM([&](const int& x) { ++runs; return std::vector<int>{x}; }, std::vector<int>{}).empty());
  EXPECT_EQ(runs, 0);
  // The joined result has the type the function returns, so strings are concatenated into a string
  // and not into a vector.
  EXPECT_EQ(concatMapMM([](const char& c) { return std::string(2, c); }, std::vector<char>{'a', 'b'}), "aabb");
}

// A failure type of its own, and one derived from it.
struct Refusal {
  int code;
};
struct SharpRefusal : Refusal {};

TEST(MonadUtil, TryCatchingTurnsOneFailureTypeIntoTheOutcome) {
  const auto yielded = tryCatching<Refusal>([] { return std::string("x"); });
  // Index 1 holds the normal outcome and index 0 the caught failure.
  ASSERT_EQ(yielded.index(), 1u);
  EXPECT_EQ(std::get<1>(yielded), "x");

  int runs = 0;
  // An action without a result still reports success through index 1.
  const auto ran = tryCatching<Refusal>([&] { ++runs; });
  EXPECT_EQ(ran.index(), 1u);
  EXPECT_EQ(runs, 1);

  const auto refused = tryCatching<Refusal>([]() -> int { throw Refusal{3}; });
  ASSERT_EQ(refused.index(), 0u);
  EXPECT_EQ(std::get<0>(refused).code, 3);
  // The inner braces set the base part. A derived failure is caught as its base, and its code
  // stays readable.
  const auto derived = tryCatching<Refusal>([] { throw SharpRefusal{{4}}; });
  ASSERT_EQ(derived.index(), 0u);
  EXPECT_EQ(std::get<0>(derived).code, 4);

  // Other failures pass through unchanged.
  EXPECT_THAT([] { tryCatching<Refusal>([] { failIn("op", "broken"); }); },
              ThrowsMessage<Error>("op: broken"));
  // The match does not work downwards: a Refusal is no SharpRefusal, so it passes through.
  EXPECT_THROW(tryCatching<SharpRefusal>([] { throw Refusal{5}; }), Refusal);
  EXPECT_THROW(tryCatching<Refusal>([] { throw std::bad_alloc(); }), std::bad_alloc);
}

}  // namespace
}  // namespace kestrova
