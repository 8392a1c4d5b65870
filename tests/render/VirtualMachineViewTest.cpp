/*
 * Checks the rich text that shows a virtual machine's state. Tests build a machine from genes and
 * activations, render it with input patterns and channels, take the items out of the outer mono
 * item with inner, and let around split their plain text at the attachment, so that both halves
 * compare as strings. The first test also pins how the text is divided into items.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestUtil.h"
#include "render/VirtualMachineView.h"

namespace kestrova {
namespace {

using render_test::plainText;

// Genes 1 1 2 3 and 1 1 4 3; activations 1 -> 2, 4 -> 1234.
VirtualMachine machine() { return vmReconstruct({{1, 1, 2, 3}, {1, 1, 4, 3}}, {{1, 2}, {4, 1234}}); }

// Pattern 2 stands at 0 and meets the first channel's threshold 0, so the view adds "emit 4"; the
// second channel needs 1235 and pattern 4 has 1234, one short, so no emit is shown.
const std::vector<Channel> kChannels{Channel{2, 0, 4, 0, 1}, Channel{4, 1235, -1, 0, 1}};

// The items inside the view's "mono" item.
const RichText& inner(const RichText& view) {
  EXPECT_EQ(view.size(), 1u);
  EXPECT_EQ(view.at(0).tag(), "mono");
  // The reference points into view, so the view must outlive it.
  return view.at(0).items();
}

// The text before and after the attachment.
std::pair<std::string, std::string> around(const RichText& items) {
  std::pair<std::string, std::string> out;
  bool after = false;
  for (const auto& item : items) {
    if (item.isAttachment()) {
      after = true;
      continue;
    }
    (after ? out.second : out.first) += plainText({item});
  }
  return out;
}

TEST(RichShowVirtualMachine, Golden) {
  const RichText view = richShowVirtualMachine(machine(), {1, 2}, kChannels);
  const auto [before, after] = around(inner(view));
  EXPECT_EQ(before, "Inputs:\n  1 (  2)\n  2 (  0)\nChannels:\n  2 (  0) emit 4\n  4 (1234)\nEssential connections:\n");
  // Both genes fire, as pattern 1 at 2 reaches their threshold 1, but only the one raising pattern
  // 2 is listed as a connection: the channel on pattern 4 is inactive.
  EXPECT_EQ(after,
            "\nact 1 \u2265 1 \u21e8 2\u2191\nActive genes:\n  1 (  2)  4\u2191  3\u2193  2\u2191  3\u2193 \n"
            "All positive activations:\n  1 (  2)\n  4 (1234)\n");
  // Headings are tagged "h"; every other line is one Text item.
  const RichText& items = inner(view);
  EXPECT_EQ(items[0], Tagged("h", {Text("Inputs:\n")}));
  EXPECT_EQ(items[1], Text("  1 (  2)\n"));
  EXPECT_EQ(items[3], Tagged("h", {Text("Channels:\n")}));
  EXPECT_EQ(items[6], Tagged("h", {Text("Essential connections:\n")}));
  ASSERT_TRUE(items[7].isAttachment());
  EXPECT_EQ(items[7].label(), "Save as GraphML");
  EXPECT_TRUE(items[7].content().starts_with("<?xml version='1.0' ?>\n<graphml"));
  EXPECT_TRUE(items[7].content().ends_with("</graphml>\n"));
  EXPECT_NE(items[7].content().find("id=\"n2\""), std::string::npos);
  EXPECT_EQ(items[8], Text("\n"));
  // One line per switch pattern, built of pieces: later genes first.
  const RichText activeGenes{Tagged("h", {Text("Active genes:\n")}), Text("  1 (  2) "), Text(" 4\u2191  3\u2193 "),
                             Text(" 2\u2191  3\u2193 "), Text("\n")};
  // The search compares whole neighbouring items, so cutting the line into other pieces fails even
  // if its text stays the same.
  EXPECT_NE(std::search(items.begin(), items.end(), activeGenes.begin(), activeGenes.end()), items.end());
}

TEST(RichShowVirtualMachine, PatternsOutsideTheMachineReadZero) {
  const RichText view = richShowVirtualMachine(machine(), {1, 2, 9, -3, 1}, {Channel{70, 1, 5, 0, 1}});
  const auto [before, after] = around(inner(view));
  // Inputs keep the caller's order and duplicates: pattern 1 is printed twice.
  EXPECT_EQ(before,
            "Inputs:\n  1 (  2)\n  2 (  0)\n  9 (  0)\n -3 (  0)\n  1 (  2)\nChannels:\n 70 (  0)\nEssential connections:\n");
  // No active channel: no connection line.
  EXPECT_EQ(after.substr(0, 15), "\nActive genes:\n");
}

TEST(RichShowVirtualMachine, ThresholdsAndNegativeActivations) {
  // Gene 3 0 4 1 is always on: two steps take pattern 1 to -2 and 4 to 2.
  // Gene 0 5 1 2 stays off (4 < 5).
  const VirtualMachine m = vmRunOnInputs(2, {}, vmReconstruct({{0, 5, 1, 2}, {3, 0, 4, 1}}, {{0, 4}}));
  const RichText view =
      richShowVirtualMachine(m, {}, {Channel{0, 4, -1, 0, 1}, Channel{0, 5, 7, 0, 1}, Channel{1, -2, 3, 0, 1}});
  const auto [before, after] = around(inner(view));
  EXPECT_EQ(before, "Inputs:\nChannels:\n  0 (  4) emit -1\n  0 (  4)\n  1 ( -2) emit 3\nEssential connections:\n");
  // Pattern 1 at -2 meets its channel's threshold -2, so the gene lowering it counts as a
  // connection; being negative, it is left out of the last section.
  EXPECT_EQ(after,
            "\nact 3 \u2265 0 \u21e8 1\u2193\nActive genes:\n  3 (  0)  4\u2191  1\u2193 \n"
            "All positive activations:\n  0 (  4)\n  4 (  2)\n");
}

TEST(RichShowVirtualMachine, EmptySections) {
  const VirtualMachine m = vmReconstruct({{0, 5, 1, 2}}, {});
  // The temporary view lives until this statement ends, and around returns copies of the text.
  const auto [before, after] = around(inner(richShowVirtualMachine(m, {}, {})));
  EXPECT_EQ(before, "Inputs:\nChannels:\nEssential connections:\n");
  EXPECT_EQ(after, "\nActive genes:\nAll positive activations:\n");
}

}  // namespace
}  // namespace kestrova
