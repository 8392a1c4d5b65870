#include "analysis/YED.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace kestrova {

XmlAttr attr(std::string name, std::string value) { return XmlAttr{XmlName{std::move(name), {}}, std::move(value)}; }

XmlName yName(std::string prefix, std::string local) { return XmlName{std::move(local), std::move(prefix)}; }

namespace {

XmlName plain(std::string local) { return XmlName{std::move(local), {}}; }
XmlName y(std::string local) { return yName("y", std::move(local)); }

XmlElement graphicsData(const char* key, XmlElement graphics) {
  return xmlElement(plain("data"), {attr("key", key)}, {std::move(graphics)});
}

std::string fillColour(const std::string& shape) {
  if (shape == "diamond") return "#FFCCCC";
  if (shape == "octagon") return "#FF0000";
  if (shape == "trapezoid") return "#CCFFCC";
  if (shape == "trapezoid2") return "#CCCCFF";
  return "#FFCC00";
}

}  // namespace

XmlElement yedNodeGraphicsData(XmlElement graphics) { return graphicsData("NG", std::move(graphics)); }

XmlElement yedEdgeGraphicsData(XmlElement graphics) { return graphicsData("EG", std::move(graphics)); }

XmlElement yedScaffold(std::vector<XmlElement> graphContent) {
  std::vector<XmlContent> graph(std::make_move_iterator(graphContent.begin()),
                                std::make_move_iterator(graphContent.end()));
  return xmlElement(plain("graphml"),
                    {attr("xmlns", kGraphMLNamespace), attr("xmlns:xsi", kXmlSchemaInstanceNamespace),
                     attr("xsi:schemaLocation", kGraphMLSchemaLocation), attr("xmlns:y", kYedGraphMLNamespace),
                     attr("xmlns:yed", kYedNamespace)},
                    {xmlElement(plain("key"), {attr("for", "node"), attr("id", "NG"), attr("yfiles.type", "nodegraphics")}),
                     xmlElement(plain("key"), {attr("for", "edge"), attr("id", "EG"), attr("yfiles.type", "edgegraphics")}),
                     xmlElement(plain("graph"), {attr("id", "G"), attr("edgedefault", "directed")}, std::move(graph))});
}

XmlElement yedShapeNode(std::string label, std::string shape) {
  std::string fill = fillColour(shape);
  return xmlElement(y("ShapeNode"), {},
                    {xmlTextElement(y("NodeLabel"), {}, std::move(label)),
                     xmlElement(y("Fill"), {attr("color", std::move(fill)), attr("transparent", "false")}),
                     xmlElement(y("BorderStyle"), {attr("color", "#000000")}),
                     xmlElement(y("Shape"), {attr("type", std::move(shape))})});
}

XmlElement yedPrettyNode(std::string id, std::string label, std::string shape) {
  return xmlElement(plain("node"), {attr("id", std::move(id))},
                    {yedNodeGraphicsData(yedShapeNode(std::move(label), std::move(shape)))});
}

XmlElement yedPolyLineEdge(std::string label, bool solid) {
  return xmlElement(y("PolyLineEdge"), {},
                    {xmlTextElement(y("EdgeLabel"), {}, std::move(label)),
                     xmlElement(y("LineStyle"), {attr("color", "#000000"), attr("type", solid ? "line" : "dashed"),
                                                 attr("width", "1.0")}),
                     xmlElement(y("Arrows"), {attr("source", "none"), attr("target", solid ? "standard" : "white_delta")})});
}

XmlElement yedPrettyEdge(std::string source, std::string target, std::string label, bool solid) {
  return xmlElement(plain("edge"), {attr("source", std::move(source)), attr("target", std::move(target))},
                    {yedEdgeGraphicsData(yedPolyLineEdge(std::move(label), solid))});
}

