#pragma once
// One Berkeley DB transaction of a population's environment.
//
// A population's environment is a transactional data store: every write runs
// in a transaction, either one that a unit of work began (PopulationUnit.h)
// or, for a write made outside any unit, one that Berkeley DB begins and
// commits around that single call (auto-commit). Recovery at the next
// opening undoes every transaction that had not committed when the process
// died, so the stored population is always as after its last commit.
//
// A `Transaction` begins at construction and ends with `commit` or `abort`;
// one that is destroyed while still open is aborted (an abort failure is
// only logged at debug level: the process is already leaving by an
// exception, and the next opening's recovery undoes the transaction anyway). Commits write the log
// without flushing it (DB_TXN_WRITE_NOSYNC): a killed process loses nothing
// committed; an operating-system crash may lose the last commits but never
// leaves a damaged population.
//
// `checkpointIfDue` writes a checkpoint once enough log has accumulated
// since the last one, so recovery stays short and old log files are removed.
//
// Ownership: the transaction handle belongs to the object; it is neither
// copied nor moved. Thread safety: one thread, the population's.

#include <db.h>

namespace kestrova {

class Transaction {
 public:
  explicit Transaction(DB_ENV* env);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // The open handle; null once committed or aborted.
  DB_TXN* handle() const { return txn_; }

  // The handle is gone afterwards whatever the outcome; a failed commit has
  // aborted the transaction.
  void commit();
  void abort();

 private:
  DB_ENV* env_;
  DB_TXN* txn_ = nullptr;
};

// Log volume (in kilobytes) after which a commit is followed by a checkpoint.
inline constexpr unsigned kCheckpointKilobytes = 16 * 1024;

// A checkpoint when at least kCheckpointKilobytes of log were written since
// the last one; otherwise nothing.
void checkpointIfDue(DB_ENV* env);

}  // namespace kestrova
