#pragma once
// The link between a client thread and a server thread.
//
// A `Connection<Req, Err, Rep>` is a handle on shared cells:
//   requests   one-slot mailbox of Req, client puts, server takes;
//   replies    one-slot mailbox of std::variant<Err, Rep>: an error entry or
//              a reply entry, server puts, client takes;
//   working    atomic flag, false at first: the server raises it while it
//              handles a request;
//   keepGoing  atomic flag, true at first: the client lowers it to ask a long
//              request to end early; the server raises it again as it takes
//              the next request. A stop meant for a request still waiting
//              in the mailbox names it instead (`stopRequestsThrough`):
//              the requests up to that number read keepGoing false.
// Copies of a handle share the same cells (the cells live as long as
// any handle does), so the start-up code, both threads and anyone else
// holding the connection see one state.
//
// A mailbox holds at most one message. A put waits while the mailbox is
// full, a take waits while it is empty; neither has a time limit, and
// neither holds anything that blocks the other side while it waits. A
// reader that must not block for long waits with a deadline: the GUI thread,
// the only taker of its replies, waits for a reply (`replyArrivesBy`) and
// takes it afterwards; a reader that may share the mailbox with another
// taker (the program's end, with a server that has not ended) takes with a
// deadline (`takeReplyBy`), which never waits past it whoever else takes. Every
// operation touches one cell at a time: `processRequest` is a put and then a
// take, two transactions. A message is a complete value before its put
// begins (C++ evaluates the argument first; the message parameters take
// anything that converts to the connection's types, such as one alternative
// of a variant); the receiver owns what it takes. `Err` is an exception
// type: an error entry taken by `waitForReply` or `processRequest` is
// thrown, after it has left the mailbox.
//
// Request numbers. The connection counts the requests that the server has
// taken (`waitForRequest`): the k-th request taken is request k. A server
// that says so (`requestServed`) also counts the requests it has served to
// their end, after the last reply of each has been put. Every reply
// entry that `sendReply` or `sendError` puts carries the number of the
// request taken last, the one the server is serving; an entry put straight
// into the mailbox carries 0 unless its writer gives a number. A client
// whose requests reach the mailbox in a known order thus knows which of its
// requests each reply belongs to (`takeNumberedReply`), although the replies
// themselves do not say. The number is kept beside the entry, never in it.
//
// The flags are single atomic booleans; nothing ever waits on one.
// `checkKeepGoing` and `sendStopRequest` log a debug line each call (built
// only when debug output is on).
//
// `loopUntilStopped(cnx, output, step, start)` runs a long request pass by
// pass: before every pass it reads keepGoing once (`checkKeepGoing`); false
// ends the loop with the debug line "Connection.loopUntilStopped: kg = False";
// true runs `step(state)`, which yields {optional next state, output value},
// then `output(value)`, and ends when there is no next state. The loop never
// writes keepGoing; an exception from the step or the output ends it and
// reaches the caller.
//
// Thread safety: every operation may be called from any thread. Each
// connection has one client and one server thread; a mailbox may have more
// than one writer (which waiting writer goes first is not fixed).

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "support/Logging.h"

namespace kestrova {

// A one-slot mailbox: empty or holding one message; each operation is one
// transaction under the mailbox's own lock.
template <class T>
class Mailbox {
 public:
  Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Waits while full, then stores the message with its number (see
  // `takeNumbered`).
  void put(T message, uint64_t number = 0) {
    {
      std::unique_lock lock(mutex_);
      notFull_.wait(lock, [this] { return !slot_.has_value(); });
      slot_.emplace(std::move(message));
      number_ = number;
    }
    notEmpty_.notify_all();
  }

  // Waits while empty, then removes the message and returns it.
  T take() { return std::move(takeNumbered().first); }

  // Waits until the mailbox holds a message or the deadline has passed;
  // removes the message, with its number, when there is one. One
  // transaction: a message another taker removes first is not waited for
  // past the deadline.
  template <class Clock, class Duration>
  std::optional<std::pair<T, uint64_t>> takeNumberedBy(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::optional<std::pair<T, uint64_t>> taken;
    {
      std::unique_lock lock(mutex_);
      if (!notEmpty_.wait_until(lock, deadline, [this] { return slot_.has_value(); })) return std::nullopt;
      taken.emplace(std::move(*slot_), number_);
      slot_.reset();
    }
    notFull_.notify_one();
    return taken;
  }

  // Like `take`, with the number the message was put with.
  std::pair<T, uint64_t> takeNumbered() {
    std::optional<std::pair<T, uint64_t>> taken;
    {
      std::unique_lock lock(mutex_);
      notEmpty_.wait(lock, [this] { return slot_.has_value(); });
      taken.emplace(std::move(*slot_), number_);
      slot_.reset();
    }
    notFull_.notify_one();
    return std::move(*taken);
  }

  // Stores the message when the mailbox is empty and answers true; answers
  // false and leaves `message` as it was when the mailbox is full. Never
  // waits: for a thread that must not block, such as the GUI thread, which
  // may itself be the only taker.
  bool tryPut(T& message, uint64_t number = 0) {
    {
      std::lock_guard lock(mutex_);
      if (slot_.has_value()) return false;
      slot_.emplace(std::move(message));
      number_ = number;
    }
    notEmpty_.notify_all();
    return true;
  }

  // Waits until the mailbox holds a message or the deadline has passed;
  // true when it holds one. Takes nothing.
  template <class Clock, class Duration>
  bool waitFullUntil(const std::chrono::time_point<Clock, Duration>& deadline) const {
    std::unique_lock lock(mutex_);
    return notEmpty_.wait_until(lock, deadline, [this] { return slot_.has_value(); });
  }

  // Never waits, changes nothing.
  bool isEmpty() const {
    std::lock_guard lock(mutex_);
    return !slot_.has_value();
  }

  // Drops the message if there is one; never waits.
  void clear() {
    bool dropped = false;
    {
      std::lock_guard lock(mutex_);
      dropped = slot_.has_value();
      slot_.reset();
    }
    if (dropped) notFull_.notify_one();
  }

 private:
  mutable std::mutex mutex_;
  // Waited on by takers and by readers that wait for a message without
  // taking it: every one of them is woken.
  mutable std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::optional<T> slot_;
  uint64_t number_ = 0;  // the slot's message's number
};

template <class Req, class Err, class Rep>
class Connection {
 public:
  using Request = Req;
  using Error = Err;
  using Reply = Rep;
  // An entry of the reply mailbox: the error side or the reply side.
  using ReplyEntry = std::variant<Err, Rep>;

