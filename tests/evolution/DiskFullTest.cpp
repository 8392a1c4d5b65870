// A run that cannot write (a file-size limit stands in for a full disk)
// fails clearly; the population stays at its last committed generation and
// continues from there as if nothing had happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "TestSupport.h"
#include "database/PopulationDatabase.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/StoredPopulationCheck.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;


TEST(DiskFull, TheRunFailsClearlyAndThePopulationContinuesFromItsLastCommit) {
  pid_t child = -1;
  testsupport::Watchdog watchdog(180s, [&] {
    if (child > 0) ::kill(child, SIGKILL);
  });
  TempDir tmp;
  const std::string dir = tmp / "pop";
  const std::string out = tmp / "builder.out";
  buildPopulation(smallNullPopulation(dir, 9, 1));

  // Room for the log files, and a little more than the database files hold
  // now: the genomes outgrow it after some 110 generations (at the checkpoint
  // that writes them), long before the run would end.
  rlim_t limit = kLogFileBytes + 64 * 1024;
  for (const char* f : kDatabaseFiles) limit = std::max<rlim_t>(limit, fs::file_size(dir + "/" + f) + 64 * 1024);
  child = startBuilder(dir, "Null", 400, out, limit);
  const std::optional<int> status = waitForChild(child, 120s);
  child = -1;
  const std::string output = readText(out);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << output;
  EXPECT_NE(output.find("build-population: DB"), std::string::npos) << output;
  EXPECT_NE(output.find("File too large"), std::string::npos) << output;
  const int reported = lastReportedTime(output);
  EXPECT_GT(reported, 2) << output;

  const int32_t time = checkConsistentPopulation(dir);
  EXPECT_EQ(time, reported);
  const int32_t end = time + 2;
  buildPopulation(smallNullPopulation(dir, 9, end - time));
  const std::string reference = tmp / "reference";
  buildPopulation(smallNullPopulation(reference, 9, end - 1));
  expectSameRecords(dir, reference);
}

}  // namespace
}  // namespace kestrova
