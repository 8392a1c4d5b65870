/*
 * Checks that flag lists print as bracketed, comma-separated DB_ names and combine into the bits
 * db.h defines.
 */
#include "database/DbFlag.h"

#include <db.h>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(DbFlag, TextsOfFlagLists) {
  const DbFlag current[] = {DbFlag::Current};
  const DbFlag setRmw[] = {DbFlag::Set, DbFlag::Rmw};
  EXPECT_EQ(showDbFlags(current), "[DB_CURRENT]");
  EXPECT_EQ(showDbFlags(setRmw), "[DB_SET,DB_RMW]");
  EXPECT_EQ(showDbFlags({}), "[]");
  EXPECT_EQ(showDbFlag(DbFlag::Create), "DB_CREATE");
  EXPECT_EQ(showDbFlag(DbFlag::Dupsort), "DB_DUPSORT");
  // Ties dbFlagCount to Dupsort being the last flag: if one is added after it and counted, this
  // line must name the new last one.
  EXPECT_EQ(static_cast<int>(DbFlag::Dupsort) + 1, dbFlagCount);
}

TEST(DbFlag, BitsAreBerkeleyDbs) {
  const DbFlag envFlags[] = {DbFlag::Create, DbFlag::InitMpool};
  EXPECT_EQ(dbFlagBits(envFlags), static_cast<uint32_t>(DB_CREATE | DB_INIT_MPOOL));
  EXPECT_EQ(dbFlagBits(DbFlag::Next), static_cast<uint32_t>(DB_NEXT));
}

}  // namespace
}  // namespace kestrova
