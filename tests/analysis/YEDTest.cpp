/*
 * Checks the translation of a gene connection map into a GraphML document for yEd. yedPrettyGraph
 * turns input patterns, channels and connections into node and edge elements, yedScaffold wraps
 * them in the graphml root, and the XML printer gives the text. Small pieces and one full document
 * are compared with exact text, while the many graph cases use a summary of nodes and edges.
 * xmllint serves as a second judge of whether a printed document is well-formed.
 */
#include "analysis/YED.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AnalysisTestUtil.h"

namespace kestrova {
namespace {

using testing_analysis::GraphSummary;
using testing_analysis::summarize;
using testing_analysis::xmllintAccepts;

// Both helpers take the source pattern and the threshold. The target is not stored in the
// connection: it is the map key under which the connection is listed.
GeneConnection act(int32_t s, int32_t t) { return {s, t, true}; }
GeneConnection inh(int32_t s, int32_t t) { return {s, t, false}; }

// The A-D map of the essential-connections tests: 3 <- 7 (2, inhibits),
// 5 <- 3 (1, activates), 7 <- 3 (4, inhibits).
const ConnectionMap kChain{{3, {inh(7, 2)}}, {5, {act(3, 1)}}, {7, {inh(3, 4)}}};

// Nodes follow the map keys 3, 5, 7, and edges are grouped by target, so n7 to n3 comes before n3
// to n5. An inhibiting edge is dashed with a white_delta arrow, an activating one is a plain line
// with a standard arrow. The text starts right after the opening parenthesis and ends with a line
// break, because the comparison is exact.
const char* const kChainDocument = R"(<?xml version='1.0' ?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://graphml.graphdrawing.org/xmlns http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd" xmlns:y="http://www.yworks.com/xml/graphml" xmlns:yed="http://www.yworks.com/xml/yed/3">
  <key for="node" id="NG" yfiles.type="nodegraphics"/>
  <key for="edge" id="EG" yfiles.type="edgegraphics"/>
  <graph id="G" edgedefault="directed">
    <node id="n3">
      <data key="NG">
        <y:ShapeNode>
          <y:NodeLabel>3</y:NodeLabel>
          <y:Fill color="#FFCC00" transparent="false"/>
          <y:BorderStyle color="#000000"/>
          <y:Shape type="ellipse"/>
        </y:ShapeNode>
      </data>
    </node>
    <node id="n5">
      <data key="NG">
        <y:ShapeNode>
          <y:NodeLabel>5</y:NodeLabel>
          <y:Fill color="#FFCC00" transparent="false"/>
          <y:BorderStyle color="#000000"/>
          <y:Shape type="ellipse"/>
        </y:ShapeNode>
      </data>
    </node>
    <node id="n7">
      <data key="NG">
        <y:ShapeNode>
          <y:NodeLabel>7</y:NodeLabel>
          <y:Fill color="#FFCC00" transparent="false"/>
          <y:BorderStyle color="#000000"/>
          <y:Shape type="ellipse"/>
        </y:ShapeNode>
      </data>
    </node>
    <edge source="n7" target="n3">
      <data key="EG">
        <y:PolyLineEdge>
          <y:EdgeLabel>2</y:EdgeLabel>
          <y:LineStyle color="#000000" type="dashed" width="1.0"/>
          <y:Arrows source="none" target="white_delta"/>
        </y:PolyLineEdge>
      </data>
    </edge>
    <edge source="n3" target="n5">
      <data key="EG">
        <y:PolyLineEdge>
          <y:EdgeLabel>1</y:EdgeLabel>
          <y:LineStyle color="#000000" type="line" width="1.0"/>
          <y:Arrows source="none" target="standard"/>
        </y:PolyLineEdge>
      </data>
    </edge>
    <edge source="n3" target="n7">
      <data key="EG">
        <y:PolyLineEdge>
          <y:EdgeLabel>4</y:EdgeLabel>
          <y:LineStyle color="#000000" type="dashed" width="1.0"/>
          <y:Arrows source="none" target="white_delta"/>
        </y:PolyLineEdge>
      </data>
    </edge>
  </graph>
</graphml>
)";

TEST(YedPrettyGraph, ChainDocumentGolden) {
  // No inputs or channels are given and no threshold is 0, so each pattern becomes a plain
  // ellipse.
  const std::string printed = printXmlDocument(yedScaffold(yedPrettyGraph({}, {}, kChain)));
  EXPECT_EQ(printed, kChainDocument);
  EXPECT_TRUE(xmllintAccepts(printed));
}

TEST(YedScaffold, EmptyGraph) {
  // The two key elements are written even without nodes, and the graph element closes itself
  // because it has no children. The order of attributes is part of the expected text.
  EXPECT_EQ(printXmlElement(yedScaffold({})),
            "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
            "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\" xmlns:y=\"http://www.yworks.com/xml/graphml\" "
            "xmlns:yed=\"http://www.yworks.com/xml/yed/3\">\n"
            "  <key for=\"node\" id=\"NG\" yfiles.type=\"nodegraphics\"/>\n"
            "  <key for=\"edge\" id=\"EG\" yfiles.type=\"edgegraphics\"/>\n"
            "  <graph id=\"G\" edgedefault=\"directed\"/>\n"
            "</graphml>");
}

// The fill is chosen by the complete, case-sensitive shape name. Matching a prefix would give
// trapezoid2 the color of trapezoid, and ignoring case would color Diamond like diamond. Other
// names, the empty one included, fall back to #FFCC00 and are still written as the shape type.
TEST(YedShapeNode, FillFollowsTheWholeShapeName) {
  struct Case {
    const char* shape;
    const char* fill;
  } cases[] = {{"diamond", "#FFCCCC"},   {"octagon", "#FF0000"}, {"trapezoid", "#CCFFCC"},
               {"trapezoid2", "#CCCCFF"}, {"Diamond", "#FFCC00"}, {"ellipse", "#FFCC00"},
               {"", "#FFCC00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(printXmlElement(yedShapeNode("x", c.shape)),
              std::string("<y:ShapeNode>\n"
                          "  <y:NodeLabel>x</y:NodeLabel>\n"
                          "  <y:Fill color=\"") +
                  c.fill +
                  "\" transparent=\"false\"/>\n"
                  "  <y:BorderStyle color=\"#000000\"/>\n"
                  "  <y:Shape type=\"" +
                  c.shape +
                  "\"/>\n"
                  "</y:ShapeNode>")
        << c.shape;
  }
  // An empty label is one empty text child; special characters stay in the tree.
  EXPECT_EQ(printXmlElement(yedShapeNode("", "ellipse")).substr(0, 51),
            "<y:ShapeNode>\n  <y:NodeLabel></y:NodeLabel>\n  <y:Fi");
  // The label is the first child of the shape node and its text the first child of the label.
  // Escaping here already would make the printer escape the characters a second time.
  EXPECT_EQ(yedShapeNode("a<&", "ellipse").children[0].element()->children[0].characterData(), "a<&");
}

TEST(YedPrettyEdge, SolidAndDashed) {
  // The arguments are source id, target id, label and whether the edge activates. The ids are used
  // as given, so em-1 with its minus sign stays intact.
  EXPECT_EQ(printXmlElement(yedPrettyEdge("n1", "em-1", "10", true)),
            "<edge source=\"n1\" target=\"em-1\">\n"
            "  <data key=\"EG\">\n"
            "    <y:PolyLineEdge>\n"
            "      <y:EdgeLabel>10</y:EdgeLabel>\n"
            "      <y:LineStyle color=\"#000000\" type=\"line\" width=\"1.0\"/>\n"
            "      <y:Arrows source=\"none\" target=\"standard\"/>\n"
            "    </y:PolyLineEdge>\n"
            "  </data>\n"
            "</edge>");
  // An empty label still prints an opening and a closing tag, since it holds an empty text child.
  EXPECT_EQ(printXmlElement(yedPolyLineEdge("", false)),
            "<y:PolyLineEdge>\n"
            "  <y:EdgeLabel></y:EdgeLabel>\n"
            "  <y:LineStyle color=\"#000000\" type=\"dashed\" width=\"1.0\"/>\n"
            "  <y:Arrows source=\"none\" target=\"white_delta\"/>\n"
            "</y:PolyLineEdge>");
}

TEST(YedGroup, Golden) {
  // The group's label comes last, after the insets, and carries attributes that the label of a
  // shape node does not have. The fill has eight hex digits where the other fills have six.
  EXPECT_EQ(printXmlElement(yedGroup("cell 1")),
            "<y:GroupNode>\n"
            "  <y:Fill color=\"#CAECFF84\" transparent=\"false\"/>\n"
            "  <y:BorderStyle color=\"#666699\" type=\"dotted\" width=\"1.0\"/>\n"
            "  <y:Shape type=\"roundrectangle\"/>\n"
            "  <y:State closed=\"false\" innerGraphDisplayEnabled=\"false\"/>\n"
            "  <y:Insets bottom=\"15\" bottomF=\"15.0\" left=\"15\" leftF=\"15.0\" right=\"15\" rightF=\"15.0\" "
            "top=\"15\" topF=\"15.0\"/>\n"
            "  <y:BorderInsets bottom=\"0\" bottomF=\"0.0\" left=\"0\" leftF=\"0.0\" right=\"0\" rightF=\"0.0\" "
            "top=\"0\" topF=\"0.0\"/>\n"
            "  <y:NodeLabel alignment=\"right\" autoSizePolicy=\"node_width\" backgroundColor=\"#99CCFF\" "
            "borderDistance=\"0.0\" hasLineColor=\"false\" modelName=\"internal\" modelPosition=\"t\" "
            "textColor=\"#000000\" visible=\"true\">cell 1</y:NodeLabel>\n"
            "</y:GroupNode>");
}

using Strings = std::vector<std::string>;

// A pattern is drawn as an always-on diamond when its outgoing connections all have threshold 0,
// nothing inhibits it under its own key, and it is neither an input pattern nor the source of a
// channel. In the third case 4 feeds 5 at threshold 0 and becomes a diamond, so the edge from 9
// into it is dropped, while 9 feeds 4 at threshold 1 and stays an ellipse. A pattern without
// outgoing connections, such as 5, is an ellipse too.
TEST(YedPrettyGraph, NodeKindsAndEdges) {
  // Pattern nodes come first in key order, then channel targets in channel order, each target
  // once. A channel gets an edge only if its source is a pattern in the graph: in the case with
  // shared targets, source 12 is not, so em0 stands alone, while 4 and 5 both point to em7. The
  // third field of a channel is its target, and -1 becomes an octagon with an empty label.
  struct Case {
    const char* what;
    std::vector<int32_t> inputs;
    std::vector<Channel> channels;
    ConnectionMap map;
    Strings nodes, edges;
  } cases[] = {
      {"nothing", {}, {}, {}, {}, {}},
      {"channels alone", {}, {Channel{3, 10, 4, 0, 1}, Channel{0, 10, -1, 0, 1}}, {},
       {"em4 trapezoid '4'", "em-1 octagon ''"}, {}},
      {"always-on pattern: diamond, no edge into it",
       {},
       {},
       {{4, {act(9, 1)}}, {5, {act(4, 0)}}, {9, {}}},
       {"n4 diamond '4'", "n5 ellipse '5'", "n9 ellipse '9'"},
       {"n4->n5 0 solid"}},
      {"an input pattern is a trapezoid and keeps its edges",
       {4},
       {},
       {{4, {act(9, 1)}}, {5, {act(4, 0)}}, {9, {}}},
       {"n4 trapezoid2 '4'", "n5 ellipse '5'", "n9 ellipse '9'"},
       {"n9->n4 1 solid", "n4->n5 0 solid"}},
      {"thresholds 0 and 2 from one pattern: not always-on",
       {},
       {},
       {{4, {}}, {5, {act(4, 0)}}, {6, {inh(4, 2)}}},
       {"n4 ellipse '4'", "n5 ellipse '5'", "n6 ellipse '6'"},
       {"n4->n5 0 solid", "n4->n6 2 dashed"}},
      {"inhibited under its own key: not always-on",
       {},
       {},
       {{4, {inh(8, 1)}}, {5, {act(4, 0)}}, {8, {}}},
       {"n4 ellipse '4'", "n5 ellipse '5'", "n8 ellipse '8'"},
       {"n8->n4 1 dashed", "n4->n5 0 solid"}},
      {"a channel's source: not always-on; shared targets share one node",
       {},
       {Channel{4, 3, 7, 0, 1}, Channel{5, 2, 7, 0, 1}, Channel{12, 1, 0, 0, 1}},
       {{4, {}}, {5, {act(4, 0)}}},
       {"n4 ellipse '4'", "n5 ellipse '5'", "em7 trapezoid '7'", "em0 trapezoid '0'"},
       {"n4->n5 0 solid", "n4->em7 3 solid", "n5->em7 2 solid"}},
      {"a source that is no key becomes one",
       {},
       {},
       {{5, {act(4, 1), inh(4, 1)}}},
       {"n4 ellipse '4'", "n5 ellipse '5'"},
       {"n4->n5 1 solid", "n4->n5 1 dashed"}},
      {"negative keys first", {}, {}, {{-2, {}}, {1, {act(-2, 3)}}}, {"n-2 ellipse '-2'", "n1 ellipse '1'"},
       {"n-2->n1 3 solid"}},
  };
  for (const auto& c : cases) {
    // The summary leaves out colors and layout, which the exact texts above cover, so a case here
    // fails only over nodes, edges, labels or shapes.
    const GraphSummary s = summarize(yedPrettyGraph(c.inputs, c.channels, c.map));
    EXPECT_EQ(s.nodes, c.nodes) << c.what;
    EXPECT_EQ(s.edges, c.edges) << c.what;
  }
}

TEST(YedPrettyGraph, EveryDocumentIsWellFormed) {
  // Two channels share target 4, one has target -1, and source 0 is not in the map. Pattern 8
  // feeds 7 at threshold 0 but is an input, so one document mixes the node kinds.
  const std::vector<Channel> channels{Channel{3, 10, 4, 0, 1}, Channel{0, 10, -1, 0, 1}, Channel{7, 1, 4, 0, 1}};
  const std::string printed =
      printXmlDocument(yedScaffold(yedPrettyGraph({1, 8}, channels, {{3, {inh(7, 2)}}, {7, {act(8, 0)}}})));
  EXPECT_TRUE(xmllintAccepts(printed));
  // The strings hold the five characters that XML escapes. A bare less-than sign or ampersand
  // would already make the document ill-formed.
  EXPECT_TRUE(xmllintAccepts(printXmlDocument(yedScaffold({yedPrettyNode("a\"<&>'", "x<y", "Diamond")}))));
  EXPECT_FALSE(xmllintAccepts("<?xml version='1.0' ?>\n<a>\n"));  // the check itself can fail
}

}  // namespace
}  // namespace kestrova
