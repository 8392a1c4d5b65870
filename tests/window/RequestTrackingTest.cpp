// The window's bookkeeping of its requests, without GTK: which listing the
// views follow, which replies are the remains of a superseded one, which
// agent the panel shows and waits for, and the texts a listing ends with.
#include "window/RequestTracking.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

constexpr uint32_t kContext = 7;

TEST(ListingTrack, ANewListingSupersedesTheOneStillArriving) {
  ListingTrack t;
  EXPECT_FALSE(t.arriving());
  EXPECT_FALSE(t.start(1, ListingKind::Agents, kContext).has_value());
  ASSERT_TRUE(t.firstContent(1));
  const std::optional<ListingTrack::Listing> before = t.start(2, ListingKind::GeneHistory, kContext + 1);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->request, 1u);
  EXPECT_EQ(before->context, kContext);
  EXPECT_TRUE(before->shown);
  EXPECT_TRUE(t.isCurrent(2));
  EXPECT_EQ(t.current()->kind, ListingKind::GeneHistory);
  EXPECT_TRUE(t.superseded(1));
  EXPECT_FALSE(t.superseded(2));
  // Answering changes nothing: the question may be asked again.
  EXPECT_TRUE(t.superseded(1));
}

// Replies come in request order: one of request k shows that the
// superseded listings before k have ended.
TEST(ListingTrack, SupersededListingsAreForgottenOnceALaterReplyArrives) {
  ListingTrack t;
  t.start(1, ListingKind::Agents, kContext);
  t.start(2, ListingKind::Agents, kContext);
  t.start(3, ListingKind::Agents, kContext);
  t.forgetEndedBefore(2);
  EXPECT_FALSE(t.superseded(1));
  EXPECT_TRUE(t.superseded(2));
  t.forgetEndedBefore(3);
  EXPECT_FALSE(t.superseded(2));
  EXPECT_TRUE(t.isCurrent(3));
}

// An error of a superseded listing ends that listing only: the current one
// stays current, so a third listing still supersedes it and drops its
// leftover rows.
TEST(ListingTrack, AnErrorOfASupersededListingLeavesTheCurrentOne) {
  ListingTrack t;
  t.start(1, ListingKind::Agents, kContext);
  t.start(2, ListingKind::Agents, kContext);
  EXPECT_FALSE(t.end(1).has_value());
  EXPECT_FALSE(t.superseded(1));
  EXPECT_TRUE(t.isCurrent(2));
  ASSERT_TRUE(t.start(3, ListingKind::Agents, kContext).has_value());
  EXPECT_TRUE(t.superseded(2));
}

TEST(ListingTrack, TheFirstContentOfTheCurrentListingEmptiesTheViewsOnce) {
  ListingTrack t;
  t.start(4, ListingKind::Agents, kContext);
  EXPECT_FALSE(t.firstContent(3));  // not the current listing
  EXPECT_TRUE(t.firstContent(4));
  EXPECT_FALSE(t.firstContent(4));
  const std::optional<ListingTrack::Listing> ended = t.end(4);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->shown);
  EXPECT_FALSE(ended->stopAsked);
  EXPECT_FALSE(t.arriving());
  EXPECT_FALSE(t.firstContent(4));
}

TEST(ListingTrack, StopMarksTheCurrentListingOnly) {
  ListingTrack t;
  t.stopAsked();  // nothing arrives: nothing to mark
  t.start(1, ListingKind::Agents, kContext);
  const std::optional<ListingTrack::Listing> first = t.end(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->stopAsked);
  t.start(2, ListingKind::Agents, kContext);
  t.stopAsked();
  EXPECT_TRUE(t.current()->stopAsked);
  EXPECT_FALSE(t.end(1).has_value());  // not the current one: it stays
  const std::optional<ListingTrack::Listing> second = t.end(2);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->stopAsked);
  t.start(3, ListingKind::Agents, kContext);
  EXPECT_FALSE(t.current()->stopAsked);
}

