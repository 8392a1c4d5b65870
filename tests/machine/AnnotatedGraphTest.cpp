/*
 * Checks a directed graph that keeps two maps, one from vertex to annotation and one from vertex
 * to successor list, and the functions that build, list, visit, map and clone it. fromEdges makes
 * the two maps agree by dropping successors that no triple defines, while the constructor takes
 * them as given, so only the latter can produce a vertex with successors but no annotation.
 * Operations that change annotations alone pass the adjacency on to the new graph.
 */
#include "machine/AnnotatedGraph.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrova {
namespace {

using G = AnnotatedGraph<std::string>;
using Triples = std::vector<std::tuple<Vertex, std::string, SuccessorList>>;

TEST(AnnotatedGraph, FromEmptyEdgesIsEmpty) {
  G g = fromEdges(Triples{});
  EXPECT_TRUE(g.vertexAnnotationMap().empty());
  EXPECT_TRUE(g.adjacencies().empty());
  EXPECT_TRUE(edges(g).empty());
  EXPECT_TRUE(vertexAssociations(g).empty());
  EXPECT_TRUE(vertexAnnotations(g).empty());
  EXPECT_EQ(showNetwork(g), "");
}

TEST(AnnotatedGraph, FromEdgesFiltersSuccessorsAndLastTripleWins) {
  // 7 is named nowhere: dropped. 2 only appears as a vertex in a later triple: kept.
  // Vertex 1 twice: second annotation and second successor list only.
  G g = fromEdges(Triples{{1, "a", {2, 7, 2}}, {0, "b", {0, 1}}, {1, "c", {0, 7, 1, 2}}, {2, "d", {}}});
  EXPECT_EQ(g.vertexAnnotationMap(), (G::AnnotationMap{{0, "b"}, {1, "c"}, {2, "d"}}));
  EXPECT_EQ(g.adjacencies(), (AdjacencyMap{{0, {0, 1}}, {1, {0, 1, 2}}, {2, {}}}));
  // Edges come out by ascending source vertex, then in the order of its successor list, with loops
  // included.
  EXPECT_EQ(edges(g), (std::vector<std::pair<Vertex, Vertex>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}));
}

// The triples are given as 5, 0, -2, yet every listing and visit goes in signed vertex order.
// Successor lists are not sorted or thinned out: 0 -> [5,5] prints both entries, and the edge
// visit calls back twice for it, passing the annotation of the source first.
TEST(AnnotatedGraph, NegativeVerticesComeFirstEverywhere) {
  G g = fromEdges(Triples{{5, "five", {-2}}, {0, "zero", {5, 5}}, {-2, "minus", {0}}});
  EXPECT_EQ(vertexAnnotations(g), (std::vector<std::string>{"minus", "zero", "five"}));
  EXPECT_EQ(vertexAssociations(g).front().first, -2);
  EXPECT_EQ(showNetwork(g), "-2 -> [0]\n0 -> [5,5]\n5 -> [-2]\n");
  std::vector<std::string> seen;
  forEachVertexM_(g, [&](Vertex v, const std::string& a) { seen.push_back(std::to_string(v) + a); });
  forEachVertexAnnotationM_(g, [&](const std::string& a) { seen.push_back(a); });
  forEachEdgeM_(g, [&](const std::string& a, const std::string& b) { seen.push_back(a + ">" + b); });
  EXPECT_EQ(seen, (std::vector<std::string>{"-2minus", "0zero", "5five", "minus", "zero", "five", "minus>zero",
                                            "zero>five", "zero>five", "five>minus"}));
}

TEST(AnnotatedGraph, MissingVertexErrorNamesTheVertex) {
  // Built through the constructor: vertex 3 has successors but no annotation.
  G g(G::AnnotationMap{{1, "x"}}, AdjacencyMap{{1, {}}, {3, {1}}});
  try {
    (void)vertexAnnotation(3, g);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "vertexAnnotation: no annotation for vertex 3");
  }
  // Listing edges and printing need only the adjacency, so they still work for the vertex without
  // an annotation.
  EXPECT_EQ(edges(g), (std::vector<std::pair<Vertex, Vertex>>{{3, 1}}));
  EXPECT_EQ(showNetwork(g), "1 -> []\n3 -> [1]\n");
  int calls = 0;
  // The only edge is 3 -> 1, and the missing annotation of 3 has to be noticed before the callback
  // runs, hence the count of 0.
  EXPECT_THROW(forEachEdgeM_(g, [&](const std::string&, const std::string&) { ++calls; }), Error);
  EXPECT_EQ(calls, 0);
}

TEST(AnnotatedGraph, MappingAndCloningShareAdjacencies) {
  G g = fromEdges(Triples{{0, "a", {1}}, {1, "b", {}}});
  auto lengths = mapAnnotations([](const std::string& s) { return int(s.size()); }, g);
  EXPECT_EQ(lengths.sharedAdjacencies(), g.sharedAdjacencies());
  // The new annotation may have another type: the strings become the int 7 at both vertices.
  auto same = replaceAnnotations(7, g);
  EXPECT_EQ(same.vertexAnnotationMap(), (std::map<Vertex, int>{{0, 7}, {1, 7}}));
  EXPECT_EQ(same.sharedAdjacencies(), g.sharedAdjacencies());

  // Cells as shared mutable objects: one object at both vertices.
  auto cell = std::make_shared<int>(1);
  AnnotatedGraph<std::shared_ptr<int>> h = fromEdges(
      std::vector<std::tuple<Vertex, std::shared_ptr<int>, SuccessorList>>{{0, cell, {1}}, {1, cell, {}}});
  std::vector<Vertex> order;
  int n = 0;
  // The copy function runs once per vertex, not once per distinct object, so the single shared
  // cell yields two separate copies. Writing 5 through vertex 0 must therefore leave both vertex 1
  // and the original cell at 1.
  auto copy = cloneGraphWith(h, [&](const std::shared_ptr<int>& p) {
    order.push_back(++n);
    return std::make_shared<int>(*p);
  });
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(copy.sharedAdjacencies(), h.sharedAdjacencies());
  EXPECT_NE(copy.annotation(0), copy.annotation(1));
  *copy.annotation(0) = 5;
  EXPECT_EQ(*copy.annotation(1), 1);
  EXPECT_EQ(*cell, 1);
}

}  // namespace
}  // namespace kestrova
