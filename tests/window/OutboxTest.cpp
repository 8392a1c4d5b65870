#include "window/Outbox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "server/Connection.h"

namespace kestrova {
namespace {

struct TestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
using TestConnection = Connection<int, TestError, std::string>;

TEST(RequestOutbox, PutsAtOnceQueuesBehindAndKeepsTheOrder) {
  TestConnection cnx;
  RequestOutbox<TestConnection> outbox;
  outbox.send(cnx, 1);  // the mailbox is free: put at once
  EXPECT_EQ(outbox.waiting(), 0u);
  outbox.send(cnx, 2);
  outbox.send(cnx, 3);
  EXPECT_EQ(outbox.waiting(), 2u);
  outbox.flush(cnx);  // still full: nothing moves
  EXPECT_EQ(outbox.waiting(), 2u);
  EXPECT_EQ(waitForRequest(cnx), 1);
  outbox.send(cnx, 4);  // behind 2 and 3, although the mailbox is free now
  EXPECT_EQ(outbox.waiting(), 2u);
  EXPECT_EQ(waitForRequest(cnx), 2);
  outbox.flush(cnx);
  EXPECT_EQ(waitForRequest(cnx), 3);
  outbox.flush(cnx);
  EXPECT_EQ(waitForRequest(cnx), 4);
  EXPECT_EQ(outbox.waiting(), 0u);
  outbox.send(cnx, 5);
  outbox.send(cnx, 6);
  outbox.clear();
  EXPECT_EQ(outbox.waiting(), 0u);
  EXPECT_EQ(waitForRequest(cnx), 5);
  EXPECT_FALSE(isRequestAvailable(cnx));
}

TEST(PendingErrors, IntoTheEmptyMailboxElseQueuedAndPutInOrder) {
  TestConnection cnx;
  PendingErrors<TestConnection> errors;
  errors.report(cnx, TestError("a"));
  EXPECT_TRUE(errors.empty());
  EXPECT_THROW(
      try { waitForReply(cnx); } catch (const TestError& e) {
        EXPECT_STREQ(e.what(), "a");
        throw;
      },
      TestError);
  sendReply(cnx, std::string("reply"));
  errors.report(cnx, TestError("b"));
  clearReplies(cnx);
  errors.report(cnx, TestError("c"));  // "b" goes first, now that the mailbox is free; "c" waits behind it
  const auto takenText = [&] {
    try {
      waitForReply(cnx);
    } catch (const TestError& e) {
      return std::string(e.what());
    }
    return std::string("a reply");
  };
  EXPECT_EQ(takenText(), "b");
  EXPECT_FALSE(errors.empty());
  errors.flush(cnx);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(takenText(), "c");
  // What still waits can be taken out (the program ends).
  sendReply(cnx, std::string("reply"));
  errors.report(cnx, TestError("d"));
  EXPECT_STREQ(errors.take()->what(), "d");
  EXPECT_FALSE(errors.take().has_value());
}

}  // namespace
}  // namespace kestrova
