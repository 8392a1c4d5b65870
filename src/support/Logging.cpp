#include "support/Logging.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace kestrova {

const std::string loggerName = "Kestrova";

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> messages;
};

namespace {

// Hands every message to the live captures. It sits on the logger from the
// start, so captures come and go without changing the logger's sinks (which
// spdlog does not allow while other threads log).
class CaptureSink : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    if (captures_.empty()) return;
    const std::string text(msg.payload.data(), msg.payload.size());
    for (const auto& c : captures_) {
      std::lock_guard inner(c->mutex);
      c->messages.push_back(text);
    }
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void add(std::shared_ptr<LogCapture::State> c) {
    std::lock_guard lock(mutex_);
    captures_.push_back(std::move(c));
  }
  void remove(const std::shared_ptr<LogCapture::State>& c) {
    std::lock_guard lock(mutex_);
    captures_.erase(std::remove(captures_.begin(), captures_.end(), c), captures_.end());
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<LogCapture::State>> captures_;
};

struct TheLogger {
  std::shared_ptr<CaptureSink> captures = std::make_shared<CaptureSink>();
  std::shared_ptr<spdlog::logger> logger;

  // Level warning, standard error as the message text alone, flushed after
  // every message. Nothing changes this configuration afterwards.
  TheLogger() {
    auto stderrSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    logger = std::make_shared<spdlog::logger>(loggerName, spdlog::sinks_init_list{stderrSink, captures});
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::warn);
    logger->flush_on(spdlog::level::trace);
    if (!spdlog::get(loggerName)) spdlog::register_logger(logger);
  }
};

TheLogger& theLogger() {
  static TheLogger instance;
  return instance;
}

spdlog::logger& logger() { return *theLogger().logger; }

}  // namespace

bool debugEnabled() { return logger().should_log(spdlog::level::debug); }
bool infoEnabled() { return logger().should_log(spdlog::level::info); }

void msgDebug(std::string_view text) { logger().debug("{}", text); }
void msgInfo(std::string_view text) { logger().info("{}", text); }
void msgWarning(std::string_view text) { logger().warn("{}", text); }
void msgError(std::string_view text) { logger().error("{}", text); }

LogCapture::LogCapture() : state_(std::make_shared<State>()) { theLogger().captures->add(state_); }

LogCapture::~LogCapture() { theLogger().captures->remove(state_); }

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(state_->mutex);
  return state_->messages;
}

}  // namespace kestrova
