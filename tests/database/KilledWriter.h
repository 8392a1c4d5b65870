#pragma once
// A population whose writer is killed while it holds the population open:
// the marker still says "open", and the log holds what it committed.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "database/PopulationDatabase.h"

namespace kestrova::testing_support {

// Opens the population in `dir` to write in a child process, runs
// `work(db)` there, and kills the child with SIGKILL.
template <class F>
void killedWhileOpen(const std::string& dir, F&& work) {
  EXPECT_EXIT(
      {
        withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase& db) {
          work(db);
          ::raise(SIGKILL);
        });
      },
      testing::KilledBySignal(SIGKILL), "");
}

}  // namespace kestrova::testing_support
