#include "database/Cursor.h"

#include "database/DBSteps.h"
#include "database/SearchPath.h"

namespace kestrova {

namespace cursor_detail {

namespace {
DBT emptyDbt() {
  DBT t;
  std::memset(&t, 0, sizeof t);
  return t;
}
DBT bytesDbt(const Bytes& b) {
  DBT t = emptyDbt();
  t.data = const_cast<std::uint8_t*>(b.data());
  t.size = static_cast<u_int32_t>(b.size());
  return t;
}
void copyOut(const DBT& t, Bytes* out) {
  if (out == nullptr) return;
  const auto* p = static_cast<const std::uint8_t*>(t.data);
  out->assign(p, p + t.size);
}

// A DBT that asks for no data bytes.
DBT noData() {
  DBT t = emptyDbt();
  t.flags = DB_DBT_PARTIAL;
  return t;
}

// The key of a record reached by a move of the cursor (without its data);
// nothing when the move finds no record. The cursor is a duplicate that
// the caller closes.
std::optional<Bytes> keyAfterMove(DBC* c, uint32_t flags) {
  DBT k = emptyDbt();
  DBT v = noData();
  const int rc = c->get(c, &k, &v, flags);
  if (isNotFound(rc)) return std::nullopt;
  checkDbOn("DBcursor->get", c->dbp, rc);
  Bytes key;
  copyOut(k, &key);
  return key;
}

struct DupCursor {
  DBC* c = nullptr;
  DupCursor(DBC* of, uint32_t flags) { checkDbOn("DBcursor->dup", of->dbp, of->dup(of, &c, flags)); }
  DupCursor(const DupCursor&) = delete;
  DupCursor& operator=(const DupCursor&) = delete;
  ~DupCursor() { c->close(c); }
};

// The key of the record the cursor stands on; for a record deleted under
// it, the nearest record behind it in the walk's direction; nothing when
// the cursor stands nowhere (never moved) or nothing lies behind it.
std::optional<Bytes> keyWalkedTo(DBC* c, bool forward) {
  DBT k = emptyDbt();
  DBT v = noData();
  const int rc = c->get(c, &k, &v, DB_CURRENT);
  if (rc == EINVAL) return std::nullopt;  // not positioned
  if (rc == DB_KEYEMPTY) {
    DupCursor behind(c, DB_POSITION);
    return keyAfterMove(behind.c, forward ? DB_PREV : DB_NEXT);
  }
  checkDbOn("DBcursor->get", c->dbp, rc);
  Bytes key;
  copyOut(k, &key);
  return key;
}

// What a record key is called in a message: "record 17".
std::string recordCalled(DB* db, const Bytes& key) {
  const std::string name = recordName(RecordOrigin{dbFileName(db), key});
  return name.substr(name.find(": ") + 2);
}

}  // namespace

void checkWalkEnded(DBC* c, bool forward, const Bytes* lastKeyAtOpening) {
  DB* db = c->dbp;
  const std::optional<Bytes> at = keyWalkedTo(c, forward);
  std::optional<Bytes> end;
  {
    DupCursor probe(c, 0);
    checkSearchPath(db, forward ? lastRecordKey() : firstRecordKey());
    end = keyAfterMove(probe.c, forward ? DB_LAST : DB_FIRST);
  }
  // A file that now ends earlier than at the opening (cut short or replaced
  // whole, in a population that cannot change) still had to reach its end
  // then.
  if (forward && lastKeyAtOpening != nullptr && (!end || *end < *lastKeyAtOpening)) end = *lastKeyAtOpening;
  if (at == end) return;
  refuseWalkEnd(db, at, end, forward);
}

void refuseWalkEnd(DB* db, const std::optional<Bytes>& at, const std::optional<Bytes>& end, bool forward) {
  const std::string file = dbFileName(db);
  const std::string side = forward ? "last" : "first";
  std::string what;
  if (!at)
    what = "found no record, yet the file's " + side + " is " + recordCalled(db, *end);
  else if (!end)
    what = "ended after " + recordCalled(db, *at) + ", yet the file holds no record";
  else
    what = "ended after " + recordCalled(db, *at) + ", before the file's " + side + ", " + recordCalled(db, *end);
  throw DamagedFile(file + ": a walk through the records " + what + ": the file is damaged, and is left as it is");
}

bool cursorGet(DBC* c, uint32_t flags, Bytes* key, Bytes* value, bool placed, const Bytes* lastKeyAtOpening) {
  const uint32_t op = flags & DB_OPFLAGS_MASK;
  // A walk's first step from a cursor not yet placed descends as DB_FIRST
  // (DB_LAST) does, and its path is followed first as theirs is.
  const bool walkStep = op == DB_NEXT || op == DB_PREV;
  if (op == DB_FIRST || (op == DB_NEXT && !placed)) checkSearchPath(c->dbp, firstRecordKey());
  if (op == DB_LAST || (op == DB_PREV && !placed)) checkSearchPath(c->dbp, lastRecordKey());
  DBT k = emptyDbt();
  // A testing move asks for none of the record's bytes: Berkeley DB would
  // otherwise copy a large record (a generation of a large founding) whole
  // only for it to be dropped.
  DBT v = value != nullptr ? emptyDbt() : noData();
  int rc = c->get(c, &k, &v, flags);
  if (isNotFound(rc)) {
    if (walkStep) checkWalkEnded(c, op == DB_NEXT, lastKeyAtOpening);
    return false;
  }
  checkDbOn("DBcursor->get", c->dbp, rc);
  copyOut(k, key);
  copyOut(v, value);
  return true;
}

bool cursorGetAtOrAfter(DBC* c, const Bytes& wanted, Bytes* key, Bytes* value) {
  checkSearchPath(c->dbp, wanted);
  DBT k = bytesDbt(wanted);
  DBT v = emptyDbt();
  int rc = c->get(c, &k, &v, DB_SET_RANGE);
  if (isNotFound(rc)) return false;
  checkDbOn("DBcursor->get", c->dbp, rc);
  copyOut(k, key);
  copyOut(v, value);
  return true;
}

bool cursorGetKey(DBC* c, const Bytes& key, Bytes* value) {
  checkSearchPath(c->dbp, key);
  DBT k = bytesDbt(key);
  DBT v = emptyDbt();
  int rc = c->get(c, &k, &v, DB_SET);
  if (isNotFound(rc)) return false;
  checkDbOn("DBcursor->get", c->dbp, rc);
  copyOut(v, value);
  return true;
}

void cursorPut(DBC* c, const Bytes* key, const Bytes& value, uint32_t flags) {
  if (key != nullptr) checkSearchPath(c->dbp, *key);
  Bytes none;
  DBT k = bytesDbt(key ? *key : none);
  DBT v = bytesDbt(value);
  checkDbOn("DBcursor->put", c->dbp, c->put(c, &k, &v, flags));
}

void cursorDel(DBC* c) { checkDbOn("DBcursor->del", c->dbp, c->del(c, 0)); }

}  // namespace cursor_detail

bool hopCursorAdapter_(std::span<const DbFlag> flags, const Cursor& cursor) {
  std::string label = "hopCursorAdapter_";
  label += showDbFlags(flags);
  const bool found = withDBErrorReport(label, [&] {
    return cursor_detail::cursorGet(cursor.internalCursor, dbFlagBits(flags), nullptr, nullptr, cursor.placed,
                                    cursor.lastKeyAtOpening);
  });
  if (found) cursor.placed = true;
  return found;
}

namespace {
bool hopWith(DbFlag flag, const Cursor& c) {
  const DbFlag flags[] = {flag};
  return hopCursorAdapter_(flags, c);
}
}  // namespace

bool hopCursorToFirst_(const Cursor& c) { return hopWith(DbFlag::First, c); }
bool hopCursorToLast_(const Cursor& c) { return hopWith(DbFlag::Last, c); }
bool hopCursorNext_(const Cursor& c) { return hopWith(DbFlag::Next, c); }
bool hopCursorPrevious_(const Cursor& c) { return hopWith(DbFlag::Prev, c); }

void deleteAtCursor(const Cursor& cursor) { cursor_detail::cursorDel(cursor.internalCursor); }

void checkReadsReachLastAtOpening(PopulationDatabase& popDB, DbSelector selector, const Bytes& from,
                                  const std::optional<Bytes>& lastRead) {
  const Bytes* last = popDB.lastKeyAtOpening(selector);
  if (last == nullptr || *last < from) return;
  DB* db = readDVar(popDB.*selector);
  if (dbHasBytes(db, nullptr, *last)) return;
  cursor_detail::refuseWalkEnd(db, lastRead, *last, true);
}

}  // namespace kestrova
