/*
 * Runs the cursor helpers on a real Berkeley DB population, chiefly on its agents database filled
 * with plain integers instead of agents. Each fixture test opens a new population in its own
 * temporary directory, stores records, and works on them inside withCursor, which opens the
 * cursor, closes it and logs a failure before passing it on. The tests fix where each helper
 * starts, where it leaves the cursor and which lines reach stderr. The last test damages a page on
 * disk and so reads it in a child process.
 */
#include "database/Cursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <vector>

#include "TestSupport.h"
#include "database/PageLayout.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using testing_support::TempDir;
using Rec = CursorRecord<std::int32_t, std::int32_t>;

class CursorTest : public testing::Test {
 protected:
  void SetUp() override { db_ = openPopulationDatabase(mkStdDBSpec(tmp_.path())); }
  void TearDown() override { closePopulationDatabase(*db_); }

  // Stores ten times the key as the value, so that a test can tell from a value which record it
  // came from.
  void store(std::initializer_list<std::int32_t> keys) {
    for (std::int32_t k : keys) dbPutTxn(k, k * 10, readDVar(db_->agentDB), nullptr);
  }
  // Each call gets a new cursor without a position, so nothing carries over from one onAgents to
  // the next.
  template <class F>
  decltype(auto) onAgents(F&& f) {
    return withCursor(*db_, &PopulationDatabase::agentDB, nullptr, std::forward<F>(f));
  }
  static std::vector<std::int32_t> keysOf(const std::vector<Rec>& recs) {
    std::vector<std::int32_t> ks;
    for (const Rec& r : recs) ks.push_back(r.key.get());
    return ks;
  }
  // Reads keys only and never touches a value; the test with an undecodable value depends on that.
  static std::vector<std::int32_t> visit(const Cursor& c) {
    return cursorForEach<std::int32_t, std::int32_t>(c, [](Rec& r) { return r.key.get(); });
  }

  // Must stay before db_: members are destroyed in reverse order, so the directory outlives the
  // database object.
  TempDir tmp_;
  std::unique_ptr<PopulationDatabase> db_;
};

TEST_F(CursorTest, EmptyDatabase) {
  onAgents([](Cursor& c) {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_FALSE((hopCursorToFirst<std::int32_t, std::int32_t>(c)));
    // On a cursor without a position, Berkeley DB takes "next" as first and "previous" as last;
    // here both find nothing.
    EXPECT_FALSE((hopCursorNext<std::int32_t, std::int32_t>(c)));
    EXPECT_FALSE(hopCursorToLast_(c));
    EXPECT_FALSE(hopCursorPrevious_(c));
    EXPECT_TRUE(visit(c).empty());
    bool ran = false;
    cursorForEach_<std::int32_t, std::int32_t>(c, [&](Rec&) { ran = true; });
    EXPECT_FALSE(ran);
  });
}

TEST_F(CursorTest, ForEachStartsAfterThePosition) {
  // Stored out of order on purpose. Keys are compared as bytes, and only the big-endian form makes
  // that the numeric order: in little-endian form 256 (00 01) would come before 1 (01 00).
  store({256, 2, 10, 3, 1});
  onAgents([](Cursor& c) { EXPECT_EQ(visit(c), (std::vector<std::int32_t>{1, 2, 3, 10, 256})); });
  onAgents([](Cursor& c) {
    hopCursorToFirst<std::int32_t, std::int32_t>(c);
    EXPECT_EQ(visit(c), (std::vector<std::int32_t>{2, 3, 10, 256}));
  });
  onAgents([](Cursor& c) {
    auto last = hopCursorToLast<std::int32_t, std::int32_t>(c);
    // The last key is 256, so its value is 2560; no record follows it, and the visit below comes
    // out empty.
    EXPECT_EQ(last->value.get(), 2560);
    EXPECT_TRUE(visit(c).empty());
  });
}

