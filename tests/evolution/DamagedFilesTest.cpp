// What a disk, a copy or an archive can do to a population's files: the
// population builder (a child process) refuses it, exits non-zero with a
// message naming the file, and writes nothing over the damage.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/PageDamage.h"
#include "database/PopulationDatabase.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "evolution/BuilderProcess.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/StoredPopulationCheck.h"

namespace kestrova {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

void putFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The bytes of every file of the population directory but the marker and
// the log files (the run may write its log; never the databases).
std::map<std::string, std::string> populationFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name == "DoNotIndex" || name.rfind("log.", 0) == 0 || name.rfind("__db.", 0) == 0) continue;
    files[name] = fileContents(entry.path());
  }
  return files;
}

// Whether the file's pages carry checksums (its first page's flags).
bool hasChecksums(const std::string& path) { return (fileContents(path).at(26) & 1) != 0; }

// The identifiers meta lists as living.
IdentifierList livingIdentifiers(const std::string& dir) {
  return metaValues(dir).currentlyAlive.value_or(IdentifierList{});
}

void zeroLeafOfLivingAgent(const std::string& dir, const char* file) {
  const std::int32_t id = livingIdentifiers(dir).at(10);
  const std::string path = dir + "/" + file;
  const std::size_t page = leafHolding(path, id);
  ASSERT_GT(page, 1u) << "the leaf is the root, or no leaf holds the record of " << id;
  zeroPage(path, page);
}

// 24 flipped bits in the middle of page 1, the root of the B-tree, which
// every search reads.
void flipBitsInRoot(const std::string& dir, const char* file) {
  const std::string path = dir + "/" + file;
  std::string bytes = fileContents(path);
  const std::size_t at = pageSizeOf(bytes) * 3 / 2;
  for (std::size_t i = at; i < at + 3; ++i) bytes.at(i) = static_cast<char>(~bytes.at(i));
  putFileBytes(path, bytes);
}

void spoilLivingAgent(const std::string& dir) {
  const std::int32_t id = livingIdentifiers(dir).at(3);
  onDatabase(dir, [&](PopulationDatabase& db) {
    dbPutBytes(readDVar(db.agentDB), nullptr, encodeToDB(id), Bytes{0x07, 0x01, 0x02});
  });
}

void corruptArchive(const std::string& dir) {
  fs::remove(dir + "/genomes");
  putFileBytes(dir + "/genomes.bz2", "BZh9 and then no bzip2 stream at all");
}

struct Damage {
  std::string what;
  std::function<void(const std::string&)> apply;
  // What the builder's error line holds (after "build-population: ").
  std::function<std::string(const std::string&)> complaint;
  std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

std::function<std::string(const std::string&)> fixed(std::string text) {
  return [text](const std::string&) { return text; };
}

class DamagedFiles : public testing::Test {
 protected:
  // One population of three generations, 500 living agents on many pages;
  // each case damages a copy of it.
  static void SetUpTestSuite() {
    pristine_ = new TempDir;
    BuildOptions o = smallNullPopulation(*pristine_ / "pop", 3, 3);
    o.founders = 200;
    buildPopulation(o);
  }
  static void TearDownTestSuite() {
    delete pristine_;
    pristine_ = nullptr;
  }
  static std::string pristine() { return *pristine_ / "pop"; }