  // The handle on fresh cells (see newConnection).
  Connection() : cells_(std::make_shared<Cells>()) {}

  Mailbox<Req>& requests() const { return cells_->requests; }
  Mailbox<ReplyEntry>& replies() const { return cells_->replies; }
  std::atomic<bool>& working() const { return cells_->working; }
  std::atomic<bool>& keepGoing() const { return cells_->keepGoing; }
  // How many requests the server has taken: the number of the one it serves.
  std::atomic<uint64_t>& requestsTaken() const { return cells_->requestsTaken; }
  // The requests numbered up to this one are stopped (0: none); see
  // `stopRequestsThrough`.
  std::atomic<uint64_t>& stoppedThrough() const { return cells_->stoppedThrough; }
  // How many requests the server has served to their end (`requestServed`).
  std::atomic<uint64_t>& requestsServed() const { return cells_->requestsServed; }

  // Two handles are equal when they share their cells.
  friend bool operator==(const Connection& a, const Connection& b) { return a.cells_ == b.cells_; }

 private:
  struct Cells {
    Mailbox<Req> requests;
    Mailbox<ReplyEntry> replies;
    std::atomic<bool> working{false};
    std::atomic<bool> keepGoing{true};
    std::atomic<uint64_t> requestsTaken{0};
    std::atomic<uint64_t> stoppedThrough{0};
    std::atomic<uint64_t> requestsServed{0};
  };
  std::shared_ptr<Cells> cells_;
};

// requests empty, replies empty, working false, keepGoing true.
template <class Req, class Err, class Rep>
Connection<Req, Err, Rep> newConnection() {
  return Connection<Req, Err, Rep>();
}

template <class Req, class Err, class Rep>
void sendRequest(const Connection<Req, Err, Rep>& cnx, std::type_identity_t<Req> request) {
  cnx.requests().put(std::move(request));
}

// Takes the next request and counts it (only the server takes requests).
template <class Req, class Err, class Rep>
Req waitForRequest(const Connection<Req, Err, Rep>& cnx) {
  Req request = cnx.requests().take();
  cnx.requestsTaken().fetch_add(1);
  return request;
}

// The server has put the last reply of the request it serves.
template <class Req, class Err, class Rep>
void requestServed(const Connection<Req, Err, Rep>& cnx) {
  cnx.requestsServed().fetch_add(1);
}

template <class Req, class Err, class Rep>
void sendReply(const Connection<Req, Err, Rep>& cnx, std::type_identity_t<Rep> reply) {
  cnx.replies().put(typename Connection<Req, Err, Rep>::ReplyEntry(std::in_place_index<1>, std::move(reply)),
                    cnx.requestsTaken().load());
}

template <class Req, class Err, class Rep>
void sendError(const Connection<Req, Err, Rep>& cnx, std::type_identity_t<Err> error) {
  cnx.replies().put(typename Connection<Req, Err, Rep>::ReplyEntry(std::in_place_index<0>, std::move(error)),
                    cnx.requestsTaken().load());
}

// The next reply; an error entry is thrown (the mailbox is empty either way).
template <class Req, class Err, class Rep>
Rep waitForReply(const Connection<Req, Err, Rep>& cnx) {
  auto entry = cnx.replies().take();
  if (entry.index() == 0) throw std::get<0>(std::move(entry));
  return std::get<1>(std::move(entry));
}

// The next reply entry, error or reply, with the number of the request it
// belongs to (0: put by someone other than the server's sendReply/sendError).
template <class Req, class Err, class Rep>
std::pair<typename Connection<Req, Err, Rep>::ReplyEntry, uint64_t> takeNumberedReply(
    const Connection<Req, Err, Rep>& cnx) {
  return cnx.replies().takeNumbered();
}

// The next reply entry with its request's number, once one is there by the
// deadline; nothing after it. Never waits past the deadline, also when
// another thread takes from the same mailbox.
template <class Req, class Err, class Rep, class Clock, class Duration>
std::optional<std::pair<typename Connection<Req, Err, Rep>::ReplyEntry, uint64_t>> takeReplyBy(
    const Connection<Req, Err, Rep>& cnx, const std::chrono::time_point<Clock, Duration>& deadline) {
  return cnx.replies().takeNumberedBy(deadline);
}

// Puts the request, then takes the next reply entry (two transactions).
template <class Req, class Err, class Rep>
Rep processRequest(const Connection<Req, Err, Rep>& cnx, std::type_identity_t<Req> request) {
  sendRequest(cnx, std::move(request));
  return waitForReply(cnx);
}

template <class Req, class Err, class Rep>
bool isRequestAvailable(const Connection<Req, Err, Rep>& cnx) {
  return !cnx.requests().isEmpty();
}

template <class Req, class Err, class Rep>
bool isReplyAvailable(const Connection<Req, Err, Rep>& cnx) {
  return !cnx.replies().isEmpty();
}

// Waits until a reply entry waits in the mailbox or the deadline has passed;
// true when one waits. Takes nothing: the reader takes it afterwards.
template <class Req, class Err, class Rep, class Clock, class Duration>
bool replyArrivesBy(const Connection<Req, Err, Rep>& cnx, const std::chrono::time_point<Clock, Duration>& deadline) {
  return cnx.replies().waitFullUntil(deadline);
}

template <class T>
void clearChannel(Mailbox<T>& mailbox) {
  mailbox.clear();
}

template <class Req, class Err, class Rep>
void clearReplies(const Connection<Req, Err, Rep>& cnx) {
  clearChannel(cnx.replies());
}

namespace connection_detail {
std::string trueOrFalse(bool value);
}  // namespace connection_detail

template <class Req, class Err, class Rep>
bool checkKeepGoing(const Connection<Req, Err, Rep>& cnx) {
  const uint64_t stoppedThrough = cnx.stoppedThrough().load();
  const bool value =
      cnx.keepGoing().load() && (stoppedThrough == 0 || cnx.requestsTaken().load() > stoppedThrough);
  msgDebug([value] { return "Connection.checkKeepGoing: result is " + connection_detail::trueOrFalse(value); });
  return value;
}

template <class Req, class Err, class Rep>
void sendStopRequest(const Connection<Req, Err, Rep>& cnx) {
  cnx.keepGoing().store(false);
  msgDebug([] { return std::string("Connection.sendStopRequest: set keepGoing to False"); });
}

// Stops the requests numbered up to `lastRequest`, the one being served and
// those still waiting in the request mailbox alike: taking a request
// rearms keepGoing, which would lose a stop meant for a request not yet
// taken, but a request numbered at most `lastRequest` reads false all the
// same. Later requests are not touched.
template <class Req, class Err, class Rep>
void stopRequestsThrough(const Connection<Req, Err, Rep>& cnx, uint64_t lastRequest) {
  uint64_t stopped = cnx.stoppedThrough().load();
  while (stopped < lastRequest && !cnx.stoppedThrough().compare_exchange_weak(stopped, lastRequest)) {
  }
  sendStopRequest(cnx);
}

template <class Req, class Err, class Rep>
void resetKeepGoing(const Connection<Req, Err, Rep>& cnx) {
  cnx.keepGoing().store(true);
}

template <class Req, class Err, class Rep>
void setWorking(const Connection<Req, Err, Rep>& cnx, bool value) {
  cnx.working().store(value);
}

template <class Req, class Err, class Rep>
bool isWorking(const Connection<Req, Err, Rep>& cnx) {
  return cnx.working().load();
}

// working true, the action, working false (also when the action throws, so
// the flag never stays raised over a request that has ended); yields the
// action's result.
template <class Req, class Err, class Rep, class F>
decltype(auto) withWorkingIndicator(const Connection<Req, Err, Rep>& cnx, F&& action) {
  struct Lower {
    const Connection<Req, Err, Rep>& cnx;
    ~Lower() { setWorking(cnx, false); }
  };
  setWorking(cnx, true);
  Lower lower{cnx};
  return std::forward<F>(action)();
}

// `step(S&&)` yields a pair {std::optional<S>, O}; `output(O&&)` consumes O.
template <class Req, class Err, class Rep, class Output, class Step, class S>
void loopUntilStopped(const Connection<Req, Err, Rep>& cnx, Output&& output, Step&& step, S start) {
  std::optional<S> state(std::move(start));
  for (;;) {
    if (!checkKeepGoing(cnx)) {
      msgDebug([] { return std::string("Connection.loopUntilStopped: kg = False"); });
      return;
    }
    auto [next, value] = step(std::move(*state));
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(next)>, std::optional<S>>,
                  "loopUntilStopped: the step must yield std::optional of its state type");
    output(std::move(value));
    if (!next) return;
    state = std::move(next);
  }
}

}  // namespace kestrova
