/*
 * Formats one machine's state as five headed sections inside a single item. The active genes are
 * fetched once and serve both the connection search and the gene listing. The source patterns of
 * the active channels are the starting points of that search, and its result feeds the GraphML
 * attachment as well as the lines below it.
 */
#include "render/VirtualMachineView.h"

#include <fmt/printf.h>

#include <map>

#include "analysis/EssentialConnections.h"
#include "analysis/XmlTree.h"
#include "analysis/YED.h"
#include "machine/Colony.h"

namespace kestrova {

namespace {

RichTextItem heading(const char* text) { return Tagged("h", {Text(text)}); }

std::string activationLine(int32_t pattern, int32_t activation) {
  return fmt::sprintf("%3d (%3d)\n", pattern, activation);
}

}  // namespace

RichText richShowVirtualMachine(const VirtualMachine& machine, const std::vector<int32_t>& inputPatterns,
                                const std::vector<Channel>& channels) {
  const auto activation = [&](int32_t p) { return vmGetActivation(p, machine); };
  RichText items;

  items.push_back(heading("Inputs:\n"));
  for (int32_t p : inputPatterns) items.push_back(Text(activationLine(p, activation(p))));

  items.push_back(heading("Channels:\n"));
  for (const Channel& c : channels) {
    const int32_t a = activation(c.sourcePattern);
    // Reaching the threshold is enough: at threshold 10 an activation of 10 adds the emit part,
    // while 9 leaves it empty.
    const std::string emit = a >= c.sourceThreshold ? " emit " + std::to_string(c.targetPattern) : "";
    items.push_back(Text(fmt::sprintf("%3d (%3d)%s\n", c.sourcePattern, a, emit)));
  }

  const std::vector<Gene> activeGenes = vmActiveGenes(machine);
  std::vector<int32_t> sources;
  // Only active channels give sources here, while the graph below is handed the full channel list.
  // Two active channels with the same source enter it twice.
  for (const Channel& c : vmActiveChannels(machine, channels)) sources.push_back(c.sourcePattern);
  const ConnectionMap connections = essentialConnections(sources, activeGenes);

  items.push_back(heading("Essential connections:\n"));
  items.push_back(
      Attachment("Save as GraphML", printXmlDocument(yedScaffold(yedPrettyGraph(inputPatterns, channels, connections)))));
  items.push_back(Text("\n"));
  for (const auto& [target, list] : connections)
    for (const GeneConnection& c : list)
      items.push_back(Text(fmt::sprintf("act %d \u2265 %d \u21e8 %d%s\n", c.sourcePattern, c.threshold, target,
                                        c.activates ? "\u2191" : "\u2193")));

  items.push_back(heading("Active genes:\n"));
  std::map<int32_t, std::vector<Gene>> groups;
  for (const Gene& g : activeGenes) {
    // The first gene of a switch pattern creates its group, so no group is empty, and the map
    // keeps the patterns ascending.
    auto& group = groups[g.switchPattern];
    // Inserting at the front reverses the order within a group: genes A, B, C end up as C, B, A.
    group.insert(group.begin(), g);
  }
  for (const auto& [k, genes] : groups) {
    items.push_back(Text(fmt::sprintf("%3d (%3d) ", k, activation(k))));
    for (const Gene& g : genes)
      items.push_back(Text(fmt::sprintf("%2d\u2191 %2d\u2193 ", g.patternToActivate, g.patternToInhibit)));
    items.push_back(Text("\n"));
  }

  items.push_back(heading("All positive activations:\n"));
  // This section goes through the machine's own activation map, so it can list patterns that no
  // input, channel or gene above mentions.
  for (const auto& [p, a] : vmActivationMap(machine))
    if (a > 0) items.push_back(Text(activationLine(p, a)));

  return {Tagged("mono", std::move(items))};
}

}  // namespace kestrova
