#pragma once
// Helpers of the analysis tests.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/XmlTree.h"

namespace kestrova::testing_analysis {

// Whether xmllint reads the text as a well-formed XML document.
inline bool xmllintAccepts(const std::string& document) {
  std::string path = (std::filesystem::temp_directory_path() / "kestrova-xml-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return false;
  ::close(fd);
  std::ofstream(path, std::ios::binary) << document;
  const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  std::filesystem::remove(path);
  return status == 0;
}

// The node ids, shapes and edges of a graph, as short texts:
// "n4 diamond '4'", "n4->n5 0 solid".
struct GraphSummary {
  std::vector<std::string> nodes, edges;
};

inline std::string attrOf(const XmlElement& e, const std::string& name) {
  for (const XmlAttr& a : e.attributes)
    if (a.name.local == name) return a.value;
  return "<none>";
}

inline GraphSummary summarize(const std::vector<XmlElement>& graph) {
  GraphSummary s;
  for (const XmlElement& e : graph) {
    // node > data > ShapeNode > [NodeLabel, Fill, BorderStyle, Shape]
    // edge > data > PolyLineEdge > [EdgeLabel, LineStyle, Arrows]
    const XmlElement& g = *e.children.at(0).element()->children.at(0).element();
    const std::string label = g.children.at(0).element()->children.at(0).characterData();
    if (e.name.local == "node") {
      s.nodes.push_back(attrOf(e, "id") + " " + attrOf(*g.children.at(3).element(), "type") + " '" + label + "'");
    } else {
      const bool solid = attrOf(*g.children.at(1).element(), "type") == "line";
      s.edges.push_back(attrOf(e, "source") + "->" + attrOf(e, "target") + " " + label + (solid ? " solid" : " dashed"));
    }
  }
  return s;
}

// The same for the graph of a whole document (root > key, key, graph).
inline GraphSummary summarizeDocument(const XmlElement& root) {
  std::vector<XmlElement> graph;
  for (const XmlContent& c : root.children.at(2).element()->children) graph.push_back(*c.element());
  return summarize(graph);
}

}  // namespace kestrova::testing_analysis
