#pragma once
// Cursors over one database of an open population.
//
// `withCursor` opens a Berkeley DB cursor on the database a selector names
// (opening the database on first use), runs an action with it and closes the
// cursor when the action ends, normally or by an exception; the whole runs
// under the label "withCursor". The moves run under their own labels:
// "getCursorAdapter [DB_NEXT]" for fetching moves (one space), 
// "hopCursorAdapter_[DB_NEXT]" for testing moves (none), "hopToCursor" for
// `hopCursorTo`, "putAtCursor". A failure inside a move thus logs the move's
// line and then the "withCursor" line, and reaches the caller unchanged.
//
// Fetched records are decoded when their key or value is first used
// (DBCodec.h); the testing moves (names ending in "_") never decode.
//
// The cursor runs in the transaction it is given (the unit of work of the
// cache); given none, in a transaction of its own that commits when the
// action has ended normally and is aborted when it throws, so writes through
// the cursor are all made or none.
//
// Callers' actions capture the population cache (or anything else they
// need) themselves; the cursor steps neither read nor change it.
//
// Damage: Berkeley DB takes a page of zeros for the end of the file, so a
// walk that reaches one would end early without a word, and a search that
// meets one may never end. So the path to the first (last) record is
// followed before every DB_FIRST (DB_LAST), and the path to a key before
// every search by key (`checkSearchPath`, SearchPath.h); and a walk
// (DB_NEXT, DB_PREV) that finds no further record must stand on the file's
// last (first) record, else it raises DamagedFile: "agents: a walk through the
// records ended after record 31, before the file's last, record 403: the file
// is damaged, and is left as it is". A walk's first DB_NEXT (DB_PREV) on a
// cursor not yet placed descends as DB_FIRST (DB_LAST) does, and its path is
// followed first too. A browsed population cannot change while it is open:
// there a walk forward must also reach the last record the opening found
// in the file (PopulationDatabase::lastKeyAtOpening), or the file was cut
// short or replaced whole since. A page Berkeley DB cannot find (a file cut
// short) is damage too (failDbOn, DBError.h).
//
// Ownership: a `Cursor` is valid only inside the action it was handed to.
// Thread safety: none; a cursor belongs to the population's thread.

#include <db.h>

#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/DBCodec.h"
#include "database/DBError.h"
#include "database/DbFlag.h"
#include "database/PopulationDatabase.h"
#include "database/Transaction.h"

namespace kestrova {

struct Cursor {
  DBC* internalCursor;
  // A get or a search by key has placed it on a record; a walk's first step
  // from a cursor not known placed follows its path first (cursorGet).
  mutable bool placed = false;
  // Where a walk forward must at least reach (a browsed file's last record
  // at the opening); null: the file's last record as it is now.
  const Bytes* lastKeyAtOpening = nullptr;
};

template <class K, class V>
struct CursorRecord {
  DecodedLater<K> key;
  DecodedLater<V> value;
};

namespace cursor_detail {

// Closes a cursor on every exit. A close failure after a completed action is
// raised; after a failed action the action's exception wins.
class CursorCloser {
 public:
  explicit CursorCloser(DBC* c) : c_(c) {}
  CursorCloser(const CursorCloser&) = delete;
  CursorCloser& operator=(const CursorCloser&) = delete;
  ~CursorCloser() {
    if (c_ != nullptr) c_->close(c_);
  }
  void closeNow() {
    DBC* c = c_;
    c_ = nullptr;
    DB* db = c->dbp;
    checkDbOn("DBcursor->close", db, c->close(c));
  }

