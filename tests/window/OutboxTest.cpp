/*
 * Drives the outbox in front of a connection's request mailbox, and the queue of errors waiting to
 * be shown, without GTK or threads. The test plays the server itself by taking requests, so each
 * step finds the mailbox known to be full or free.
 */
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
  // Request 2 has just left the mailbox, so this flush moves 3 into it and leaves 4 waiting for
  // the next one.
  outbox.flush(cnx);
  EXPECT_EQ(waitForRequest(cnx), 3);
  outbox.flush(cnx);
  EXPECT_EQ(waitForRequest(cnx), 4);
  EXPECT_EQ(outbox.waiting(), 0u);
  outbox.send(cnx, 5);
  outbox.send(cnx, 6);
  // Drops 6, which still waits; 5 is already in the mailbox and must arrive.
  outbox.clear();
  EXPECT_EQ(outbox.waiting(), 0u);
  EXPECT_EQ(waitForRequest(cnx), 5);
  EXPECT_FALSE(isRequestAvailable(cnx));
}

TEST(PendingErrors, QueuedAndTakenInOrder) {
  PendingErrors<TestConnection> errors;
  EXPECT_TRUE(errors.empty());
  errors.report(TestError("a"));
  errors.report(TestError("b"));
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_STREQ(errors.take()->what(), "a");
  EXPECT_STREQ(errors.take()->what(), "b");
  // Taking from an empty queue gives an empty optional.
  EXPECT_FALSE(errors.take().has_value());
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace kestrova
