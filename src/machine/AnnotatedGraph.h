#pragma once
// A directed graph over signed 32-bit vertices in which every vertex carries
// one annotation of a caller-chosen type A.
//
// A colony keeps its cells here: the annotations are the cells' machines and
// the successor lists are the paths along which synapse messages travel.
//
// Ownership: the graph owns its annotation map by value (for machine cells the
// annotations are handles, so a copied map still refers to the same machines)
// and shares its adjacency map, which is immutable, with every graph derived
// from it by mapping, replacing or cloning. Successor lists are never copied.
//
// Order: both maps iterate in ascending signed vertex order (negative vertices
// first); every listing, walk and text form follows that order. Successor lists
// keep the order, repeats and loops in which they were supplied.
//
// Threads: a graph is an immutable value and may be read from any thread. The
// walks hand the annotations to actions; when the annotations are mutable
// objects, only the one holder of the graph may run such actions.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/Error.h"
#include "support/Freezer.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

using Vertex = int32_t;
using SuccessorList = std::vector<Vertex>;
using AdjacencyMap = std::map<Vertex, SuccessorList>;

// Throws the missing-vertex error: "vertexAnnotation: no annotation for vertex <v>".
[[noreturn]] void failMissingVertex(Vertex v);

template <class A>
class AnnotatedGraph {
 public:
  using AnnotationMap = std::map<Vertex, A>;

  AnnotatedGraph() : adjacencies_(emptyAdjacencies()) {}
  // The constructor takes both maps as they are and checks nothing.
  AnnotatedGraph(AnnotationMap annotations, AdjacencyMap adjacencies)
      : annotations_(std::move(annotations)),
        adjacencies_(std::make_shared<const AdjacencyMap>(std::move(adjacencies))) {}
  // Shares an existing adjacency map (mapping and cloning use this).
  AnnotatedGraph(AnnotationMap annotations, std::shared_ptr<const AdjacencyMap> adjacencies)
      : annotations_(std::move(annotations)),
        adjacencies_(adjacencies ? std::move(adjacencies) : emptyAdjacencies()) {}

  const AnnotationMap& vertexAnnotationMap() const { return annotations_; }
  const AdjacencyMap& adjacencies() const { return *adjacencies_; }
  const std::shared_ptr<const AdjacencyMap>& sharedAdjacencies() const { return adjacencies_; }

  // Lookup of one annotation; a missing vertex is a broken invariant.
  const A& annotation(Vertex v) const {
    auto it = annotations_.find(v);
    if (it == annotations_.end()) failMissingVertex(v);
    return it->second;
  }
  // The annotation itself, for walks whose actions change mutable
  // annotations (machine handles) in place; the maps' shape never changes.
  A& annotation(Vertex v) {
    auto it = annotations_.find(v);
    if (it == annotations_.end()) failMissingVertex(v);
    return it->second;
  }
  AnnotationMap& mutableAnnotations() { return annotations_; }

 private:
  static std::shared_ptr<const AdjacencyMap> emptyAdjacencies() {
    static const auto empty = std::make_shared<const AdjacencyMap>();
    return empty;
  }

  AnnotationMap annotations_;
  std::shared_ptr<const AdjacencyMap> adjacencies_;
};

template <class A>
bool operator==(const AnnotatedGraph<A>& a, const AnnotatedGraph<A>& b) {
  return a.vertexAnnotationMap() == b.vertexAnnotationMap() && a.adjacencies() == b.adjacencies();
}

// Builds a graph from (vertex, annotation, successors) triples. The last triple
// of a repeated vertex wins (annotation and successor list alike); successors
// that are no vertex of any triple are dropped without notice.
template <class A>
AnnotatedGraph<A> fromEdges(const std::vector<std::tuple<Vertex, A, SuccessorList>>& triples) {
  typename AnnotatedGraph<A>::AnnotationMap annotations;
  for (const auto& [v, a, succ] : triples) annotations.insert_or_assign(v, a);
  AdjacencyMap adjacencies;
  for (const auto& [v, a, succ] : triples) {
    SuccessorList kept;
    for (Vertex w : succ)
      if (annotations.contains(w)) kept.push_back(w);
    adjacencies.insert_or_assign(v, std::move(kept));
  }
  return AnnotatedGraph<A>(std::move(annotations), std::move(adjacencies));
}

template <class A>
std::vector<std::pair<Vertex, A>> vertexAssociations(const AnnotatedGraph<A>& g) {
  return {g.vertexAnnotationMap().begin(), g.vertexAnnotationMap().end()};
}

template <class A>
std::vector<A> vertexAnnotations(const AnnotatedGraph<A>& g) {
  std::vector<A> out;
  out.reserve(g.vertexAnnotationMap().size());
  for (const auto& [v, a] : g.vertexAnnotationMap()) out.push_back(a);
  return out;
}

