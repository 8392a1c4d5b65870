#include "database/RecoveryFailure.h"

#include <db.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

#include "database/DirectoryEntries.h"
#include "database/LogFiles.h"
#include "database/PageCheck.h"
#include "database/PageLayout.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

// Berkeley DB's diagnostics without its advice to run recovery and what
// follows from it: " (Berkeley DB: ...)", or nothing.
std::string causes(const DbError& failure) {
  std::string text;
  for (const std::string& line : failure.diagnostics()) {
    if (advisesRecovery(line)) continue;
    text += text.empty() ? " (Berkeley DB: " : "; ";
    text += line;
  }
  return text.empty() ? text : text + ")";
}

// The number of up to ten digits at `at` in `line`, moving `at` past it.
std::optional<std::uint32_t> numberAt(const std::string& line, std::size_t& at) {
  std::uint64_t n = 0;
  const std::size_t first = at;
  while (at < line.size() && at < first + 10 && std::isdigit(static_cast<unsigned char>(line[at])))
    n = n * 10 + static_cast<std::uint64_t>(line[at++] - '0');
  if (at == first || n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// The log position a diagnostic names: "Recovery function for LSN 1 131469
// failed", "DB_LOGC->get: LSN 6/8388328: invalid log record header",
// "Checkpoint LSN record [3][136765] not found". A database file's own
// position ("file genomes has LSN 7/419319, past end of log") is no place
// in the log.
std::optional<DB_LSN> namedPosition(const DbError& failure) {
  for (const std::string& line : failure.diagnostics()) {
    if (line.find("past end of log") != std::string::npos) continue;
    std::size_t at = line.find("LSN ");
    if (at == std::string::npos) continue;
    at += 4;
    if (line.compare(at, 7, "record ") == 0) at += 7;
    const bool bracketed = at < line.size() && line[at] == '[';
    if (bracketed) ++at;
    const auto file = numberAt(line, at);
    if (!file || at >= line.size()) continue;
    if (bracketed ? line.compare(at, 2, "][") != 0 : line[at] != ' ' && line[at] != '/') continue;
    at += bracketed ? 2 : 1;
    if (const auto offset = numberAt(line, at)) return DB_LSN{*file, *offset};
  }
  return std::nullopt;
}

// Berkeley DB's diagnostics while the log is read here: only logged, never
// kept for a later error.
void logDbMessage(const DB_ENV*, const char* prefix, const char* message) {
  msgDebug([&] { return std::string("Berkeley DB (log): ") + (prefix ? std::string(prefix) + ": " : "") + message; });
}

// The log files of a directory, read with Berkeley DB's log cursor in an
// environment of the log alone, private to the process: it writes nothing.
// A record that does not read is an answer here, not a panic.
class LogReader {
 public:
  explicit LogReader(const std::string& directory) {
    if (db_env_create(&env_, 0) != 0) {
      env_ = nullptr;
      return;
    }
    env_->set_errcall(env_, logDbMessage);
    if (env_->set_flags(env_, DB_NOPANIC, 1) != 0 ||
        env_->open(env_, directory.empty() ? "." : directory.c_str(), DB_CREATE | DB_INIT_LOG | DB_PRIVATE, 0) != 0 ||
        env_->log_cursor(env_, &cursor_, 0) != 0)
      cursor_ = nullptr;
  }
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;
  ~LogReader() {
    if (cursor_ != nullptr) cursor_->close(cursor_, 0);
    if (env_ != nullptr) env_->close(env_, 0);
  }

  // The data of the record at `at`, when one reads there.
  std::optional<std::string> recordAt(DB_LSN at) {
    DBT data;
    std::memset(&data, 0, sizeof data);
    if (cursor_ == nullptr || cursor_->get(cursor_, &at, &data, DB_SET) != 0) return std::nullopt;
    return std::string(static_cast<const char*>(data.data), data.size);
  }

 private:
  DB_ENV* env_ = nullptr;
  DB_LOGC* cursor_ = nullptr;
};

// The database file that the record at `at` opens, when it is such a record.
std::optional<std::string> fileOpenedAt(LogReader& log, DB_LSN at) {
  const std::optional<std::string> record = log.recordAt(at);
  if (!record) return std::nullopt;
  const std::optional<LogRegistration> registration =
      registrationIn(reinterpret_cast<const std::uint8_t*>(record->data()), record->size());
  if (!registration) return std::nullopt;
  return registration->name;
}

// Raises the DamagedFile of a database file whose first page Berkeley DB
// cannot read: an empty file, one cut short within its first page, zeros
// over its header. `why` follows the words of PageCheck.h.
void checkFirstPage(const std::string& directory, const std::string& file, const std::string& why) {
  const int fd = ::open(joinPath(directory, file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  std::uint8_t first[page_layout::kLastPageAt + 4] = {};
  const bool stated = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const auto size = stated ? static_cast<std::uint64_t>(st.st_size) : 0;
  const bool read = stated && size >= sizeof first && readFully(fd, first, sizeof first, 0);
  ::close(fd);
  if (!stated) return;
  auto damaged = [&](const std::string& cause) {
    throw DamagedFile(file + ": the file is damaged (" + cause + "), and is left as it is" + why);
  };
  if (size == 0) damaged("empty");
  if (!read) damaged("cut short at " + std::to_string(size) + " bytes");
  if (zeroPageHeader(first)) {
    try {
      refuseZeroedPage(file, 0);
    } catch (const DamagedFile& e) {
      throw DamagedFile(e.what() + why);
    }
  }
  const std::uint32_t pageSize = btreePageSize(first);
  if (pageSize != 0 && size < pageSize) damaged("cut short at " + std::to_string(size) + " bytes");
}

}  // namespace

void refuseFailedRecovery(const std::string& directory, const std::vector<std::string>& files,
                          const DbError& failure) {
  if (failure.cause() == DbError::Cause::NoRoom)
    failWith(std::string(failure.what()) +
             "; the population is as its last commit left it, and an opening once there is room recovers it");
  // A damaged page is named already; other failures are not recovery's.
  if (failure.cause() == DbError::Cause::DamagedPage || failure.code() != DB_RUNRECOVERY) throw failure;
  const std::string why = causes(failure);
  const std::vector<std::uint32_t> logs = logFilesIn(directory);
  // Without log files there is nothing to read (and no environment of the
  // log is made, which might start one).
  std::optional<LogReader> log;
  if (!logs.empty()) log.emplace(directory);
  const auto present = [&](std::uint32_t n) { return std::find(logs.begin(), logs.end(), n) != logs.end(); };
  std::optional<DB_LSN> position = namedPosition(failure);
  if (position && !present(position->file)) position.reset();
  const std::optional<std::string> opened = position ? fileOpenedAt(*log, *position) : std::nullopt;

  for (const std::string& file : files)
    checkFirstPage(directory, file,
                   opened == file ? " (recovery of the log failed at it)" : " (recovery of the log failed)");
  if (position)
    failWith(joinPath(directory, logFileName(position->file)) + ": recovery failed at byte " +
             std::to_string(position->offset) +
             ": the record there does not fit the database files (a log of another population?)" + why);
  std::string where = directory;
  if (!logs.empty()) {
    where = joinPath(directory, logFileName(logs.front()));
    if (logs.size() > 1) where += " to " + logFileName(logs.back());
  }
  failWith(where + ": recovery failed: the log does not fit the database files (a log of another population?)" + why);
}

}  // namespace kestrova
