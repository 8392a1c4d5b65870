#include "database/Transaction.h"

#include "database/DBError.h"

namespace kestrova {

Transaction::Transaction(DB_ENV* env) : env_(env) {
  checkDbOn("DB_ENV->txn_begin", env, env->txn_begin(env, nullptr, &txn_, 0));
}

Transaction::~Transaction() {
  if (txn_ == nullptr) return;
  // Reached only when leaving by an exception, which tells what went wrong;
  // an abort that fails too (after a panic of the environment, say) changes
  // nothing: the next opening's recovery undoes the transaction.
  try {
    abort();
  } catch (...) {
    msgDebug([] { return "Transaction: abort failed: " + currentExceptionText(); });
  }
}

void Transaction::commit() {
  DB_TXN* txn = txn_;
  txn_ = nullptr;
  checkDbOn("DB_TXN->commit", env_, txn->commit(txn, DB_TXN_WRITE_NOSYNC));
}

void Transaction::abort() {
  DB_TXN* txn = txn_;
  txn_ = nullptr;
  checkDbOn("DB_TXN->abort", env_, txn->abort(txn));
}

void checkpointIfDue(DB_ENV* env) {
  checkDbOn("DB_ENV->txn_checkpoint", env, env->txn_checkpoint(env, kCheckpointKilobytes, 0, 0));
}

}  // namespace kestrova