TEST_F(CursorTest, WhileAndSearch) {
  store({1, 2, 3});
  onAgents([](Cursor& c) {
    hopCursorToFirst_(c);
    // Unlike cursorForEach, cursorWhile begins with the record under the cursor. Key 1 fails the
    // test at once, so nothing is taken and the cursor does not move.
    auto none = cursorWhile<std::int32_t, std::int32_t>(c, [](Rec& r) { return r.key.get() > 1; });
    EXPECT_TRUE(none.empty());
    EXPECT_EQ((getAtCursor<std::int32_t, std::int32_t>(c)->key.get()), 1);  // stays there
    auto all = cursorWhile<std::int32_t, std::int32_t>(c, [](Rec&) { return true; });
    EXPECT_EQ(keysOf(all), (std::vector<std::int32_t>{1, 2, 3}));
  });
  onAgents([](Cursor& c) {
    hopCursorToFirst_(c);
    auto two = cursorWhile<std::int32_t, std::int32_t>(c, [](Rec& r) { return r.key.get() < 3; });
    EXPECT_EQ(keysOf(two), (std::vector<std::int32_t>{1, 2}));
    // The cursor rests on the first record refused, 3, not on the last one taken, 2.
    EXPECT_EQ((getAtCursor<std::int32_t, std::int32_t>(c)->key.get()), 3);
  });
  onAgents([](Cursor& c) {
    hopCursorToFirst_(c);
    // The search also begins at the current record: value 10 gives nothing, value 20 gives key 2,
    // and the cursor stays on that record.
    auto found = cursorSearch<std::int32_t, std::int32_t>(c, [](Rec& r) -> std::optional<int> {
      if (r.value.get() >= 20) return r.key.get();
      return std::nullopt;
    });
    EXPECT_EQ(found, 2);
    EXPECT_EQ((getAtCursor<std::int32_t, std::int32_t>(c)->key.get()), 2);
    auto missing = cursorSearch<std::int32_t, std::int32_t>(c, [](Rec&) { return std::optional<int>(); });
    EXPECT_FALSE(missing);
  });
}

TEST_F(CursorTest, HopToAKeyAndWriteThroughTheCursor) {
  store({1, 2});
  onAgents([](Cursor& c) {
    EXPECT_FALSE(hopCursorTo<std::int32_t>(std::int32_t{5}, c));
    auto two = hopCursorTo<std::int32_t>(std::int32_t{2}, c);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first, 2);
    EXPECT_EQ(two->second.get(), 20);
    // Replaces the value of the current record, 2, and so must come before the puts by key, which
    // move the cursor to the record they write.
    putAtCursor(std::int32_t{21}, c);
    putWithCursor(std::int32_t{1}, std::int32_t{11}, c);  // replaces
    putWithCursor(std::int32_t{7}, std::int32_t{70}, c);  // inserts
    // The subcursor has its own position: it visits from the first key although c already stands
    // on 7.
    withSubcursor(c, [](Cursor& sub) {
      EXPECT_EQ(visit(sub), (std::vector<std::int32_t>{1, 2, 7}));
    });
    hopCursorTo<std::int32_t>(std::int32_t{7}, c);
    deleteAtCursor(c);
  });
  DB* agents = readDVar(db_->agentDB);
  EXPECT_EQ(dbGetTxn<std::int32_t>(agents, nullptr, std::int32_t{1})->get(), 11);
  EXPECT_EQ(dbGetTxn<std::int32_t>(agents, nullptr, std::int32_t{2})->get(), 21);
  EXPECT_FALSE(dbGetTxn<std::int32_t>(agents, nullptr, std::int32_t{7}));
}

// Berkeley DB 5.3 refuses a cursor put with flags 0; DB_KEYFIRST, which
// putWithCursor passes, keeps the meaning of a plain keyed put.
TEST_F(CursorTest, CursorPutFlagsAgainstBerkeleyDb) {
  onAgents([](Cursor& c) {
    // The DBTs below hold only pointers into these buffers, which must live until the puts are
    // done.
    Bytes k = encodeToDB(std::int32_t{1}), v = encodeToDB(std::int32_t{2});
    // Berkeley DB wants the unused fields of a DBT to be zero, which the empty braces ensure.
    DBT key{}, val{};
    key.data = k.data();
    key.size = static_cast<u_int32_t>(k.size());
    val.data = v.data();
    val.size = static_cast<u_int32_t>(v.size());
    EXPECT_EQ(c.internalCursor->put(c.internalCursor, &key, &val, 0), EINVAL);
    EXPECT_EQ(c.internalCursor->put(c.internalCursor, &key, &val, putWithCursorFlags), 0);
  });
}

