// The database server on a population grown by the evolution step, checked
// against what the population database itself reads.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/GeneHistory.h"
#include "database/PopulationTestUtil.h"
#include "ServerHarness.h"

namespace kestrova {
namespace {

using testsupport::Watchdog;
using testing_support::Entry;
using testing_support::MetaValues;
using testing_support::metaValues;
using testing_support::onCache;
using testing_support::problemFor;
using testing_support::ServerHarness;
using testing_support::summary;
using testing_support::TempDir;

std::vector<Agent> agentsOf(const std::vector<Entry>& entries) {
  std::vector<Agent> agents;
  for (const Entry& e : entries) {
    if (const DBReply* r = std::get_if<DBReply>(&e)) {
      if (auto* m = std::get_if<FetchAgentsMore>(r)) agents.insert(agents.end(), m->agents.begin(), m->agents.end());
    }
  }
  return agents;
}

std::vector<std::string> errorsOf(const std::vector<Entry>& entries) {
  std::vector<std::string> errors;
  for (const Entry& e : entries)
    if (std::holds_alternative<DBError>(e)) errors.push_back(summary(e));
  return errors;
}

TEST(DBServerBuiltPopulation, AnswersAsThePopulationDatabaseReads) {
  Watchdog watchdog(std::chrono::seconds(120));
  TempDir dir;
  testing_support::buildCopy21W(dir.path(), 30, 1, 20);

  // What the database reads, before the server opens the population.
  LivingAgents living;
  std::vector<Agent> all;
  std::set<int32_t> closure;
  int32_t probe = 0;
  int32_t current = 0;
  std::vector<GeneInfo> history;
  onCache(dir.path(), [&](PopulationCache& cache) {
    living = getLivingAgents(cache);
    current = currentIdentifier(cache);
    for (int64_t id = 0; id <= current; ++id)
      if (auto a = getAgent(static_cast<int32_t>(id), cache)) all.push_back(*a);
    probe = living.rbegin()->first;
    std::deque<int32_t> waiting{probe};
    while (!waiting.empty()) {
      const int32_t id = waiting.front();
      waiting.pop_front();
      if (!closure.insert(id).second) continue;
      const Agent a = *getAgent(id, cache);
      if (!a.ancestry().isPoof()) {
        waiting.push_back(a.ancestry().firstParent());
        waiting.push_back(a.ancestry().secondParent());
      }
    }
    history = geneHistory(66, -1, {}, GenePoint{probe, 0}, cache).records;
  });
  ASSERT_GT(closure.size(), 20u);
  const MetaValues before = metaValues(dir.path());

  ServerHarness server(problemFor(dir.path()));
  ASSERT_FALSE(server.openOutcome());
  EXPECT_ANY_THROW(openPopulationDatabase(mkStdDBSpec(dir.path())));

  std::vector<Agent> livingList;
  for (const auto& [id, agent] : living) livingList.push_back(agent);
  std::vector<Entry> livingReplies = server.exchange(FetchLivingAgents{1});
  EXPECT_EQ(livingReplies.size(), 2u);
  EXPECT_EQ(agentsOf(livingReplies), livingList);

  std::vector<Entry> ancestors = server.exchange(FetchAncestors{2, probe});
  EXPECT_TRUE(errorsOf(ancestors).empty());
  std::vector<int32_t> sent = testing_support::idsOf(agentsOf(ancestors));
  EXPECT_EQ(sent.size(), closure.size());  // each once
  EXPECT_EQ(std::set<int32_t>(sent.begin(), sent.end()), closure);

  std::vector<Entry> range = server.exchange(FetchIdRange{3, 0, current});
  EXPECT_EQ(agentsOf(range), all);

  std::vector<Entry> gene = server.exchange(FetchGeneHistory{4, probe, 0});
  EXPECT_TRUE(errorsOf(gene).empty());
  std::vector<GeneInfo> served;
  for (const Entry& e : gene) {
    if (auto* m = std::get_if<FetchGeneHistoryMore>(&std::get<DBReply>(e))) {
      served.insert(served.end(), m->geneInfos.begin(), m->geneInfos.end());
    }
  }
  EXPECT_EQ(served, history);
  ASSERT_FALSE(served.empty());
  const std::vector<Agent> historyAgents = agentsOf(gene);
  ASSERT_EQ(historyAgents.size(), served.size());
  EXPECT_TRUE(historyAgents.back().ancestry().isPoof());
  EXPECT_EQ(historyAgents.back().identifier, served.back().agentId);

  // Right after DBShutDownDone the population is closed and unchanged.
  sendRequest(server.cnx, DBShutDown{});
  EXPECT_EQ(summary(testing_support::takeEntry(server.cnx)), "done");
  EXPECT_EQ(metaValues(dir.path()), before);
  EXPECT_FALSE(server.join());
}

// Ranges of identifiers on a healthy population browsed as the explorer
// browses it (identifiers 1 to the last handed out, none missing): a batch
// that finds no agent ends the listing as done wherever it lies, below the
// first identifier, beyond the last or near the largest, and the population
// stays open for the next request.
TEST(DBServerBuiltPopulation, RangesOutsideTheIdentifiersEndAsDone) {
  Watchdog watchdog(std::chrono::seconds(120));
  TempDir dir;
  testing_support::buildCopy21W(dir.path(), 3, 1);
  const int32_t last = metaValues(dir.path()).nextIdentifier.value();
  ASSERT_GT(last, 20);
  onCache(dir.path(), [&](PopulationCache& cache) {
    EXPECT_FALSE(getAgent(0, cache));
    for (int32_t id = 1; id <= last; ++id) ASSERT_TRUE(getAgent(id, cache)) << id;
    EXPECT_FALSE(getAgent(last + 1, cache));
  });
  const std::string lastOne = "[" + std::to_string(last) + "]";
  const struct {
    int32_t first, last;
    std::vector<std::string> replies;
  } cases[] = {
      {0, 0, {"[]", "complete 7"}},
      {0, 5, {"[1-5]", "[]", "complete 7"}},
      {5, 0, {"[]", "complete 7"}},
      {1, 0, {"[]", "complete 7"}},
      {-9, 5, {"[1]", "[2-5]", "[]", "complete 7"}},
      {-10, 5, {"[]", "complete 7"}},  // its first batch, -10 to 0, holds none
      {last, last, {lastOne, "[]", "complete 7"}},
      {last + 1, last + 100, {"[]", "complete 7"}},
      {2147483637, 2147483647, {"[]", "complete 7"}},
      {-2147483647 - 1, -2147483647 + 9, {"[]", "complete 7"}},
  };
  ServerHarness server(problemFor(dir.path()), OpeningMode{PopulationAccess::Browse, false, ""});
  ASSERT_FALSE(server.openOutcome());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    EXPECT_EQ(server.ask(FetchIdRange{7, c.first, c.last}), c.replies);
  }
  EXPECT_FALSE(server.populationClosed);
  const std::vector<std::string> living = server.ask(FetchLivingAgents{8});
  ASSERT_EQ(living.size(), 2u);
  EXPECT_EQ(living.back(), "complete 8");
  EXPECT_NE(living.front(), "[]");
  auto [reply, failure] = server.shutDown();
  EXPECT_EQ(summary(reply), "done");
  EXPECT_FALSE(failure);
}

// "agents" replaced whole, while the explorer browses the population, by a
// smaller population's (valid) "agents": the listing by identifier meets
// the damage before the last agent the opening found, whether as a page
// Berkeley DB cannot find or as identifiers that read as missing, and the
// population is closed naming the file; never a listing that ends as done.
TEST(DBServerBuiltPopulation, AgentsReplacedWhileBrowsedEndTheListingByIdAsDamage) {
  Watchdog watchdog(std::chrono::seconds(180));
  TempDir dir;
  testing_support::buildCopy21W(dir / "big", 12, 1);
  testing_support::buildCopy21W(dir / "small", 6, 2);
  const int32_t current = metaValues(dir / "big").nextIdentifier.value();

  ServerHarness server(problemFor(dir / "big"), OpeningMode{PopulationAccess::Browse, false, ""});
  ASSERT_FALSE(server.openOutcome());
  std::filesystem::copy_file(dir / "small/agents", dir / "big/agents",
                             std::filesystem::copy_options::overwrite_existing);
  const std::vector<Entry> range = server.exchange(FetchIdRange{2, 1, current});
  const std::vector<std::string> texts = testing_support::summaries(range);
  ASSERT_GE(texts.size(), 2u);
  ASSERT_EQ(texts[texts.size() - 2], "DBFailure");
  EXPECT_EQ(texts.back(), "complete 2");
  const DBError& error = std::get<DBError>(range[range.size() - 2]);
  const std::string text = std::get<DBFailure>(error.alternative()).text;
  EXPECT_TRUE(text.starts_with("agents: ")) << text;
  EXPECT_TRUE(text.ends_with(": the file is damaged, and is left as it is")) << text;
  EXPECT_LT(agentsOf(range).size(), static_cast<std::size_t>(current));
  EXPECT_TRUE(server.populationClosed);
  auto [reply, failure] = server.shutDown();
  EXPECT_TRUE(failure);
}

}  // namespace
}  // namespace kestrova
