#include "support/Logging.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace kestrova {

const std::string loggerName = "Kestrova";

namespace {

// The logger keeps its initial configuration: level warning, one handler on
// standard error that writes the message text alone.
std::shared_ptr<spdlog::logger> makeLogger() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>(loggerName, sink);
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::warn);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

spdlog::logger& theLogger() {
  static std::shared_ptr<spdlog::logger> logger = makeLogger();
  return *logger;
}

}  // namespace

bool debugEnabled() { return theLogger().should_log(spdlog::level::debug); }
bool infoEnabled() { return theLogger().should_log(spdlog::level::info); }

void msgDebug(std::string_view text) { theLogger().debug("{}", text); }
void msgInfo(std::string_view text) { theLogger().info("{}", text); }
void msgWarning(std::string_view text) { theLogger().warn("{}", text); }
void msgError(std::string_view text) { theLogger().error("{}", text); }

}  // namespace kestrova