TEST_F(CursorTest, AFailingActionClosesTheCursorAndLogsWithCursor) {
  store({1});
  testing::internal::CaptureStderr();
  EXPECT_THROW(onAgents([](Cursor& c) {
                 visit(c);
                 throw std::runtime_error("action failed");
               }),
               std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "At withCursor caught action failed\n");
  // A record that does not decode fails at its use, outside the move.
  dbPutBytes(readDVar(db_->agentDB), nullptr, encodeToDB(std::int32_t{2}), Bytes{1, 2});
  testing::internal::CaptureStderr();
  onAgents([](Cursor& c) { visit(c); });  // keys only: the bad value is never decoded
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // Record 1 decodes; record 2 has two bytes where an integer takes eight. The failure arises in
  // the action, not in a move, so withCursor's line stands alone in the log.
  EXPECT_THROW(onAgents([](Cursor& c) {
                 cursorForEach_<std::int32_t, std::int32_t>(c, [](Rec& r) { r.value.get(); });
               }),
               DecodeError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "At withCursor caught agents: record 2: too few bytes. Failed reading at byte position 8\n");
}

TEST_F(CursorTest, UnpositionedCurrentFailsInsideTheMove) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(onAgents([](Cursor& c) { getAtCursor<std::int32_t, std::int32_t>(c); }), DbError);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("At getCursorAdapter [DB_CURRENT] caught DBcursor->get agents: ", 0), 0u) << log;
  // The newline at the front shows that withCursor's line comes after the move's own, the inner
  // failure being logged first.
  EXPECT_NE(log.find("\nAt withCursor caught DBcursor->get agents: "), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// A database page of an unknown type makes the move itself fail: its line comes first,
// then the one of the enclosing withCursor.
TEST(CursorLogDeathTest, AFailingMoveLogsItsLabelThenWithCursor) {
  testsupport::Watchdog watchdog(std::chrono::seconds(60));
  testing_support::TempDir tmp;
  withPopulationDatabase(mkStdDBSpec(tmp.path()), [](PopulationDatabase& db) {
    for (std::int32_t k = 0; k < 50; ++k) dbPutTxn(k, testing_support::livingAgent(k, k), readDVar(db.agentDB), nullptr);
    testing_support::handOutUpTo(49, db);
  });
  // Page 1 is the B-tree's root; its type is spoilt once the population is
  // open (at the opening it is refused).
  const auto spoilRoot = [&] {
    // Opened for reading and writing, which keeps the contents; opening for writing alone would
    // truncate the file.
    std::fstream f(tmp / "agents", std::ios::in | std::ios::out | std::ios::binary);
    std::uint32_t pageSize = 0;
    f.seekg(page_layout::kPageSizeAt);
    f.read(reinterpret_cast<char*>(&pageSize), 4);  // the meta page, in native byte order
    // A failed read leaves the size too small and ends the child with 2, apart from 0 for the
    // expected DbError and 1 for a reading that succeeds.
    if (pageSize < page_layout::kSmallestPage) std::_Exit(2);
    // Page 0 is the meta page, so page 1 begins one page size into the file: at 4096 if pages have
    // 4096 bytes.
    f.seekp(pageSize + page_layout::kTypeAt);
    f.put('\x7F');
  };
  // Berkeley DB panics on the damaged page and keeps memory it never frees:
  // the reading runs in a child process that ends without the leak check
  // (and makes its population again, for itself).
  const testsupport::DeathTestChild child;
  // The pattern is matched against the child's stderr. [^\n]*\n takes just the rest of the first
  // line, so withCursor's line must follow directly.
  EXPECT_EXIT(
      {
        try {
          withPopulationDatabase(mkStdDBSpec(tmp.path()), [&](PopulationDatabase& db) {
            spoilRoot();
            // The action does nothing, so only the move to a record can fail here.
            withCursor(db, &PopulationDatabase::agentDB, nullptr,
                       [](Cursor& c) { cursorForEach_<std::int32_t, std::int32_t>(c, [](auto&) {}); });
          });
        } catch (const DbError&) {
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      testing::ExitedWithCode(0),
      "^At getCursorAdapter \\[DB_NEXT\\] caught DBcursor->get agents: [^\n]*\n"
      "At withCursor caught DBcursor->get agents: ");
}

}  // namespace
}  // namespace kestrova
