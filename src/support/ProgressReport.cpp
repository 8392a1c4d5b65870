/*
 * Paces progress lines by a deadline: due compares the clock with next_ and moves it on, while say
 * logs the line and sets spoken_, which note checks. Time comes from the steady clock unless
 * testClock points at a replacement.
 */
#include "support/ProgressReport.h"

#include <atomic>

#include "support/Logging.h"

namespace kestrova {

namespace {

std::atomic<const std::function<ProgressClock::time_point()>*> testClock{nullptr};

ProgressClock::time_point now() {
  if (const auto* clock = testClock.load(std::memory_order_acquire)) return (*clock)();
  return ProgressClock::now();
}

}  // namespace

std::string groupedDigits(std::int64_t n) {
  const std::string digits = std::to_string(n);
  const std::size_t sign = n < 0 ? 1 : 0;
  std::string grouped = digits.substr(0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    // For 32791 the comma falls at i = 2, with three digits left; i > sign keeps -123 from
    // becoming -,123.
    if (i > sign && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

ProgressReport::ProgressReport() : next_(now() + kProgressQuiet) {}

bool ProgressReport::due() {
  const ProgressClock::time_point t = now();
  if (t < next_) return false;
  // Counted from t, not from the old deadline, so a late call is not followed by a burst of lines.
  next_ = t + kProgressEvery;
  return true;
}

void ProgressReport::note(const std::string& line) {
  if (spoken_) say(line);
}

void ProgressReport::say(const std::string& line) {
  msgWarning(line);
  spoken_ = true;
}

ScopedProgressClock::ScopedProgressClock(std::function<ProgressClock::time_point()> now) : now_(std::move(now)) {
  testClock.store(&now_, std::memory_order_release);
}

ScopedProgressClock::~ScopedProgressClock() { testClock.store(nullptr, std::memory_order_release); }

}  // namespace kestrova
