#include "database/DBSteps.h"

#include <cstring>

#include "database/SearchPath.h"

namespace kestrova {

namespace {
DBT bytesDbt(const Bytes& b) {
  DBT t;
  std::memset(&t, 0, sizeof t);
  t.data = const_cast<std::uint8_t*>(b.data());
  t.size = static_cast<u_int32_t>(b.size());
  return t;
}
// As checkDbOn, naming the record too: "DB->del genomes: record 17: ...".
void checkDbOnRecord(const char* call, DB* db, const Bytes& key, int code) {
  if (code == 0) {
    checkDb(call, 0);
    return;
  }
  failDbOn(std::string(call) + " " + recordName(RecordOrigin{dbFileName(db), key}), db, code);
}

}  // namespace

std::optional<Bytes> dbGetBytes(DB* db, DB_TXN* txn, const Bytes& key) {
  checkSearchPath(db, key);
  DBT k = bytesDbt(key);
  DBT v;
  std::memset(&v, 0, sizeof v);
  // With no DBT flags the data points into memory Berkeley DB owns until the
  // next call on this handle; it is copied at once.
  int rc = db->get(db, txn, &k, &v, 0);
  if (isNotFound(rc)) return std::nullopt;
  checkDbOnRecord("DB->get", db, key, rc);
  const auto* p = static_cast<const std::uint8_t*>(v.data);
  return Bytes(p, p + v.size);
}

bool dbHasBytes(DB* db, DB_TXN* txn, const Bytes& key) {
  checkSearchPath(db, key);
  DBT k = bytesDbt(key);
  DBT v;
  std::memset(&v, 0, sizeof v);
  v.flags = DB_DBT_PARTIAL;  // dlen = 0: no data
  int rc = db->get(db, txn, &k, &v, 0);
  if (isNotFound(rc)) return false;
  checkDbOnRecord("DB->get", db, key, rc);
  return true;
}

void dbPutBytes(DB* db, DB_TXN* txn, const Bytes& key, const Bytes& value) {
  checkSearchPath(db, key);
  DBT k = bytesDbt(key);
  DBT v = bytesDbt(value);
  checkDbOnRecord("DB->put", db, key, db->put(db, txn, &k, &v, 0));
}

void dbDeleteBytes(DB* db, DB_TXN* txn, const Bytes& key) {
  checkSearchPath(db, key);
  DBT k = bytesDbt(key);
  checkDbOnRecord("DB->del", db, key, db->del(db, txn, &k, 0));
}

bool dbDeleteBytesIfPresent(DB* db, DB_TXN* txn, const Bytes& key) {
  checkSearchPath(db, key);
  DBT k = bytesDbt(key);
  int rc = db->del(db, txn, &k, 0);
  if (isNotFound(rc)) return false;
  checkDbOnRecord("DB->del", db, key, rc);
  return true;
}

}  // namespace kestrova
