#pragma once
// Helpers shared by the tests of every subsystem: the message a call fails
// with, the command a message names, bytes written as hexadecimal text, texts that show addresses, a
// watchdog that ends a stuck test, and what a death test hands to its
// child. Header-only; nothing shared.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/Error.h"

namespace kestrova::testsupport {

// The project's source directory (where the tests' own files are): ctest
// names it to every test program, which also knows it from its build.
inline std::string sourceDir() {
  const char* dir = std::getenv("KESTROVA_SOURCE_DIR");
  return dir != nullptr ? dir : KESTROVA_TEST_SOURCE_DIR;
}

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

// The command a message names in backticks that ends with `ending`
// ("`build-population pop Null --generations 0` recovers it"), or "".
inline std::string commandIn(const std::string& message, const std::string& ending) {
  const std::size_t end = message.find(ending + "`");
  if (end == std::string::npos) return "";
  const std::size_t start = message.rfind('`', end);
  return start == std::string::npos ? "" : message.substr(start + 1, end + ending.size() - start - 1);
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
// and aborts the program. Every threaded or GUI test, and every death test,
// holds one for its whole body. The message goes to the standard error the
// watchdog was made with: a death test captures the program's own while it
// waits for its child (and a death test's child writes into that capture,
// which its parent then shows). KESTROVA_WATCHDOG_SCALE (a whole number, 1
// by default) multiplies every deadline, for slow builds such as
// ThreadSanitizer's.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(30),
                    std::function<void()> onExpire = {})
      : name_(currentTestName()), onExpire_(std::move(onExpire)), stderr_(::dup(STDERR_FILENO)) {
    limit *= scale();
    seconds_ = limit.count();
    thread_ = std::thread([this, deadline = std::chrono::steady_clock::now() + limit] {
      std::unique_lock lock(mutex_);
      if (cv_.wait_until(lock, deadline, [this] { return done_; })) return;
      if (onExpire_) onExpire_();
      const std::string message =
          "Watchdog: " + name_ + " did not finish within " + std::to_string(seconds_) + " s\n";
      std::fflush(stderr);
      if (::write(stderr_ >= 0 ? stderr_ : STDERR_FILENO, message.data(), message.size()) < 0) {
        // Nowhere to say it; the abort still ends the test.
      }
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
    if (stderr_ >= 0) ::close(stderr_);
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
  int stderr_;  // a copy of the standard error at the watchdog's making
  long long seconds_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Death tests run in the thread-safe style (TestMain.cpp): a death test's
// child is the test program started afresh. It runs the test again from its
// start (the death tests before this one skipped), then this one's
// statement, and ends there (an exit, a signal). It shares the files and the
// environment with its parent, nothing else: what the test made before the
// death test, it makes again for itself, in directories of its own, and it
// never removes them.
//
// Every death test holds a watchdog (in the child too: it runs the test
// from its start). `DeathTestChild`, made in the parent just before a death
// test whose child needs the parent's files or makes directories of its
// own:
//   - hands `value` (the directory the statement works on, say) to the
//     child through the environment: `handed()` is the parent's value in
//     both; `deathTestHanded()` is it in the child only, for a test whose
//     statement runs at the start of its child, before anything is made;
//   - gives the child's temporary directories (TempDir, under
//     KESTROVA_TEST_TMP) a directory of their own, removed with them when
//     the death test is over.
// In the child the environment holds the parent's settings from the start;
// a DeathTestChild made there changes nothing.
inline constexpr const char* kDeathTestHanded = "KESTROVA_DEATH_TEST_HANDED";
inline constexpr const char* kTestTmp = "KESTROVA_TEST_TMP";

// In a death test's child: what its parent handed over.
inline std::optional<std::string> deathTestHanded() {
  const char* handed = std::getenv(kDeathTestHanded);
  if (handed == nullptr) return std::nullopt;
  return std::string(handed);
}

class DeathTestChild {
 public:
  explicit DeathTestChild(std::string value = "") {
    if (const std::optional<std::string> handed = deathTestHanded()) {
      handed_ = *handed;
      return;
    }
    handed_ = std::move(value);
    std::string area = "/tmp/kestrova-child-XXXXXX";
    if (::mkdtemp(area.data()) == nullptr) std::abort();
    area_ = area;
    if (const char* tmp = std::getenv(kTestTmp)) testTmp_ = tmp;
    ::setenv(kDeathTestHanded, handed_.c_str(), 1);
    ::setenv(kTestTmp, area_.c_str(), 1);
  }
  DeathTestChild(const DeathTestChild&) = delete;
  DeathTestChild& operator=(const DeathTestChild&) = delete;
  ~DeathTestChild() {
    if (area_.empty()) return;
    ::unsetenv(kDeathTestHanded);
    if (testTmp_) ::setenv(kTestTmp, testTmp_->c_str(), 1);
    else ::unsetenv(kTestTmp);
    std::error_code ec;
    std::filesystem::remove_all(area_, ec);
  }

  const std::string& handed() const { return handed_; }

 private:
  std::string handed_;
  std::string area_;  // the parent's: where the child's directories go
  std::optional<std::string> testTmp_;
};

}  // namespace kestrova::testsupport
