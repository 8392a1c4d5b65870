#include "database/RecoveryFailure.h"

#include <db.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "database/DirectoryEntries.h"
#include "database/LogFiles.h"
#include "database/PageCheck.h"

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

// The log position written at `at` in `line` as its file's number, one of
// `separators`, and its byte: "6/8388328" with "/" among them.
std::optional<LogPosition> positionAt(const std::string& line, std::size_t at,
                                      std::initializer_list<std::string_view> separators) {
  const auto file = numberAt(line, at);
  if (!file) return std::nullopt;
  const auto separator = std::find_if(separators.begin(), separators.end(),
                                      [&](std::string_view s) { return line.compare(at, s.size(), s) == 0; });
  if (separator == separators.end()) return std::nullopt;
  at += separator->size();
  const auto offset = numberAt(line, at);
  if (!offset) return std::nullopt;
  return LogPosition{*file, *offset};
}

// The log position a diagnostic names: "Recovery function for LSN 1 131469
// failed", "DB_LOGC->get: LSN 6/8388328: invalid log record header",
// "Checkpoint LSN record [3][136765] not found". A database file's own
// position ("file genomes has LSN 7/419319, past end of log") is no place
// in the log.
std::optional<LogPosition> namedPosition(const DbError& failure) {
  for (const std::string& line : failure.diagnostics()) {
    // A database file's own position, and a page's, are no place in the log.
    if (line.find("past end of log") != std::string::npos || line.find("page LSN") != std::string::npos) continue;
    std::size_t at = line.find("LSN ");
    if (at == std::string::npos) continue;
    at += 4;
    if (line.compare(at, 7, "record ") == 0) at += 7;
    const bool bracketed = at < line.size() && line[at] == '[';
    if (const auto position = bracketed ? positionAt(line, at + 1, {"]["}) : positionAt(line, at, {" ", "/"}))
      return position;
  }
  return std::nullopt;
}

// The database file and its log position that a diagnostic "file genomes
// has LSN 5/463119, past end of log at 3/85102" names.
std::optional<FileReach> pastTheEnd(const DbError& failure) {
  for (const std::string& line : failure.diagnostics()) {
    if (line.find("past end of log") == std::string::npos) continue;
    const std::size_t name = line.find("file ");
    const std::size_t has = line.find(" has LSN ");
    if (name == std::string::npos || has == std::string::npos || has <= name + 5) continue;
    if (const auto position = positionAt(line, has + 9, {"/"}))
      return FileReach{line.substr(name + 5, has - name - 5), *position};
  }
  return std::nullopt;
}

// The database file among `files` whose page carries the position that a
// diagnostic "Log sequence error: page LSN 2 1592415; ..." names (a
// position belongs to one change, of one file).
std::optional<std::string> fileWithPageAt(const std::string& directory, const std::vector<std::string>& files,
                                          const DbError& failure) {
  for (const std::string& line : failure.diagnostics()) {
    const std::size_t at = line.find("page LSN ");
    if (at == std::string::npos) continue;
    const auto position = positionAt(line, at + 9, {" "});
    if (!position) continue;
    for (const std::string& f : files)
      if (carriesLogPosition(directory, f, *position)) return f;
  }
  return std::nullopt;
}

// The database file that the record at `at` names (the one recovery opens
// there), when it is such a record.
std::optional<std::string> fileNamedAt(const LogInspection& log, LogPosition at) {
  for (const LogInspection::Registration& r : log.registrations)
    if (r.at == at) return r.file.name;
  return std::nullopt;
}

// Raises the DamagedFile of a database file whose first page Berkeley DB
// cannot read (in the words of PageCheck.h, an empty file said so), with
// `why` after it. Only the first page: before a recovery (which failed) the
// pages after it may still lack what the log holds.
void checkFirstPageOf(const std::string& directory, const std::string& file, const std::string& why) {
  std::error_code error;
  if (std::filesystem::is_regular_file(joinPath(directory, file), error) &&
      std::filesystem::file_size(joinPath(directory, file), error) == 0)
    throw DamagedFile(file + ": the file is damaged (empty), and is left as it is" + why);
  try {
    checkFirstPage(directory, file);
  } catch (const DamagedFile& e) {
    throw DamagedFile(e.what() + why);
  }
}

}  // namespace

bool isFailedRecovery(const DbError& failure) {
  if (failure.cause() == DbError::Cause::NoRoom) return true;
  return failure.cause() != DbError::Cause::DamagedPage && failure.code() == DB_RUNRECOVERY;
}

FailedRecovery explainFailedRecovery(const DatabaseSpec& spec, const LogInspection& log, const DbError& failure,
                                     const std::string& recoveredInOrEmpty) {
  const std::string& directory = spec.environmentDirectory;
  const std::string& recoveredIn = recoveredInOrEmpty.empty() ? directory : recoveredInOrEmpty;
  const std::vector<std::string> files = databaseFileNames(spec);
  // The copy recovery ran on stands for the population: its texts name the
  // population's directory.
  const auto shown = [&](std::string text) {
    if (recoveredIn == directory) return text;
    for (std::size_t at = text.find(recoveredIn); at != std::string::npos; at = text.find(recoveredIn, at))
      text.replace(at, recoveredIn.size(), directory), at += directory.size();
    return text;
  };
  if (failure.cause() == DbError::Cause::NoRoom)
    return {shown(failure.what()) +
                "; the population is as its last commit left it, and an opening once there is room recovers it",
            false};
  // A damaged page is named already; other failures are not recovery's.
  if (!isFailedRecovery(failure)) throw failure;
  const std::string why = shown(causes(failure));
  if (const std::optional<FileReach> reach = pastTheEnd(failure)) {
    const LogFault lost = lostEndOfLog(log, *reach);
    return {joinPath(directory, lost.file) + ": " + lost.what + why, true};
  }
  const std::vector<std::uint32_t> logs = logFilesIn(recoveredIn);
  const auto present = [&](std::uint32_t n) { return std::find(logs.begin(), logs.end(), n) != logs.end(); };
  std::optional<LogPosition> position = namedPosition(failure);
  if (position && !present(position->file)) position.reset();
  const std::optional<std::string> opened = position ? fileNamedAt(log, *position) : std::nullopt;

  for (const std::string& file : files)
    checkFirstPageOf(recoveredIn, file,
                     opened == file ? " (recovery of the log failed at it)" : " (recovery of the log failed)");
  // A change that the page it changes does not fit ("Log sequence error:
  // page LSN 2 1592415; previous LSN 4 1931835"): the file whose page carries
  // that position is not the one the log was written with.
  if (const std::optional<std::string> changed = position ? fileWithPageAt(recoveredIn, files, failure) : std::nullopt)
    return {*changed + ": recovery failed at a change of it in the log (" +
                joinPath(directory, logFileName(position->file)) + ", byte " + std::to_string(position->offset) +
                "): the file does not fit the log (an older or later copy of it, or another population's: restore "
                "it from a copy taken with the log" + indexRemedy(spec, *changed) + ")" + why,
            true};
  if (position)
    return {joinPath(directory, logFileName(position->file)) + ": recovery failed at byte " +
                std::to_string(position->offset) + ": the record there does not fit the database files" + why,
            true};
  std::string where = directory;
  if (!logs.empty()) {
    where = joinPath(directory, logFileName(logs.front()));
    if (logs.size() > 1) where += " to " + logFileName(logs.back());
  }
  return {where + ": recovery failed: the log does not fit the database files" + why, true};
}

}  // namespace kestrova
