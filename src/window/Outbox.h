#pragma once
// How the GUI thread hands messages to a connection without ever waiting.
//
// The GUI thread is the only taker of the GUI connection's replies, and the
// render server may at any moment be waiting to put one; a GUI thread that
// waited for a mailbox could therefore stall both threads. So:
//   * `RequestOutbox`: requests go into a FIFO that is tried at once and
//     again at every reply tick (`flush`). A request that cannot be put yet
//     waits behind the earlier ones, so the render server receives the
//     window's requests in the order they were made (a gene filter before
//     the listing it applies to).
//   * `PendingErrors`: an error that the window reports to itself (trace
//     inputs it cannot read, a gene number the agent lacks) waits in a FIFO
//     that the reply handler shows, oldest first, before anything else at
//     its next tick. It does not go through the reply mailbox: one held
//     there while the next waited here would show after it.
//
// GUI thread only (the queues are not shared); the mailboxes themselves are
// thread safe.

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

namespace kestrova {

template <class Cnx>
class RequestOutbox {
 public:
  using Request = typename Cnx::Request;

  // Queues the request behind those still waiting and puts what fits;
  // yields the request's number, its place among all requests made (the
  // first is 1): the connection's count of requests taken when the server
  // takes it, as long as nobody else puts requests on the connection.
  std::size_t send(const Cnx& cnx, Request request) {
    pending_.push_back(std::move(request));
    const std::size_t number = ++made_;
    flush(cnx);
    return number;
  }

  // Puts waiting requests, oldest first, while the request mailbox is free.
  void flush(const Cnx& cnx) {
    while (!pending_.empty() && cnx.requests().tryPut(pending_.front())) pending_.pop_front();
  }

  // Drops every waiting request (the window is closing).
  void clear() { pending_.clear(); }

  std::size_t waiting() const { return pending_.size(); }
  // Every request handed to `send` so far, put or still waiting.
  std::size_t made() const { return made_; }

 private:
  std::deque<Request> pending_;
  std::size_t made_ = 0;
};

template <class Cnx>
class PendingErrors {
 public:
  using Error = typename Cnx::Error;

  // Queued behind those that wait.
  void report(Error error) { pending_.push_back(std::move(error)); }

  // The oldest queued error, taken out; nothing when none waits.
  std::optional<Error> take() {
    if (pending_.empty()) return std::nullopt;
    std::optional<Error> e(std::move(pending_.front()));
    pending_.pop_front();
    return e;
  }

  bool empty() const { return pending_.empty(); }
  std::size_t size() const { return pending_.size(); }

 private:
  std::deque<Error> pending_;
};

}  // namespace kestrova
