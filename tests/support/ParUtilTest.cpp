#include "support/ParUtil.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestSupport.h"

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

// A thread pinned to one CPU counts one CPU; the unpinned thread counts at
// least that many.
TEST(ParUtil, AffinityCountFollowsTheMask) {
  testsupport::Watchdog watchdog;
  const std::size_t all = affinityCpuCount();
  EXPECT_GE(all, 1u);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  std::size_t pinned = 0;
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) pinned = affinityCpuCount();
  });
  t.join();
  EXPECT_EQ(pinned, 1u);
}

// The distinct threads that evaluate a list slow enough for every thread to
// take part.
std::size_t evaluatingThreads() {
  std::mutex m;
  std::set<std::thread::id> ids;
  std::vector<int> items(64);
  parListDeep(items, [&](const int&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(m);
    ids.insert(std::this_thread::get_id());
    return 0;
  });
  return ids.size();
}

// The pool is sized once per process, so each sizing runs in a child.
TEST(ParUtilDeathTest, PoolSizeFromSettingOrAffinity) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::Watchdog watchdog;
  EXPECT_EXIT(
      {
        ::setenv("KESTROVA_WORKERS", "3", 1);
        const bool ok = parallelWorkers() == 3 && evaluatingThreads() <= 3;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::unsetenv("KESTROVA_WORKERS");
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        if (::sched_getaffinity(0, sizeof one, &one) != 0) std::exit(2);
        int first = 0;
        while (!CPU_ISSET(first, &one)) ++first;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0) std::exit(3);
        std::exit(parallelWorkers() == 1 && evaluatingThreads() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::setenv("KESTROVA_WORKERS", "0", 1);
        std::exit(parallelWorkers() == affinityCpuCount() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "KESTROVA_WORKERS: ignoring \"0\"");
}

// While the caller does other work the pool computes; the caller then takes
// every element in order and sees each computed exactly once.
TEST(ParallelRun, ElementsComputeWhileTheCallerWorks) {
  testsupport::Watchdog watchdog;
  const std::size_t n = 200;
  std::vector<int> out(n, -1);
  std::vector<std::atomic<int>> calls(n);
  std::atomic<std::size_t> started{0};
  ParallelRun run(n, [&](std::size_t i) {
    calls[i].fetch_add(1);
    started.fetch_add(1);
    out[i] = static_cast<int>(3 * i);
  });
  EXPECT_EQ(run.size(), n);
  if (parallelWorkers() > 1) {
    // Nothing awaited yet: the pool alone gets going.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GT(started.load(), 0u);
  }
  for (std::size_t i = 0; i < n; ++i) {
    run.await(i);
    EXPECT_EQ(out[i], static_cast<int>(3 * i));
  }
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
}

// A failure reaches the caller from the await of its element; leaving early
// cancels what no thread has started and waits for the rest.
TEST(ParallelRun, FailuresAtTheirAwaitAndAnEarlyExitWaits) {
  testsupport::Watchdog watchdog;
  std::vector<int> items(64);
  std::atomic<int> running{0};
  {
    ParallelRun run(items.size(), [&](std::size_t i) {
      running.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      running.fetch_sub(1);
      if (i == 5) throw std::runtime_error("element 5");
    });
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NO_THROW(run.await(i));
    try {
      run.await(5);
      FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "element 5");
    }
  }
  // The run is gone: nothing of it is still running.
  EXPECT_EQ(running.load(), 0);
}

// While a worker computes the element the caller awaits, the caller computes
// the ones nobody has started. Here element 0 can finish only once element 1
// has run, and with one worker, busy with element 0, only the caller can run
// element 1.
TEST(ParallelRun, TheCallerComputesLaterElementsWhileAWorkerHasItsOwn) {
  testsupport::Watchdog watchdog;
  if (parallelWorkers() < 2) GTEST_SKIP() << "no worker beside the caller";
  struct Restore {
    std::size_t workers;
    ~Restore() { limitParallelWorkers(workers); }
  } restore{limitParallelWorkers(2)};
  std::mutex mutex;
  std::condition_variable oneRan;
  bool oneDone = false;
  std::atomic<bool> zeroStarted{false};
  std::thread::id oneOn;
  {
    ParallelRun run(2, [&](std::size_t i) {
      std::unique_lock lock(mutex);
      if (i == 0) {
        zeroStarted = true;
        EXPECT_TRUE(oneRan.wait_for(lock, std::chrono::seconds(10), [&] { return oneDone; }))
            << "element 1 never ran while element 0 waited for it";
      } else {
        oneOn = std::this_thread::get_id();
        oneDone = true;
        oneRan.notify_all();
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!zeroStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(zeroStarted) << "the worker never started";
    run.await(0);
    run.await(1);
  }
  EXPECT_EQ(oneOn, std::this_thread::get_id());
}

TEST(ParallelRun, EmptyAndSingle) {
  { ParallelRun none(0, [](std::size_t) { FAIL(); }); }
  int x = 0;
  ParallelRun one(1, [&](std::size_t) { x = 7; });
  one.await(0);
  EXPECT_EQ(x, 7);
}

TEST(ParUtil, LimitingTheWorkers) {
  testsupport::Watchdog watchdog;
  const std::size_t all = parallelWorkers();
  EXPECT_EQ(limitParallelWorkers(1), all);
  EXPECT_EQ(parallelWorkers(), 1u);
  EXPECT_EQ(evaluatingThreads(), 1u);
  limitParallelWorkers(0);
  EXPECT_EQ(parallelWorkers(), 1u);
  limitParallelWorkers(all + 5);
  EXPECT_EQ(parallelWorkers(), all) << "never more than the pool started with";
  if (all >= 2) {
    limitParallelWorkers(2);
    EXPECT_LE(evaluatingThreads(), 2u);
  }
  limitParallelWorkers(all);
}

TEST(ParUtil, DeepIsTheValue) { EXPECT_EQ(deep(std::string("abc")), "abc"); }

}  // namespace
}  // namespace kestrova
