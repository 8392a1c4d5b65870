#include "database/DBError.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "database/DirectoryEntries.h"

namespace kestrova {

namespace {

constexpr std::size_t kKeptDiagnostics = 6;

// Berkeley DB's diagnostics since the last call that succeeded. A population
// belongs to one thread, so each thread keeps its own.
thread_local std::vector<std::string> pendingDiagnostics;

// The names database files opened from copies elsewhere are shown by
// (showDatabaseAs), for every thread: the paths of the copies, each with
// its name, and the names themselves, where a handle points to them
// (DB::app_private). Kept for the process's life: a few per opening.
struct ShownNames {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> paths;  // (opened as, shown)
  std::set<std::string> names;                             // stable: handles point into it
};
ShownNames& shownNames() {
  static ShownNames* names = new ShownNames;  // outlives every handle, never destroyed
  return *names;
}

// `line` with each path of a copy replaced by the name it is shown by.
std::string withShownNames(std::string line) {
  ShownNames& shown = shownNames();
  const std::lock_guard<std::mutex> lock(shown.mutex);
  for (const auto& [path, name] : shown.paths)
    for (std::size_t at = line.find(path); at != std::string::npos; at = line.find(path, at + name.size()))
      line.replace(at, path.size(), name);
  return line;
}

// The page number (at most 10 digits) after `marker` in a diagnostic, when
// one follows it.
std::optional<std::uint64_t> numberAfter(const std::string& line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t first = at + marker.size();
  std::uint64_t n = 0;
  std::size_t i = first;
  for (; i < line.size() && i < first + 10 && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
    n = n * 10 + static_cast<std::uint64_t>(line[i] - '0');
  if (i == first) return std::nullopt;
  return n;
}

// The page whose checksum failed, as Berkeley DB's diagnostics say: "checksum
// error: page 64: ..." for a page, "...: metadata page checksum error" for
// the first page.
std::optional<std::uint64_t> pageFailingChecksum() {
  for (const std::string& line : pendingDiagnostics) {
    if (auto page = numberAfter(line, "checksum error: page ")) return page;
    if (line.find("metadata page checksum error") != std::string::npos) return 0;
  }
  return std::nullopt;
}

// The file of a page that could not be read in, as Berkeley DB's diagnostic
// "BDB3016 agents: pgin failed for page 64" names it; empty when none does.
std::string fileFailingPageIn() {
  constexpr std::string_view marker = ": pgin failed for page ";
  for (const std::string& line : pendingDiagnostics) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string_view file(line.data(), at);
    // Berkeley DB's message number, "BDB3016 ", goes.
    if (file.starts_with("BDB")) {
      const std::size_t space = file.find(' ');
      if (space != std::string_view::npos) file.remove_prefix(space + 1);
    }
    return std::string(file);
  }
  return {};
}

// Appends " (Berkeley DB: <line>; <line>)" when diagnostics are kept, and
// drops them.
void appendDiagnostics(std::string& m) {
  if (pendingDiagnostics.empty()) return;
  m += " (Berkeley DB: ";
  for (std::size_t i = 0; i < pendingDiagnostics.size(); ++i) {
    if (i > 0) m += "; ";
    m += pendingDiagnostics[i];
  }
  m += ')';
  pendingDiagnostics.clear();
}

// Whether a call's text names the file: "DB->get agents", "DB->get agents:
// record 22".
bool namesFile(std::string_view call, const std::string& file) {
  for (std::size_t at = call.find(file); at != std::string_view::npos; at = call.find(file, at + 1)) {
    const std::size_t end = at + file.size();
    if (at > 0 && call[at - 1] == ' ' && (end == call.size() || call[end] == ':')) return true;
  }
  return false;
}

// What ran out when a write failed for want of room, as the call's code or
// Berkeley DB's diagnostics say (a write that failed may come back as a
// panic, DB_RUNRECOVERY): "no space left on device" (ENOSPC) or "File too
// large" (EFBIG, a file-size limit); nothing for any other failure.
std::optional<std::string> roomLacking(int code) {
  auto said = [&](int error) {
    if (code == error) return true;
    const std::string text = std::strerror(error);
    return std::any_of(pendingDiagnostics.begin(), pendingDiagnostics.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  if (said(ENOSPC)) return "no space left on device";
  if (said(EFBIG)) return std::string(std::strerror(EFBIG));
  return std::nullopt;
}

std::string dbMessage(std::string_view call, int code) {
  std::string m(call);
  if (const auto room = roomLacking(code)) {
    // The cause, and where: the call names the file or the directory.
    // Berkeley DB's advice to run recovery, which the next opening does
    // anyway, goes.
    std::erase_if(pendingDiagnostics, advisesRecovery);
    m += ": " + *room;
    appendDiagnostics(m);
    return m;
  }
  if (const auto page = pageFailingChecksum()) {
    // A call on the whole environment (recovery, a checkpoint) does not name
    // the file: the page-in diagnostic does.
    const std::string file = fileFailingPageIn();
    if (!file.empty() && !namesFile(m, file)) (m += ": ") += file;
    // Berkeley DB's own lines go on to advise recovery, which does not mend
    // a damaged page.
    pendingDiagnostics.clear();
    return m + ": page " + std::to_string(*page) + " is damaged (checksum error): restore the file from a copy";
  }
  m += ": ";
  m += db_strerror(code);
  appendDiagnostics(m);
  return m;
}

}  // namespace

// A call succeeded: the diagnostics before it were not about a failure.
void forgetDbDiagnostics() {
  if (!pendingDiagnostics.empty()) pendingDiagnostics.clear();
}

bool isNotFound(int code) {
  if (code != DB_NOTFOUND) return false;
  forgetDbDiagnostics();
  return true;
}

void forwardDbMessage(const DB_ENV*, const char* prefix, const char* message) {
  std::string m;
  if (prefix) (m += prefix) += ": ";
  m += message;
  msgDebug([&] { return "Berkeley DB: " + m; });
  noteDbDiagnostic(std::move(m));
}

bool advisesRecovery(const std::string& line) {
  return line.find("run database recovery") != std::string::npos || line.find("run recovery") != std::string::npos ||
         line.find("unable to find environment") != std::string::npos;
}

bool environmentPanicked(DB_ENV* env) {
  if (env == nullptr) return false;
  u_int32_t flags = 0;
  const int code = env->get_flags(env, &flags);
  // A transactional environment answers DB_RUNRECOVERY itself, with a
  // diagnostic that belongs to no failure.
  if (code == DB_RUNRECOVERY) {
    forgetDbDiagnostics();
    return true;
  }
  return code == 0 && (flags & DB_PANIC_ENVIRONMENT) != 0;
}

// The elements of a braced list are evaluated in order: the diagnostics are
// looked at before the message takes them.
DbError::DbError(std::string_view call, int code)
    : DbError(Text{roomLacking(code)          ? Cause::NoRoom
                   : pageFailingChecksum() ? Cause::DamagedPage
                                           : Cause::Reported,
                   pendingDiagnostics, dbMessage(call, code)},
              code) {}

DbError::DbError(Text text, int code)
    : Error(text.message), code_(code), cause_(text.cause), diagnostics_(std::move(text.diagnostics)) {}

void noteDbDiagnostic(std::string line) {
  if (pendingDiagnostics.size() >= kKeptDiagnostics) return;
  line = withShownNames(std::move(line));
  // Berkeley DB repeats a line for each of its attempts: once is enough.
  if (!pendingDiagnostics.empty() && pendingDiagnostics.back() == line) return;
  pendingDiagnostics.push_back(std::move(line));
}

void checkDb(std::string_view call, int code) {
  if (code != 0) throw DbError(call, code);
  forgetDbDiagnostics();
}

namespace {

// The name the database's file was opened by ("agents", or the path of a
// copy), empty when unknown.
std::string openedName(DB* db) {
  const char* file = nullptr;
  const char* name = nullptr;
  if (db != nullptr && db->get_dbname(db, &file, &name) == 0 && file != nullptr) return file;
  return {};
}

}  // namespace

std::string dbFileName(DB* db) {
  if (db != nullptr && db->app_private != nullptr) return static_cast<const char*>(db->app_private);
  return openedName(db);
}

void showDatabaseAs(DB* db, const std::string& openedAs, const std::string& shown) {
  ShownNames& names = shownNames();
  const std::lock_guard<std::mutex> lock(names.mutex);
  db->app_private = const_cast<char*>(names.names.insert(shown).first->c_str());
  if (std::find(names.paths.begin(), names.paths.end(), std::pair(openedAs, shown)) == names.paths.end())
    names.paths.emplace_back(openedAs, shown);
}

std::string dbCallOn(std::string_view call, DB* db) {
  std::string m(call);
  if (const std::string file = dbFileName(db); !file.empty()) {
    m += ' ';
    m += file;
  }
  return m;
}

std::string dbCallOn(std::string_view call, DB_ENV* env) {
  const char* home = nullptr;
  std::string m(call);
  if (env != nullptr && env->get_home(env, &home) == 0 && home != nullptr) {
    m += ' ';
    m += home;
  }
  return m;
}

void checkDbOn(std::string_view call, DB* db, int code) {
  if (code != 0) failDbOn(dbCallOn(call, db), db, code);
  forgetDbDiagnostics();
}

namespace {

// Where the file of a database now ends, when that is before the pages
// Berkeley DB knows of (as its memory pool counted them when the file was
// opened, and as it has added since): the file's size and its page size.
std::optional<std::pair<std::uint64_t, std::uint32_t>> endBeforeItsPages(DB* db, const std::string& file) {
  DB_ENV* env = db->get_env(db);
  DB_MPOOLFILE* pool = db->get_mpf(db);
  const char* home = nullptr;
  u_int32_t pageSize = 0;
  db_pgno_t last = 0;
  struct stat st;
  if (env == nullptr || pool == nullptr || file.empty() || env->get_home(env, &home) != 0 || home == nullptr ||
      db->get_pagesize(db, &pageSize) != 0 || pageSize == 0 || pool->get_last_pgno(pool, &last) != 0 ||
      ::stat((file.front() == '/' ? file : joinPath(home, file)).c_str(), &st) != 0)
    return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size >= (std::uint64_t{last} + 1) * pageSize) return std::nullopt;
  return std::pair(size, pageSize);
}

}  // namespace

void failDbOn(std::string_view call, DB* db, int code) {
  if (code != DB_PAGE_NOTFOUND) throw DbError(call, code);
  // Berkeley DB says nothing more about a page it cannot find.
  forgetDbDiagnostics();
  const std::string file = dbFileName(db);
  const std::string damaged = ": the file is damaged";
  const std::string leftAsItIs = ", and is left as it is";
  if (const auto end = endBeforeItsPages(db, openedName(db)))
    throw DamagedFile(file + ": page " + std::to_string(end->first / end->second) +
                      " and those after it cannot be found" + damaged + " (cut short at " +
                      std::to_string(end->first) + " bytes)" + leftAsItIs);
  throw DamagedFile(file + ": a page cannot be found" + damaged + leftAsItIs);
}

void checkDbOn(std::string_view call, DB_ENV* env, int code) {
  if (code != 0) throw DbError(dbCallOn(call, env), code);
  forgetDbDiagnostics();
}

namespace {

// What KESTROVA_SLOW_LOOK asks for (lookGoesOn).
struct SlowLook {
  std::optional<LookStage> stage;
  std::chrono::milliseconds wait{0};
};

// Each stage as KESTROVA_SLOW_LOOK names it, and as a stop says it.
struct StageNames {
  LookStage stage;
  const char* name;   // "living"
  const char* words;  // "the living agents"
};
constexpr StageNames kStages[] = {
    {LookStage::FileIds, "ids", "the files' ids"}, {LookStage::Log, "log", "the log"},
    {LookStage::Pages, "pages", "the pages"},      {LookStage::Records, "records", "the records"},
    {LookStage::Living, "living", "the living agents"},
};

const char* stageWords(LookStage stage) {
  for (const StageNames& s : kStages)
    if (s.stage == stage) return s.words;
  return "";
}

SlowLook slowLookSetting() {
  SlowLook slow;
  const char* text = std::getenv("KESTROVA_SLOW_LOOK");
  if (text == nullptr || *text == '\0') return slow;
  const std::string value(text);
  const std::size_t colon = value.find(':');
  const std::string stage = value.substr(0, colon);
  for (const StageNames& s : kStages)
    if (stage == s.name) slow.stage = s.stage;
  char* end = nullptr;
  const long ms = colon == std::string::npos ? 0 : std::strtol(value.c_str() + colon + 1, &end, 10);
  if (!slow.stage || end == nullptr || *end != '\0' || ms < 1 || ms > 60000) {
    msgWarning("KESTROVA_SLOW_LOOK=" + value +
               " is ignored: it takes a stage (ids, log, pages, records or living), a colon and a whole number of "
               "milliseconds from 1 to 60000");
    return SlowLook{};
  }
  slow.wait = std::chrono::milliseconds(ms);
  return slow;
}

}  // namespace

void lookGoesOn(const std::atomic<bool>* stop, LookStage stage) {
  if (stop == nullptr) return;
  static const SlowLook slow = slowLookSetting();
  if (slow.stage == stage) {
    static std::once_flag said;
    std::call_once(said, [stage] {
      msgWarning(std::string("KESTROVA_SLOW_LOOK: the look at ") + stageWords(stage) + " is slowed");
    });
    std::this_thread::sleep_for(slow.wait);
  }
  if (stop->load(std::memory_order_relaxed))
    throw OpeningStopped(std::string("the opening was stopped as it looked at ") + stageWords(stage));
}

std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void reportCaught(std::string_view label) {
  std::string m = "At ";
  m += label;
  m += " caught ";
  m += currentExceptionText();
  msgError(m);
}

}  // namespace kestrova
