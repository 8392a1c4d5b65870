#pragma once
// The Berkeley DB flags as values of their own.
//
// A `DbFlag` names one Berkeley DB flag (the enumerators drop the "DB_"
// prefix, which the C macros own: DB_NEXT_NODUP is DbFlag::NextNodup); its text is the flag's C name
// ("DB_FIRST") and a list of flags reads "[DB_SET,DB_RMW]". The cursor steps
// put that text into their log labels. `dbFlagBits` gives the bits that a
// flag list passes to Berkeley DB (the flags are or-ed together).
//
// Thread safety: pure functions over constants.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

enum class DbFlag : uint8_t {
  Create,
  DurableUnknown,
  Force,
  Multiversion,
  Nommap,
  Rdonly,
  Recover,
  Thread,
  Truncate,
  TxnNosync,
  TxnNowait,
  TxnNotDurable,
  TxnWriteNosync,
  TxnSync,
  TxnWait,
  IgnoreLease,
  AutoCommit,
  ReadCommitted,
  Degree2,
  ReadUncommitted,
  DirtyRead,
  TxnSnapshot,
  CxxNoExceptions,
  UseEnviron,
  UseEnvironRoot,
  InitCdb,
  InitLock,
  InitLog,
  InitMpool,
  InitRep,
  InitTxn,
  Lockdown,
  Private,
  RecoverFatal,
  Register,
  SystemMem,
  Excl,
  FcntlLocking,
  NoAutoCommit,
  Rdwrmaster,
  Writeopen,
  Multiple,
  MultipleKey,
  Rmw,
  LockNowait,
  After,
  Append,
  Before,
  Consume,
  ConsumeWait,
  Current,
  First,
  GetBoth,
  GetBothc,
  GetBothRange,
  GetRecno,
  JoinItem,
  Keyfirst,
  Keylast,
  Last,
  Next,
  NextDup,
  NextNodup,
  Nodupdata,
  Nooverwrite,
  Nosync,
  Position,
  Prev,
  PrevDup,
  PrevNodup,
  Set,
  SetRange,
  SetRecno,
  UpdateSecondary,
  Writecursor,
  Writelock,
  Dup,
  Dupsort,
};

inline constexpr int dbFlagCount = 78;

std::string_view showDbFlag(DbFlag flag);
std::string showDbFlags(std::span<const DbFlag> flags);
uint32_t dbFlagBits(DbFlag flag);
uint32_t dbFlagBits(std::span<const DbFlag> flags);

}  // namespace kestrova
