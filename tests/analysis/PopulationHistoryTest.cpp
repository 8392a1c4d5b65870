// Gene histories on a real stored population: Copy21W, 40 founders, 12
// generations, seed 2024, built once for the whole program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "analysis/CommonAncestry.h"
#include "analysis/GeneHistory.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/ProblemDefinitions.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Bits per gene. Gene g starts at bit g * 66, so gene 2 covers bits 132 to 197.
constexpr int32_t kGeneLength = 66;

// The tests of this suite share one stored population. A test that deletes records must work on a
// scratchCopy, or the tests after it would see the damage.
class StoredPopulation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the six X characters in place, so the path has to be a writable string, and
    // it is copied to root_ only after the call.
    std::string pattern = (fs::temp_directory_path() / "kestrova-analysis-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = new std::string(pattern);
    BuildOptions o;
    // population() dereferences root_, so root_ must be set before this line.
    o.directory = population();
    o.problemName = "Copy21W";
    o.generations = 12;
    o.founders = 40;
    o.seed = 2024;
    buildPopulation(o);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing during teardown.
    fs::remove_all(*root_, ec);
    delete root_;
    root_ = nullptr;
  }

  static std::string population() { return *root_ + "/population"; }

  // A copy of the population that a test may change.
  static std::string scratchCopy(const std::string& name) {
    const std::string dir = *root_ + "/" + name;
    fs::copy(population(), dir, fs::copy_options::recursive);
    return dir;
  }

  // The directory selects the database, so the same helper opens the shared population or a
  // scratch copy.
  template <class F>
  static decltype(auto) onPopulation(const std::string& dir, F&& f) {
    return withPopDBCache(mkCopy21WProblem(dir).bpDBSpec, std::forward<F>(f));
  }

 private:
  // Owned from SetUpTestSuite to TearDownTestSuite and null outside that span, so the path helpers
  // may be called only in between.
  static inline std::string* root_ = nullptr;
};

GeneralBitString geneAt(int32_t start, const GeneralBitString& genome) {
  return bsTake(kGeneLength, bsDrop(start, genome));
}

// Flips each listed bit. A position listed twice flips back, and one outside the bits, negative
// ones included, makes at() throw.
GeneralBitString withToggles(const GeneralBitString& bits, const std::vector<int32_t>& positions) {
  std::vector<bool> v = bsToBits(bits);
  for (int32_t p : positions) v.at(static_cast<std::size_t>(p)) = !v.at(static_cast<std::size_t>(p));
  return bsFromBits(v);
}

// Walks each gene of one agent back to a founder and checks the records against the stored
// genomes, so that geneHistory is not compared with itself alone.
TEST_F(StoredPopulation, HistoriesOfEveryGeneOfALivingAgent) {
  onPopulation(population(), [](PopulationCache& cache) {
    const LivingAgents living = getLivingAgents(cache);
    ASSERT_FALSE(living.empty());
    const Agent& agent = living.rbegin()->second;  // the youngest
    // Integer division leaves out a trailing piece shorter than one gene.
    const int32_t genes = bsNumBits(agent.genome()) / kGeneLength;
    ASSERT_GT(genes, 0);
    int toggleOnlySteps = 0;
    int stepsWithToggles = 0;
    for (int32_t g = 0; g < genes; ++g) {
      const GenePoint start{agent.identifier, g * kGeneLength};
      // A batch size of -1 sets no limit: the whole history comes back at once and no next point
      // remains.
      const GeneHistoryBatch whole = geneHistory(kGeneLength, -1, {}, start, cache);
      EXPECT_FALSE(whole.next);
      ASSERT_FALSE(whole.records.empty());

      // Batches of ten, chained, give the same records.
      std::vector<GeneInfo> chained;
      std::optional<GenePoint> at = start;
      // next is where the following batch begins. If it named a record already returned, chained
      // would hold that record twice and differ from the whole history.
      while (at) {
        GeneHistoryBatch b = geneHistory(kGeneLength, 10, {}, *at, cache);
        EXPECT_LE(b.records.size(), 10u);
        chained.insert(chained.end(), b.records.begin(), b.records.end());
        at = b.next;
      }
      EXPECT_EQ(chained, whole.records) << "gene " << g;

      for (std::size_t i = 0; i < whole.records.size(); ++i) {
        const GeneInfo& r = whole.records[i];
        const std::optional<Agent> a = getAgent(r.agentId, cache);
        ASSERT_TRUE(a);
        EXPECT_EQ(r.geneBits, geneAt(r.startIndex, a->genome()));
        // Records run from the agent back to the founder, so record i + 1 is the parent of record
        // i. The last one has no parent to compare with, and skipping it keeps the index below in
        // range.
        if (i + 1 == whole.records.size()) {
          EXPECT_TRUE(a->ancestry().isPoof()) << "the history ends at a founder";
          continue;
        }
        const GeneInfo& parent = whole.records[i + 1];
        EXPECT_LT(parent.agentId, r.agentId);
        // Deletions and duplications can move or replace bits, so the child is recomputed from the
        // parent only for toggles. all_of is also true for an empty list, in which case the gene
        // must equal the parent's unless translated toggles are listed.
        const bool togglesOnly = std::all_of(r.relevantMutations.begin(), r.relevantMutations.end(),
                                             [](const Mutation& m) { return m.kind() == MutationKind::ToggleBit; });
        if (togglesOnly) {
          EXPECT_EQ(r.geneBits, withToggles(parent.geneBits, r.translatedToggles))
              << "gene " << g << " of agent " << r.agentId;
          ++toggleOnlySteps;
          if (!r.translatedToggles.empty()) ++stepsWithToggles;
        }
      }
    }
    // These counts keep the test from passing without having compared any gene, or any gene that
    // really changed.
    EXPECT_GT(toggleOnlySteps, 0);
    EXPECT_GT(stepsWithToggles, 0);
  });
}

