/*
 * Turns flags into their C names for log text and into the bits Berkeley DB takes. Both come from
 * one constant table that the enumerator's number indexes directly, so the enum and the table must
 * keep the same order. The list versions apply the single-flag lookup to each element and join the
 * results.
 */
#include "database/DbFlag.h"

#include <db.h>

#include <array>

namespace kestrova {

namespace {

struct FlagInfo {
  std::string_view name;
  uint32_t bits;
};

// Row n belongs to enumerator n: Create is 0 and reads the first row. A row inserted in one place
// only shifts the later flags to wrong names and bits without a compile error. Too many rows fail
// to compile, but too few leave empty names and zero bits at the end. DB_DEGREE_2 and
// DB_READ_COMMITTED share their bits, so a name cannot be recovered from bits alone.
constexpr std::array<FlagInfo, dbFlagCount> flagTable{{
    {"DB_CREATE", DB_CREATE},
    {"DB_DURABLE_UNKNOWN", DB_DURABLE_UNKNOWN},
    {"DB_FORCE", DB_FORCE},
    {"DB_MULTIVERSION", DB_MULTIVERSION},
    {"DB_NOMMAP", DB_NOMMAP},
    {"DB_RDONLY", DB_RDONLY},
    {"DB_RECOVER", DB_RECOVER},
    {"DB_THREAD", DB_THREAD},
    {"DB_TRUNCATE", DB_TRUNCATE},
    {"DB_TXN_NOSYNC", DB_TXN_NOSYNC},
    {"DB_TXN_NOWAIT", DB_TXN_NOWAIT},
    {"DB_TXN_NOT_DURABLE", DB_TXN_NOT_DURABLE},
    {"DB_TXN_WRITE_NOSYNC", DB_TXN_WRITE_NOSYNC},
    {"DB_TXN_SYNC", DB_TXN_SYNC},
    {"DB_TXN_WAIT", DB_TXN_WAIT},
    {"DB_IGNORE_LEASE", DB_IGNORE_LEASE},
    {"DB_AUTO_COMMIT", DB_AUTO_COMMIT},
    {"DB_READ_COMMITTED", DB_READ_COMMITTED},
    {"DB_DEGREE_2", DB_DEGREE_2},
    {"DB_READ_UNCOMMITTED", DB_READ_UNCOMMITTED},
    {"DB_DIRTY_READ", DB_DIRTY_READ},
    {"DB_TXN_SNAPSHOT", DB_TXN_SNAPSHOT},
    {"DB_CXX_NO_EXCEPTIONS", DB_CXX_NO_EXCEPTIONS},
    {"DB_USE_ENVIRON", DB_USE_ENVIRON},
    {"DB_USE_ENVIRON_ROOT", DB_USE_ENVIRON_ROOT},
    {"DB_INIT_CDB", DB_INIT_CDB},
    {"DB_INIT_LOCK", DB_INIT_LOCK},
    {"DB_INIT_LOG", DB_INIT_LOG},
    {"DB_INIT_MPOOL", DB_INIT_MPOOL},
    {"DB_INIT_REP", DB_INIT_REP},
    {"DB_INIT_TXN", DB_INIT_TXN},
    {"DB_LOCKDOWN", DB_LOCKDOWN},
    {"DB_PRIVATE", DB_PRIVATE},
    {"DB_RECOVER_FATAL", DB_RECOVER_FATAL},
    {"DB_REGISTER", DB_REGISTER},
    {"DB_SYSTEM_MEM", DB_SYSTEM_MEM},
    {"DB_EXCL", DB_EXCL},
    {"DB_FCNTL_LOCKING", DB_FCNTL_LOCKING},
    {"DB_NO_AUTO_COMMIT", DB_NO_AUTO_COMMIT},
    {"DB_RDWRMASTER", DB_RDWRMASTER},
    {"DB_WRITEOPEN", DB_WRITEOPEN},
    {"DB_MULTIPLE", DB_MULTIPLE},
    {"DB_MULTIPLE_KEY", DB_MULTIPLE_KEY},
    {"DB_RMW", DB_RMW},
    {"DB_LOCK_NOWAIT", DB_LOCK_NOWAIT},
    {"DB_AFTER", DB_AFTER},
    {"DB_APPEND", DB_APPEND},
    {"DB_BEFORE", DB_BEFORE},
    {"DB_CONSUME", DB_CONSUME},
    {"DB_CONSUME_WAIT", DB_CONSUME_WAIT},
    {"DB_CURRENT", DB_CURRENT},
    {"DB_FIRST", DB_FIRST},
    {"DB_GET_BOTH", DB_GET_BOTH},
    {"DB_GET_BOTHC", DB_GET_BOTHC},
    {"DB_GET_BOTH_RANGE", DB_GET_BOTH_RANGE},
    {"DB_GET_RECNO", DB_GET_RECNO},
    {"DB_JOIN_ITEM", DB_JOIN_ITEM},
    {"DB_KEYFIRST", DB_KEYFIRST},
    {"DB_KEYLAST", DB_KEYLAST},
    {"DB_LAST", DB_LAST},
    {"DB_NEXT", DB_NEXT},
    {"DB_NEXT_DUP", DB_NEXT_DUP},
    {"DB_NEXT_NODUP", DB_NEXT_NODUP},
    {"DB_NODUPDATA", DB_NODUPDATA},
    {"DB_NOOVERWRITE", DB_NOOVERWRITE},
    {"DB_NOSYNC", DB_NOSYNC},
    {"DB_POSITION", DB_POSITION},
    {"DB_PREV", DB_PREV},
    {"DB_PREV_DUP", DB_PREV_DUP},
    {"DB_PREV_NODUP", DB_PREV_NODUP},
    {"DB_SET", DB_SET},
    {"DB_SET_RANGE", DB_SET_RANGE},
    {"DB_SET_RECNO", DB_SET_RECNO},
    {"DB_UPDATE_SECONDARY", DB_UPDATE_SECONDARY},
    {"DB_WRITECURSOR", DB_WRITECURSOR},
    {"DB_WRITELOCK", DB_WRITELOCK},
    {"DB_DUP", DB_DUP},
    {"DB_DUPSORT", DB_DUPSORT},
}};

}  // namespace

// The flag must be a declared enumerator, as the index is not range-checked. The view points at a
// string literal and stays valid for the whole run.
std::string_view showDbFlag(DbFlag flag) { return flagTable[static_cast<size_t>(flag)].name; }

std::string showDbFlags(std::span<const DbFlag> flags) {
  std::string s = "[";
  for (size_t i = 0; i < flags.size(); ++i) {
    // The comma goes before every element but the first, so an empty list gives "[]" and a single
    // flag has no comma.
    if (i > 0) s += ',';
    s += showDbFlag(flags[i]);
  }
  s += ']';
  return s;
}

uint32_t dbFlagBits(DbFlag flag) { return flagTable[static_cast<size_t>(flag)].bits; }

uint32_t dbFlagBits(std::span<const DbFlag> flags) {
  uint32_t bits = 0;
  // Or-ing makes a repeated flag harmless, where adding would change the bits; an empty list gives
  // 0. Cursor operations such as DB_FIRST and DB_NEXT are numbers rather than single bits, so a
  // list should hold one of them at most, plus modifiers such as DB_RMW.
  for (DbFlag f : flags) bits |= dbFlagBits(f);
  return bits;
}

}  // namespace kestrova
