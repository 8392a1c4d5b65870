#include "database/DBError.h"

namespace kestrova {

namespace {
std::string dbMessage(std::string_view call, int code) {
  std::string m(call);
  m += ": ";
  m += db_strerror(code);
  return m;
}
}  // namespace

DbError::DbError(std::string_view call, int code) : Error(dbMessage(call, code)), code_(code) {}

void checkDb(std::string_view call, int code) {
  if (code != 0) throw DbError(call, code);
}

std::string dbCallOn(std::string_view call, DB* db) {
  const char* file = nullptr;
  const char* name = nullptr;
  std::string m(call);
  if (db != nullptr && db->get_dbname(db, &file, &name) == 0 && file != nullptr) {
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
}

void checkDbOn(std::string_view call, DB_ENV* env, int code) {
  if (code != 0) throw DbError(dbCallOn(call, env), code);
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
