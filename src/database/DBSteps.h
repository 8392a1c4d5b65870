#pragma once
// Keyed database steps.
//
// `dbGetTxn`, `dbPutTxn` and `dbDeleteTxn` each make exactly one Berkeley DB
// call (get, put, del; flags 0) under the labels "dbGetTxn", "dbPutTxn" and
// "dbDeleteTxn": a failure is logged there and rethrown unchanged. Keys and
// values are encoded inside the step; a fetched value is decoded when first
// used (DBCodec.h). A key without a record is no failure for a get (no
// value) but is one for a delete (DbError carrying DB_NOTFOUND). Each call
// first follows the key's path through the database's pages
// (`checkSearchPath`, SearchPath.h): a page that a disk or a copy zeroed on
// the way raises DamagedFile instead of a search that never ends.
//
// The transaction argument is the caller's unit of work (PopulationUnit.h);
// null outside one, where each put or delete commits on its own. Berkeley DB
// errors name the call and the database file: "DB->put agents: ...".
//
// Thread safety: a handle belongs to the thread that owns the population.

#include <db.h>

#include <optional>

#include "database/DBCodec.h"
#include "database/DBError.h"

namespace kestrova {

// The raw calls, unlabelled: the stored bytes or nothing on DB_NOTFOUND.
std::optional<Bytes> dbGetBytes(DB* db, DB_TXN* txn, const Bytes& key);
// Whether a record is stored under the key (none of its bytes are copied).
bool dbHasBytes(DB* db, DB_TXN* txn, const Bytes& key);
void dbPutBytes(DB* db, DB_TXN* txn, const Bytes& key, const Bytes& value);
void dbDeleteBytes(DB* db, DB_TXN* txn, const Bytes& key);
// As dbDeleteBytes, but a key without a record is no failure: false then.
bool dbDeleteBytesIfPresent(DB* db, DB_TXN* txn, const Bytes& key);

template <class V, class K>
std::optional<DecodedLater<V>> dbGetTxn(DB* db, DB_TXN* txn, const K& key) {
  Bytes encoded = encodeToDB(key);
  std::optional<Bytes> stored = withDBErrorReport("dbGetTxn", [&] { return dbGetBytes(db, txn, encoded); });
  if (!stored) return std::nullopt;
  return decodeFromDB<V>(std::move(*stored), RecordOrigin{dbFileName(db), std::move(encoded)});
}

template <class K, class V>
void dbPutTxn(const K& key, const V& value, DB* db, DB_TXN* txn) {
  withDBErrorReport("dbPutTxn", [&] { dbPutBytes(db, txn, encodeToDB(key), encodeToDB(value)); });
}

// The keyed delete on a handle already obtained; the population cache's
// `dbDeleteTxn` reads the handle from the selected cell first.
template <class K>
void dbDeleteKey(const K& key, DB* db, DB_TXN* txn) {
  withDBErrorReport("dbDeleteTxn", [&] { dbDeleteBytes(db, txn, encodeToDB(key)); });
}

}  // namespace kestrova
