/*
 * Checks the copying rules of Frozen values with Counter, a handle whose copies share one integer,
 * so a leaked alias shows up as a changed count or an equal pointer. The safe operations freeze,
 * thaw and withClone must hand over a separate cell. The unsafe ones, and the moves of Frozen in
 * and out of containers, must keep the same cell. The last test turns to text and pins where
 * parentheses appear around frozen values.
 */
#include "support/Freezer.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

// A shared handle to a mutable object, as a machine handle is: copying the
// handle shares the object, cloning copies the object.
struct Counter {
  std::shared_ptr<int> cell = std::make_shared<int>(0);
  int value() const { return *cell; }
  // Const, yet it changes the shared integer: constness covers the pointer and not what it points
  // to. A const Counter is therefore no protection against mutation.
  void bump() const { ++*cell; }
};

// Beside its type, so that argument-dependent lookup finds it.
Counter clone(const Counter& c) { return Counter{std::make_shared<int>(*c.cell)}; }

static_assert(Clone<Counter>);
// A vector is cloneable because its element type is, while int, with no clone overload to find, is
// rejected at compile time.
static_assert(Clone<std::vector<Counter>>);
static_assert(!Clone<int>);

Counter counterAt(int v) {
  Counter c;
  *c.cell = v;
  return c;
}

TEST(Freezer, WithCloneLeavesTheGivenFrozenUntouched) {
  const Frozen<Counter> before = unsafeFreeze(counterAt(5));
  // An action that returns a value yields a pair of the new frozen object and that value; the void
  // action further down yields the frozen object alone.
  auto [after, result] = withClone(
      [](Counter& c) {
        c.bump();
        return std::string("bumped");
      },
      before);
  EXPECT_EQ(unsafeThaw(before).value(), 5);
  EXPECT_EQ(unsafeThaw(after).value(), 6);
  EXPECT_EQ(result, "bumped");
  const Frozen<Counter> again = withClone([](Counter& c) { c.bump(); }, after);
  EXPECT_EQ(unsafeThaw(again).value(), 7);
  EXPECT_EQ(unsafeThaw(after).value(), 6);
}

TEST(Freezer, ThawAndFreezeCopyUnsafeOperationsDoNot) {
  Counter original = counterAt(1);
  const Frozen<Counter> frozen = freeze(original);
  // Bumps the cell after freezing: had freeze shared it, the frozen value would now read 2.
  original.bump();
  EXPECT_EQ(unsafeThaw(frozen).value(), 1);

  Counter a = thaw(frozen);
  Counter b = thaw(frozen);
  a.bump();
  EXPECT_EQ(a.value(), 2);
  EXPECT_EQ(b.value(), 1);
  EXPECT_EQ(unsafeThaw(frozen).value(), 1);

  const Frozen<Counter> shared = unsafeFreeze(original);
  EXPECT_EQ(unsafeThaw(shared).cell, original.cell);
  // The original was bumped from 1 to 2 and is shared here, so the function sees 2 and gives 20.
  EXPECT_EQ(trustMe([](const Counter& c) { return c.value() * 10; }, shared), 20);
}

TEST(Freezer, FreezeOutOfFreezeInKeepsTheElements) {
  const Frozen<std::vector<Counter>> all = unsafeFreeze(std::vector<Counter>{counterAt(1), counterAt(2)});
  const std::vector<Frozen<Counter>> each = freezeIn(all);
  ASSERT_EQ(each.size(), 2u);
  EXPECT_EQ(unsafeThaw(each[1]).cell, unsafeThaw(all)[1].cell);  // no clone
  const Frozen<std::vector<Counter>> back = freezeOut(each);
  ASSERT_EQ(unsafeThaw(back).size(), 2u);
  EXPECT_EQ(unsafeThaw(back)[0].cell, unsafeThaw(all)[0].cell);
  EXPECT_EQ(unsafeThaw(back)[1].value(), 2);

  const Frozen<std::map<int, Counter>> keyed = unsafeFreeze(std::map<int, Counter>{{4, counterAt(9)}});
  const auto keyedBack = freezeOut(freezeIn(keyed));
  EXPECT_EQ(unsafeThaw(keyedBack).at(4).cell, unsafeThaw(keyed).at(4).cell);
}

TEST(Freezer, VectorsCloneElementByElement) {
  const Frozen<std::vector<Counter>> all = unsafeFreeze(std::vector<Counter>{counterAt(1), counterAt(2)});
  std::vector<Counter> copy = thaw(all);
  copy[0].bump();
  EXPECT_EQ(copy[0].value(), 2);
  EXPECT_EQ(unsafeThaw(all)[0].value(), 1);
}

struct X {
  int n;
};
// Passes the surrounding precedence d on, which lets showConstructor decide about parentheses:
// X{1} becomes (X 1) as an argument of Frozen, and Plain, having no fields, stays bare.
void showsPrec(int d, const X& x, std::string& out) { showConstructor(d, out, "X", x.n); }
struct Plain {};
void showsPrec(int, const Plain&, std::string& out) { out += "Plain"; }

TEST(Freezer, TextForm) {
  const Frozen<X> f = unsafeFreeze(X{1});
  EXPECT_EQ(show(f), "Frozen (X 1)");
  EXPECT_EQ(showAt(kPrecArg, f), "(Frozen (X 1))");
  EXPECT_EQ(show(unsafeFreeze(X{-1})), "Frozen (X (-1))");
  EXPECT_EQ(show(unsafeFreeze(Plain{})), "Frozen Plain");
  EXPECT_EQ(show(std::vector<Frozen<X>>{f, unsafeFreeze(X{2})}), "[Frozen (X 1),Frozen (X 2)]");
  EXPECT_EQ(show(std::make_pair(f, 3)), "(Frozen (X 1),3)");
}

}  // namespace
}  // namespace kestrova
