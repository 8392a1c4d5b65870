/*
 * Checks the text form, equality and delivery of the requests, replies and errors passed between a
 * client and the database server. No server runs: the tests build each value themselves, and one
 * thread both fills and reads the only connection. The agent builder and the agent text below
 * describe the same record, so a change to one needs the matching change to the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/DBServer.h"
#include "support/Show.h"

namespace kestrova {
namespace {

// Agents built here differ in their identifier alone, which lets the equality tests vary a single
// field.
Agent smallAgent(int32_t id) { return Agent{id, 3, Lifespan::AliveSince(2), Egg{Ancestry::Poof(), {}, {}}}; }

// The text of smallAgent(7) without outer parentheses. Cases add these where the agent is a
// constructor's argument and leave them off inside a list.
const std::string kAgent7 =
    "Agent {identifier = 7, rating = 3, lifespan = Left 2, egg = Egg {ancestry = Poof, mutations = [], "
    "genome = BitString []}}";

TEST(DBProtocol, TextsAtPrecedenceZeroAndEleven) {
  struct Case {
    std::string shown0;
    std::string shown11;
    std::string expected0;
    std::string expected11;
  };
  // Generic because requests, replies and errors are separate types. Precedence 0 is a value
  // standing alone, 11 a value used as an argument, where a constructor with fields gains
  // parentheses and one without stays bare.
  auto both = [](const auto& v) { return std::pair(showAt(0, v), showAt(11, v)); };
  std::vector<Case> cases;
  auto add = [&](std::pair<std::string, std::string> s, std::string e0, std::string e11) {
    cases.push_back({s.first, s.second, std::move(e0), std::move(e11)});
  };
  // Requests.
  add(both(DBRequest(DBShutDown{})), "DBShutDown", "DBShutDown");
  add(both(DBRequest(FetchAgent{42})), "FetchAgent 42", "(FetchAgent 42)");
  // A negative field has its own parentheses at either precedence, so -2 gives (-2) even when the
  // whole request has none.
  add(both(DBRequest(FetchAncestors{1, -2})), "FetchAncestors 1 (-2)", "(FetchAncestors 1 (-2))");
  add(both(DBRequest(FetchLivingAgents{9})), "FetchLivingAgents 9", "(FetchLivingAgents 9)");
  add(both(DBRequest(FetchLandmarks{0})), "FetchLandmarks 0", "(FetchLandmarks 0)");
  add(both(DBRequest(FetchFirstRatingExceeds{3, -2, 10})), "FetchFirstRatingExceeds 3 (-2) 10",
      "(FetchFirstRatingExceeds 3 (-2) 10)");
  add(both(DBRequest(FetchIdRange{1, -5, 3})), "FetchIdRange 1 (-5) 3", "(FetchIdRange 1 (-5) 3)");
  add(both(DBRequest(FetchGeneHistory{4, 17, 2147483647})), "FetchGeneHistory 4 17 2147483647",
      "(FetchGeneHistory 4 17 2147483647)");
  // Replies.
  add(both(DBReply(DBShutDownDone{})), "DBShutDownDone", "DBShutDownDone");
  add(both(DBReply(DBPartialProgress{5, "Fetch by id: searching 110"})),
      "DBPartialProgress 5 \"Fetch by id: searching 110\"", "(DBPartialProgress 5 \"Fetch by id: searching 110\")");
  // Quotes and backslashes inside the text are escaped: the five characters a"b\c are shown as
  // a\"b\\c between plain quotes.
  add(both(DBReply(DBPartialProgress{-1, "a\"b\\c"})), "DBPartialProgress (-1) \"a\\\"b\\\\c\"",
      "(DBPartialProgress (-1) \"a\\\"b\\\\c\")");
  add(both(DBReply(DBRequestComplete{7})), "DBRequestComplete 7", "(DBRequestComplete 7)");
  // The agent is an argument here, so it is parenthesised even at precedence 0; precedence 11 puts
  // a second pair around the whole reply.
  add(both(DBReply(FetchAgentDone{smallAgent(7)})), "FetchAgentDone (" + kAgent7 + ")",
      "(FetchAgentDone (" + kAgent7 + "))");
  add(both(DBReply(FetchAgentsMore{})), "FetchAgentsMore []", "(FetchAgentsMore [])");
  // List elements are joined by a comma with no space, unlike the fields within a record.
  add(both(DBReply(FetchAgentsMore{{smallAgent(7), smallAgent(7)}})),
      "FetchAgentsMore [" + kAgent7 + "," + kAgent7 + "]", "(FetchAgentsMore [" + kAgent7 + "," + kAgent7 + "])");
  add(both(DBReply(FetchGeneHistoryMore{})), "FetchGeneHistoryMore []", "(FetchGeneHistoryMore [])");
  add(both(DBReply(FetchGeneHistoryMore{{GeneInfo{{}, 3, 66, {Mutation::ToggleBit(70)}, {4}}}})),
      "FetchGeneHistoryMore [GeneInfo {geneBits = BitString [], agentId = 3, startIndex = 66, "
      "relevantMutations = [ToggleBit {mutationIndex = 70}], translatedToggles = [4]}]",
      "(FetchGeneHistoryMore [GeneInfo {geneBits = BitString [], agentId = 3, startIndex = 66, "
      "relevantMutations = [ToggleBit {mutationIndex = 70}], translatedToggles = [4]}])");
  // Errors.
  add(both(DBError(AgentNotFound{42})), "AgentNotFound 42", "(AgentNotFound 42)");
  add(both(DBError(BadGeneNumber{-1})), "BadGeneNumber (-1)", "(BadGeneNumber (-1))");
  add(both(DBError(DBFailure{"no \"agents\" here"})), "DBFailure \"no \\\"agents\\\" here\"",
      "(DBFailure \"no \\\"agents\\\" here\")");
  // Whether the population closed on it is no part of the text.
  add(both(DBError(DBFailure{"agents: page 4", true})), "DBFailure \"agents: page 4\"",
      "(DBFailure \"agents: page 4\")");
  add(both(DBError(PopulationClosed{"agents: page 4"})), "PopulationClosed \"agents: page 4\"",
      "(PopulationClosed \"agents: page 4\")");

  // Expectations rather than assertions, so one wrong text does not hide the cases after it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown0, c.expected0);
    EXPECT_EQ(c.shown11, c.expected11);
  }
}

TEST(DBProtocol, ErrorIsAnExceptionWhoseTextIsItsPrecedenceZeroForm) {
  try {
    throw DBError(BadGeneNumber{-1});
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "BadGeneNumber (-1)");
  }
  const DBError copy = DBError(AgentNotFound{42});
  DBError assigned = DBError(DBFailure{"x"});
  // The target held a different alternative, so what() must follow the assigned value and not keep
  // the text for DBFailure.
  assigned = copy;
  EXPECT_STREQ(assigned.what(), "AgentNotFound 42");
  EXPECT_EQ(dbServer_vcid, "$Id$");
}

TEST(DBProtocol, EqualityComparesAlternativeAndEveryField) {
  Agent a = smallAgent(1), b = smallAgent(2);
  EXPECT_EQ(DBReply(FetchAgentsMore{{a, b}}), DBReply(FetchAgentsMore{{a, b}}));
  EXPECT_NE(DBReply(FetchAgentsMore{{a, b}}), DBReply(FetchAgentsMore{{b, a}}));
  // A repeated agent counts: lists are compared element by element, not as sets.
  EXPECT_NE(DBReply(FetchAgentsMore{{a}}), DBReply(FetchAgentsMore{{a, a}}));
  EXPECT_NE(DBReply(DBRequestComplete{1}), DBReply(DBPartialProgress{1, ""}));
  EXPECT_NE(DBReply(DBPartialProgress{1, "a"}), DBReply(DBPartialProgress{1, "b"}));
  EXPECT_EQ(DBRequest(FetchIdRange{1, 2, 3}), DBRequest(FetchIdRange{1, 2, 3}));
  // Both hold 1, 2, 3, so only the alternative tells them apart.
  EXPECT_NE(DBRequest(FetchIdRange{1, 2, 3}), DBRequest(FetchGeneHistory{1, 2, 3}));
  EXPECT_EQ(DBError(AgentNotFound{4}), DBError(AgentNotFound{4}));
  EXPECT_FALSE(DBError(AgentNotFound{4}) == DBError(BadGeneNumber{4}));
  EXPECT_FALSE(DBError(DBFailure{"a"}) == DBError(DBFailure{"b"}));
  // The closed flag takes part in equality although the text omits it, so two errors can read
  // alike and still be unequal.
  EXPECT_FALSE(DBError(DBFailure{"a"}) == DBError(DBFailure{"a", true}));
  EXPECT_FALSE(DBError(DBFailure{"a"}) == DBError(PopulationClosed{"a"}));
}

TEST(DBProtocol, ErrorEntriesReachTheClientAsDBError) {
  DBConnection cnx;
  // Sending comes before waiting on the same thread, so the send has to return before its entry is
  // taken.
  sendError(cnx, AgentNotFound{9});
  try {
    waitForReply(cnx);
    ADD_FAILURE() << "no exception";
  } catch (const DBError& e) {
    EXPECT_EQ(e, DBError(AgentNotFound{9}));
  }
  // The thrown error was consumed, so the same connection delivers the next reply normally.
  sendReply(cnx, DBRequestComplete{3});
  EXPECT_EQ(waitForReply(cnx), DBReply(DBRequestComplete{3}));
}

}  // namespace
}  // namespace kestrova