 private:
  DBC* c_;
};

// Runs the action, closes the cursor, then commits the cursor's own
// transaction when it has one.
template <class F>
decltype(auto) runThenClose(CursorCloser& closer, F&& action, Cursor& cursor, Transaction* own) {
  auto finish = [&] {
    closer.closeNow();
    if (own != nullptr) own->commit();
  };
  if constexpr (std::is_void_v<std::invoke_result_t<F, Cursor&>>) {
    std::forward<F>(action)(cursor);
    finish();
  } else {
    auto result = std::forward<F>(action)(cursor);
    finish();
    return result;
  }
}

// The raw cursor get: true and the record's bytes, or false on DB_NOTFOUND
// (a walk's DB_NOTFOUND checked as the header says). `placed`: the cursor is
// known to stand on a record; a walk's step from a cursor not known placed
// follows the path to the first (last) record first. `lastKeyAtOpening`:
// as Cursor's.
bool cursorGet(DBC* c, uint32_t flags, Bytes* key, Bytes* value, bool placed = false,
               const Bytes* lastKeyAtOpening = nullptr);
bool cursorGetKey(DBC* c, const Bytes& key, Bytes* value);
// DB_SET_RANGE: the first record whose key is at least `wanted`.
bool cursorGetAtOrAfter(DBC* c, const Bytes& wanted, Bytes* key, Bytes* value);

// The record a get has found, which places the cursor on it.
template <class K, class V>
CursorRecord<K, V> foundRecord(const Cursor& cursor, Bytes key, Bytes value) {
  cursor.placed = true;
  RecordOrigin origin{dbFileName(cursor.internalCursor->dbp), key};
  return CursorRecord<K, V>{decodeFromDB<K>(std::move(key), origin), decodeFromDB<V>(std::move(value), std::move(origin))};
}
// Raises DamagedFile unless a walk in that direction that found no further
// record stands on the file's last (first) record, and, forward, no earlier
// than `lastKeyAtOpening`.
void checkWalkEnded(DBC* c, bool forward, const Bytes* lastKeyAtOpening = nullptr);
// Raises the DamagedFile of a walk that ended after the record `at`
// (nothing: before any) while the file's last (first) record is `end`
// (nothing: the file holds none).
[[noreturn]] void refuseWalkEnd(DB* db, const std::optional<Bytes>& at, const std::optional<Bytes>& end,
                                bool forward);
void cursorPut(DBC* c, const Bytes* key, const Bytes& value, uint32_t flags);
void cursorDel(DBC* c);

}  // namespace cursor_detail

// The flags that `putWithCursor` passes. Berkeley DB 5.3 refuses 0 for a
// cursor put; DB_KEYFIRST stores the pair under its key, replacing a record
// already there (the databases hold no duplicates), as a plain put does.
inline constexpr uint32_t putWithCursorFlags = DB_KEYFIRST;

template <class F>
decltype(auto) withCursor(PopulationDatabase& popDB, DbSelector selector, DB_TXN* txn,
                          F&& action) {
  return withDBErrorReport("withCursor", [&]() -> decltype(auto) {
    DB* db = readDVar(popDB.*selector);
    // Outside a unit of work the cursor runs in a transaction of its own:
    // Berkeley DB commits no cursor write by itself. A browser's environment
    // has no transactions (and its cursors write nothing).
    std::optional<Transaction> own;
    if (txn == nullptr && popDB.access == PopulationAccess::Write) txn = own.emplace(popDB.environment).handle();
    DBC* c = nullptr;
    checkDbOn("DB->cursor", db, db->cursor(db, txn, &c, 0));
    cursor_detail::CursorCloser closer(c);
    Cursor cursor{c, false, popDB.lastKeyAtOpening(selector)};
    return cursor_detail::runThenClose(closer, std::forward<F>(action), cursor, own ? &*own : nullptr);
  });
}

template <class F>
decltype(auto) withSubcursor(const Cursor& cursor, F&& action) {
  DBC* c = nullptr;
  checkDbOn("DBcursor->dup", cursor.internalCursor->dbp, cursor.internalCursor->dup(cursor.internalCursor, &c, 0));
  cursor_detail::CursorCloser closer(c);
  Cursor sub{c, false, cursor.lastKeyAtOpening};
  return cursor_detail::runThenClose(closer, std::forward<F>(action), sub, nullptr);
}

template <class K, class V>
std::optional<CursorRecord<K, V>> getCursorAdapter(std::span<const DbFlag> flags,
                                                   const Cursor& cursor) {
  std::string label = "getCursorAdapter ";
  label += showDbFlags(flags);
  Bytes key, value;
  bool found = withDBErrorReport(label, [&] {
    return cursor_detail::cursorGet(cursor.internalCursor, dbFlagBits(flags), &key, &value, cursor.placed,
                                    cursor.lastKeyAtOpening);
  });
  if (!found) return std::nullopt;
  return cursor_detail::foundRecord<K, V>(cursor, std::move(key), std::move(value));
}

// Places the cursor on the first record whose key is at least `key`
// (DB_SET_RANGE) and fetches it; nothing when every key is smaller.
template <class K, class V>
std::optional<CursorRecord<K, V>> hopCursorAtOrAfter(const K& key, const Cursor& cursor) {
  const DbFlag flags[] = {DbFlag::SetRange};
  Bytes foundKey, value;
  const bool found = withDBErrorReport("getCursorAdapter " + showDbFlags(flags), [&] {
    return cursor_detail::cursorGetAtOrAfter(cursor.internalCursor, encodeToDB(key), &foundKey, &value);
  });
  if (!found) return std::nullopt;
  return cursor_detail::foundRecord<K, V>(cursor, std::move(foundKey), std::move(value));
}

bool hopCursorAdapter_(std::span<const DbFlag> flags, const Cursor& cursor);

namespace cursor_detail {
template <class K, class V>
std::optional<CursorRecord<K, V>> fetchWith(DbFlag flag, const Cursor& cursor) {
  const DbFlag flags[] = {flag};
  return getCursorAdapter<K, V>(flags, cursor);
}
}  // namespace cursor_detail

template <class K, class V>
std::optional<CursorRecord<K, V>> hopCursorToFirst(const Cursor& c) {
  return cursor_detail::fetchWith<K, V>(DbFlag::First, c);
}
template <class K, class V>
std::optional<CursorRecord<K, V>> hopCursorToLast(const Cursor& c) {
  return cursor_detail::fetchWith<K, V>(DbFlag::Last, c);
}
template <class K, class V>
std::optional<CursorRecord<K, V>> hopCursorNext(const Cursor& c) {
  return cursor_detail::fetchWith<K, V>(DbFlag::Next, c);
}
template <class K, class V>
std::optional<CursorRecord<K, V>> hopCursorPrevious(const Cursor& c) {
  return cursor_detail::fetchWith<K, V>(DbFlag::Prev, c);
}
template <class K, class V>
std::optional<CursorRecord<K, V>> getAtCursor(const Cursor& c) {
  return cursor_detail::fetchWith<K, V>(DbFlag::Current, c);
}

bool hopCursorToFirst_(const Cursor& c);
bool hopCursorToLast_(const Cursor& c);
bool hopCursorNext_(const Cursor& c);
bool hopCursorPrevious_(const Cursor& c);

// Positions the cursor on the record stored under exactly `key`; yields the
// given key and the stored value, or nothing.
template <class V, class K>
std::optional<std::pair<K, DecodedLater<V>>> hopCursorTo(const K& key, const Cursor& cursor) {
  Bytes value;
  Bytes encoded = encodeToDB(key);
  bool found = withDBErrorReport("hopToCursor", [&] {
    return cursor_detail::cursorGetKey(cursor.internalCursor, encoded, &value);
  });
  if (!found) return std::nullopt;
  cursor.placed = true;
  return std::pair<K, DecodedLater<V>>(
      key, decodeFromDB<V>(std::move(value), RecordOrigin{dbFileName(cursor.internalCursor->dbp), std::move(encoded)}));
}

// Replaces the value of the record under the cursor.
template <class V>
void putAtCursor(const V& value, const Cursor& cursor) {
  withDBErrorReport("putAtCursor", [&] {
    cursor_detail::cursorPut(cursor.internalCursor, nullptr, encodeToDB(value), DB_CURRENT);
  });
}

template <class K, class V>
void putWithCursor(const K& key, const V& value, const Cursor& cursor) {
  Bytes k = encodeToDB(key);
  cursor_detail::cursorPut(cursor.internalCursor, &k, encodeToDB(value), putWithCursorFlags);
}

void deleteAtCursor(const Cursor& cursor);

// For a reader that goes through a file by keys rather than by a walk (the
// explorer's listing by identifier) and ends where a batch of keys from
// `from` on finds no record. That is no damage in itself: the batch may lie
// below the file's first record, or in a gap the store allows (deleted
// agents). But a browsed population cannot change while it is open, so the
// last record its opening found must still be there: when that record lies
// at `from` or after it and a search for it finds nothing, the file was cut
// short or replaced since. Raises the DamagedFile of a walk that ended
// after `lastRead` (nothing: before any record) then, "agents: a walk
// through the records ended after record 45500, before the file's last,
// record 90500: the file is damaged, and is left as it is". Reads that one
// record's key, and only then; nothing for a writer's population.
void checkReadsReachLastAtOpening(PopulationDatabase& popDB, DbSelector selector, const Bytes& from,
                                  const std::optional<Bytes>& lastRead);

// Runs `action(record)` on every record after the cursor's position (every
// record, for a cursor not yet positioned), in key order.
template <class K, class V, class F>
void cursorForEach_(const Cursor& cursor, F&& action) {
  while (auto rec = hopCursorNext<K, V>(cursor)) action(*rec);
}

template <class K, class V, class F>
auto cursorForEach(const Cursor& cursor, F&& action) {
  using R = std::invoke_result_t<F&, CursorRecord<K, V>&>;
  std::vector<R> results;
  while (auto rec = hopCursorNext<K, V>(cursor)) results.push_back(action(*rec));
  return results;
}

// Collects records from the one under the cursor on while `predicate`
// holds; the cursor stays on the first record it rejects.
template <class K, class V, class P>
std::vector<CursorRecord<K, V>> cursorWhile(const Cursor& cursor, P&& predicate) {
  std::vector<CursorRecord<K, V>> taken;
  while (auto rec = getAtCursor<K, V>(cursor)) {
    if (!predicate(*rec)) break;
    bool more = hopCursorNext_(cursor);
    taken.push_back(std::move(*rec));
    if (!more) break;
  }
  return taken;
}

// The first result `test` gives, from the record under the cursor on; the
// cursor stays on the record that gave it.
template <class K, class V, class T>
auto cursorSearch(const Cursor& cursor, T&& test) -> std::invoke_result_t<T&, CursorRecord<K, V>&> {
  while (auto rec = getAtCursor<K, V>(cursor)) {
    auto result = test(*rec);
    if (result) return result;
    if (!hopCursorNext_(cursor)) break;
  }
  return {};
}

}  // namespace kestrova
