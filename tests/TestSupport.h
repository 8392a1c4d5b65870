#pragma once
// Helpers shared by the tests of every subsystem: the message a call fails
// with, bytes written as hexadecimal text, texts that show addresses, and a
// watchdog that ends a stuck test. Header-only; nothing shared.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/Error.h"

namespace kestrova::testsupport {

// The message of the Error that f throws, or "<no error>" when it returns.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// "00 0a ff" -> {0, 10, 255}; white space is ignored, so a byte may stand
// alone or in a run ("0000000000000001").
inline std::vector<uint8_t> hexBytes(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2 != 0) throw std::invalid_argument("hexBytes: odd number of digits in " + text);
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The text with every address ("0x" and one lower-case hex digit per nibble
// of a pointer) replaced by "0x~", scanning left to right, so that texts
// showing addresses can be compared.
inline std::string maskAddresses(const std::string& text) {
  const std::size_t digits = 2 * sizeof(void*);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "0x") == 0 && i + 2 + digits <= text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 2),
                    text.begin() + static_cast<std::ptrdiff_t>(i + 2 + digits), isLowerHexDigit)) {
      out += "0x~";
      i += 2 + digits;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Ends a stuck test instead of letting it hang: unless destroyed within its
// deadline, it runs `onExpire` (to kill a child process, say), writes
// "Watchdog: <suite>.<test> did not finish within N s" to standard error
// and aborts the program. Every threaded or GUI test holds one for its whole
// body. KESTROVA_WATCHDOG_SCALE (a whole number, 1 by default) multiplies
// every deadline, for slow builds such as ThreadSanitizer's.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(30),
                    std::function<void()> onExpire = {})
      : name_(currentTestName()), onExpire_(std::move(onExpire)) {
    limit *= scale();
    seconds_ = limit.count();
    thread_ = std::thread([this, deadline = std::chrono::steady_clock::now() + limit] {
      std::unique_lock lock(mutex_);
      if (cv_.wait_until(lock, deadline, [this] { return done_; })) return;
      if (onExpire_) onExpire_();
      std::fprintf(stderr, "Watchdog: %s did not finish within %lld s\n", name_.c_str(),
                   static_cast<long long>(seconds_));
      std::fflush(stderr);
      std::abort();
    });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  const std::string& testName() const { return name_; }

  // KESTROVA_WATCHDOG_SCALE, at least 1.
  static int scale() {
    const char* s = std::getenv("KESTROVA_WATCHDOG_SCALE");
    int k = s ? std::atoi(s) : 1;
    return k >= 1 ? k : 1;
  }

 private:
  static std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "<outside a test>";
    return std::string(info->test_suite_name()) + "." + info->name();
  }

  std::string name_;
  std::function<void()> onExpire_;
  long long seconds_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace kestrova::testsupport
