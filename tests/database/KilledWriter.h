#pragma once
// A population whose writer is killed while it holds the population open:
// the marker still says "open", and the log holds what it committed.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "TestSupport.h"
#include "database/PopulationDatabase.h"

namespace kestrova::testing_support {

// Opens the population in `dir` to write in a child process (a death
// test's, which runs the test again up to here and works on the parent's
// `dir`), runs `work(db)` there, and kills the child with SIGKILL.
template <class F>
void killedWhileOpen(const std::string& dir, F&& work) {
  testsupport::Watchdog watchdog(std::chrono::seconds(120));
  const testsupport::DeathTestChild child(dir);
  EXPECT_EXIT(
      {
        withPopulationDatabase(mkStdDBSpec(child.handed()), [&](PopulationDatabase& db) {
          work(db);
          ::raise(SIGKILL);
        });
      },
      testing::KilledBySignal(SIGKILL), "");
}

}  // namespace kestrova::testing_support
