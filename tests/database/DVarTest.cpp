/*
 * Pins down how a lazily filled cell and the error-reporting wrappers behave, mostly through
 * callbacks that count their calls. A read of an empty cell runs its open callback, a write fills
 * the cell directly, and a close empties it.
 */
#include "database/DVar.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "database/DBError.h"

namespace kestrova {
namespace {

TEST(DBErrorReport, LogsOnceAndRethrowsTheSameException) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(withDBErrorReport("quiet", [] { return 5; }), 5);
  const std::runtime_error* seen = nullptr;
  try {
    // The exception unwinds through the inner wrapper first, so its line leads the captured text.
    withDBErrorReport("outer", [&] {
      withDBErrorReport("inner", [&]() -> void { throw std::runtime_error("boom"); });
    });
  } catch (const std::runtime_error& e) {
    seen = &e;
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "At inner caught boom\nAt outer caught boom\n");
}

TEST(DBErrorReport, FatalEndsCarryTheirCode) {
  EXPECT_EQ(runToExitCode([] {}), 0);
  // The code given to FatalError becomes the result, while the plain Error below passes through to
  // the caller.
  EXPECT_EQ(runToExitCode([] { throw FatalError("bad", 2); }), 2);
  EXPECT_THROW(runToExitCode([] { throw Error("x"); }), Error);
}

struct Counting {
  int opens = 0;
  int closes = 0;
  bool failOpen = false;
  bool failClose = false;
};

TEST(DVar, LoadsOnFirstReadAndClosesOnce) {
  Counting c;
  DVar<int> cell([&] { ++c.opens; return 7; }, [&](int&) { ++c.closes; });
  EXPECT_FALSE(isLoadedDVar(cell));
  closeDVar(cell);  // empty: nothing happens
  EXPECT_EQ(c.closes, 0);
  EXPECT_EQ(readDVar(cell), 7);
  EXPECT_EQ(readDVar(cell), 7);
  EXPECT_EQ(c.opens, 1);
  closeDVar(cell);
  closeDVar(cell);
  EXPECT_EQ(c.closes, 1);
  EXPECT_FALSE(isLoadedDVar(cell));
}

TEST(DVar, WriteLoadsWithoutOpeningAndReplacesWithoutClosing) {
  Counting c;
  DVar<int> cell([&] { ++c.opens; return 1; }, [&](int&) { ++c.closes; });
  writeDVar(cell, 3);
  EXPECT_TRUE(isLoadedDVar(cell));
  // Overwriting 3 skips the close callback, so a value that needs releasing must be closed before
  // it is replaced.
  writeDVar(cell, 4);
  EXPECT_EQ(readDVar(cell), 4);
  EXPECT_EQ(c.opens, 0);
  EXPECT_EQ(c.closes, 0);
}

TEST(DVar, FailedOpenLeavesTheCellEmptyAndIsRetried) {
  Counting c;
  c.failOpen = true;
  DVar<int> cell(
      [&] {
        ++c.opens;
        if (c.failOpen) throw std::runtime_error("no");
        return 2;
      },
      [&](int&) {});
  // The throw comes before there is a value to keep, so the later read opens again: two opens, one
  // value.
  EXPECT_THROW(readDVar(cell), std::runtime_error);
  EXPECT_FALSE(isLoadedDVar(cell));
  c.failOpen = false;
  EXPECT_EQ(readDVar(cell), 2);
  EXPECT_EQ(c.opens, 2);
}

TEST(DVar, FailedCloseStillEmptiesTheCell) {
  Counting c;
  // Counts before throwing, so a total of 1 shows that the second close found the cell already
  // empty.
  DVar<int> cell([] { return 1; }, [&](int&) { ++c.closes; throw std::runtime_error("close"); });
  readDVar(cell);
  EXPECT_THROW(closeDVar(cell), std::runtime_error);
  EXPECT_FALSE(isLoadedDVar(cell));
  closeDVar(cell);  // never closed twice
  EXPECT_EQ(c.closes, 1);
}

TEST(DVar, OpenTakesTheCallersContext) {
  DVar<int, int> cell([](int& ctx) { return ++ctx; }, [](int&) {});
  int ctx = 10;
  EXPECT_EQ(readDVar(cell, ctx), 11);
  // A second run of the opener would give 12 and raise the caller's ctx to 12.
  EXPECT_EQ(readDVar(cell, ctx), 11);
  EXPECT_EQ(ctx, 11);
}

}  // namespace
}  // namespace kestrova
