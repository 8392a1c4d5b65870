#include "database/PopulationUnit.h"

#include "database/PopulationCacheIO.h"
#include "database/PopulationDatabase.h"

namespace kestrova {

PopulationUnit::PopulationUnit(PopulationCache& outer, LivingAgentsInUnit living)
    : outer_(outer), joined_(outer.txn != nullptr) {
  if (joined_) return;
  txn_.emplace(outer.popDB->environment);
  work_ = outer;
  work_.txn = txn_->handle();
  // The living agents are copied (the work may replace them, and an aborted
  // unit must leave the shared cell as it was), or lent.
  LivingAgentsCell& shared = *outer.cachedLivingAgents;
  work_.cachedLivingAgents = std::make_shared<LivingAgentsCell>(shared.ensureOpen(), shared.ensureClosed());
  if (!shared.contents()) return;
  if (living == LivingAgentsInUnit::Lent) {
    writeDVar(*work_.cachedLivingAgents, std::move(readDVar(shared, outer)));
    lent_ = true;
  } else {
    writeDVar(*work_.cachedLivingAgents, LivingAgents(*shared.contents()));
  }
}

PopulationUnit::~PopulationUnit() {
  if (!lent_ || finished_) return;
  // Moves a loaded map from cell to cell: nothing here allocates or throws.
  LivingAgentsCell& work = *work_.cachedLivingAgents;
  if (work.contents()) writeDVar(*outer_.cachedLivingAgents, std::move(readDVar(work, work_)));
}

void PopulationUnit::writeBack() {
  if (!joined_) writeCacheBack(work_);
}

void PopulationUnit::commitTransaction() {
  if (!joined_) txn_->commit();
}

void PopulationUnit::finish() {
  if (joined_) return;
  finished_ = true;
  std::shared_ptr<LivingAgentsCell> shared = outer_.cachedLivingAgents;
  if (isLoadedDVar(*work_.cachedLivingAgents))
    writeDVar(*shared, std::move(readDVar(*work_.cachedLivingAgents, work_)));
  outer_ = std::move(work_);
  outer_.txn = nullptr;
  outer_.cachedLivingAgents = std::move(shared);
  outer_.popDB->afterCommit();
}

}  // namespace kestrova
