/*
 * Keeps a run's colony snapshots and prints them as a record. The constructor checks the count
 * before it stores the list, which is why snapshot() can test a step against lastTimeStep_ alone.
 */
#include "render/TraceCookie.h"

#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {

TraceCookie::TraceCookie(std::vector<FrozenColony> snapshots, int32_t lastTimeStep)
    : lastTimeStep_(lastTimeStep) {
  // Both sides are 64-bit and signed, so the largest int32_t plus one does not overflow, and -1
  // asks for 0 snapshots.
  if (static_cast<int64_t>(snapshots.size()) != int64_t{lastTimeStep} + 1)
    failIn("TraceCookie", std::to_string(snapshots.size()) + " snapshots for last time step " +
                              std::to_string(lastTimeStep) + "; there must be one per step from 0 on");
  snapshots_ = std::make_shared<const std::vector<FrozenColony>>(std::move(snapshots));
}

const FrozenColony& TraceCookie::snapshot(int32_t t) const {
  // In the empty trace the upper bound is -1, so any step fails here.
  if (t < 0 || t > lastTimeStep_)
    failIn("TraceCookie.snapshot",
           "time step " + std::to_string(t) + " outside (0," + std::to_string(lastTimeStep_) + ")");
  return (*snapshots_)[static_cast<std::size_t>(t)];
}

void showsPrec(int d, const TraceCookie& trace, std::string& out) {
  const auto& s = trace.snapshots();
  showRecord(d, out, "TraceCookie", named("snapshots", shownBy([&](int at, std::string& o) {
               showArray(at, o, int32_t{0}, static_cast<int32_t>(s.size()) - 1, s);
             })),
             named("lastTimeStep", trace.lastTimeStep()));
}

}  // namespace kestrova
