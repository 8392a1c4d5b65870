#pragma once
// The explorer's two server threads, from their start to their end.
//
// `ServerThreads` starts the database server's thread, then the render
// server's, each running the body it is given (the program passes its own
// servers, a test fakes of them), and keeps what each leaves behind: whether
// its thread has ended, and the failure that ended it. The database server
// reports the outcome of its open (`openOutcome`) and raises
// `populationClosed` once the population has failed and is closed.
//
// `end(deadlines)` is the shutdown protocol. Whatever the servers do, it
// returns by `deadlines.whole + deadlines.grace` after its start:
//   0. the opening is asked to stop (the flag ServerThreads puts into the
//      database server's OpeningMode::stop): one still decompressing ".bz2"
//      copies ends between two chunks, one still looking at the population
//      between two pieces of pages, two records or two living agents
//      (lookGoesOn, DBError.h), its copies removed, and the database server
//      then answers the shutdown (an opening stopped so is no failure);
//   1. the requests still waiting in the GUI connection's request mailbox
//      are dropped, and every request made up to then is stopped by number
//      (a listing the render server takes meanwhile stops too);
//   2. RShutDown is put on the GUI connection, and replies and errors are
//      taken and dropped until RShutDownDone, until the render server's
//      thread has ended, or until `deadlines.render` after the start;
//   3. DBShutDown likewise on the database connection, until
//      DBShutDownDone, the database server's end, or `deadlines.whole`
//      after the start; the GUI connection's replies go on being dropped, so
//      a render server that answers late is never held by a full mailbox;
//   4. the threads have `deadlines.grace` more to end (a server answers its
//      shutdown as its last act), both connections' replies still dropped;
//      the threads that have ended are joined.
// No step waits on a mailbox without a deadline: requests are put only when
// the mailbox is free (tried again every millisecond), and a reply is taken
// in one transaction that waits at most until a deadline, so another thread
// that takes from the same mailbox (a render server past its deadline,
// relaying from the database connection) cannot hold the end.
//
// The outcome: the lines for standard error, in order, and the exit status.
//   - A server whose thread has not ended: "the render server did not end in
//     time: the explorer ends without it", "the database server did not end
//     in time: the explorer ends without closing the population (opened
//     only to read, it is left as it was)"; status 1, and `mustExitNow`: the
//     thread cannot be joined and nothing may be destroyed under it, so the
//     caller ends the process at once (std::_Exit), without running the
//     destructor (the explorer first removes the copies of ".bz2" files the
//     server decompressed: removeFoldersAsideNow, Archives.h).
//   - Else the render server's failure, if its body threw (its message;
//     status 1), then the database server's failure, if it yielded one (its
//     message when `reportFailure`; the status a FatalError carries, else
//     1); else status 0: the database server closed the population in order
//     (it yields no failure only after answering DBShutDownDone).
//
// `end` runs once; a second call yields the first outcome. The destructor
// ends the servers with the default deadlines when `end` has not run; it
// joins a thread that has ended and never one that still runs (joining it
// would wait as long as it does, for ever for a server stuck in a call that
// never returns): that thread is left running on its own, with the state
// it shares with ServerThreads (the connections, its flags and failure)
// kept alive for it. What the caller lent (the problem, and the objects a
// body refers to) it goes on using: a caller told `mustExitNow` ends the
// process rather than destroy them.
//
// The owner's thread calls every member; the servers' threads only run
// their bodies.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/PopulationDatabase.h"
#include "evolution/BitPatternProblem.h"
#include "render/RenderServer.h"
#include "server/DBServer.h"

namespace kestrova {

// The body of the render server thread (the program passes renderServer):
// serves the GUI connection through the database connection until
// RShutDown, which it answers with RShutDownDone.
using RenderServerBody = std::function<void(const BitPatternProblem&, DBConnection, RenderConnection)>;

// The body of the database server thread (the program passes dbServer):
// opens the population, reports the outcome, serves the database connection
// until DBShutDown (see dbServer).
using DatabaseServerBody =
    std::function<std::exception_ptr(const BitPatternProblem&, DBConnection, std::promise<std::exception_ptr>,
                                     std::atomic<bool>*, const OpeningMode&)>;

// How long the end waits, each from its start.
struct EndDeadlines {
  std::chrono::milliseconds render{800};  // for the render server's answer
  std::chrono::milliseconds whole{1200};  // for both servers' answers
  std::chrono::milliseconds grace{100};   // then for their threads to end
};

// The default deadlines stretched (or shrunk) so that the whole wait is
// `whole`; the render server keeps its share, the grace at least 100 ms.
EndDeadlines endDeadlinesFor(std::chrono::milliseconds whole);

struct EndOutcome {
  int status = 0;
  std::vector<std::string> lines;  // for standard error, in order
  bool mustExitNow = false;        // a server's thread still runs
};

class ServerThreads {
 public:
  // Starts both threads, each on a copy of its body. The problem is the
  // caller's and must outlive the threads.
  ServerThreads(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx,
                const RenderServerBody& renderServer, const DatabaseServerBody& databaseServer,
                OpeningMode opening);
  ~ServerThreads();
  ServerThreads(const ServerThreads&) = delete;
  ServerThreads& operator=(const ServerThreads&) = delete;

  // Raised once the database server has closed a failed population.
  const std::atomic<bool>& populationClosed() const { return shared_->populationClosed; }

  // The database server's report of its open, once it has come within
  // `wait`: null once open, else the failure.
  std::optional<std::exception_ptr> openOutcome(std::chrono::milliseconds wait);

  // The shutdown protocol above.
  EndOutcome end(const EndDeadlines& deadlines, bool reportFailure = true);

 private:
  // What a server's thread uses of ServerThreads, owned jointly by it: a
  // thread left running outlives ServerThreads.
  struct Shared {
    Shared(DBConnection db, RenderConnection r) : dbCnx(std::move(db)), rCnx(std::move(r)) {}
    DBConnection dbCnx;
    RenderConnection rCnx;
    // Each written by its thread before it raises its ended flag, read only
    // after that.
    std::exception_ptr dbFailure, renderFailure;
    std::atomic<bool> dbEnded{false}, renderEnded{false};
    std::atomic<bool> populationClosed{false};
    // Raised by the end: the database server's opening is to stop.
    std::atomic<bool> stopOpening{false};
  };

  std::shared_ptr<Shared> shared_;
  std::future<std::exception_ptr> opened_;
  std::thread dbThread_, renderThread_;
  std::optional<EndOutcome> outcome_;
};

}  // namespace kestrova
