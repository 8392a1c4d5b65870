#pragma once
// A unit of work on an open population: one transaction whose last writes
// are the cache's (the meta keys and the current seed), so the stored
// population moves from one consistent state to the next, never to half of
// one.
//
// The units of the system: founding a population, each generation
// (`nextGeneration`), each index rebuild at opening, the write-back at close
// (`withCache`), `deleteAllDead`. A write made outside any unit commits on
// its own (auto-commit).
//
// `withUnit(cache, op)`:
//   1. begins a transaction and gives `op` a working copy of the cache that
//      carries it (`txn`) and a private copy of the living agents;
//   2. runs `op` on the working cache;
//   3. writes the working cache back (writeCacheBack) and commits;
//   4. hands the working cache's state to `cache` (the living agents go into
//      the cell that `cache` shares with its copies);
//   5. writes a checkpoint when enough log has accumulated.
// When anything up to the commit fails, the transaction is aborted: the
// databases and `cache` stay exactly as they were, and the failure goes on
// to the caller. Inside an enclosing unit (`cache.txn` set) `op` joins it: it
// runs on `cache` itself, and its writes commit or abort with that unit.
//
// `PopulationUnit` is the same in pieces, for code that wants to time them,
// or that lends the living agents to the unit instead of having them copied
// (`LivingAgentsInUnit::Lent`): they are then moved into the working cache,
// and an aborted unit moves them back as the work left them. So the work must
// undo its own changes to them before its failure leaves it, as
// nextGeneration does (Evolution.h); a lent unit saves the copy of every
// living agent at its start and the freeing of the old map at its end.
//
// Thread safety: as the cache, one thread only.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "database/PopulationCache.h"
#include "database/Transaction.h"

namespace kestrova {

enum class LivingAgentsInUnit { Copied, Lent };

class PopulationUnit {
 public:
  explicit PopulationUnit(PopulationCache& outer, LivingAgentsInUnit living = LivingAgentsInUnit::Copied);
  PopulationUnit(const PopulationUnit&) = delete;
  PopulationUnit& operator=(const PopulationUnit&) = delete;
  // Aborts a transaction of its own that was not committed, and gives lent
  // living agents back.
  ~PopulationUnit();

  // The cache the unit's work runs on.
  PopulationCache& cache() { return joined_ ? outer_ : work_; }
  // Whether the living agents were lent (moved into the working cache); not
  // when the unit joined an enclosing one or they were not loaded.
  bool lendsLivingAgents() const { return lent_; }

  // Step 3, first half: the working cache's meta keys and seed.
  void writeBack();
  // Step 3, second half: the commit itself.
  void commitTransaction();
  // Steps 4 and 5.
  void finish();

  void commit() {
    writeBack();
    commitTransaction();
    finish();
  }

 private:
  PopulationCache& outer_;
  bool joined_;
  bool lent_ = false;
  bool finished_ = false;
  std::optional<Transaction> txn_;
  PopulationCache work_;
};

template <class Op>
decltype(auto) withUnit(PopulationCache& cache, Op&& op) {
  PopulationUnit unit(cache);
  if constexpr (std::is_void_v<std::invoke_result_t<Op&, PopulationCache&>>) {
    op(unit.cache());
    unit.commit();
  } else {
    auto result = op(unit.cache());
    unit.commit();
    return result;
  }
}

}  // namespace kestrova