TEST(ListingEndText, Table) {
  const struct {
    ListingEnd how;
    ListingKind kind;
    std::optional<std::size_t> count;  // nothing: it ended before its first rows or history
    const char* text;
  } cases[] = {
      {ListingEnd::Done, ListingKind::Agents, 90500, "Done"},
      {ListingEnd::Done, ListingKind::GeneHistory, 0, "Done"},
      {ListingEnd::Stopped, ListingKind::Agents, 32791, "Stopped: 32,791 agents"},
      {ListingEnd::Stopped, ListingKind::Agents, 0, "Stopped: 0 agents"},
      {ListingEnd::Stopped, ListingKind::Agents, 1, "Stopped: 1 agent"},
      {ListingEnd::Stopped, ListingKind::Agents, 999, "Stopped: 999 agents"},
      {ListingEnd::Stopped, ListingKind::Agents, 1000, "Stopped: 1,000 agents"},
      {ListingEnd::Stopped, ListingKind::Agents, 1234567, "Stopped: 1,234,567 agents"},
      {ListingEnd::Failed, ListingKind::Agents, 12, "Failed: 12 agents"},
      {ListingEnd::Failed, ListingKind::Agents, std::nullopt, "Failed: no agents (the list keeps the earlier rows)"},
      {ListingEnd::Stopped, ListingKind::GeneHistory, 0, "Stopped: 0 steps"},
      {ListingEnd::Stopped, ListingKind::GeneHistory, 1, "Stopped: 1 step"},
      {ListingEnd::Stopped, ListingKind::GeneHistory, 1200, "Stopped: 1,200 steps"},
      {ListingEnd::Failed, ListingKind::GeneHistory, 12, "Failed: 12 steps"},
      {ListingEnd::Failed, ListingKind::GeneHistory, std::nullopt,
       "Failed: no steps (the views keep what they showed)"},
  };
  for (const auto& c : cases) EXPECT_EQ(listingEndText(c.how, c.kind, c.count), c.text) << c.text;
}

TEST(PanelTrack, WaitsForTheAgentRequestedLast) {
  PanelTrack t;
  EXPECT_FALSE(t.waiting());
  EXPECT_FALSE(t.awaited().has_value());
  t.requested(2, 100);
  t.requested(3, 200);
  EXPECT_TRUE(t.waiting());
  EXPECT_EQ(t.awaited(), 200);
  EXPECT_FALSE(t.shown().has_value());
  EXPECT_TRUE(t.arrived(2));  // the panel turns to agent 100
  EXPECT_FALSE(t.arrived(2));
  EXPECT_EQ(t.shown(), 100);
  t.finished(2);
  EXPECT_TRUE(t.waiting());  // still for 200
  EXPECT_EQ(t.awaited(), 200);
  EXPECT_FALSE(t.arrived(9));  // no display: a trace's genome listing
  EXPECT_TRUE(t.arrived(3));
  t.finished(3);
  EXPECT_FALSE(t.waiting());
  EXPECT_EQ(t.shown(), 200);
}

