#pragma once
// The render server: the thread between the explorer window and the
// database server.
//
// `renderServer(problem, dbCnx, rCnx)` serves the window's requests from the
// GUI connection `rCnx` one at a time, each to its end, asking the database
// server on `dbCnx` for what a request needs and answering with finished
// values: rendered rich text, relayed batches, traces. Per request:
//   1. take the request from rCnx (waiting while there is none);
//   2. write true into keepGoing of rCnx, then keepGoing of dbCnx, then
//      working of rCnx (three separate writes, in this order), so a stop left
//      over from an earlier request has no effect;
//   3. dispatch, under `tryDBError`, with the stop test of the request
//      (`checkKeepGoing` on rCnx);
//   4. write false into working of rCnx (after every request, SetGeneFilter
//      included), and only then put the error reply, if any; then count the
//      request as served (`requestServed`): its last reply has been put.
// `RShutDown` clears the running flag; `RShutDownDone` is put after the loop
// has been left, as the thread's last message, and renderServer returns.
// The running flag and the current gene filter (`GFConst True` at first)
// are cells of the thread alone.
//
// The requests:
//   DisplayAgent id      FetchAgent id; then GetAgentParentsDone (an agent
//                        without parents names itself twice),
//                        GetAgentRatingDone, GetAgentLifespanDone,
//                        RichRunOnAllInputsDone, RichShowGenomeDone (under
//                        the current filter, no range summary, with the
//                        genome's gene count)
//   SetGeneFilter f      the filter becomes f; no reply, no database request
//   BuildTrace ins id    FetchAgent id; one trace of the genome on the
//                        inputs serves both replies: RichShowGenomeDone
//                        with the trace's range summary, then
//                        BuildTraceDone with its states (not copied) and the
//                        stop step, else the problem's step limit
//   RenderSnapshot c     RenderSnapshotDone with the views of c's input and
//                        output cells (`renderSnapshotViews`)
//   six listings         the database request with the same fields (a
//                        context id kept bit for bit: 4294967295 <-> -1),
//                        then the relay: BeginStoppableProcess before every
//                        database reply awaited, progress as
//                        RenderPartialProgress, agent batches as
//                        ListAgentsMore, gene-information batches rendered
//                        into one "mono" item, and on DBRequestComplete
//                        RenderComplete and EndStoppableProcess. A cleared
//                        keepGoing of rCnx is passed on to dbCnx in every
//                        cycle that finds it cleared; relaying goes on to
//                        the completion.
//
// Failures:
//   * a database error reply is raised as `DBError`; the window gets the
//     render error `DBError` holding it, after whatever was put before;
//   * a database reply that the handler does not expect is logged as a
//     warning ("dbBasicReply: Unexpected message in loop: " or
//     "dbProgressiveReply: Unexpected message in loop: " and
//     `unexpectedReplyText`) and ends the request without a further reply;
//   * any other failure (a renderer's broken invariant, exhausted memory, a
//     failing connection) is logged at error level as "renderServer: "
//     <request text cut to 100> " failed: " <message> and answered with
//     `InputError "Render server failure: <message>"`; serving goes on.
// A database request that ends at the render server other than by its last
// reply (an error, an unexpected reply, a failure on the way) leaves
// replies behind: the server then asks the database server to stop and
// takes and drops them until the database server is idle (working read
// false, then its reply mailbox found empty), before the next request.
// A DBFailure among them (the batch being served when the stop came met
// damage) is not dropped: the window gets it as the error `DBError`,
// after the request's own error reply, if any.
//
// The thread ends only after RShutDown. Every message is complete before
// its put; every put waits while the mailbox is full, so the server runs at
// most one reply ahead of the window.

#include <string>
#include <utility>

#include "evolution/BitPatternProblem.h"
#include "machine/Colony.h"
#include "render/RenderError.h"
#include "render/RenderMessages.h"
#include "render/RichText.h"
#include "server/Connection.h"
#include "server/DBServer.h"
#include "support/MonadUtil.h"

namespace kestrova {

// The window's side of the render server.
using RenderConnection = Connection<RenderRequest, RenderError, RenderReply>;

// The body of the render server thread; returns after RShutDownDone.
void renderServer(const BitPatternProblem& problem, DBConnection dbCnx, RenderConnection rCnx);

// The outcome of `tryDBError`: the database error, or the step's result
// (std::monostate for a step that returns nothing).
template <class T>
using DBOutcome = Caught<DBError, T>;

// Runs the step; a DBError that it throws becomes the outcome, any other
// exception passes through unchanged.
template <class F>
auto tryDBError(F&& step) {
  return tryCatching<DBError>(std::forward<F>(step));
}

// The reply's text form, cut to its first 100 characters (no mark where it
// is cut).
std::string unexpectedReplyText(const DBReply& reply);

// The two views of a trace snapshot: the input cell with the input role
// pattern and the pattern of every task input element, against the colony
// template's synapses; the output cell with the output role pattern and the
// snapshot's synapse targets, against the template's emitters. Only reads
// the colony.
std::pair<RichText, RichText> renderSnapshotViews(const BitPatternProblem& problem, const FrozenColony& colony);

}  // namespace kestrova
