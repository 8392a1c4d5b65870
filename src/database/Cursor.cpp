#include "database/Cursor.h"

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
}  // namespace

bool cursorGet(DBC* c, uint32_t flags, Bytes* key, Bytes* value) {
  DBT k = emptyDbt();
  DBT v = emptyDbt();
  int rc = c->get(c, &k, &v, flags);
  if (isNotFound(rc)) return false;
  checkDbOn("DBcursor->get", c->dbp, rc);
  copyOut(k, key);
  copyOut(v, value);
  return true;
}

bool cursorGetKey(DBC* c, const Bytes& key, Bytes* value) {
  DBT k = bytesDbt(key);
  DBT v = emptyDbt();
  int rc = c->get(c, &k, &v, DB_SET);
  if (isNotFound(rc)) return false;
  checkDbOn("DBcursor->get", c->dbp, rc);
  copyOut(v, value);
  return true;
}

void cursorPut(DBC* c, const Bytes* key, const Bytes& value, uint32_t flags) {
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
  return withDBErrorReport(label, [&] {
    return cursor_detail::cursorGet(cursor.internalCursor, dbFlagBits(flags), nullptr, nullptr);
  });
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

}  // namespace kestrova
