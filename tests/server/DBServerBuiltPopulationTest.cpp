// The database server on a population grown by the evolution step, checked
// against what the population database itself reads.

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/GeneHistory.h"
#include "database/PopulationTestUtil.h"
#include "evolution/PopulationBuilder.h"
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
  BuildOptions options;
  options.directory = dir.path();
  options.problemName = "Copy21W";
  options.generations = 30;
  options.founders = 20;
  options.seed = 1;
  buildPopulation(options);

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

}  // namespace
}  // namespace kestrova