template <class A>
const A& vertexAnnotation(Vertex v, const AnnotatedGraph<A>& g) {
  return g.annotation(v);
}

// Edges from the adjacency map alone: sources ascending, successors in order.
template <class A>
std::vector<std::pair<Vertex, Vertex>> edges(const AnnotatedGraph<A>& g) {
  std::vector<std::pair<Vertex, Vertex>> out;
  for (const auto& [v, succ] : g.adjacencies())
    for (Vertex w : succ) out.emplace_back(v, w);
  return out;
}

// One action per (vertex, annotation), called as action(vertex, annotation).
template <class A, class F>
void forEachVertexM_(const AnnotatedGraph<A>& g, F&& action) {
  for (const auto& [v, a] : g.vertexAnnotationMap()) action(v, a);
}

template <class A, class F>
void forEachVertexAnnotationM_(const AnnotatedGraph<A>& g, F&& action) {
  for (const auto& [v, a] : g.vertexAnnotationMap()) action(a);
}
// The same walk handing out the annotations for change in place.
template <class A, class F>
void forEachVertexAnnotationM_(AnnotatedGraph<A>& g, F&& action) {
  for (auto& [v, a] : g.mutableAnnotations()) action(a);
}

// One action per edge, given the source's annotation and then the target's.
// An end without annotation stops the walk with the missing-vertex error; the
// actions of earlier edges have run.
template <class A, class F>
void forEachEdgeM_(const AnnotatedGraph<A>& g, F&& action) {
  for (const auto& [v, succ] : g.adjacencies())
    for (Vertex w : succ) action(g.annotation(v), g.annotation(w));
}

// One line per adjacency entry: "v -> [w1,w2]\n".
std::string showNetwork(const AdjacencyMap& adjacencies);

template <class A>
std::string showNetwork(const AnnotatedGraph<A>& g) {
  return showNetwork(g.adjacencies());
}

template <class F, class A>
auto mapAnnotations(F&& f, const AnnotatedGraph<A>& g) {
  using B = std::decay_t<decltype(f(std::declval<const A&>()))>;
  typename AnnotatedGraph<B>::AnnotationMap out;
  for (const auto& [v, a] : g.vertexAnnotationMap()) out.emplace_hint(out.end(), v, f(a));
  return AnnotatedGraph<B>(std::move(out), g.sharedAdjacencies());
}

template <class B, class A>
AnnotatedGraph<B> replaceAnnotations(const B& value, const AnnotatedGraph<A>& g) {
  typename AnnotatedGraph<B>::AnnotationMap out;
  for (const auto& [v, a] : g.vertexAnnotationMap()) out.emplace_hint(out.end(), v, value);
  return AnnotatedGraph<B>(std::move(out), g.sharedAdjacencies());
}

// Clones every annotation with `cloneOne`, one at a time in ascending vertex
// order, and shares the adjacency map. A failure inside `cloneOne` passes on.
template <class A, class F>
AnnotatedGraph<A> cloneGraphWith(const AnnotatedGraph<A>& g, F&& cloneOne) {
  typename AnnotatedGraph<A>::AnnotationMap out;
  for (const auto& [v, a] : g.vertexAnnotationMap()) out.emplace_hint(out.end(), v, cloneOne(a));
  return AnnotatedGraph<A>(std::move(out), g.sharedAdjacencies());
}

// Record text: "AnnotatedGraph {vertexAnnotationMap = fromList [(0,X)],
// adjacencies = fromList [(0,[])]}" (without the line break), annotations
// written at precedence 0 with their own text form; enclosed in parentheses
// when d >= 11.
template <class A>
void showsPrec(int d, const AnnotatedGraph<A>& g, std::string& out) {
  showRecord(d, out, "AnnotatedGraph", named("vertexAnnotationMap", g.vertexAnnotationMap()),
             named("adjacencies", g.adjacencies()));
}

// Reads the record text back through the constructor: both fields required,
// in order; no successor is filtered and the maps are not checked against
// each other. Annotations are read with their type's reader.
template <class A>
bool readBare(Parser& p, int d, AnnotatedGraph<A>& g) {
  typename AnnotatedGraph<A>::AnnotationMap annotations;
  AdjacencyMap adjacencies;
  if (!readRecord(p, d, "AnnotatedGraph", named("vertexAnnotationMap", annotations),
                  named("adjacencies", adjacencies)))
    return false;
  g = AnnotatedGraph<A>(std::move(annotations), std::move(adjacencies));
  return true;
}

// The graph's clone interface: annotations cloned through their own `clone`.
template <Clone A>
AnnotatedGraph<A> clone(const AnnotatedGraph<A>& g) {
  return cloneGraphWith(g, [](const A& a) { return clone(a); });
}

}  // namespace kestrova
