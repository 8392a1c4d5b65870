/*
 * Holds the graph's non-template parts: the missing-vertex failure and the text listing of an
 * adjacency map, where a vertex without successors still gets a line, such as "3 -> []".
 */
#include "machine/AnnotatedGraph.h"

namespace kestrova {

void failMissingVertex(Vertex v) {
  failIn("vertexAnnotation", "no annotation for vertex " + std::to_string(v));
}

std::string showNetwork(const AdjacencyMap& adjacencies) {
  std::string out;
  for (const auto& [v, succ] : adjacencies) {
    out += std::to_string(v);
    out += " -> [";
    for (size_t i = 0; i < succ.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(succ[i]);
    }
    out += "]\n";
  }
  return out;
}

}  // namespace kestrova
