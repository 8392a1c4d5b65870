#pragma once
// GraphML documents for the yEd graph editor, as XML element trees.
//
// Every document of the system has one form (`yedScaffold`): the root
// "graphml" with the GraphML, XML Schema instance, yEd extension ("y") and
// yEd version 3 ("yed") namespace declarations and the GraphML 1.0 schema
// location; the key declarations "NG" (node graphics) and "EG" (edge
// graphics); and one "graph" ("id" = "G", "edgedefault" = "directed") that
// holds the nodes and edges. Elements that carry yEd graphics have the
// prefix "y" (y:ShapeNode). Nodes and edges come in one visual style:
//
//   node   "node" id > "data" key=NG > y:ShapeNode > y:NodeLabel, y:Fill,
//          y:BorderStyle, y:Shape (the fill colour chosen by the shape)
//   edge   "edge" source target > "data" key=EG > y:PolyLineEdge >
//          y:EdgeLabel, y:LineStyle, y:Arrows (solid: "line" with a
//          "standard" arrow; otherwise "dashed" with a "white_delta" arrow)
//
// `yedPrettyGraph` draws the essential gene network of one cell (a
// connection map, EssentialConnections.h) with its input patterns and
// channels as such nodes and edges. Labels are texts; ids, labels and shapes
// are taken verbatim (the printer escapes them). The two documents of a
// whole genome on a problem are `fullYEDGraph` (GenomeNetwork.h).
//
// Pure functions building immutable values; any thread may call them, and
// their results may be shared.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/EssentialConnections.h"
#include "analysis/XmlTree.h"
#include "machine/Channel.h"

namespace kestrova {

inline constexpr const char* kGraphMLNamespace = "http://graphml.graphdrawing.org/xmlns";
inline constexpr const char* kXmlSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kGraphMLSchemaLocation =
    "http://graphml.graphdrawing.org/xmlns http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd";
inline constexpr const char* kYedGraphMLNamespace = "http://www.yworks.com/xml/graphml";
inline constexpr const char* kYedNamespace = "http://www.yworks.com/xml/yed/3";

// ---- Building blocks ---------------------------------------------------------

// An attribute with an unprefixed name.
XmlAttr attr(std::string name, std::string value);
// A name with a prefix: yName("y", "ShapeNode") prints as y:ShapeNode.
XmlName yName(std::string prefix, std::string local);

// "data" with "key" = "NG" around a node's graphics.
XmlElement yedNodeGraphicsData(XmlElement graphics);
// "data" with "key" = "EG" around an edge's graphics.
XmlElement yedEdgeGraphicsData(XmlElement graphics);
// The document root around the graph content (the "graph" element's
// children, in order).
XmlElement yedScaffold(std::vector<XmlElement> graphContent);
// y:ShapeNode: y:NodeLabel (the label), y:Fill (colour of the shape,
// "transparent" "false"), y:BorderStyle ("color" "#000000" only), y:Shape
// ("type" the shape). Fill colours: "diamond" #FFCCCC, "octagon" #FF0000,
// "trapezoid" #CCFFCC, "trapezoid2" #CCCCFF, anything else (case matters)
// #FFCC00.
XmlElement yedShapeNode(std::string label, std::string shape);

// ---- Styled nodes, edges and groups ----------------------------------------------

XmlElement yedPrettyNode(std::string id, std::string label, std::string shape);
// y:PolyLineEdge: y:EdgeLabel, y:LineStyle ("#000000", "line"/"dashed",
// "1.0"), y:Arrows ("none", "standard"/"white_delta").
XmlElement yedPolyLineEdge(std::string label, bool solid);
// "edge" with "source" and "target" (no id) around the poly-line graphics.
XmlElement yedPrettyEdge(std::string source, std::string target, std::string label, bool solid);
// The graphics of a group node (y:GroupNode); calls differ only in the
// label's text.
XmlElement yedGroup(std::string label);

// ---- The gene network of one cell ------------------------------------------------

// Nodes, then edges, in four runs:
//   pattern nodes     every key of the map, ascending: id "n<k>", label k,
//                     "trapezoid2" for an input pattern, "diamond" for an
//                     always-on pattern, "ellipse" otherwise;
//   channel nodes     one per distinct target pattern, in channel order: id
//                     "em<t>", label t and "trapezoid", or an empty label and
//                     "octagon" for t = -1;
//   connection edges  for every key that is not always-on, each connection
//                     in order: "n<source>" -> "n<key>", labelled with the
//                     threshold, solid when it activates;
//   channel edges     for every channel whose source pattern is a key, in
//                     order: "n<source>" -> "em<target>", labelled with the
//                     source threshold, solid.
// A pattern is always-on when it is the source of some connection, every
// connection from it has threshold 0, it is neither an input pattern nor a
// channel's source pattern, and every connection into it activates.
//
// Node ids are unique: channels that share a target pattern share its node
// and each draws its own edge to it. A connection source that is not a key
// of the map is drawn as a key with no incoming connections, so every edge
// ends at a node (maps from essentialConnections have no such source).
std::vector<XmlElement> yedPrettyGraph(const std::vector<int32_t>& inputPatterns, const std::vector<Channel>& channels,
                                       const ConnectionMap& connections);

}  // namespace kestrova
