#include "database/DBError.h"

#include <db.h>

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
