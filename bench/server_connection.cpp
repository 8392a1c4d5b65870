// A request and its reply through a Connection, beside the same round trip
// through two bare one-slot mailboxes (a mutex, a condition variable and an
// optional each) in the same binary. Target: the Connection's round trips
// per second at least 0.7 times the bare slots'.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "server/Connection.h"

using namespace kestrova;

namespace {

struct BenchError : std::runtime_error {
  BenchError() : std::runtime_error("bench") {}
};

void BM_ConnectionRoundTrip(benchmark::State& state) {
  Connection<int, BenchError, int> cnx;
  std::thread server([&] {
    for (;;) {
      const int request = waitForRequest(cnx);
      if (request < 0) return;
      sendReply(cnx, request + 1);
    }
  });
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(processRequest(cnx, i++));
  sendRequest(cnx, -1);
  server.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConnectionRoundTrip)->UseRealTime();

// The plainest one-slot mailbox: one lock, one condition variable.
template <class T>
struct BareSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> slot;

  void put(T value) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !slot; });
    slot = value;
    changed.notify_all();
  }
  T take() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return slot.has_value(); });
    T value = *slot;
    slot.reset();
    changed.notify_all();
    return value;
  }
};

void BM_BareSlotRoundTrip(benchmark::State& state) {
  BareSlot<int> requests, replies;
  std::thread server([&] {
    for (;;) {
      const int request = requests.take();
      if (request < 0) return;
      replies.put(request + 1);
    }
  });
  int i = 0;
  for (auto _ : state) {
    requests.put(i++);
    benchmark::DoNotOptimize(replies.take());
  }
  requests.put(-1);
  server.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSlotRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