// What a failed request leaves, for the displays under way around it.
TEST(PanelTrack, WhatAFailedRequestLeaves) {
  struct Case {
    const char* name;
    bool firstArrived;    // the failed display's first reply had arrived
    bool laterQueued;     // a later display (of 300) waits behind it
    bool display;         // the failed request was a display
    PanelTrack::Failed expected;
    std::optional<int32_t> shown;  // the agent the panel shows afterwards
    bool waiting;                  // a display still waits afterwards
  };
  const Case cases[] = {
      {"display failed before its data", false, false, true, {true, false}, 100, false},
      {"display failed half-way", true, false, true, {true, true}, std::nullopt, false},
      {"display failed, another queued", false, true, true, {true, false}, 100, true},
      {"a listing failed", false, false, false, {false, false}, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelTrack t;
    t.requested(1, 100);  // agent 100 shown
    t.arrived(1);
    t.finished(1);
    if (c.display) t.requested(2, 999999);
    if (c.firstArrived) t.arrived(2);
    if (c.laterQueued) t.requested(3, 300);
    const PanelTrack::Failed f = t.failed(2, "Error");
    EXPECT_EQ(f.wasDisplay, c.expected.wasDisplay);
    EXPECT_EQ(f.emptyPanel, c.expected.emptyPanel);
    EXPECT_EQ(t.shown(), c.shown);
    EXPECT_EQ(t.waiting(), c.waiting);
    EXPECT_EQ(t.awaited(), c.laterQueued ? std::optional<int32_t>(300) : std::nullopt);
  }
}

// The gene count of the agent shown: known once its display's genome
// listing has come; nothing for another agent, nor once the panel has
// turned to an agent whose listing has not come.
TEST(PanelTrack, KnowsTheGeneCountOfTheAgentShownOnly) {
  PanelTrack t;
  EXPECT_FALSE(t.geneCountOf(100));
  t.requested(1, 100);
  t.arrived(1);
  EXPECT_FALSE(t.geneCountOf(100));  // its listing has not come
  t.genomeListed(1, 42);
  t.finished(1);
  EXPECT_EQ(t.geneCountOf(100), 42);
  EXPECT_FALSE(t.geneCountOf(200));
  t.genomeListed(7, 3);  // no display: a trace's listing
  EXPECT_EQ(t.geneCountOf(100), 42);
  t.requested(2, 200);  // waits; the panel still shows 100
  EXPECT_EQ(t.geneCountOf(100), 42);
  t.failed(2, "Error");  // before its data: still 100
  EXPECT_EQ(t.geneCountOf(100), 42);
  t.requested(3, 300);
  t.arrived(3);  // the panel turns to 300
  EXPECT_FALSE(t.geneCountOf(100));
  EXPECT_FALSE(t.geneCountOf(300));
  t.failed(3, "Error");  // half-way: the panel is emptied
  EXPECT_FALSE(t.geneCountOf(300));
}

TEST(PanelTrack, ADisplayThatEndedWithoutItsLastReplyIsForgotten) {
  PanelTrack t;
  t.requested(2, 5);
  t.requested(4, 6);
  EXPECT_FALSE(t.forgetEndedBefore(2));
  EXPECT_TRUE(t.forgetEndedBefore(3));
  EXPECT_EQ(t.awaited(), 6);
  EXPECT_FALSE(t.forgetEndedBefore(3));
  EXPECT_TRUE(t.forgetEndedBefore(5));
  EXPECT_FALSE(t.waiting());
}

// A trace asked for with a display of an agent that does not exist fails
// as the display did: that error is not shown twice; any other is.
TEST(PanelTrack, ATraceErrorRepeatingItsDisplaysFailure) {
  PanelTrack t;
  t.traceRequested(1, 999999);  // before the display: its own failure
  t.requested(2, 999999);
  t.traceRequested(3, 999999);
  t.traceRequested(4, 77);
  const std::string notFound = "DBError (AgentNotFound 999999)";
  t.failed(2, notFound);
  EXPECT_TRUE(t.repeatsFailedDisplay(3, notFound));
  EXPECT_FALSE(t.repeatsFailedDisplay(3, "InputError \"Render server failure: broken\""));
  EXPECT_FALSE(t.repeatsFailedDisplay(4, notFound));
  EXPECT_FALSE(t.repeatsFailedDisplay(1, notFound));
  EXPECT_FALSE(t.repeatsFailedDisplay(5, notFound));  // no trace request
  t.failed(3, notFound);
  EXPECT_FALSE(t.repeatsFailedDisplay(3, notFound));  // forgotten with its failure
}

TEST(PanelTrack, SnapshotsAskedForBeforeTheTraceWasClearedAreStale) {
  PanelTrack t;
  EXPECT_FALSE(t.staleSnapshot(1));
  t.traceCleared(5);
  EXPECT_TRUE(t.staleSnapshot(1));
  EXPECT_TRUE(t.staleSnapshot(5));
  EXPECT_FALSE(t.staleSnapshot(6));
}

}  // namespace
}  // namespace kestrova