TEST_F(StoredPopulation, DeletedAncestorIsMissing) {
  testsupport::Watchdog watchdog;
  const std::string dir = scratchCopy("deleted-ancestor");
  onPopulation(dir, [](PopulationCache& cache) {
    const Agent agent = getLivingAgents(cache).rbegin()->second;
    const GenePoint start{agent.identifier, 0};
    const GeneHistoryBatch whole = geneHistory(kGeneLength, -1, {}, start, cache);
    ASSERT_GE(whole.records.size(), 3u);
    // Record 0 is the agent itself and record 1 its parent, so this is the grandparent. A batch of
    // two therefore ends just before it.
    const int32_t ancestor = whole.records[2].agentId;
    // Deleting from both databases leaves getAgent nothing to find, which the assertion below
    // confirms before the history is asked for.
    dbDeleteIfPresent(ancestor, &PopulationDatabase::agentDB, cache);
    dbDeleteIfPresent(ancestor, &PopulationDatabase::landmarkDB, cache);
    ASSERT_FALSE(getAgent(ancestor, cache));
    try {
      geneHistory(kGeneLength, -1, {}, start, cache);
      FAIL() << "no failure";
    } catch (const MissingAncestor& e) {
      EXPECT_EQ(e.agentId(), ancestor);
    }
    // A batch that stops before the deleted agent still works.
    EXPECT_EQ(geneHistory(kGeneLength, 2, {}, start, cache).records.size(), 2u);
  });
}

// set_intersection needs both ranges sorted by the same order, which the sets provide and the
// plain record lists would not.
HistorySet intersectionOf(const HistorySet& a, const HistorySet& b) {
  HistorySet common;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(common, common.end()));
  return common;
}

TEST_F(StoredPopulation, CommonAncestryOfLivingAgents) {
  testsupport::Watchdog watchdog;
  onPopulation(population(), [](PopulationCache& cache) {
    // Gene 0 of some living agents, with its whole history.
    std::vector<std::pair<GenePoint, HistorySet>> genes;
    for (const auto& [id, agent] : getLivingAgents(cache)) {
      const std::vector<GeneInfo> h = geneHistory(kGeneLength, -1, {}, {id, 0}, cache).records;
      genes.emplace_back(GenePoint{id, 0}, HistorySet(h.begin(), h.end()));
      // The cap keeps the pairwise comparison below to at most 40 * 39 / 2 = 780 pairs.
      if (genes.size() == 40) break;
    }
    // One pair whose histories share records, one whose do not.
    std::optional<std::pair<std::size_t, std::size_t>> meeting, apart;
    for (std::size_t i = 0; i < genes.size(); ++i)
      for (std::size_t j = i + 1; j < genes.size(); ++j) {
        const bool share = !intersectionOf(genes[i].second, genes[j].second).empty();
        // The first pair of each kind is kept. The assertion after the loops makes sure the
        // population offers both kinds.
        if (share && !meeting) meeting.emplace(i, j);
        if (!share && !apart) apart.emplace(i, j);
      }
    ASSERT_TRUE(meeting && apart);

    const auto& [pa, wholeA] = genes[meeting->first];
    const auto& [pb, wholeB] = genes[meeting->second];
    // A batch size of 0 is refused with an error that names the function.
    EXPECT_NE(testsupport::errorOf([&] { seekCommonAncestry(kGeneLength, 0, {}, {}, {}, pa, pb, cache); })
                  .find("seekCommonAncestry"),
              std::string::npos);
    int told = 0;
    // The search may stop as soon as the two sets meet, so first and second are checked as subsets
    // of the whole histories, not as equal to them.
    const CommonAncestrySearch met = seekCommonAncestry(kGeneLength, 3, [&](int32_t) { ++told; }, {}, {}, pa, pb, cache);
    EXPECT_GT(told, 0);
    ASSERT_TRUE(met.shared);
    EXPECT_FALSE(met.shared->empty());
    EXPECT_EQ(*met.shared, intersectionOf(met.first, met.second));
    // Each set is a part of its whole history.
    EXPECT_TRUE(std::includes(wholeA.begin(), wholeA.end(), met.first.begin(), met.first.end()));
    EXPECT_TRUE(std::includes(wholeB.begin(), wholeB.end(), met.second.begin(), met.second.end()));

    const auto& [qa, wholeQa] = genes[apart->first];
    const auto& [qb, wholeQb] = genes[apart->second];
    // With no record in common, the search can end only when both histories are used up, so each
    // set must equal its whole history.
    const CommonAncestrySearch never = seekCommonAncestry(kGeneLength, 3, {}, {}, {}, qa, qb, cache);
    EXPECT_FALSE(never.shared);
    EXPECT_EQ(never.first, wholeQa);
    EXPECT_EQ(never.second, wholeQb);
  });
}

}  // namespace
}  // namespace kestrova
