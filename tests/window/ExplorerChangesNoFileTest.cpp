// The explorer only browses: after a session, and after a refused start,
// the population directory lists the same files with the same bytes.
#include <filesystem>
#include <functional>
#include <map>

#include "ExplorerSession.h"

namespace kestrova::explorertest {
namespace {

namespace fs = std::filesystem;
using testing_support::directoryBytes;

std::string names(const std::map<std::string, std::string>& files) {
  std::string text;
  for (const auto& [name, bytes] : files) text += name + " ";
  return text;
}

// A copy of the builder population, which the test may change.
std::string populationCopy(const TempDir& tmp) {
  fs::copy(builderPopulation(), tmp / "pop");
  return tmp / "pop";
}

TEST(ExplorerChangesNoFile, ADirectoryItCannotBrowseIsRefusedBeforeAnyWindow) {
  Watchdog dog(120s);
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> make;  // yields the directory
    std::string message;                              // "DIR" stands for it, "BUILDER" for the builder
  };
  const std::vector<Case> cases = {
      {"a directory holding only problemName.txt",
       [](const TempDir& tmp) {
         fs::create_directory(tmp / "pop");
         writeFile(tmp / "pop/problemName.txt", "Copy21W\n");
         return tmp / "pop";
       },
       "DIR holds no population\n"},
      {"a population without \"landmarks\"",
       [](const TempDir& tmp) {
         const std::string dir = populationCopy(tmp);
         fs::remove(dir + "/landmarks");
         return dir;
       },
       "DIR: \"landmarks\" is missing; `BUILDER DIR Copy21W --generations 0` rebuilds it from \"agents\" "
       "(the rebuilt landmarks hold no genome, as the records of \"agents\" hold none)\n"},
      {"a population whose last run did not close it",
       [](const TempDir& tmp) {
         const std::string dir = populationCopy(tmp);
         writeFile(dir + "/DoNotIndex", "open\n");
         return dir;
       },
       "DIR: the population was not closed cleanly (its last run was killed or failed), so its files may lack "
       "commits that its log holds; `BUILDER DIR Copy21W --generations 0` recovers it, or says what keeps it "
       "from recovering and changes nothing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = c.make(tmp);
    const auto before = directoryBytes(dir);
    // Started outside the build tree, it names the builder beside it by its
    // absolute path.
    ChildProcess p({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"", tmp.path(), kExplorer, dir},
                   explorerEnv({{"DISPLAY", std::nullopt}}));
    EXPECT_EQ(p.wait(60s), 1);
    std::string message = c.message;
    for (std::size_t at; (at = message.find("DIR")) != std::string::npos;) message.replace(at, 3, dir);
    const std::string builder = fs::canonical(KESTROVA_BUILD_POPULATION).string();
    for (std::size_t at; (at = message.find("BUILDER")) != std::string::npos;) message.replace(at, 7, builder);
    EXPECT_EQ(p.output(), message);
    const auto after = directoryBytes(dir);
    EXPECT_EQ(names(after), names(before));
    EXPECT_TRUE(after == before) << "a file changed";
  }
}

// A population whose "genomes" is a ".bz2" copy opens, decompressed
// outside it: without a display the explorer then fails as any does, and
// leaves the population and its temporary directory as they were.
TEST(ExplorerChangesNoFile, APopulationStoredCompressedOpensAndNothingIsLeft) {
  Watchdog dog(120s);
  TempDir tmp, temporary;
  const std::string dir = populationCopy(tmp);
  EXPECT_EQ(std::system(("bzip2 '" + dir + "/genomes'").c_str()), 0);
  const auto before = directoryBytes(dir);
  ChildProcess p({kExplorer, dir}, explorerEnv({{"DISPLAY", std::nullopt}, {"TMPDIR", temporary.path()}}));
  EXPECT_EQ(p.wait(60s), 1);
  EXPECT_NE(p.output().find("cannot open the display"), std::string::npos) << p.output();
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the decompressed copy was left behind";
}

// Under a limit on the size of files (as `ulimit -f` sets it) the
// decompression of a ".bz2" copy fails the write that meets it: the explorer
// ends with status 1, naming the file and the cause, not by SIGXFSZ, and
// leaves the population and its temporary directory as they were.
TEST(ExplorerChangesNoFile, AFileSizeLimitFailsAWriteAndNeverEndsTheExplorer) {
  Watchdog dog(120s);
  TempDir tmp, temporary;
  const std::string dir = tmp / "pop";
  fs::copy(builderPopulation(), dir);
  EXPECT_EQ(std::system(("bzip2 '" + dir + "/genomes'").c_str()), 0);
  const auto before = directoryBytes(dir);
  ChildProcess p({"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" \"$1\"", kExplorer, dir},
                 explorerEnv({{"DISPLAY", std::nullopt}, {"TMPDIR", temporary.path()}}));
  EXPECT_EQ(p.wait(60s), 1);
  EXPECT_NE(p.output().find(": cannot write the decompressed copy of \"genomes.bz2\": File too large"),
            std::string::npos)
      << p.output();
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the decompressed copy was left behind";
}

class ExplorerChangesNoFileSession : public ExplorerSession {};

TEST_F(ExplorerChangesNoFileSession, ASessionLeavesEveryFileAsItWas) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  TempDir tmp;
  const std::string pop = populationCopy(tmp);
  const auto before = directoryBytes(pop);
  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // A second listing reads the landmarks.
  p = clickRequest(*p, "allLandmarksButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_TRUE(listingDone()) << explorer_->output() << lastProbe();
  closeWindow();
  EXPECT_EQ(explorer_->wait(30s), 0) << explorer_->output();
  const auto after = directoryBytes(pop);
  EXPECT_EQ(names(after), names(before));
  EXPECT_TRUE(after == before) << "a file changed";
}

}  // namespace
}  // namespace kestrova::explorertest