  static TempDir* pristine_;
};

TempDir* DamagedFiles::pristine_ = nullptr;

TEST_F(DamagedFiles, NewFilesCarryChecksums) {
  for (const char* f : kDatabaseFiles) EXPECT_TRUE(hasChecksums(pristine() + "/" + f)) << f;
}

TEST_F(DamagedFiles, AreRefusedNamingTheFileAndLeftAsTheyAre) {
  pid_t child = -1;
  testsupport::Watchdog watchdog(300s, [&] {
    if (child > 0) ::kill(child, SIGKILL);
  });
  std::vector<Damage> cases = {
      {"zeros over a page of agents", [](const std::string& d) { zeroLeafOfLivingAgent(d, "agents"); },
       fixed("agents: page ")},
      {"zeros over a page of genomes", [](const std::string& d) { zeroLeafOfLivingAgent(d, "genomes"); },
       fixed("genomes: page ")},
      {"an undecodable living agent", spoilLivingAgent,
       [](const std::string& d) { return "agents: record " + std::to_string(livingIdentifiers(d).at(3)) + ": "; }},
      {"a corrupt archive", corruptArchive, fixed("genomes.bz2: bzip2 -d exited with status 2")},
      // Less room than one log file: the opening's recovery cannot write
      // its log.
      {"a full disk at opening", [](const std::string&) {}, fixed("File too large"), rlim_t{kLogFileBytes / 2}},
  };
  for (const char* f : kDatabaseFiles) {
    cases.push_back({std::string("flipped bits in ") + f, [f](const std::string& d) { flipBitsInRoot(d, f); },
                     [f](const std::string&) { return std::string(f) + ": pgin failed for page 1"; }});
  }
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(pristine(), dir);
    c.apply(dir);
    const std::string complaint = c.complaint(dir);
    const auto before = populationFiles(dir);
    const std::string out = tmp / "builder.out";
    child = startBuilder(dir, "Null", 1, out, c.fileSizeLimit);
    const std::optional<int> status = waitForChild(child, 120s);
    child = -1;
    const std::string output = readText(out);
    ASSERT_TRUE(status) << "still running: " << output;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << output;
    const std::size_t line = output.find("build-population: ");
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_NE(output.substr(line, output.find('\n', line) - line).find(complaint), std::string::npos)
        << "wanted \"" << complaint << "\" in: " << output;
    EXPECT_EQ(lastReportedTime(output), -1) << output;
    EXPECT_TRUE(populationFiles(dir) == before) << "a file changed";
  }
}

// Files made without checksums, as before they were introduced (each record
// copied into a file created without them, the log left behind): the
// population opens and continues as the checksummed one does, and its files
// stay without checksums.
TEST_F(DamagedFiles, FilesWithoutChecksumsOpenAndContinueAsBefore) {
  TempDir tmp;
  const std::string dir = tmp / "old";
  const std::string reference = tmp / "new";
  fs::copy(pristine(), dir);
  fs::copy(pristine(), reference);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.rfind("log.", 0) == 0) fs::remove(entry.path());
  }
  for (const char* f : kDatabaseFiles) {
    const std::string path = dir + "/" + f;
    DB* from = nullptr;
    DB* to = nullptr;
    ASSERT_EQ(db_create(&from, nullptr, 0), 0);
    ASSERT_EQ(from->open(from, nullptr, path.c_str(), nullptr, DB_BTREE, DB_RDONLY, 0), 0) << f;
    ASSERT_EQ(db_create(&to, nullptr, 0), 0);
    ASSERT_EQ(to->open(to, nullptr, (path + ".plain").c_str(), nullptr, DB_BTREE, DB_CREATE, 0600), 0) << f;
    DBC* c = nullptr;
    ASSERT_EQ(from->cursor(from, nullptr, &c, 0), 0);
    DBT k, v;
    std::memset(&k, 0, sizeof k);
    std::memset(&v, 0, sizeof v);
    while (c->get(c, &k, &v, DB_NEXT) == 0) ASSERT_EQ(to->put(to, nullptr, &k, &v, 0), 0);
    c->close(c);
    from->close(from, 0);
    to->close(to, 0);
    fs::rename(path + ".plain", path);
    EXPECT_FALSE(hasChecksums(path)) << f;
  }
  buildPopulation(smallNullPopulation(dir, 3, 2));
  buildPopulation(smallNullPopulation(reference, 3, 2));
  for (const char* f : kDatabaseFiles) EXPECT_FALSE(hasChecksums(dir + "/" + f)) << f;
  EXPECT_EQ(checkConsistentPopulation(dir), 6);
  expectSameRecords(dir, reference);
}

}  // namespace
}  // namespace kestrova
