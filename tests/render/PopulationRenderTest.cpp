// The renderers on a real stored population: every living agent of a built
// Copy21W population, and every snapshot of one agent's trace, also from two
// threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RenderTestUtil.h"
#include "TestSupport.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationQueries.h"
#include "database/TempDir.h"
#include "render/GenomeListing.h"
#include "render/RenderServer.h"
#include "render/RichTextTags.h"
#include "render/RunOnAllInputs.h"
#include "render/TraceCookie.h"
#include "server/ServerHarness.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using render_test::copyProblem;
using render_test::plainText;
using testing_support::TempDir;
using testsupport::Watchdog;

// Only tags of the table; collects the attachments' contents.
void checkTags(const RichText& items, std::vector<std::string>* attachments = nullptr) {
  // Goes down into tagged items and hands the same list on, so attachments are gathered at any
  // depth, in order. Without a list an attachment is a failure. The fatal assertion leaves only
  // the current level of the recursion, and the callers carry on.
  for (const auto& item : items) {
    if (item.isAttachment()) {
      ASSERT_NE(attachments, nullptr) << "unexpected attachment " << item.label();
      attachments->push_back(item.content());
    } else if (item.isTagged()) {
      EXPECT_TRUE(std::any_of(kRichTextTags.begin(), kRichTextTags.end(),
                              [&](const TagStyle& s) { return s.name == item.tag(); }))
          << item.tag();
      checkTags(item.items(), attachments);
    }
  }
}

class PopulationRender : public ::testing::Test {
 protected:
  // The population is built once for the suite, and the tests only read it. The agents are copied
  // into a map of their own, so no test has to open the cache again.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    testing_support::buildCopy21W(dir_->path(), 3, 1);
    living_ = new LivingAgents(withPopDBCache(mkStdDBSpec(dir_->path()), [](PopulationCache& cache) {
      LivingAgents out;
      for (const auto& [id, agent] : getLivingAgents(cache)) out.emplace(id, *getAgent(id, cache));
      return out;
    }));
  }
  static void TearDownTestSuite() {
    delete living_;
    delete dir_;
  }

  // The best-rated living agent (highest identifier on a tie).
  static const Agent& best() {
    // Ratings are compared first and identifiers only on equal ratings: with (5, id 3) and (5, id
    // 8) the second wins. The population must not be empty, since the result is dereferenced.
    return std::max_element(living_->begin(), living_->end(), [](const auto& a, const auto& b) {
             return std::pair(a.second.rating, a.first) < std::pair(b.second.rating, b.first);
           })->second;
  }

  // Static because the suite's set-up is static and the framework creates a new fixture object for
  // each test.
  static TempDir* dir_;
  static LivingAgents* living_;
};
TempDir* PopulationRender::dir_ = nullptr;
LivingAgents* PopulationRender::living_ = nullptr;

TEST_F(PopulationRender, EveryLivingAgentRenders) {
  Watchdog watchdog(std::chrono::seconds(120));
  const BitPatternProblem& problem = copyProblem();
  ASSERT_FALSE(living_->empty());
  for (const auto& [id, agent] : *living_) {
    SCOPED_TRACE(id);
    const RichText listing = richShowGenome(problem, GeneFilter(), agent, std::nullopt);
    checkTags(listing);
    ASSERT_EQ(listing.size(), 1u);
    const auto& items = listing[0].items();
    const auto lines = std::count_if(items.begin(), items.end(), [](const auto& i) { return i.isTagged(); });
    // The default filter hides nothing, so each 66-bit block has exactly one tagged line; a
    // dropped or extra line breaks the product.
    EXPECT_EQ(lines * 66, bsNumBits(agent.genome()));
    const RichText run = richRunOnAllInputs(problem, agent.genome());
    checkTags(run);
    const std::string text = plainText(run);
    std::size_t tasks = 0;
    // Counts the score labels in the text. Each search resumes one character after the last hit,
    // so none is counted twice, and the total must equal the number of tasks.
    for (std::size_t at = text.find(" score: "); at != std::string::npos; at = text.find(" score: ", at + 1)) ++tasks;
    EXPECT_EQ(tasks, problem.bpAllTasks.size());
    EXPECT_NE(text.find("-----\n\n"), std::string::npos);
  }
}