XmlElement yedGroup(std::string label) {
  return xmlElement(
      y("GroupNode"), {},
      {xmlElement(y("Fill"), {attr("color", "#CAECFF84"), attr("transparent", "false")}),
       xmlElement(y("BorderStyle"), {attr("color", "#666699"), attr("type", "dotted"), attr("width", "1.0")}),
       xmlElement(y("Shape"), {attr("type", "roundrectangle")}),
       xmlElement(y("State"), {attr("closed", "false"), attr("innerGraphDisplayEnabled", "false")}),
       xmlElement(y("Insets"), {attr("bottom", "15"), attr("bottomF", "15.0"), attr("left", "15"),
                                attr("leftF", "15.0"), attr("right", "15"), attr("rightF", "15.0"),
                                attr("top", "15"), attr("topF", "15.0")}),
       xmlElement(y("BorderInsets"), {attr("bottom", "0"), attr("bottomF", "0.0"), attr("left", "0"),
                                      attr("leftF", "0.0"), attr("right", "0"), attr("rightF", "0.0"),
                                      attr("top", "0"), attr("topF", "0.0")}),
       xmlTextElement(y("NodeLabel"),
                      {attr("alignment", "right"), attr("autoSizePolicy", "node_width"),
                       attr("backgroundColor", "#99CCFF"), attr("borderDistance", "0.0"),
                       attr("hasLineColor", "false"), attr("modelName", "internal"), attr("modelPosition", "t"),
                       attr("textColor", "#000000"), attr("visible", "true")},
                      std::move(label))});
}

std::vector<XmlElement> yedPrettyGraph(const std::vector<int32_t>& inputPatterns,
                                       const std::vector<Channel>& channels, const ConnectionMap& connections) {
  // Every connection source becomes a key, so every edge ends at a node.
  ConnectionMap map = connections;
  for (const auto& [key, incoming] : connections)
    for (const GeneConnection& c : incoming) map.try_emplace(c.sourcePattern);

  const std::set<int32_t> inputs(inputPatterns.begin(), inputPatterns.end());
  std::set<int32_t> channelSources;
  for (const Channel& ch : channels) channelSources.insert(ch.sourcePattern);
  std::set<int32_t> sources, gatedSources;  // gated: some connection from it has a threshold other than 0
  for (const auto& [key, incoming] : map)
    for (const GeneConnection& c : incoming) {
      sources.insert(c.sourcePattern);
      if (c.threshold != 0) gatedSources.insert(c.sourcePattern);
    }
  std::set<int32_t> alwaysOn;
  for (int32_t s : sources) {
    if (gatedSources.count(s) || channelSources.count(s) || inputs.count(s)) continue;
    const auto& into = map.at(s);
    if (std::all_of(into.begin(), into.end(), [](const GeneConnection& c) { return c.activates; }))
      alwaysOn.insert(s);
  }

  auto patternId = [](int32_t p) { return "n" + std::to_string(p); };
  auto channelId = [](int32_t t) { return "em" + std::to_string(t); };
  std::vector<XmlElement> out;
  for (const auto& [key, incoming] : map) {
    const char* shape = inputs.count(key) ? "trapezoid2" : alwaysOn.count(key) ? "diamond" : "ellipse";
    out.push_back(yedPrettyNode(patternId(key), std::to_string(key), shape));
  }
  std::set<int32_t> channelNodes;
  for (const Channel& ch : channels) {
    const int32_t t = ch.targetPattern;
    if (!channelNodes.insert(t).second) continue;
    out.push_back(t == -1 ? yedPrettyNode(channelId(t), "", "octagon")
                          : yedPrettyNode(channelId(t), std::to_string(t), "trapezoid"));
  }
  for (const auto& [key, incoming] : map) {
    if (alwaysOn.count(key)) continue;
    for (const GeneConnection& c : incoming)
      out.push_back(yedPrettyEdge(patternId(c.sourcePattern), patternId(key), std::to_string(c.threshold), c.activates));
  }
  for (const Channel& ch : channels)
    if (map.count(ch.sourcePattern))
      out.push_back(yedPrettyEdge(patternId(ch.sourcePattern), channelId(ch.targetPattern),
                                  std::to_string(ch.sourceThreshold), true));
  return out;
}

}  // namespace kestrova
