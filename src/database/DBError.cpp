#include "database/DBError.h"

#include <vector>

namespace kestrova {

namespace {

constexpr std::size_t kKeptDiagnostics = 6;

// Berkeley DB's diagnostics since the last call that succeeded. A population
// belongs to one thread, so each thread keeps its own.
thread_local std::vector<std::string> pendingDiagnostics;

std::string dbMessage(std::string_view call, int code) {
  std::string m(call);
  m += ": ";
  m += db_strerror(code);
  if (!pendingDiagnostics.empty()) {
    m += " (Berkeley DB: ";
    for (std::size_t i = 0; i < pendingDiagnostics.size(); ++i) {
      if (i > 0) m += "; ";
      m += pendingDiagnostics[i];
    }
    m += ')';
    pendingDiagnostics.clear();
  }
  return m;
}

// A call succeeded: the diagnostics before it were not about a failure.
void forgetDiagnostics() {
  if (!pendingDiagnostics.empty()) pendingDiagnostics.clear();
}

}  // namespace

DbError::DbError(std::string_view call, int code) : Error(dbMessage(call, code)), code_(code) {}

void noteDbDiagnostic(std::string line) {
  if (pendingDiagnostics.size() >= kKeptDiagnostics) return;
  // Berkeley DB repeats a line for each of its attempts: once is enough.
  if (!pendingDiagnostics.empty() && pendingDiagnostics.back() == line) return;
  pendingDiagnostics.push_back(std::move(line));
}

void checkDb(std::string_view call, int code) {
  if (code != 0) throw DbError(call, code);
  forgetDiagnostics();
}

std::string dbFileName(DB* db) {
  const char* file = nullptr;
  const char* name = nullptr;
  if (db != nullptr && db->get_dbname(db, &file, &name) == 0 && file != nullptr) return file;
  return {};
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
  if (code != 0) throw DbError(dbCallOn(call, db), code);
  forgetDiagnostics();
}

void checkDbOn(std::string_view call, DB_ENV* env, int code) {
  if (code != 0) throw DbError(dbCallOn(call, env), code);
  forgetDiagnostics();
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