TEST_F(PopulationRender, EverySnapshotOfATraceRenders) {
  Watchdog watchdog(std::chrono::seconds(120));
  const BitPatternProblem& problem = copyProblem();
  const Agent& agent = best();
  const TraceResult trace = traceGenomeOn(problem, agent.genome(), {1, 0});
  // A run that never stopped by itself has no stop step, and the step limit stands in for it.
  const TraceCookie cookie(trace.snapshots, trace.stopStep.value_or(problem.bpMaxVMSteps));
  const auto summary = rangeSummary(trace.activationRanges);
  ASSERT_TRUE(summary.has_value());
  checkTags(richShowGenome(problem, GeneFilter::GeneActive(), agent, summary));

  // A set, so that steps drawing identical documents are checked only once and the command line
  // stays shorter.
  std::set<std::string> documents;
  // The last time step is included.
  for (int32_t t = 0; t <= cookie.lastTimeStep(); ++t) {
    const auto [sender, receiver] = renderSnapshotViews(problem, cookie.snapshot(t));
    for (const RichText* view : {&sender, &receiver}) {
      std::vector<std::string> attachments;
      checkTags(*view, &attachments);
      // rfind from position 0 can match only at the very start, which makes this a prefix test.
      EXPECT_EQ(plainText(*view).rfind("Inputs:\n", 0), 0u);
      ASSERT_EQ(attachments.size(), 1u);
      documents.insert(attachments[0]);
    }
  }
  // Every distinct document is well-formed XML.
  TempDir out;
  std::string command = "xmllint --noout";
  int n = 0;
  for (const std::string& d : documents) {
    const std::string path = out / ("doc" + std::to_string(n++) + ".graphml");
    testing_support::writeFile(path, d);
    command += " " + path;
  }
  // One run checks all the files, and its exit status is nonzero if any of them fails to parse.
  // The xmllint program must be on the path. Its messages are sent to standard output, where they
  // appear with the test's own.
  EXPECT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

TEST_F(PopulationRender, TwoThreadsRenderTheSameSnapshots) {
  Watchdog watchdog(std::chrono::seconds(120));
  const BitPatternProblem& problem = copyProblem();
  const Agent& agent = best();
  const TraceResult trace = traceGenomeOn(problem, agent.genome(), {0});
  const TraceCookie cookie(trace.snapshots, trace.stopStep.value_or(problem.bpMaxVMSteps));
  const auto summary = rangeSummary(trace.activationRanges);

  // Everything one thread renders, as text.
  const auto renderAll = [&] {
    std::string all = show(richShowGenome(problem, GeneFilter::GFOr(GeneFilter::GeneInteresting(),
                                                                    GeneFilter::GeneActive()),
                                          agent, summary));
    for (int32_t t = 0; t <= cookie.lastTimeStep(); ++t) {
      const auto [sender, receiver] = renderSnapshotViews(problem, cookie.snapshot(t));
      all += show(sender) + show(receiver);
    }
    return all;
  };
  // Each thread writes a string of its own, and both are read only after the joins, so the test
  // adds no shared writes to those of the renderers.
  std::string first, second;
  std::thread a([&] { first = renderAll(); });
  std::thread b([&] { second = renderAll(); });
  a.join();
  b.join();
  // Two empty strings would compare equal and prove nothing.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // A third run with no other thread active. Both threads going wrong in the same way would pass
  // the comparison above but fail here.
  EXPECT_EQ(first, renderAll());
}

}  // namespace
}  // namespace kestrova
