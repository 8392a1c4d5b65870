#include "support/ParUtil.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "support/EnvironmentSetting.h"

namespace kestrova {

namespace {

// A fixed set of worker threads taking tasks from one queue.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t n) {
    threads_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  }

  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

  std::size_t size() const { return threads_.size(); }

  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, queue drained
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Evaluating threads, the caller included: the setting, else one per CPU.
std::size_t configuredWorkers() {
  if (const std::optional<int64_t> n = wholeNumberSetting("KESTROVA_WORKERS", 1, 1024))
    return static_cast<std::size_t>(*n);
  return affinityCpuCount();
}

WorkerPool& pool() {
  static WorkerPool workers(configuredWorkers() - 1);
  return workers;
}

// The most threads that evaluate, the caller included (limitParallelWorkers).
std::atomic<std::size_t> workerLimit{std::numeric_limits<std::size_t>::max()};

}  // namespace

namespace par_detail {

// One parallel run. Workers may still hold it after the run ended; by then
// every index is claimed, so they only find nothing left to do and never
// touch `compute`, which the run's owner holds.
struct Job {
  explicit Job(std::size_t n, const std::function<void(std::size_t)>& f)
      : size(n), claimed(new std::atomic<bool>[n]), done(n, false), errors(n), compute(&f) {
    for (std::size_t i = 0; i < n; ++i) claimed[i].store(false, std::memory_order_relaxed);
  }

  // Claims index i and computes it; false when another thread claimed it.
  bool run(std::size_t i) {
    if (claimed[i].exchange(true, std::memory_order_acq_rel)) return false;
    std::exception_ptr error;
    try {
      (*compute)(i);
    } catch (...) {
      error = std::current_exception();
    }
    finish(i, std::move(error));
    return true;
  }

  // Claims index i without computing it; false when it was already claimed.
  bool cancel(std::size_t i) {
    if (claimed[i].exchange(true, std::memory_order_acq_rel)) return false;
    finish(i, nullptr);
    return true;
  }

  void finish(std::size_t i, std::exception_ptr error) {
    {
      std::lock_guard lock(mutex);
      errors[i] = std::move(error);
      done[i] = true;
    }
    finished.notify_all();
  }

  void waitFor(std::size_t i) {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done[i]; });
  }

  bool isDone(std::size_t i) {
    std::lock_guard lock(mutex);
    return done[i];
  }

  // Returns when index i is done, computing it here when no thread has
  // claimed it. While another thread computes it, this one computes indices
  // that nobody has started yet, taken from the front of the rest as the
  // helpers take them, instead of idling; it waits only when none is left.
  void await(std::size_t i) {
    if (run(i)) return;
    while (!isDone(i)) {
      const std::size_t j = next.fetch_add(1, std::memory_order_relaxed);
      if (j >= size) {
        waitFor(i);
        return;
      }
      run(j);
    }
  }

  const std::size_t size;
  std::unique_ptr<std::atomic<bool>[]> claimed;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<bool> done;                  // guarded by mutex
  std::vector<std::exception_ptr> errors;  // guarded by mutex
  const std::function<void(std::size_t)>* compute;
};

// Hands the job to min(n - 1, parallelWorkers() - 1) pool threads. Each walks
// the indices from the front, as the caller does, so early elements (which
// the caller needs first) are started first.
void startHelpers(const std::shared_ptr<Job>& job) {
  const std::size_t helpers = std::min(job->size - 1, parallelWorkers() - 1);
  for (std::size_t h = 0; h < helpers; ++h) {
    pool().submit([job] {
      for (std::size_t i; (i = job->next.fetch_add(1, std::memory_order_relaxed)) < job->size;) job->run(i);
    });
  }
}

}  // namespace par_detail

std::size_t parallelWorkers() {
  return std::min(pool().size() + 1, workerLimit.load(std::memory_order_relaxed));
}

std::size_t limitParallelWorkers(std::size_t n) {
  const std::size_t before = parallelWorkers();
  workerLimit.store(std::max<std::size_t>(n, 1), std::memory_order_relaxed);
  return before;
}

ParallelRun::ParallelRun(std::size_t n, std::function<void(std::size_t)> compute)
    : compute_(std::move(compute)), job_(std::make_shared<par_detail::Job>(n, compute_)) {
  if (n > 1) par_detail::startHelpers(job_);
}

ParallelRun::~ParallelRun() {
  for (std::size_t i = 0; i < job_->size; ++i)
    if (!job_->cancel(i)) job_->waitFor(i);
  // Failures nobody awaited are dropped here, on the owner's thread.
  std::lock_guard lock(job_->mutex);
  job_->errors.clear();
}

std::size_t ParallelRun::size() const { return job_->size; }

void ParallelRun::await(std::size_t i) {
  job_->await(i);
  std::exception_ptr failure;
  {
    std::lock_guard lock(job_->mutex);
    failure = job_->errors[i];
  }
  if (failure) std::rethrow_exception(failure);
}

std::size_t affinityCpuCount() {
  // A mask large enough for any machine: the kernel refuses a set smaller
  // than its own, so grow until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    const int rc = ::sched_getaffinity(0, bytes, set);
    const int err = errno;
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return static_cast<std::size_t>(std::max(count, 1));
    if (err != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace par_detail {

void parallelFor(std::size_t n, const std::function<void(std::size_t)>& compute) {
  if (n == 0) return;
  if (n == 1) {
    compute(0);
    return;
  }
  auto job = std::make_shared<Job>(n, compute);
  startHelpers(job);

  std::exception_ptr failure;
  for (std::size_t i = 0; i < n; ++i) {
    if (failure) {
      if (!job->cancel(i)) job->waitFor(i);
      continue;
    }
    job->await(i);
    std::lock_guard lock(job->mutex);
    failure = job->errors[i];
  }
  {
    // The caller alone keeps the failures, so a worker that drops the last
    // reference to the job never destroys an exception the caller holds.
    std::lock_guard lock(job->mutex);
    job->errors.clear();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace par_detail

}  // namespace kestrova
